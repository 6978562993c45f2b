// A program's sound key against its shown values: two programs have equal
// keys exactly when the report shows them alike, blank fields included.
#include <gtest/gtest.h>

#include <random>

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

} // namespace
