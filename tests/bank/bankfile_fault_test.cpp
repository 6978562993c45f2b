// Saves that meet real faults: a file size limit, folders and files the user
// may not write, a file changed under the read-back, and the process ended
// from inside a message's wait. The file a save would replace survives each
// of them byte for byte, and nothing is left beside it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "bank/bankfile.h"
#include "tests/support/files.h"
#include "tests/support/ui_double.h"

namespace {

using Log = std::vector<std::string>;

// Each log entry begins with the kind of call that showed it, "prompt: ", "confirm: " or "msg: ".
// The texts are compared character for character, so a change of wording or spacing in the
// dialogue fails these tests.
const std::string PROMPT = "prompt: Please enter a filename (up to 8 characters): ";
const std::string OVERWRITE = "confirm: File exists! Overwrite? (y/n)";
// A failed write is reported at the verify step: "...saved." is still expected before the data
// error, whether a size limit cut the write or the file was changed before the read-back.
const Log WRITE_FAILED = {"msg: saving file...", "msg: ...saved.", "msg: Verifying Save...",
                          "msg: ...Data error."};

std::string question(const std::string& file)
{
    return "confirm: Saving as " + file + " ... OK? (y/n) ";
}

// The first log is taken by value, so the caller's own log and the shared constants stay as they
// were.
Log join(Log a, const Log& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The tests rely on equal seeds giving equal bytes, so what buf held can be computed again later
// to compare with a file.
void fill_buf(unsigned seed)
{
    std::string b = files::pattern(IMAGESIZE, seed);
    std::memcpy(buf, b.data(), IMAGESIZE);
}

// The one file beside the target while a save is under way.
std::string beside_file(const std::string& folder = ".")
{
    // With a start position of 0, rfind matches at the front of the name or not at all. The first
    // match is returned with its folder in front.
    for (auto& n : files::names(folder))
        if (n.rfind(".orvek-", 0) == 0)
            return folder + "/" + n;
    // An empty string means that no such file was found; the caller has to check for it before
    // using the path.
    return {};
}

// The save runs through in_child so that the size limit binds the save and not the test, which
// goes on to read the folder.
TEST(SaveFaults, WriteFailsPartWay)
{
    struct Case {
        const char* name;
        bool existing;
        long limit;
    };
    // The limits are in bytes and all fall below the image: with 1634 bytes, the last case stops
    // at 1633.
    const Case cases[] = {
        {"new file, limit inside the image", false, 1000},
        {"over a bank, limit inside the image", true, 1000},
        {"over a bank, nothing may be written", true, 0},
        {"one byte short", true, IMAGESIZE - 1},
    };
    const std::string old = files::pattern(IMAGESIZE, 77);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        if (c.existing)
            files::write("full.pch", old);
        fill_buf(78);
        auto r = files::in_child({.file_size = c.limit}, [] {
            // The new file case does not ask about overwriting, so its third answer stays unused.
            uidouble::script({"full", "y", "y"});
            SAVE_MEM(buf);
        });
        // If the limit could not be set up, the checks below would say nothing about the save, so
        // the test stops here.
        ASSERT_EQ(r.setup_error, "");
        EXPECT_EQ(r.status, 0);
        Log expected{PROMPT, question("full.pch")};
        if (c.existing)
            expected.push_back(OVERWRITE);
        EXPECT_EQ(r.shown, join(expected, WRITE_FAILED));
        if (c.existing) {
            EXPECT_EQ(files::read("full.pch"), old);
            // The whole folder listing is compared, so a leftover file under any listed name would
            // show, not just one with the known prefix.
            EXPECT_EQ(files::names(), std::vector<std::string>{"full.pch"});
        } else {
            EXPECT_TRUE(files::names().empty());
        }
    }
}

// The counterpart of the one byte short case: a limit equal to the image size must not disturb the
// save.
TEST(SaveFaults, LimitJustLargeEnoughSaves)
{
    files::Folder f;
    fill_buf(79);
    auto r = files::in_child({.file_size = IMAGESIZE}, [] {
        uidouble::script({"fits", "y"});
        SAVE_MEM(buf);
    });
    ASSERT_EQ(r.setup_error, "");
    EXPECT_EQ(r.shown.back(), "msg: ...Data Ok.");
    EXPECT_EQ(files::read("fits.pch"), files::pattern(IMAGESIZE, 79));
}

TEST(SaveFaults, NoRightToWrite)
{
    struct Case {
        const char* name;
        std::string typed;
        std::string file;
        bool exists;
    };
    // ro/ may not take new files; w.pch in it could be written in place.
    // rw/ takes new files but mine.pch in it belongs to someone else.
    const Case cases[] = {
        {"writable file in a read-only folder", "ro/w", "ro/w.pch", true},
        {"new file in a read-only folder", "ro/new", "ro/new.pch", false},
        {"read-only file in a writable folder", "rw/mine", "rw/mine.pch", true},
    };
    const std::string old = files::pattern(IMAGESIZE, 80);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        mkdir("ro", 0755);
        files::write("ro/w.pch", old, 0666);
        // The folder is closed after w.pch is in it; the other way round, an ordinary user could
        // not create the file.
        chmod("ro", 0555);
        mkdir("rw", 0777);
        // The mode given to mkdir is cut down by the umask, so chmod sets the full 0777 that lets
        // the unprivileged child create files here.
        chmod("rw", 0777);
        // Under root the file is root's, and 0644 already keeps the unprivileged child from
        // writing it. Otherwise the child may be the owner, so the write bit has to go as well.
        files::write("rw/mine.pch", old, geteuid() == 0 ? 0644 : 0444);
        fill_buf(81);
        std::string typed = c.typed;
        auto r = files::in_child({.unprivileged = true}, [typed] {
            uidouble::script({typed, "y", "y"});
            SAVE_MEM(buf);
        });
        ASSERT_EQ(r.setup_error, "");
        Log expected{PROMPT, question(c.file)};
        if (c.exists)
            expected.push_back(OVERWRITE);
        // The first case must not fall back to writing w.pch in place, and the last must respect
        // the file's own mode although its folder would allow a replacement.
        expected.push_back("msg: File couldn't be opened...");
        EXPECT_EQ(r.shown, expected);
        EXPECT_EQ(files::read("ro/w.pch"), old);
        EXPECT_EQ(files::read("rw/mine.pch"), old);
        EXPECT_EQ(files::names("ro"), std::vector<std::string>{"w.pch"});
        EXPECT_EQ(files::names("rw"), std::vector<std::string>{"mine.pch"});
    }
}

TEST(SaveFaults, ReadBackFindsTheFileChanged)
{
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(const std::string& file);
    };
    const Case cases[] = {
        {"one byte differs", [](const std::string& file) {
             std::string b = files::read(file);
             // Flipping one bit keeps the length, so this is found by comparing contents and not
             // by size.
             b[700] = (char)(b[700] ^ 0x10);
             files::write(file, b, 0644);
         }},
        {"last byte differs", [](const std::string& file) {
             std::string b = files::read(file);
             // This catches a comparison that ends one byte too early.
             b[IMAGESIZE - 1] = (char)(b[IMAGESIZE - 1] + 1);
             files::write(file, b, 0644);
         }},
        {"shorter", [](const std::string& file) {
             files::write(file, files::read(file).substr(0, 1000), 0644);
         }},
        {"gone", [](const std::string& file) { unlink(file.c_str()); }},
    };
    const std::string old = files::pattern(IMAGESIZE, 90);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        files::write("v.pch", old);
        fill_buf(91);
        uidouble::script({"v", "y", "y"});
        // A failed ASSERT inside the callback leaves the callback but not the test. The flag stays
        // false then, and the check after the save also fails if the message never came.
        bool changed = false;
        uidouble::on_message([&](const std::string& m) {
            // The callback gets the bare message, without the "msg: " that the log puts in front.
            // At this point the new image is still in the file beside the target.
            if (m == "Verifying Save...") {
                std::string file = beside_file();
                ASSERT_NE(file, "");
                c.change(file);
                changed = true;
            }
        });
        SAVE_MEM(buf);
        EXPECT_TRUE(changed);
        EXPECT_EQ(uidouble::shown(), join({PROMPT, question("v.pch"), OVERWRITE}, WRITE_FAILED));
        EXPECT_EQ(files::read("v.pch"), old);
        EXPECT_EQ(files::names(), std::vector<std::string>{"v.pch"});
    }
}

TEST(SaveFaults, EndedDuringAWaitLeavesNothingBeside)
{
    struct Case {
        const char* at;          // the message whose wait the break comes in
        // True for the last message alone: the target is already replaced when "...Data Ok."
        // appears, and still old during the three before it.
        bool replaced;
    };
    const Case cases[] = {
        {"saving file...", false},
        {"...saved.", false},
        {"Verifying Save...", false},
        {"...Data Ok.", true},
    };
    const std::string old = files::pattern(IMAGESIZE, 95);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.at);
        files::Folder f;
        files::write("cut.pch", old);
        fill_buf(96);
        std::string at = c.at;
        auto r = files::in_child({}, [at] {
            uidouble::script({"cut", "y", "y"});
            uidouble::on_message([at](const std::string& m) {
                // The child ends inside the message call, so SAVE_MEM does not get to return and
                // clean up after that point.
                if (m == at)
                    files::finish_child();
            });
            SAVE_MEM(buf);
        });
        ASSERT_EQ(r.setup_error, "");
        EXPECT_EQ(r.status, 0);
        // The chosen message must be the last one logged, which shows that the dialogue did not
        // run on past it.
        EXPECT_EQ(r.shown.back(), "msg: " + at);
        EXPECT_EQ(files::read("cut.pch"), c.replaced ? files::pattern(IMAGESIZE, 96) : old);
        EXPECT_EQ(files::names(), std::vector<std::string>{"cut.pch"});
    }
}

} // namespace
