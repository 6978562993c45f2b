// Save and load through the real program on a pseudo-terminal.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "tests/support/drive.h"
#include "tests/support/files.h"

namespace {

const std::string PROMPT = "Please enter a filename (up to 8 characters): ";
const std::vector<std::string> SAVED_OK = {"saving file...", "...saved.", "Verifying Save...", "...Data Ok."};

// Saves the current bank under `typed` with every question answered yes.
void save(drive::Run& run, const std::string& typed, const std::string& file, bool exists = false)
{
    ASSERT_TRUE(run.write_file(drive::SAVE, typed, file, exists, SAVED_OK)) << run.screen();
}

void load(drive::Run& run, const std::string& typed, const std::string& file,
          const std::vector<std::string>& after)
{
    ASSERT_TRUE(run.choose(drive::LOAD));
    ASSERT_TRUE(run.see(PROMPT));
    run.type(typed);
    ASSERT_TRUE(run.see("Load " + file + " ? (y/n)"));
    run.type("y");
    ASSERT_TRUE(run.see_all(after));
}

TEST(BankE2E, SaveBeforeAnyLoadWritesZeros)
{
    files::Folder f;
    drive::Run run(f.path());
    ASSERT_TRUE(run.started()) << run.error();
    save(run, "zeros", "zeros.pch");
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(files::read("zeros.pch"), std::string(IMAGESIZE, '\0'));
}

TEST(BankE2E, NamesAsTyped)
{
    struct Case {
        std::string typed, file;
    };
    const Case cases[] = {{"abcdefghij", "abcdefgh.pch"}, {"x", "x.pch"}, {"bank.pch", "bank.pch.pch"}};
    files::Folder f;
    drive::Run run(f.path());
    ASSERT_TRUE(run.started()) << run.error();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        save(run, c.typed, c.file);
    }
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(files::names(), (std::vector<std::string>{"abcdefgh.pch", "bank.pch.pch", "x.pch"}));
}

TEST(BankE2E, DeclinedAndOverwriteQuestions)
{
    files::Folder f;
    const std::string old = files::pattern(IMAGESIZE, 3);
    files::write("old.pch", old);
    drive::Run run(f.path());
    ASSERT_TRUE(run.started()) << run.error();

    // Declined at the first question: nothing written.
    ASSERT_TRUE(run.choose(drive::SAVE));
    ASSERT_TRUE(run.see(PROMPT));
    run.type("none");
    ASSERT_TRUE(run.see("Saving as none.pch ... OK? (y/n) "));
    run.type("n");
    // Overwrite declined: the old bank stays.
    ASSERT_TRUE(run.choose(drive::SAVE));
    ASSERT_TRUE(run.see(PROMPT));
    run.type("old");
    ASSERT_TRUE(run.see("Saving as old.pch ... OK? (y/n) "));
    run.type("y");
    ASSERT_TRUE(run.see("File exists! Overwrite? (y/n)"));
    run.type("n");
    ASSERT_TRUE(run.choose(drive::LOAD));
    EXPECT_EQ(files::read("old.pch"), old);
    // Load declined: the bank is still all zeros, which the overwrite shows.
    ASSERT_TRUE(run.see(PROMPT));
    run.type("old");
    ASSERT_TRUE(run.see("Load old.pch ? (y/n)"));
    run.type("n");
    save(run, "old", "old.pch", true);
    EXPECT_EQ(run.finish(), 0);
    EXPECT_EQ(files::read("old.pch"), std::string(IMAGESIZE, '\0'));
    EXPECT_EQ(files::names(), std::vector<std::string>{"old.pch"});
}

TEST(BankE2E, LoadsAndWhatTheyLeaveInTheBank)
{
    files::Folder f;
    const std::string longer = files::pattern(2000, 4);
    const std::string shorter = files::pattern(1000, 5);
    std::string wrongsum = files::pattern(IMAGESIZE, 6);
    wrongsum[1633] = (char)(wrongsum[1633] ^ 0x55);
    files::write("long.pch", longer);
    files::write("short.pch", shorter);
    files::write("sum.pch", wrongsum);
    drive::Run run(f.path());
    ASSERT_TRUE(run.started()) << run.error();

    load(run, "missing", "missing.pch", {"File doesn't exist!"});
    load(run, "long", "long.pch", {"Loading ...long.pch", "1634 bytes loaded."});
    save(run, "fromlong", "fromlong.pch");
    // A short file leaves the bank as it was: the long file's first 1634 bytes.
    load(run, "short", "short.pch", {"Loading ...short.pch", "...Data Error."});
    save(run, "after", "after.pch");
    load(run, "sum", "sum.pch", {"Loading ...sum.pch", "1634 bytes loaded."});
    save(run, "fromsum", "fromsum.pch");
    EXPECT_EQ(run.finish(), 0);

    EXPECT_EQ(files::read("fromlong.pch"), longer.substr(0, IMAGESIZE));
    EXPECT_EQ(files::read("after.pch"), longer.substr(0, IMAGESIZE));
    EXPECT_EQ(files::read("fromsum.pch"), wrongsum);
}

} // namespace

namespace {

TEST(BankE2E, InterruptedWhileSavingLeavesOneWholeFileAndNothingBeside)
{
    // Each message of a save stands for half a second; the signal comes in
    // its wait, while the new file exists beside the old one. Before
    // "...saved." the old file stays; from it on, the save is finished
    // first, so that what the screen said is true.
    struct Case {
        const char* at;
        int sig;
        bool replaced;
    };
    const Case cases[] = {
        {"saving file...", SIGINT, false},
        {"...saved.", SIGINT, true},
        {"Verifying Save...", SIGINT, true},
        {"saving file...", SIGTERM, false},
        {"...saved.", SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.at) + " " + strsignal(c.sig));
        files::Folder f;
        const std::string old = files::pattern(IMAGESIZE, 7);
        files::write("keep.pch", old);
        drive::Run run(f.path());
        ASSERT_TRUE(run.started()) << run.error();
        ASSERT_TRUE(run.choose(drive::SAVE));
        ASSERT_TRUE(run.see(PROMPT));
        run.type("keep");
        ASSERT_TRUE(run.see("Saving as keep.pch ... OK? (y/n) "));
        run.type("y");
        ASSERT_TRUE(run.see("File exists! Overwrite? (y/n)"));
        run.type("y");
        ASSERT_TRUE(run.see(c.at)) << run.screen();
        run.signal(c.sig);
        if (c.replaced) {
            EXPECT_TRUE(run.see_passing("...Data Ok.")) << "the save's own messages, in their order\n" << run.screen();
        }
        EXPECT_EQ(run.wait_exit(), 0);
        // The bank held before any load is all zeros.
        EXPECT_EQ(files::read("keep.pch"), c.replaced ? std::string(IMAGESIZE, '\0') : old);
        EXPECT_EQ(files::names(), std::vector<std::string>{"keep.pch"});
    }
}

} // namespace
