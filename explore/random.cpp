/*
 * Expands one seed into four words of state that each draw advances, so results depend on the
 * order and number of calls.
 */
#include "explore/random.h"

namespace explore {

namespace {

// `k` must be 1 to 63, as a shift by 64 is undefined.
uint64_t rotl(uint64_t x, int k)
{
    return (x << k) | (x >> (64 - k));
}

} // namespace

Random::Random(uint64_t seed)
{
    // Four different counters through a reversible mix give four different words, so even seed 0
    // avoids the all-zero state, which would yield only zeros.
    for (uint64_t& s : s_) {
        seed += 0x9E3779B97F4A7C15ull;
        uint64_t z = seed;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        s = z ^ (z >> 31);
    }
}

uint64_t Random::next()
{
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
}

uint64_t Random::below(uint64_t n)
{
    // Draws from the top of the range that would favour small results are
    // drawn again.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % n;
    for (;;)
        if (const uint64_t x = next(); x < limit)
            return x % n;
}

// Needs lo <= hi: between(3, 7) adds below(5), 0 to 4, to 3.
int Random::between(int lo, int hi)
{
    return lo + static_cast<int>(below(static_cast<uint64_t>(hi - lo) + 1));
}

double Random::unit()
{
    return static_cast<double>(next() >> 11) * 0x1.0p-53;
}

} // namespace explore
