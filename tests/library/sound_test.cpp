// A program's sound key against its shown values: two programs have equal
// keys exactly when the report shows them alike, blank fields included.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "bank/bank.h"
#include "library/sound.h"

namespace {

TEST(Sound, KeysAgreeWithWhatTheReportShows)
{
    std::mt19937 gen(7);
    int same = 0, different = 0;
    for (int round = 0; round < 20000; round++) {
        library::ProgramBytes a;
        for (unsigned char& b : a)
            b = static_cast<unsigned char>(gen());
        // One to three bits flipped: hidden ones, shown ones, MODE itself.
        library::ProgramBytes b = a;
        for (int flips = 1 + static_cast<int>(gen() % 3); flips > 0; flips--) {
            const unsigned bit = gen() % (8 * library::PROGRAM_BYTES);
            b[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        }
        const bool keys = library::sound_key(a) == library::sound_key(b);
        const bool shown = library::values_of(a) == library::values_of(b);
        ASSERT_EQ(keys, shown) << round;
        (shown ? same : different)++;
    }
    // Both outcomes were met often enough to mean something.
    EXPECT_GT(same, 1000);
    EXPECT_GT(different, 1000);
}

// similar hands in programs as the decoder gives them: the distance from
// those is the model's distance from their bytes, and a bound cuts the sum
// short only once it is passed.
TEST(Sound, DistanceFromDecodedProgramsIsTheModelsDistance)
{
    std::mt19937 gen(11);
    for (int round = 0; round < 5000; round++) {
        library::ProgramBytes a, b;
        for (unsigned char& c : a)
            c = static_cast<unsigned char>(gen());
        for (unsigned char& c : b)
            c = static_cast<unsigned char>(gen());
        int16_t prog[8 * library::PROGRAM_BYTES];
        DECODEPROGRAM(b.data(), prog);
        const library::Values target = library::values_of(a);
        const double whole = program::distance(a, b);
        ASSERT_DOUBLE_EQ(library::distance_within(target, prog, std::numeric_limits<double>::infinity()), whole)
            << round;
        const double bound = whole / 2;
        const double cut = library::distance_within(target, prog, bound);
        ASSERT_GT(cut, bound) << round;
        ASSERT_LE(cut, whole + 1e-9) << round;
    }
}

} // namespace
