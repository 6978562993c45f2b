// The library's commands keep the option rules that every command keeps:
// options anywhere, "--" ends them, --help answers, a value that is
// missing or given twice is a usage error; and a failed write to standard
// output ends with 1, saying what was kept all the same.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/library/support.h"

namespace {

using namespace library_test;
using cli_test::Options;
using cli_test::random_image;
using cli_test::Result;
using cli_test::run;
using files::write;

// A fresh library, current folder and bank.pch: snapshot 1 of bank.pch,
// its program 11 named "lead" and 12 tagged "bass".
class Seeded {
public:
    // A constructor cannot use ASSERT, so the outcome goes into ok_, and each user must assert
    // ok() before relying on the library.
    Seeded()
    {
        // The seed matters: the option cases rebuild image 77 to work out the id of program 11, so
        // both places must use the same number.
        write("bank.pch", text(random_image(77)));
        // The chain stops at the first command that does not end with 0, so ok_ is true only when
        // the import, the name and the tag all went through.
        ok_ = run({"import", "bank.pch"}).status == 0 && run({"name", "bank.pch:11", "lead"}).status == 0 &&
              run({"tag", "bank.pch:12", "bass"}).status == 0;
    }
    bool ok() const { return ok_; }
    // The library's answer to `sql`, read directly.
    std::string scalar(const std::string& sql) { return Db(folder_.library()).scalar(sql); }

private:
    // Built before the constructor's body runs, so the write and the commands there already work
    // in the new folder.
    LibraryFolder folder_;
    bool ok_ = false;
};

// For tests whose runs all share one seeded library. The table of option cases builds a Seeded for
// each case instead, since many of its cases change the library.
class LibraryOptions : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running on a half-made library.
    void SetUp() override { ASSERT_TRUE(seeded_.ok()); }
    std::string scalar(const std::string& sql) { return seeded_.scalar(sql); }

private:
    Seeded seeded_;
};

TEST(LibraryCommandOptions, OptionsAnywhereAndDoubleDashEndsThem)
{
    // Image program 0 is the one the commands call 11. The quotes make the id an SQL string.
    const std::string p11 = "'" + id_of(program_of(random_image(77), 0)) + "'";
    // The id is padded to 16 hex digits before its first 8 are taken, so that leading zeros stay:
    // 0x00ab... is compared as "00ab...", not "ab...".
    const std::string of_11 = " FROM program WHERE substr(printf('%016x', id), 1, 8) = " + p11;
    const struct {
        std::vector<std::string> args;
        int status;
        // Empty means that standard error must hold nothing at all.
        std::string err;       // in standard error
        // Empty skips the question, as for the usage errors of commands that only list.
        std::string sql;       // asked of the library afterwards
        std::string answer;
    } cases[] = {
        // --clear after REF is the option, not a name.
        {{"name", "bank.pch:11", "--clear"}, 0, "", "SELECT count(name)" + of_11, "0"},
        {{"name", "bank.pch:11", "--", "--clear"}, 0, "", "SELECT name" + of_11, "--clear"},
        {{"name", "--clear", "bank.pch:11", "x"}, 2, "--clear takes REF alone", "SELECT name" + of_11, "lead"},
        {{"tag", "bank.pch:11", "--", "x"}, 0, "", "SELECT group_concat(tag) FROM (SELECT tag FROM tag ORDER BY tag)", "bass,x"},
        {{"tag", "bank.pch:11", "--", "-y"}, 0, "", "SELECT count(*) FROM tag WHERE tag = '-y'", "1"},
        {{"untag", "--", "bank.pch:12", "bass"}, 0, "", "SELECT count(*) FROM tag", "0"},
        {{"note", "bank.pch:11", "--", "--help"}, 0, "", "SELECT note" + of_11, "--help"},
        // Missing values, values twice, options a command does not take.
        {{"backup", "--note"}, 2, "--note takes a value", "SELECT count(*) FROM snapshot", "1"},
        {{"programs", "--tag", "a", "--tag", "b"}, 2, "--tag is given twice", "", ""},
        {{"programs", "--in"}, 2, "--in takes a value", "", ""},
        {{"similar", "bank.pch:11", "-n"}, 2, "-n takes a value", "", ""},
        {{"similar", "bank.pch:11", "-n", "0"}, 2, "-n takes a count from 1", "", ""},
        {{"snapshots", "--all"}, 2, "snapshots takes no option '--all'", "", ""},
        {{"tag", "bank.pch:11", "-x"}, 2, "tag takes no option '-x'", "SELECT count(*) FROM tag", "1"},
        {{"name", "bank.pch:11", "--clear=yes"}, 2, "--clear takes no value", "SELECT name" + of_11, "lead"},
        {{"history", "--", "--help"}, 2, "no program", "", ""},
        {{"import", "--", "--help"}, 1, "--help", "SELECT count(*) FROM snapshot", "1"},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace);
        // Each case starts from the same library.
        Seeded seeded;
        ASSERT_TRUE(seeded.ok());
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
        // A usage error (2) prints two lines, another failure one, a success none. The text check
        // above passes for an empty err whatever was printed, so this count is what catches stray
        // output.
        EXPECT_EQ(lines(r.err).size(), c.err.empty() ? 0u : c.status == 2 ? 2u : 1u) << r.err;
        if (!c.sql.empty()) {
            EXPECT_EQ(seeded.scalar(c.sql), c.answer);
        }
    }
}

TEST_F(LibraryOptions, HelpOfEachLibraryCommandChangesNothing)
{
    for (const char* command : {"import", "backup", "snapshots", "programs", "name", "tag", "untag", "note", "similar",
                                "history"}) {
        SCOPED_TRACE(command);
        // Among operands that would otherwise fail or change the library.
        const Result r = run({command, "bank.pch:11", "--help", "x"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The blank after the command's name keeps a longer name with the same beginning from
        // passing.
        EXPECT_TRUE(r.out.starts_with(std::string("usage: orvek ") + command + " ")) << r.out;
        EXPECT_TRUE(has(r.out, "--help")) << r.out;
    }
    // Asked once after all ten commands, so a change made by one of them shows here. Had `name`
    // acted on its operands, "lead" would now be something else; had `tag`, "x" would stand beside
    // "bass".
    EXPECT_EQ(scalar("SELECT count(*) FROM snapshot"), "1");
    EXPECT_EQ(scalar("SELECT group_concat(name) FROM program"), "lead");
    EXPECT_EQ(scalar("SELECT group_concat(tag) FROM tag"), "bass");
}

TEST_F(LibraryOptions, QueryTermsThatStartWithADash)
{
    const std::size_t all = lines(run({"programs"}).out).size();
    // The counts below rest on this: one program of 64 carries "bass", so leaving it out gives 63,
    // and also leaving out the unused tag "none" still gives 63.
    ASSERT_EQ(all, 64u);
    const struct {
        std::vector<std::string> args;
        std::size_t count;
    } cases[] = {
        {{"programs", "-tag:bass"}, 63},
        {{"programs", "-tag:bass", "--tag", "bass"}, 0},
        {{"programs", "--tag", "-tag:bass"}, 0},   // --tag's value, a tag of that name
        {{"programs", "--", "-tag:bass", "-tag:none"}, 63},
        {{"programs", "lead", "-tag:bass"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1]);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out).size(), c.count) << r.out;
    }
}

// Linux's /dev/full opens as usual but fails each write with "No space left on device", so a
// command can finish its work in the library and fail only when it reports it.
TEST_F(LibraryOptions, AFailedWriteToStandardOutputSaysWhatWasKept)
{
    // Another seed than the seeded bank's, so the first import has something new to keep.
    write("new.pch", text(random_image(78)));
    write("two.syx", "");
    Options full;
    full.stdout_path = "/dev/full";
    const std::string no_space = "standard output: No space left on device\n";
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> env;
        std::string err;
        // A running total, since the cases share one library.
        std::string snapshots;   // afterwards
    };
    // The order matters: the seeded snapshot is @1, the first import adds @2, the second finds it
    // held, and the backup adds @3. The commands after that leave the count at 3.
    const std::vector<Case> cases = {
        {{"import", "new.pch"}, {}, "orvek: the snapshot was kept as @2; " + no_space, "2"},
        {{"import", "new.pch"}, {}, "orvek: " + no_space, "2"},   // held already: nothing kept
        {{"backup"}, {{"ORVEK_MIDI", "sim:new.pch"}}, "orvek: the snapshot was kept as @3; " + no_space, "3"},
        {{"programs"}, {}, "orvek: " + no_space, "3"},
        {{"snapshots"}, {}, "orvek: " + no_space, "3"},
        {{"programs", "--help"}, {}, "orvek: " + no_space, "3"},
        {{"--version"}, {}, "orvek: " + no_space, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        // A fresh copy for each case, so the backup's ORVEK_MIDI does not carry over to the next.
        Options o = full;
        o.env = c.env;
        const Result r = run(c.args, o);
        EXPECT_EQ(r.status, 1);
        // The whole text is compared, so a case that kept nothing also fails if it claims a
        // snapshot.
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(scalar("SELECT count(*) FROM snapshot"), c.snapshots);
    }
}

} // namespace
