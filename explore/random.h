// The draws of a generation: one seeded generator and the few
// distributions it needs, written out here so that one seed gives the same
// draws with any compiler and library (the standard's distributions may
// differ between them).
#pragma once

#include <cstdint>

namespace explore {

// xoshiro256**, its state spread from the seed by splitmix64.
class Random {
public:
    explicit Random(uint64_t seed);

    uint64_t next();
    // A whole number from 0 to n - 1 (n > 0), without bias.
    uint64_t below(uint64_t n);
    // A whole number from lo to hi, both included.
    int between(int lo, int hi);
    // A number in [0, 1) from 53 random bits.
    double unit();
    bool chance(double p) { return unit() < p; }

private:
    uint64_t s_[4];
};

} // namespace explore
