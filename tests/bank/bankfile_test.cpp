// The save and load dialogues of bank files, against scripted answers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "bank/bankfile.h"
#include "tests/support/files.h"
#include "tests/support/ui_double.h"

namespace {

using Log = std::vector<std::string>;

const std::string PROMPT = "prompt: Please enter a filename (up to 8 characters): ";
const std::string OVERWRITE = "confirm: File exists! Overwrite? (y/n)";

std::string save_question(const std::string& file)
{
    return "confirm: Saving as " + file + " ... OK? (y/n) ";
}

// The messages of a save that got as far as writing.
Log written(const std::string& outcome)
{
    // The first three messages are the same for good and bad saves; the outcome is told by the
    // last one.
    return {"msg: saving file...", "msg: ...saved.", "msg: Verifying Save...", "msg: " + outcome};
}

Log join(Log a, const Log& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A seed stands for a whole image here: calling this again with the same seed gives the bytes to
// compare with.
std::string image(unsigned seed)
{
    return files::pattern(IMAGESIZE, seed);
}

// The copy length is fixed, so bytes must hold at least IMAGESIZE characters.
void set_buf(const std::string& bytes)
{
    std::memcpy(buf, bytes.data(), IMAGESIZE);
}

// The length is passed explicitly because an image may contain zero bytes, which would otherwise
// end the string early.
std::string buf_bytes()
{
    return std::string(reinterpret_cast<const char*>(buf), IMAGESIZE);
}

// No file beside another one is left once a dialogue is over.
void expect_only(const std::vector<std::string>& expected, const std::string& folder = ".")
{
    EXPECT_EQ(files::names(folder), expected);
}

// The typed name is cut to eight characters first and the suffix added after: "abcdefghij" becomes
// "abcdefgh" and then "abcdefgh.pch". A typed suffix is not recognised, so "bank.pch", already
// eight long, gets a second one. Upper and lower case are kept.
TEST(SaveNames, FirstEightCharactersThenPch)
{
    struct Case {
        std::string typed;
        std::string file;
    };
    const Case cases[] = {
        {"abcdefghij", "abcdefgh.pch"},
        {"x", "x.pch"},
        {"bank.pch", "bank.pch.pch"},
        {"BaNk1", "BaNk1.pch"},
        {"12345678", "12345678.pch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        files::Folder f;
        set_buf(image(1));
        // The folder is fresh in each round, so no overwrite question comes up and two answers are
        // enough.
        uidouble::script({c.typed, "y"});
        SAVE_MEM(buf);
        EXPECT_EQ(uidouble::shown(), join({PROMPT, save_question(c.file)}, written("...Data Ok.")));
        EXPECT_EQ(files::read(c.file), image(1));
        expect_only({c.file});
    }
}

// The cut is made on the text as typed, slash included: "sub/bank1x" has ten characters, the first
// eight are "sub/bank", and the file is bank.pch inside sub.
TEST(SaveNames, FolderPartCountsTowardsTheEight)
{
    files::Folder f;
    mkdir("sub", 0755);
    set_buf(image(2));
    uidouble::script({"sub/bank1x", "y"});
    SAVE_MEM(buf);
    EXPECT_EQ(uidouble::shown(), join({PROMPT, save_question("sub/bank.pch")}, written("...Data Ok.")));
    EXPECT_EQ(files::read("sub/bank.pch"), image(2));
    expect_only({"bank.pch"}, "sub");
}

TEST(SaveDialogue, Paths)
{
    struct Case {
        const char* name;
        // Answers are given in the order asked: the name, the save question, and then the
        // overwrite question where there is one.
        std::vector<std::string> typed;
        bool existing;        // bank1.pch holds an older bank first
        Log expected;
        bool replaced;        // bank1.pch holds the image afterwards
    };
    // "n" and "No" decline, while "y", "Y" and even "j" go ahead. Declining the first question
    // ends the dialogue before the overwrite question, even where the file exists.
    const Case cases[] = {
        {"declined", {"bank1", "n"}, false, {PROMPT, save_question("bank1.pch")}, false},
        {"declined with N", {"bank1", "No"}, true, {PROMPT, save_question("bank1.pch")}, false},
        {"new file", {"bank1", "y"}, false,
         join({PROMPT, save_question("bank1.pch")}, written("...Data Ok.")), true},
        {"any answer but n is yes", {"bank1", "j"}, false,
         join({PROMPT, save_question("bank1.pch")}, written("...Data Ok.")), true},
        {"overwrite declined", {"bank1", "y", "n"}, true,
         {PROMPT, save_question("bank1.pch"), OVERWRITE}, false},
        {"overwrite accepted", {"bank1", "Y", "y"}, true,
         join({PROMPT, save_question("bank1.pch"), OVERWRITE}, written("...Data Ok.")), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        // The older file has 500 bytes and its own seed, so it cannot be mistaken for a saved
        // image of 1634.
        if (c.existing)
            files::write("bank1.pch", files::pattern(500, 9));
        set_buf(image(3));
        uidouble::script(c.typed);
        SAVE_MEM(buf);
        EXPECT_EQ(uidouble::shown(), c.expected);
        // No answer may be left over, so a question that was skipped is noticed here.
        EXPECT_EQ(uidouble::unused(), 0u);
        if (c.replaced) {
            EXPECT_EQ(files::read("bank1.pch"), image(3));
        } else if (c.existing) {
            EXPECT_EQ(files::read("bank1.pch"), files::pattern(500, 9));
        }
        // A declined save of a new name must leave the folder empty; in the other cases the target
        // is the sole entry.
        expect_only(c.existing || c.replaced ? std::vector<std::string>{"bank1.pch"}
                                             : std::vector<std::string>{});
    }
}

// The modes differ from one another, so no single fixed mode could pass. 0664 also has a group
// write bit that a common umask of 022 would take away from a newly created file.
TEST(SaveDialogue, ReplacedFileKeepsItsPermissions)
{
    for (mode_t mode : {0600, 0640, 0604, 0664}) {
        SCOPED_TRACE(mode);
        files::Folder f;
        files::write("keep.pch", "old", mode);
        set_buf(image(4));
        uidouble::script({"keep", "y", "y"});
        SAVE_MEM(buf);
        EXPECT_EQ(files::read("keep.pch"), image(4));
        EXPECT_EQ(files::mode_of("keep.pch"), mode);
    }
}

TEST(SaveDialogue, NewFileGetsTheUsualPermissions)
{
    files::Folder f;
    // With a umask of 027 a file created with 0666 ends up as 0640, the mode expected below.
    mode_t old = umask(027);
    set_buf(image(5));
    uidouble::script({"fresh", "y"});
    SAVE_MEM(buf);
    // The umask belongs to the whole process, so it is put back right after the save, before later
    // tests create files.
    umask(old);
    EXPECT_EQ(files::mode_of("fresh.pch"), 0640u);
}

TEST(SaveDialogue, WhatCannotBeOpenedIsLeftAlone)
{
    struct Case {
        const char* name;
        std::string typed;
        bool asks_overwrite;
    };
    // A folder under the name, and a name inside a folder that is missing.
    const Case cases[] = {
        {"folder where the file should be", "taken", true},
        {"missing folder", "nope/b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        mkdir("taken.pch", 0755);
        // A file inside the folder lets the test see that its contents survive too.
        files::write("taken.pch/inside", "x");
        uidouble::script({c.typed, "y", "y"});
        SAVE_MEM(buf);
        // substr stops at the end of a shorter text, so "nope/b" becomes "nope/b.pch" without a
        // length check.
        std::string file = c.typed.substr(0, 8) + ".pch";
        Log expected{PROMPT, save_question(file)};
        // A folder under the name counts as an existing file for the question, and the failure
        // follows after the user has agreed. With the missing folder there is nothing to
        // overwrite, and the failure comes directly.
        if (c.asks_overwrite)
            expected.push_back(OVERWRITE);
        expected.push_back("msg: File couldn't be opened...");
        EXPECT_EQ(uidouble::shown(), expected);
        expect_only({"taken.pch"});
        expect_only({"inside"}, "taken.pch");
    }
}

TEST(SaveBank, SavesTheImageNotTheRecordItIsGiven)
{
    files::Folder f;
    set_buf(image(6));
    // The record starts all zero and gets two elements set, so that it is a record of its own,
    // unrelated to image 6.
    ORVEKBANK other{};
    other.Prog[5][7] = 1;
    other.SEQ[3] = 1;
    uidouble::script({"rec", "y"});
    SAVE_BANK(other);
    EXPECT_EQ(files::read("rec.pch"), image(6));
    // The record passed in does end up in TempBank, although the file is written from buf and buf
    // itself is not changed by it.
    EXPECT_EQ(std::memcmp(&TempBank, &other, sizeof other), 0);
    EXPECT_EQ(buf_bytes(), image(6));
}

std::string load_question(const std::string& file)
{
    return "confirm: Load " + file + " ? (y/n)";
}

TEST(LoadDialogue, Paths)
{
    struct Case {
        const char* name;
        std::string content;     // of bank1.pch; "-" for no file
        std::vector<std::string> typed;
        Log expected;
        // 1 stands for a complete image taken into buf; a declined, missing or short file gives 0.
        int result;
        std::string after;       // buf afterwards; empty: unchanged
    };
    const std::string full = image(11);
    const std::string longer = files::pattern(2000, 12);
    const std::string loading = "msg: Loading ...bank1.pch";
    std::string wrongsum = full;
    // Index 1633 is the last byte of the image. Changing it brings no message and no failure, and
    // buf takes over the altered byte.
    wrongsum[1633] = (char)(wrongsum[1633] + 1);
    // The length decides: a file of 2000 bytes loads and its last 366 are ignored, while 1633
    // bytes or none at all give the data error. A file that is too short must not fill part of
    // buf.
    const Case cases[] = {
        {"declined", full, {"bank1", "n"}, {PROMPT, load_question("bank1.pch")}, 0, ""},
        {"missing", "-", {"bank1", "y"},
         {PROMPT, load_question("bank1.pch"), "msg: File doesn't exist!"}, 0, ""},
        {"exact", full, {"bank1", "y"},
         {PROMPT, load_question("bank1.pch"), loading, "msg: 1634 bytes loaded."}, 1, full},
        {"longer takes the first 1634", longer, {"bank1", "y"},
         {PROMPT, load_question("bank1.pch"), loading, "msg: 1634 bytes loaded."}, 1,
         longer.substr(0, IMAGESIZE)},
        {"wrong checksum loads silently", wrongsum, {"bank1", "y"},
         {PROMPT, load_question("bank1.pch"), loading, "msg: 1634 bytes loaded."}, 1, wrongsum},
        {"short", files::pattern(1000, 13), {"bank1", "y"},
         {PROMPT, load_question("bank1.pch"), loading, "msg: ...Data Error."}, 0, ""},
        {"one byte short", full.substr(0, 1633), {"bank1", "y"},
         {PROMPT, load_question("bank1.pch"), loading, "msg: ...Data Error."}, 0, ""},
        {"empty", "", {"bank1", "y"},
         {PROMPT, load_question("bank1.pch"), loading, "msg: ...Data Error."}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        if (c.content != "-")
            files::write("bank1.pch", c.content);
        // Seed 10 is used by none of the files, so old contents and loaded contents can be told
        // apart.
        set_buf(image(10));
        uidouble::script(c.typed);
        EXPECT_EQ(LOAD_MEM(buf), c.result);
        EXPECT_EQ(uidouble::shown(), c.expected);
        EXPECT_EQ(buf_bytes(), c.after.empty() ? image(10) : c.after);
    }
}

// The file is stored under the name the load is expected to form. Any other way of cutting the
// name would miss it and return 0.
TEST(LoadDialogue, NamesAsTyped)
{
    struct Case {
        std::string typed;
        std::string file;
    };
    const Case cases[] = {
        {"abcdefghij", "abcdefgh.pch"},
        {"x", "x.pch"},
        {"bank.pch", "bank.pch.pch"},
        {"BANK1", "BANK1.pch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        files::Folder f;
        files::write(c.file, image(20));
        set_buf(image(21));
        uidouble::script({c.typed, "y"});
        EXPECT_EQ(LOAD_MEM(buf), 1);
        // The parentheses around the log are needed: the preprocessor would otherwise split the
        // braced list at its commas into extra macro arguments.
        EXPECT_EQ(uidouble::shown(),
                  (Log{PROMPT, load_question(c.file), "msg: Loading ..." + c.file, "msg: 1634 bytes loaded."}));
        EXPECT_EQ(buf_bytes(), image(20));
    }
}

// The folder passes as existing, so the dialogue gets as far as reading and ends with the data
// error, not with the message for a missing file.
TEST(LoadDialogue, FolderUnderTheNameLoadsNothing)
{
    files::Folder f;
    mkdir("dir.pch", 0755);
    set_buf(image(22));
    uidouble::script({"dir", "y"});
    EXPECT_EQ(LOAD_MEM(buf), 0);
    EXPECT_EQ(uidouble::shown().back(), "msg: ...Data Error.");
    EXPECT_EQ(buf_bytes(), image(22));
}

// This overwrites both buf and TempBank, so a test has to set its own starting state after calling
// it.
ORVEKBANK decoded(const std::string& bytes)
{
    set_buf(bytes);
    CONVERTFROMBUF();
    return TempBank;
}

bool same(const ORVEKBANK& a, const ORVEKBANK& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// LOAD_BANK decodes buf in each case, whether or not the load put anything new there. After a
// failed load the result is therefore the record of the old image.
TEST(LoadBank, DecodesWhateverTheLoadDid)
{
    struct Case {
        const char* name;
        std::string content;   // "-" for no file
        std::string typed_answer;
        std::string image_after;
    };
    const std::string before = image(30);
    const Case cases[] = {
        {"loaded", image(31), "y", image(31)},
        {"declined", image(31), "n", before},
        {"missing", "-", "y", before},
        {"short keeps the whole old image", files::pattern(1000, 32), "y", before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        files::Folder f;
        if (c.content != "-")
            files::write("b.pch", c.content);
        ORVEKBANK expected = decoded(c.image_after);
        // Clearing TempBank removes the expected record that decoded() has just left in it;
        // otherwise a load that decoded nothing would still pass.
        std::memset(&TempBank, 0, sizeof TempBank);
        set_buf(before);
        uidouble::script({"b", c.typed_answer});
        ORVEKBANK got = LOAD_BANK(1);
        EXPECT_TRUE(same(got, expected));
        EXPECT_TRUE(same(TempBank, expected));
        EXPECT_EQ(buf_bytes(), c.image_after);
    }
}

TEST(LoadBank, StatusZeroOnlyDecodes)
{
    set_buf(image(33));
    ORVEKBANK expected = decoded(image(33));
    std::memset(&TempBank, 0, sizeof TempBank);
    // No answers are prepared because status 0 must not open the dialogue at all.
    uidouble::script({});
    ORVEKBANK got = LOAD_BANK(0);
    EXPECT_TRUE(uidouble::shown().empty());
    EXPECT_TRUE(same(got, expected));
}

TEST(BankFiles, SaveThenLoadGivesTheSameRecord)
{
    files::Folder f;
    // decoded() also leaves image 40 in buf. SAVE_BANK writes buf, so the file holds the very
    // image this record came from.
    ORVEKBANK original = decoded(image(40));
    uidouble::script({"trip", "y"});
    SAVE_BANK(original);
    EXPECT_EQ(files::read("trip.pch").size(), (size_t)IMAGESIZE);
    // A different image is put in buf first, so the record can match again only if the load really
    // read the file.
    set_buf(image(41));
    uidouble::script({"trip", "y"});
    ORVEKBANK back = LOAD_BANK(1);
    EXPECT_TRUE(same(back, original));
    EXPECT_EQ(buf_bytes(), image(40));
}

} // namespace
