// Program numbers as the report gives them, and the words of show and
// compose that are usage errors.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/compose.h"
#include "cli/show.h"
#include "program/slots.h"

namespace {

TEST(ProgramNumbers, EveryNumberNamesItsProgram)
{
    // Program NN is (NN div 10 - 1) * 8 + (NN mod 10 - 1).
    for (int bank = 1; bank <= 8; bank++)
        for (int prog = 1; prog <= 8; prog++) {
            const std::string nn = std::to_string(10 * bank + prog);
            EXPECT_EQ(program::program_index(nn), std::optional<int>((bank - 1) * 8 + prog - 1)) << nn;
        }
}

TEST(ProgramNumbers, OthersNameNone)
{
    for (const char* nn : {"10", "19", "90", "7", "0", "00", "09", "80", "89", "99", "011", "111", "+11", "-11",
                           " 11", "11 ", "1a", "a1", "", "1", "8", "118", "0x11", "１１"})
        EXPECT_EQ(program::program_index(nn), std::nullopt) << '"' << nn << '"';
}

std::vector<std::string_view> words(std::initializer_list<std::string_view> w)
{
    return std::vector<std::string_view>(w);
}

TEST(ShowWords, Table)
{
    struct Case {
        std::vector<std::string_view> words;
        std::vector<int> programs;   // empty: a usage error
        const char* said;            // in the usage error
    };
    std::vector<int> all;
    for (int p = 0; p < 64; p++)
        all.push_back(p);
    const Case cases[] = {
        {words({"a.pch"}), all, ""},
        {words({"a.syx", "11"}), {0}, ""},
        {words({"a", "88", "11", "45", "11"}), {63, 0, 28, 0}, ""},
        {words({}), {}, "FILE"},
        {words({"a.pch", "11", "19"}), {}, "no program 19; the programs are 11 to 18, 21 to 28"},
        {words({"a.pch", "7"}), {}, "no program 7;"},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<cli::ShowRequest> r = cli::parse_show(c.words, why);
        if (c.programs.empty()) {
            EXPECT_FALSE(r) << c.said;
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(r) << why;
        EXPECT_EQ(r->file, c.words[0]);
        EXPECT_EQ(r->programs, c.programs);
    }
}

TEST(ComposeWords, Table)
{
    struct Case {
        std::vector<std::string_view> words;
        std::vector<cli::Move> moves;
        const char* said;   // non-empty: a usage error that says this
    };
    const Case cases[] = {
        {words({"out.pch", "base.pch"}), {}, ""},
        {words({"out.syx", "base.pch", "11=b.syx:23", "88=c.pch:11"}), {{0, "b.syx", 10}, {63, "c.pch", 0}}, ""},
        {words({"o", "b", "11=b:12", "12=b:11"}), {{0, "b", 1}, {1, "b", 0}}, ""},
        // The file's own name may hold '=' and ':'.
        {words({"o", "b", "11=x=y:z.pch:12"}), {{0, "x=y:z.pch", 1}}, ""},
        {words({"o", "b", "11=/tmp/a b.syx:88"}), {{0, "/tmp/a b.syx", 63}}, ""},
        {words({}), {}, "OUT BASE"},
        {words({"out.pch"}), {}, "OUT BASE"},
        {words({"o", "b", "11"}), {}, "not NN=FILE:MM: 11"},
        {words({"o", "b", "11=a.pch"}), {}, "not NN=FILE:MM"},
        {words({"o", "b", "11a.pch:12"}), {}, "not NN=FILE:MM"},
        {words({"o", "b", "11=:12"}), {}, "not NN=FILE:MM"},
        {words({"o", "b", "=a:12"}), {}, "no program "},
        {words({"o", "b", "19=a:11"}), {}, "no program 19 in 19=a:11"},
        {words({"o", "b", "11=a:90"}), {}, "no program 90 in 11=a:90"},
        {words({"o", "b", "11=a:"}), {}, "no program "},
        {words({"o", "b", "11=a:12", "12=b:13", "11=c:14"}), {}, "program 11 is named twice"},
    };
    for (const Case& c : cases) {
        std::string why;
        const std::optional<cli::ComposeRequest> r = cli::parse_compose(c.words, why);
        if (*c.said) {
            EXPECT_FALSE(r) << c.said;
            EXPECT_NE(why.find(c.said), std::string::npos) << why;
            continue;
        }
        ASSERT_TRUE(r) << why;
        EXPECT_EQ(r->out, c.words[0]);
        EXPECT_EQ(r->base, c.words[1]);
        ASSERT_EQ(r->moves.size(), c.moves.size());
        for (std::size_t i = 0; i < c.moves.size(); i++) {
            EXPECT_EQ(r->moves[i].to, c.moves[i].to);
            EXPECT_EQ(r->moves[i].file, c.moves[i].file);
            EXPECT_EQ(r->moves[i].from, c.moves[i].from);
        }
    }
}

} // namespace
