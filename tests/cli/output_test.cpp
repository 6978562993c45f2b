// Output pieces that the commands share: JSON strings for scripts and the
// differences of two programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "text/json.h"
#include "text/columns.h"
#include "cli/program_diff.h"

namespace {

TEST(Json, StringsStayOneLineOfValidJson)
{
    const struct {
        std::string text;
        const char* json;
    } cases[] = {
        {"", "\"\""},
        {"warm pad", "\"warm pad\""},
        {"say \"hi\" \\ bye", "\"say \\\"hi\\\" \\\\ bye\""},
        {"a\nb\tc\x1b[2J\x7f", "\"a\\u000ab\\u0009c\\u001b[2J\\u007f\""},
        {"\xc3\xbcn\xc3\xaf \xe6\x9d\xb1 \xf0\x9f\x8e\xb9", "\"\xc3\xbcn\xc3\xaf \xe6\x9d\xb1 \xf0\x9f\x8e\xb9\""},
        {"caf\xe9", "\"caf\xef\xbf\xbd\""},                       // Latin-1
        {"\xed\xa0\x80!", "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd!\""},   // a surrogate
        {"\xc0\xaf", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                      // an overlong '/'
        {"\xe6\x9d", "\"\xef\xbf\xbd\xef\xbf\xbd\""},                      // cut short
        {std::string("a\0b", 3), "\"a\\u0000b\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(text::json_string(c.text), c.json) << c.json;
}

program::Bytes with(program::Bytes bytes, const char* name, int value)
{
    std::string why;
    const program::Param* p = program::find(name, why);
    EXPECT_TRUE(p) << why;
    const std::optional<program::Bytes> set = program::set(bytes, *p, value, why);
    EXPECT_TRUE(set) << why;
    return set ? *set : bytes;
}

TEST(ProgramDiff, ParameterByParameterAsTheReportShowsThem)
{
    const program::Bytes zero{};
    const program::Bytes level = with(zero, "dco 1 level", 12);
    const program::Bytes mode = with(zero, "mode", 2);
    program::Bytes hidden = mode;
    hidden[2] = static_cast<unsigned char>(hidden[2] | 0x04);
    const struct {
        program::Bytes a, b;
        std::vector<std::string> lines;
    } cases[] = {
        {level, level, {}},
        {level, with(level, "dco 1 level", 31), {"17 DCO 1 LEVEL: 12 -> 31"}},
        {with(level, "vcf cutoff", 40), with(zero, "vcf cutoff", 41),
         {"17 DCO 1 LEVEL: 12 -> 0", "41 VCF CUTOFF: 40 -> 41"}},
        {mode, hidden, {"byte 3 (bits not in the report): 0x40 -> 0x44"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::program_differences(c.a, c.b), c.lines);
    // MODE opens fields that were blank: each says so.
    const std::vector<std::string> opened = cli::program_differences(zero, mode);
    ASSERT_EQ(opened.size(), 16u);
    int blank = 0;
    for (const std::string& l : opened)
        blank += l.find(": blank -> ") != std::string::npos;
    EXPECT_EQ(blank, 15);
    EXPECT_NE(std::find(opened.begin(), opened.end(), "18 MODE: 1 -> 2"), opened.end());
}

TEST(Columns, PartedForPipesAlignedUnderAHeaderForTerminals)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    const text::Table table{{"ID", "NAME", "SLOTS", "NOTE"},
                            {false, false, true, false},
                            {{"37961af8a", "'t\xc3\xa4ller pad'", "12", "x"}, {"37961af8b", "-", "3"}}};
    EXPECT_EQ(text::render(table, false), "37961af8a  't\xc3\xa4ller pad'  12  x\n37961af8b  -  3\n");
    // A character of two bytes is one column wide; counts go to the right;
    // the last cell of a line is not padded.
    EXPECT_EQ(text::render(table, true), "ID         NAME          SLOTS  NOTE\n"
                                         "37961af8a  't\xc3\xa4ller pad'     12  x\n"
                                         "37961af8b  -                 3\n");
    std::setlocale(LC_ALL, "C");
}

TEST(Json, ObjectsKeepTheirMembersInOrder)
{
    const std::vector<std::string> tags = {"warm", "a\"b"};
    EXPECT_EQ(text::JsonObject()
                  .text("id", "37961af8abcdef01")
                  .maybe_text("name", std::nullopt)
                  .maybe_text("other", std::string("x"))
                  .list("tags", tags)
                  .list("none", std::vector<std::string>{})
                  .number("slots", -12)
                  .maybe_number("first_seen", std::nullopt)
                  .decimal("distance", 1.0 / 127, 3)
                  .line(),
              "{\"id\":\"37961af8abcdef01\",\"name\":null,\"other\":\"x\",\"tags\":[\"warm\",\"a\\\"b\"],"
              "\"none\":[],\"slots\":-12,\"first_seen\":null,\"distance\":0.008}\n");
}

} // namespace
