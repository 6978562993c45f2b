// compose: programs moved between banks of both file kinds, the checksum
// made right, and nothing written when a source fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files/bank_files.h"
#include "tests/cli/support.h"
#include "tests/support/files.h"

namespace {

using cli_test::run;

constexpr int PROGRAMS = 288;
constexpr int PROGRAM_BYTES = 21;

program::Image image_of(unsigned seed)
{
    const cli_test::Bytes random = cli_test::random_image(seed);
    program::Image image{};
    std::copy(random.begin(), random.end(), image.begin());
    return image;
}

std::string bytes(const program::Image& image)
{
    return std::string(image.begin(), image.end());
}

std::string program(const program::Image& image, int p)
{
    return bytes(image).substr(PROGRAMS + PROGRAM_BYTES * p, PROGRAM_BYTES);
}

unsigned char sum_before_checksum(const program::Image& image)
{
    unsigned sum = 0;
    for (int i = 0; i < IMAGESIZE - 1; i++)
        sum += image[i];
    return static_cast<unsigned char>(sum % 256);
}

// The bank in a file of either kind, read as the program reads it.
program::Image bank_in(const std::string& path)
{
    program::Image image{};
    std::string error;
    EXPECT_TRUE(files::read_bank(path, image, error)) << error;
    return image;
}

struct Compose : ::testing::Test {
    files::Folder dir;
    program::Image base = image_of(1400);
    program::Image other = image_of(1401);
    program::Image third = image_of(1402);

    void SetUp() override
    {
        files::write("base.pch", bytes(base));
        files::write("other.syx", files::encode(files::FileKind::syx, other));
        files::write("third.pch", bytes(third));
    }

    // Every byte of `out` but the checksum and the programs in `moved` is
    // BASE's, and the checksum is the sum of the bytes before it.
    void rest_is_base(const program::Image& out, const std::set<int>& moved)
    {
        for (int i = 0; i < IMAGESIZE - 1; i++) {
            const bool in_moved = i >= PROGRAMS && i < PROGRAMS + 64 * PROGRAM_BYTES &&
                                  moved.count((i - PROGRAMS) / PROGRAM_BYTES) != 0;
            if (!in_moved) {
                ASSERT_EQ(out[i], base[i]) << "byte " << i;
            }
        }
        EXPECT_EQ(out[IMAGESIZE - 1], sum_before_checksum(out));
    }
};

TEST_F(Compose, MovesFromTwoBanksOfBothKindsIntoEitherKind)
{
    for (const char* out : {"new.syx", "new.pch", "NEW.SYX"}) {
        const cli_test::Result r =
            run({"compose", out, "base.pch", "11=other.syx:23", "88=third.pch:11", "45=other.syx:88"});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "11 <- other.syx 23\n88 <- third.pch 11\n45 <- other.syx 88\n");
        const program::Image made = bank_in(out);
        EXPECT_EQ(program(made, 0), program(other, 10));
        EXPECT_EQ(program(made, 63), program(third, 0));
        EXPECT_EQ(program(made, 28), program(other, 63));
        rest_is_base(made, {0, 63, 28});
        EXPECT_EQ(files::read(out), files::encode(files::kind_of(out), made));
    }
}

TEST_F(Compose, SwapWithinOneBankAndInPlace)
{
    cli_test::Result r = run({"compose", "swapped.pch", "base.pch", "11=base.pch:12", "12=base.pch:11"});
    ASSERT_EQ(r.status, 0) << r.err;
    const program::Image swapped = bank_in("swapped.pch");
    EXPECT_EQ(program(swapped, 0), program(base, 1));
    EXPECT_EQ(program(swapped, 1), program(base, 0));
    rest_is_base(swapped, {0, 1});

    // OUT may be BASE itself: every source is read before it is replaced.
    r = run({"compose", "base.pch", "base.pch", "11=base.pch:12", "12=base.pch:11"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files::read("base.pch"), bytes(swapped));
}

TEST_F(Compose, NoMoveMendsTheChecksumAndSaysSo)
{
    program::Image wrong = base;
    wrong[IMAGESIZE - 1] = static_cast<unsigned char>(base[IMAGESIZE - 1] + 1);
    files::write("wrong.pch", bytes(wrong));
    cli_test::Result r = run({"compose", "mended.syx", "wrong.pch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("checksum made right"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    // A SysEx file with a wrong checksum would be refused; this one reads.
    EXPECT_EQ(bytes(bank_in("mended.syx")), bytes(base));

    r = run({"compose", "same.pch", "base.pch"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("was right"), std::string::npos) << r.out;
    EXPECT_EQ(files::read("same.pch"), bytes(base));
}

TEST_F(Compose, AFailingSourceOrAUsageErrorLeavesOutUntouched)
{
    // A SysEx file cut short, and one with a wrong checksum.
    const std::string dump = files::encode(files::FileKind::syx, third);
    files::write("short.syx", dump.substr(0, dump.size() - 100));
    std::string wrong = dump;
    wrong[4] = static_cast<char>(wrong[4] ^ 1);
    files::write("wrong.syx", wrong);
    files::write("out.pch", "the old OUT");

    struct Case {
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {{"compose", "out.pch", "base.pch", "11=other.syx:12", "12=missing.pch:11"}, 1,
         "orvek: 'missing.pch': No such file"},
        {{"compose", "out.pch", "missing.pch", "11=other.syx:12"}, 1, "orvek: 'missing.pch': No such file"},
        {{"compose", "out.pch", "base.pch", "11=short.syx:12"}, 1, "orvek: 'short.syx': the dump is cut short"},
        {{"compose", "out.pch", "base.pch", "11=wrong.syx:12"}, 1, "orvek: 'wrong.syx': the dump's checksum is wrong"},
        {{"compose", "out.pch", "base.pch", "11=other.syx:12", "11=third.pch:13"}, 2, "program 11 is named twice"},
        {{"compose", "out.pch", "base.pch", "11=other.syx:19"}, 2, "no program 19"},
        {{"compose", "out.pch", "base.pch", "11=other.syx"}, 2, "not NN=FILE:MM"},
        {{"compose", "out.pch"}, 2, "Try 'orvek --help'."},
    };
    const std::vector<std::string> before = files::names();
    for (const Case& c : cases) {
        const cli_test::Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.said;
        EXPECT_EQ(r.out, "") << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(files::read("out.pch"), "the old OUT") << c.said;
        EXPECT_EQ(files::names(), before) << c.said;
    }
}

TEST_F(Compose, AnOutThatCannotBeWrittenIsAFailure)
{
    std::filesystem::create_directory("folder");
    const cli_test::Result r = run({"compose", "folder", "base.pch", "11=other.syx:12"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("orvek: 'folder': not written"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory("folder"));
}

TEST(ShowAndCompose, InTheHelp)
{
    files::Folder dir;
    const cli_test::Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* usage : {"orvek show BANK [NN ...] | REF", "orvek compose OUT BASE [NN=BANK:MM | NN=REF ...]", "11 to 88"})
        EXPECT_NE(help.out.find(usage), std::string::npos) << usage << " missing from:\n" << help.out;
}

} // namespace
