// Output pieces that the commands share: JSON strings for scripts and the
// differences of two programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

#include "text/json.h"
#include "cli/listing.h"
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

TEST(Listing, TextForPipesAlignedForTerminalsJsonForScripts)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    library::ProgramRow a;
    a.id = static_cast<int64_t>(0x37961af8abcdef01);
    a.name = "t\xc3\xa4ller pad";
    a.tags = {"warm", "soft"};
    a.note = "line\none";
    a.snapshots = 3;
    a.slots = 12;
    a.first_seen = 86400;
    library::ProgramRow b;
    b.id = static_cast<int64_t>(0x37961af8abce0000);
    b.same_sound = a.id;
    const std::vector<library::ProgramRow> rows = {a, b};

    const std::string piped = cli::programs_listing(rows, {false, false, 9}, true);
    const std::string first_seen = library::local_time(86400);
    EXPECT_EQ(piped, "37961af8a  't\xc3\xa4ller pad'  warm,soft  3  12  " + first_seen + "  -  'line'$'\\n''one'\n"
                     "37961af8a  -  -  0  0  -  ~37961af8a  -\n");

    // On a terminal: a header, columns as wide as their widest cell (a
    // character of two bytes one column wide), counts to the right.
    const std::string shown = cli::programs_listing(rows, {false, true, 9}, false);
    std::vector<std::string> l;
    for (std::size_t at = 0, end; (end = shown.find('\n', at)) != std::string::npos; at = end + 1)
        l.push_back(shown.substr(at, end - at));
    ASSERT_EQ(l.size(), 3u) << shown;
    EXPECT_EQ(l[0], "ID         NAME          TAGS       SNAPSHOTS  SLOTS  FIRST SEEN           SOUND");
    EXPECT_EQ(l[1], "37961af8a  't\xc3\xa4ller pad'  warm,soft          3     12  " + first_seen + "  -");
    EXPECT_EQ(l[2], "37961af8a  -             -                  0      0  -                    ~37961af8a");

    const std::string json = cli::programs_listing(rows, {true, false, 9}, false);
    EXPECT_EQ(json,
              "{\"id\":\"37961af8abcdef01\",\"name\":\"t\xc3\xa4ller pad\",\"tags\":[\"warm\",\"soft\"],"
              "\"note\":\"line\\u000aone\",\"snapshots\":3,\"slots\":12,\"first_seen\":86400,\"same_sound\":null}\n"
              "{\"id\":\"37961af8abce0000\",\"name\":null,\"tags\":[],\"note\":\"\",\"snapshots\":0,\"slots\":0,"
              "\"first_seen\":null,\"same_sound\":\"37961af8abcdef01\"}\n");

    library::SimilarRow near{0.008, a.id, std::nullopt, {{12, 23}, {15, 23}}, 5};
    EXPECT_EQ(cli::similar_listing(std::vector{near}, {false, false, 8}), "  0.008  37961af8  -  @12:23 @15:23 +3 more\n");
    EXPECT_EQ(cli::similar_listing(std::vector{near}, {true, false, 8}),
              "{\"distance\":0.008,\"id\":\"37961af8abcdef01\",\"name\":null,\"places\":[\"@12:23\",\"@15:23\"],"
              "\"held\":5}\n");
    library::SnapshotRow snap{4, 86400, true, "sim:a\x1b.pch", 64, ""};
    EXPECT_EQ(cli::snapshots_listing(std::vector{snap}, {false, false, 8}),
              "4  " + first_seen + "  instrument 'sim:a'$'\\033''.pch'  64 new\n");
    EXPECT_EQ(cli::snapshots_listing(std::vector{snap}, {true, false, 8}),
              "{\"snapshot\":4,\"taken\":86400,\"time\":\"" + first_seen +
                  "\",\"kind\":\"instrument\",\"source\":\"sim:a\\u001b.pch\",\"new_programs\":64,\"note\":\"\"}\n");
    std::setlocale(LC_ALL, "C");
}

} // namespace
