// Print through the real program on a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/drive.h"
#include "tests/support/files.h"

namespace {

const std::string FIXTURES = ORVEK_SOURCE_DIR "/tests/report/";
const std::string PROMPT = "Please enter a filename (up to 8 characters): ";

void print(drive::Run& run, const std::string& typed, const std::string& file, bool exists = false)
{
    ASSERT_TRUE(run.write_file(drive::PRINT, typed, file, exists, {"saving file...", "...saved."})) << run.screen();
}

TEST(PrintE2E, BeforeAnyLoadAndAfterALoad)
{
    files::Folder f;
    files::write("crafted.pch", files::read(FIXTURES + "crafted.pch"));
    drive::Run run(f.path());
    ASSERT_TRUE(run.started()) << run.error();
    print(run, "first", "first.out");
    ASSERT_TRUE(run.choose(drive::LOAD));
    ASSERT_TRUE(run.see(PROMPT));
    run.type("crafted");
    ASSERT_TRUE(run.see("Load crafted.pch ? (y/n)"));
    run.type("y");
    ASSERT_TRUE(run.see_all({"Loading ...crafted.pch", "1634 bytes loaded."}));
    print(run, "second", "second.out");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_TRUE(files::read("first.out") == files::read(FIXTURES + "zero.out"));
    EXPECT_TRUE(files::read("second.out") == files::read(FIXTURES + "crafted.out"));
}

TEST(PrintE2E, NamesAndQuestions)
{
    files::Folder f;
    drive::Run run(f.path());
    ASSERT_TRUE(run.started()) << run.error();
    print(run, "BANKLISTING", "BANKLIST.out");
    print(run, "a", "a.out");
    print(run, "x.txt", "x.txt.out");

    // Declined at the first question, then at the overwrite question.
    ASSERT_TRUE(run.choose(drive::PRINT));
    ASSERT_TRUE(run.see(PROMPT));
    run.type("none");
    ASSERT_TRUE(run.see("Saving as none.out ... OK? (y/n) "));
    run.type("n");
    files::write("a.out", "kept");
    ASSERT_TRUE(run.choose(drive::PRINT));
    ASSERT_TRUE(run.see(PROMPT));
    run.type("a");
    ASSERT_TRUE(run.see("Saving as a.out ... OK? (y/n) "));
    run.type("y");
    ASSERT_TRUE(run.see("File exists! Overwrite? (y/n)"));
    run.type("n");
    ASSERT_TRUE(run.choose(drive::PRINT));
    EXPECT_EQ(files::read("a.out"), "kept");
    ASSERT_TRUE(run.see(PROMPT));
    run.type("a");
    ASSERT_TRUE(run.see("Saving as a.out ... OK? (y/n) "));
    run.type("y");
    ASSERT_TRUE(run.see("File exists! Overwrite? (y/n)"));
    run.type("y");
    ASSERT_TRUE(run.see_all({"saving file...", "...saved."}));
    EXPECT_EQ(run.finish(), 0);

    EXPECT_EQ(files::names(), (std::vector<std::string>{"BANKLIST.out", "a.out", "x.txt.out"}));
    const std::string zero = files::read(FIXTURES + "zero.out");
    for (const char* n : {"BANKLIST.out", "a.out", "x.txt.out"})
        EXPECT_TRUE(files::read(n) == zero) << n;
}

} // namespace

namespace {

TEST(PrintE2E, InterruptedWhileWritingLeavesOneWholeReportAndNothingBeside)
{
    // During "saving file..." the old report stays; "...saved." is shown
    // only once the new one is in place.
    struct Case {
        const char* at;
        int sig;
        bool replaced;
    };
    const Case cases[] = {
        {"saving file...", SIGINT, false},
        {"saving file...", SIGTERM, false},
        {"...saved.", SIGINT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " " + strsignal(c.sig));
        files::Folder f;
        files::write("keep.out", "an older report");
        drive::Run run(f.path());
        ASSERT_TRUE(run.started()) << run.error();
        ASSERT_TRUE(run.choose(drive::PRINT));
        ASSERT_TRUE(run.see(PROMPT));
        run.type("keep");
        ASSERT_TRUE(run.see("Saving as keep.out ... OK? (y/n) "));
        run.type("y");
        ASSERT_TRUE(run.see("File exists! Overwrite? (y/n)"));
        run.type("y");
        ASSERT_TRUE(run.see(c.at)) << run.screen();
        run.signal(c.sig);
        EXPECT_EQ(run.wait_exit(), 0);
        EXPECT_TRUE(files::read("keep.out") == (c.replaced ? files::read(FIXTURES + "zero.out") : "an older report"));
        EXPECT_EQ(files::names(), std::vector<std::string>{"keep.out"});
    }
}

} // namespace
