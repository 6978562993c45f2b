// compose: programs moved between banks of both file kinds, the checksum
// made right, and nothing written when a source fails.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "cli/files.h"
#include "command.h"

namespace {

constexpr int PROGRAMS = 288;
constexpr int PROGRAM_BYTES = 21;

std::string bytes(const cli::Image& image)
{
    return std::string(image.begin(), image.end());
}

std::string program(const cli::Image& image, int p)
{
    return bytes(image).substr(PROGRAMS + PROGRAM_BYTES * p, PROGRAM_BYTES);
}

// The bank in a file of either kind, read as the program reads it.
cli::Image bank_in(const std::string& path)
{
    cli::Image image{};
    std::string error;
    EXPECT_TRUE(cli::read_bank(path, image, error)) << error;
    return image;
}

std::set<std::string> names(const command::Folder& dir)
{
    std::set<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(dir / ""))
        n.insert(e.path().filename());
    return n;
}

struct Banks : ::testing::Test {
    command::Folder dir;
    std::mt19937 rng{1400};
    cli::Image base = command::random_image(rng);
    cli::Image other = command::random_image(rng);
    cli::Image third = command::random_image(rng);

    void SetUp() override
    {
        command::write(dir / "base.pch", bytes(base));
        command::write(dir / "other.syx", cli::encode(cli::FileKind::syx, other));
        command::write(dir / "third.pch", bytes(third));
    }

    // Every byte of `out` but the checksum and the programs in `moved` is
    // BASE's, and the checksum is the sum of the bytes before it.
    void rest_is_base(const cli::Image& out, const std::set<int>& moved)
    {
        for (int i = 0; i < IMAGESIZE - 1; i++) {
            const bool in_moved = i >= PROGRAMS && i < PROGRAMS + 64 * PROGRAM_BYTES &&
                                  moved.count((i - PROGRAMS) / PROGRAM_BYTES) != 0;
            if (!in_moved) {
                ASSERT_EQ(out[i], base[i]) << "byte " << i;
            }
        }
        EXPECT_EQ(out[IMAGESIZE - 1], command::checksum_of(out));
    }
};

TEST_F(Banks, MovesFromTwoBanksOfBothKindsIntoEitherKind)
{
    for (const char* out : {"new.syx", "new.pch", "NEW.SYX"}) {
        const command::Result r =
            command::orvek(dir, std::string("compose ") + out + " base.pch 11=other.syx:23 88=third.pch:11 45=other.syx:88");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, "11 <- other.syx 23\n88 <- third.pch 11\n45 <- other.syx 88\n");
        const cli::Image made = bank_in(dir / out);
        EXPECT_EQ(program(made, 0), program(other, 10));
        EXPECT_EQ(program(made, 63), program(third, 0));
        EXPECT_EQ(program(made, 28), program(other, 63));
        rest_is_base(made, {0, 63, 28});
        EXPECT_EQ(command::read(dir / out), cli::encode(cli::kind_of(out), made));
    }
}

TEST_F(Banks, SwapWithinOneBankAndInPlace)
{
    command::Result r = command::orvek(dir, "compose swapped.pch base.pch 11=base.pch:12 12=base.pch:11");
    ASSERT_EQ(r.status, 0) << r.err;
    const cli::Image swapped = bank_in(dir / "swapped.pch");
    EXPECT_EQ(program(swapped, 0), program(base, 1));
    EXPECT_EQ(program(swapped, 1), program(base, 0));
    rest_is_base(swapped, {0, 1});

    // OUT may be BASE itself: every source is read before it is replaced.
    r = command::orvek(dir, "compose base.pch base.pch 11=base.pch:12 12=base.pch:11");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(command::read(dir / "base.pch"), bytes(swapped));
}

TEST_F(Banks, NoMoveMendsTheChecksumAndSaysSo)
{
    cli::Image wrong = base;
    wrong[IMAGESIZE - 1] = static_cast<unsigned char>(base[IMAGESIZE - 1] + 1);
    command::write(dir / "wrong.pch", bytes(wrong));
    command::Result r = command::orvek(dir, "compose mended.syx wrong.pch");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("checksum made right"), std::string::npos) << r.out;
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1);
    // A SysEx file is refused with a wrong checksum; this one reads.
    EXPECT_EQ(bytes(bank_in(dir / "mended.syx")), bytes(base));

    r = command::orvek(dir, "compose same.pch base.pch");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("was right"), std::string::npos) << r.out;
    EXPECT_EQ(command::read(dir / "same.pch"), bytes(base));
}

TEST_F(Banks, AFailingSourceLeavesOutUntouched)
{
    // A SysEx file cut short, and one with a wrong checksum.
    const std::string dump = cli::encode(cli::FileKind::syx, third);
    command::write(dir / "short.syx", dump.substr(0, dump.size() - 100));
    std::string wrong = dump;
    wrong[4] = static_cast<char>(wrong[4] ^ 1);
    command::write(dir / "wrong.syx", wrong);
    command::write(dir / "out.pch", "the old OUT");

    struct Case {
        const char* args;
        int status;
        const char* said;
    };
    const Case cases[] = {
        {"compose out.pch base.pch 11=other.syx:12 12=missing.pch:11", 1, "orvek: missing.pch: No such file"},
        {"compose out.pch missing.pch 11=other.syx:12", 1, "orvek: missing.pch: No such file"},
        {"compose out.pch base.pch 11=short.syx:12", 1, "orvek: short.syx: the dump is cut short"},
        {"compose out.pch base.pch 11=wrong.syx:12", 1, "orvek: wrong.syx: the dump's checksum is wrong"},
        {"compose out.pch base.pch 11=other.syx:12 11=third.pch:13", 2, "program 11 is named twice"},
        {"compose out.pch base.pch 11=other.syx:19", 2, "no program 19"},
        {"compose out.pch base.pch 11=other.syx", 2, "not NN=FILE:MM"},
        {"compose out.pch", 2, "usage:"},
    };
    const std::set<std::string> before = names(dir);
    for (const Case& c : cases) {
        const command::Result r = command::orvek(dir, c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.out, "") << c.args;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << c.args << ": " << r.err;
        EXPECT_EQ(command::read(dir / "out.pch"), "the old OUT") << c.args;
        EXPECT_EQ(names(dir), before) << c.args;
    }
}

TEST_F(Banks, AnOutThatCannotBeWrittenIsAFailure)
{
    std::filesystem::create_directory(dir / "folder");
    const command::Result r = command::orvek(dir, "compose folder base.pch 11=other.syx:12");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("orvek: folder: not written"), std::string::npos) << r.err;
    EXPECT_TRUE(std::filesystem::is_directory(dir / "folder"));
}

} // namespace
