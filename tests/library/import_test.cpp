// What import takes for a bank: the content tells the kind whatever the
// name, a bank file is exactly 1634 bytes, "-" is standard input, and an
// endless or huge input is refused in bounded memory.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/library/support.h"

namespace {

using namespace library_test;
using cli_test::Options;
using cli_test::random_image;
using cli_test::Result;
using cli_test::run;
using files::read;
using files::write;

// A sanitizer maps far more address space than any limit a test could set.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

constexpr long MIB = 1 << 20;

// ThreadSanitizer's shadow takes about four times the memory the program
// touches, on top of it: its resident size is held to that much more.
#if defined(__SANITIZE_THREAD__)
constexpr long PEAK_SCALE = 5;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr long PEAK_SCALE = 5;
#else
constexpr long PEAK_SCALE = 1;
#endif
#else
constexpr long PEAK_SCALE = 1;
#endif

TEST(Import, TheContentTellsTheKindAndReadingIsBounded)
{
    LibraryFolder f;
    const Bytes r1 = random_image(1), r2 = random_image(2), r3 = random_image(3);
    write("dump", text(cli_test::dump_of(r1)));
    write("dump.syx", text(cli_test::dump_of(r1)));
    write("bank.pch", text(r2));
    write("noisy", "\x90\x40\x7f" + text(cli_test::dump_of(r3)) + "trailing");
    write("long.pch", text(r2) + "x");
    {
        const int fd = open("big.syx", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, 100 * 1000 * 1000), 0);
        close(fd);
    }
    const std::string readme = ORVEK_SOURCE_DIR "/README.md", license = ORVEK_SOURCE_DIR "/LICENSE";

    const struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string stdin_path;
        int status;
        std::string out;              // a line of standard output, or none
        std::vector<std::string> err; // what each line of standard error says
        int snapshot;                 // the snapshot it added (0: none), holding `held`
        Bytes held;
        long peak_mib;                // the most memory it may take (0: no bound)
    } cases[] = {
        {"a SysEx file without its suffix", {"import", "dump"}, "", 0,
         "snapshot 1 from dump: 64 programs, 64 new to the library", {}, 1, r1, 0},
        {"the same dump named .syx", {"import", "dump.syx"}, "", 0,
         "dump.syx: already in the library as snapshot 1", {}, 0, {}, 0},
        {"a bank file on standard input", {"import", "-"}, "bank.pch", 0,
         "snapshot 2 from -: 64 programs, 64 new to the library", {}, 2, r2, 0},
        {"a dump among other bytes on standard input", {"import", "-"}, "noisy", 0,
         "snapshot 3 from -: 64 programs, 64 new to the library", {}, 3, r3, 0},
        {"text files", {"import", readme, license}, "", 1, "",
         {"README.md': " + std::to_string(read(readme).size()) + " bytes, not the 1634 of a bank file",
          "LICENSE': " + std::to_string(read(license).size()) + " bytes, not the 1634 of a bank file"},
         0, {}, 0},
        {"a bank file and one byte more", {"import", "long.pch"}, "", 1, "",
         {"'long.pch': 1635 bytes, not the 1634 of a bank file"}, 0, {}, 0},
        {"an endless stream", {"import", "/dev/zero"}, "", 1, "",
         {"'/dev/zero': more than the 64 MiB a bank is looked for in"}, 0, {}, 64 + 48},
        {"a 100 MB SysEx file", {"import", "big.syx"}, "", 1, "",
         {"'big.syx': 100000000 bytes, more than the 64 MiB a bank is looked for in"}, 0, {}, 48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.stdin_path = c.stdin_path;
        if (!SANITIZED)
            o.address_space_limit = 2000 * 1000 * 1024L; // ulimit -v 2000000
        const Result r = run(c.args, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(lines(r.out), c.out.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.out});
        const std::vector<std::string> err = lines(r.err);
        ASSERT_EQ(err.size(), c.err.size()) << r.err;
        for (std::size_t i = 0; i < err.size(); i++)
            EXPECT_TRUE(has(err[i], c.err[i])) << err[i];
        if (c.snapshot != 0) {
            ASSERT_EQ(run({"convert", "@" + std::to_string(c.snapshot), "back.pch"}).status, 0);
            EXPECT_EQ(bytes(read("back.pch")), c.held);
        }
        if (c.peak_mib != 0) {
            EXPECT_LT(r.peak_kib, PEAK_SCALE * c.peak_mib * MIB / 1024) << "KiB at most";
        }
    }
    Db db(f.library());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM snapshot"), "3");
}

} // namespace
