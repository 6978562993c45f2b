// The print dialogue, and reports that meet real faults: a file size limit,
// a folder the user may not write, a folder under the report's name, and the
// process ended while the report is being written.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "report/report.h"
#include "tests/support/files.h"
#include "tests/support/ui_double.h"

namespace {

using Log = std::vector<std::string>;

const std::string PROMPT = "prompt: Please enter a filename (up to 8 characters): ";
const std::string OVERWRITE = "confirm: File exists! Overwrite? (y/n)";
const Log SAVED = {"msg: saving file...", "msg: ...saved."};
const Log FAILED = {"msg: saving file...", "msg: ...Data error."};

std::string question(const std::string& file)
{
    return "confirm: Saving as " + file + " ... OK? (y/n) ";
}

Log join(Log a, const Log& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A report to compare against: that of a bank with a few bits set.
ORVEKBANK sample()
{
    ORVEKBANK b{};
    b.MIDICh[7] = 1;
    b.Prog[2][22] = 1;
    b.SEQ[100] = 1;
    return b;
}

std::string report_of(const ORVEKBANK& bank)
{
    files::Folder f;
    uidouble::script({"ref", "y"});
    PRINT_BANK(bank);
    return files::read("ref.out");
}

TEST(PrintNames, FirstEightCharactersThenOut)
{
    struct Case {
        std::string typed;
        std::string file;
    };
    const Case cases[] = {
        {"BANKLISTING", "BANKLIST.out"},
        {"a", "a.out"},
        {"x.txt", "x.txt.out"},
        {"abcdefghij", "abcdefgh.out"},
        {"MiXeD", "MiXeD.out"},
    };
    const std::string expected = report_of(sample());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        files::Folder f;
        uidouble::script({c.typed, "y"});
        EXPECT_EQ(PRINT_BANK(sample()), 1);
        EXPECT_EQ(uidouble::shown(), join({PROMPT, question(c.file)}, SAVED));
        EXPECT_EQ(files::read(c.file), expected);
        EXPECT_EQ(files::names(), std::vector<std::string>{c.file});
    }
}

TEST(PrintDialogue, Paths)
{
    struct Case {
        const char* name;
        std::vector<std::string> typed;
        bool existing;
        Log expected;
        bool written;
    };
    const Case cases[] = {
        {"declined", {"rep", "n"}, false, {PROMPT, question("rep.out")}, false},
        {"declined over a report", {"rep", "N"}, true, {PROMPT, question("rep.out")}, false},
        {"new report", {"rep", "y"}, false, join({PROMPT, question("rep.out")}, SAVED), true},
        {"any answer but n is yes", {"rep", "Q"}, false, join({PROMPT, question("rep.out")}, SAVED), true},
        {"overwrite declined", {"rep", "y", "n"}, true, {PROMPT, question("rep.out"), OVERWRITE}, false},
        {"overwrite accepted", {"rep", "y", "Y"}, true,
         join({PROMPT, question("rep.out"), OVERWRITE}, SAVED), true},
    };
    const std::string expected = report_of(sample());
    const std::string old = files::pattern(3000, 5);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        if (c.existing)
            files::write("rep.out", old, 0640);
        ORVEKBANK before{};
        std::memcpy(&TempBank, &before, sizeof before);
        uidouble::script(c.typed);
        EXPECT_EQ(PRINT_BANK(sample()), 1);
        EXPECT_EQ(uidouble::shown(), c.expected);
        EXPECT_EQ(uidouble::unused(), 0u);
        ORVEKBANK s = sample();
        EXPECT_EQ(std::memcmp(&TempBank, &s, sizeof s), 0);
        if (c.written) {
            EXPECT_EQ(files::read("rep.out"), expected);
        } else if (c.existing) {
            EXPECT_EQ(files::read("rep.out"), old);
        }
        if (c.existing) {
            EXPECT_EQ(files::mode_of("rep.out"), 0640u);
        }
        EXPECT_EQ(files::names(), c.existing || c.written ? std::vector<std::string>{"rep.out"}
                                                          : std::vector<std::string>{});
    }
}

TEST(PrintDialogue, SecondPrintToTheSameNameAsks)
{
    files::Folder f;
    uidouble::script({"twice", "y"});
    PRINT_BANK(ORVEKBANK{});
    std::string first = files::read("twice.out");
    uidouble::script({"twice", "y", "n"});
    PRINT_BANK(sample());
    EXPECT_EQ(uidouble::shown(), (Log{PROMPT, question("twice.out"), OVERWRITE}));
    EXPECT_EQ(files::read("twice.out"), first);
}

TEST(PrintDialogue, FolderUnderTheName)
{
    files::Folder f;
    mkdir("dir.out", 0755);
    uidouble::script({"dir", "y", "y"});
    EXPECT_EQ(PRINT_BANK(sample()), 1);
    EXPECT_EQ(uidouble::shown(),
              (Log{PROMPT, question("dir.out"), OVERWRITE, "msg: File couldn't be opened..."}));
    EXPECT_EQ(files::names(), std::vector<std::string>{"dir.out"});
    EXPECT_TRUE(files::names("dir.out").empty());
}

TEST(PrintFaults, WritingFails)
{
    struct Case {
        const char* name;
        bool existing;
        long limit;
    };
    const Case cases[] = {
        {"new report, disk full after 4000 bytes", false, 4000},
        {"over a report, disk full after 4000 bytes", true, 4000},
        {"over a report, disk full at once", true, 0},
        {"over a report, one byte short", true, -2},
    };
    const std::string full = report_of(sample());
    const std::string old = files::pattern(2000, 6);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        if (c.existing)
            files::write("full.out", old);
        long limit = c.limit == -2 ? (long)full.size() - 1 : c.limit;
        auto r = files::in_child({.file_size = limit}, [] {
            uidouble::script({"full", "y", "y"});
            PRINT_BANK(sample());
        });
        ASSERT_EQ(r.setup_error, "");
        Log expected{PROMPT, question("full.out")};
        if (c.existing)
            expected.push_back(OVERWRITE);
        EXPECT_EQ(r.shown, join(expected, FAILED));
        if (c.existing) {
            EXPECT_EQ(files::read("full.out"), old);
            EXPECT_EQ(files::names(), std::vector<std::string>{"full.out"});
        } else {
            EXPECT_TRUE(files::names().empty());
        }
    }
}

TEST(PrintFaults, ExactlyEnoughRoomSaves)
{
    const std::string full = report_of(sample());
    files::Folder f;
    long limit = (long)full.size();
    auto r = files::in_child({.file_size = limit}, [] {
        uidouble::script({"fits", "y"});
        PRINT_BANK(sample());
    });
    ASSERT_EQ(r.setup_error, "");
    EXPECT_EQ(r.shown.back(), "msg: ...saved.");
    EXPECT_EQ(files::read("fits.out"), full);
}

TEST(PrintFaults, NoRightToWrite)
{
    struct Case {
        const char* name;
        std::string typed;
        std::string file;
        bool exists;
    };
    const Case cases[] = {
        {"writable report in a read-only folder", "ro/w", "ro/w.out", true},
        {"new report in a read-only folder", "ro/new", "ro/new.out", false},
        {"read-only report in a writable folder", "rw/mine", "rw/mine.out", true},
    };
    const std::string old = files::pattern(2000, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        mkdir("ro", 0755);
        files::write("ro/w.out", old, 0666);
        chmod("ro", 0555);
        mkdir("rw", 0777);
        chmod("rw", 0777);
        files::write("rw/mine.out", old, geteuid() == 0 ? 0644 : 0444);
        std::string typed = c.typed;
        auto r = files::in_child({.unprivileged = true}, [typed] {
            uidouble::script({typed, "y", "y"});
            PRINT_BANK(sample());
        });
        ASSERT_EQ(r.setup_error, "");
        Log expected{PROMPT, question(c.file)};
        if (c.exists)
            expected.push_back(OVERWRITE);
        expected.push_back("msg: File couldn't be opened...");
        EXPECT_EQ(r.shown, expected);
        EXPECT_EQ(files::read("ro/w.out"), old);
        EXPECT_EQ(files::read("rw/mine.out"), old);
        EXPECT_EQ(files::names("ro"), std::vector<std::string>{"w.out"});
        EXPECT_EQ(files::names("rw"), std::vector<std::string>{"mine.out"});
    }
}

TEST(PrintFaults, EndedWhileWritingLeavesNothingBeside)
{
    const std::string old = files::pattern(2000, 8);
    files::Folder f;
    files::write("cut.out", old);
    auto r = files::in_child({}, [] {
        uidouble::script({"cut", "y", "y"});
        uidouble::on_message([](const std::string& m) {
            if (m == "saving file...")
                files::finish_child();
        });
        PRINT_BANK(sample());
    });
    ASSERT_EQ(r.setup_error, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.shown.back(), "msg: saving file...");
    EXPECT_EQ(files::read("cut.out"), old);
    EXPECT_EQ(files::names(), std::vector<std::string>{"cut.out"});
}

} // namespace
