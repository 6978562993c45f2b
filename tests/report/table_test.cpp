// The program parameter table: numbers from program bits, and each column
// of a program's row from crafted program bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "report/report.h"
#include "tests/report/capture.h"

namespace {

TEST(Numbers, Power2)
{
    const std::pair<int16_t, int16_t> cases[] = {{0, 1}, {1, 2}, {6, 64}, {7, 128}, {-1, 1}, {-20, 1}};
    for (auto [exponent, expected] : cases)
        EXPECT_EQ(POWER2(exponent), expected) << exponent;
}

TEST(Numbers, Flip)
{
    const std::pair<int16_t, int16_t> cases[] = {{1, 0}, {0, 1}, {2, 1}, {-1, 1}};
    for (auto [val, expected] : cases)
        EXPECT_EQ(FLIP(val), expected) << val;
}

TEST(Numbers, BinToIntReadsLowestElementFirst)
{
    std::memset(&TempBank, 0, sizeof TempBank);
    // Program 3: elements 10, 12 and 13; program 4: all of 0 to 6.
    TempBank.Prog[3][10] = 1;
    TempBank.Prog[3][12] = 1;
    TempBank.Prog[3][13] = 1;
    for (int i = 0; i <= 6; i++)
        TempBank.Prog[4][i] = 1;
    struct Case {
        int16_t start, stop, index, expected;
    };
    const Case cases[] = {
        {13, 10, 3, 1 + 4 + 8},
        {10, 10, 3, 1},
        {11, 11, 3, 0},
        {13, 12, 3, 3},
        {10, 13, 3, 0},     // stop above start: empty sum
        {13, 10, 4, 0},     // another program
        {6, 0, 4, 127},     // the widest field
        {167, 161, 4, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BINTOINT(c.start, c.stop, c.index), c.expected)
            << c.start << "-" << c.stop << " of " << c.index;
}

// The row of program 0 decoded from these program bytes.
std::string row_of(const std::map<int, unsigned char>& bytes)
{
    std::memset(buf, 0, IMAGESIZE);
    for (auto [b, v] : bytes)
        buf[288 + b] = v;
    CONVERTFROMBUF();
    auto lines = crlf_lines(capture(PRINTPROGRAMS));
    return lines.at(1);
}

// The row of an all-zero program, field by field; MODE set fills its columns.
std::string expected_row(bool mode, const std::map<int, std::string>& fields)
{
    std::string row;
    for (int k = 1; k <= 48; k++) {
        std::string f;
        if (k == 1)
            f = " 11";
        else if (!mode && ((k >= 10 && k <= 18) || (k >= 33 && k <= 38)))
            f = "   ";
        else if (k == 2 || k == 3 || k == 10 || k == 11 || k == 23 || k == 25 || k == 26)
            f = "  1";
        else if (k == 9)
            f = mode ? "  2" : "  1";
        else
            f = "  0";
        auto it = fields.find(k);
        row += it == fields.end() ? f : it->second;
    }
    return row;
}

TEST(ProgramRow, AllZeroProgramInWords)
{
    const std::string row = " 11" "  1  1  0  0  0  0  0  1" + std::string(27, ' ') +
                            "  0  0  0  0  1  0  1  1" "  0  0  0  0  0  0" + std::string(18, ' ') +
                            "  0  0  0  0  0  0" "  0  0  0  0";
    ASSERT_EQ(row.size(), 144u);
    EXPECT_EQ(row_of({}), row);
    EXPECT_EQ(expected_row(false, {}), row);
}

TEST(ProgramRow, ColumnGroups)
{
    struct Case {
        const char* name;
        std::map<int, unsigned char> bytes;   // program byte -> value
        bool mode;
        std::map<int, std::string> fields;    // column -> field, where not as for zero
    };
    const Case cases[] = {
        {"MODE set fills every column", {{2, 0x40}}, true, {}},
        {"CHORUS bit set shows 0", {{2, 0x80}}, false, {{26, "  0"}}},
        {"OCTAVE and WAVEFORM without MODE", {{0, 0xFF}}, false, {{2, "  4"}, {3, "  4"}}},
        {"OCTAVE and WAVEFORM with MODE", {{0, 0xFF}, {2, 0x40}}, true,
         {{2, "  4"}, {3, "  4"}, {10, "  4"}, {11, "  4"}}},
        {"each octave and waveform on its own", {{0, 0x1B}, {2, 0x40}}, true,
         {{2, "  4"}, {3, "  2"}, {10, "  3"}, {11, "  1"}}},
        {"footages of DCO 1", {{1, 0x05}}, false, {{4, "  1"}, {6, "  1"}}},
        {"footages of DCO 2", {{1, 0xA0}, {2, 0x40}}, true, {{13, "  1"}, {15, "  1"}}},
        {"DCO 1 LEVEL from byte 4", {{4, 0xE0}}, false, {{8, " 28"}}},
        {"DCO 1 LEVEL from byte 5", {{5, 0x03}}, false, {{8, "  3"}}},
        {"DCO 1 LEVEL at most", {{4, 0xE0}, {5, 0x03}}, false, {{8, " 31"}}},
        {"low bits of byte 4: EG INT and POLARITY", {{4, 0x1F}}, false, {{23, "  2"}, {24, " 15"}}},
        {"DCO 2 LEVEL, bit 7 of byte 5 unused", {{5, 0xFC}, {2, 0x40}}, true, {{16, " 31"}}},
        {"DCO 2 LEVEL hidden without MODE", {{5, 0xFC}}, false, {}},
        {"INTERVAL and DETUNE", {{3, 0x0F}, {2, 0x43}}, true, {{17, " 15"}, {18, "  3"}}},
        {"unused bits 2 to 5 of byte 2", {{2, 0x3C}}, false, {}},
        {"NOISE LEVEL", {{3, 0xF0}}, false, {{19, " 15"}}},
        {"CUTOFF below 100", {{6, 99}}, false, {{20, " 99"}}},
        {"TRIGGER", {{6, 0x80}}, false, {{25, "  2"}}},
        {"RESONANCE and KBD TRACK", {{20, 0xFC}}, false, {{21, " 15"}, {22, "  3"}}},
        {"DEG 1 ATTACK", {{9, 0x1F}}, false, {{27, " 31"}}},
        {"DEG 1 DECAY across bytes 9 and 10", {{9, 0xE0}, {10, 0x03}}, false, {{28, " 31"}}},
        {"DEG 1 BREAK P", {{10, 0x7C}}, false, {{29, " 31"}}},
        {"DEG 1 SLOPE across bytes 10 and 11", {{10, 0x80}, {11, 0x0F}}, false, {{30, " 31"}}},
        {"DEG 1 SUSTAIN across bytes 11 and 12", {{11, 0xF0}, {12, 0x01}}, false, {{31, " 31"}}},
        {"DEG 1 RELEASE", {{12, 0x3E}}, false, {{32, " 31"}}},
        {"DEG 2 with MODE", {{12, 0xC0}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}, {16, 0x0F}, {2, 0x40}}, true,
         {{33, " 31"}, {34, " 31"}, {35, " 31"}, {36, " 31"}, {37, " 31"}, {38, " 31"}}},
        {"DEG 2 hidden without MODE", {{12, 0xC0}, {13, 0xFF}, {14, 0xFF}, {15, 0xFF}, {16, 0x0F}}, false, {}},
        {"DEG 2 low bit of each field", {{12, 0x40}, {13, 0x08}, {14, 0x21}, {15, 0x84}, {2, 0x40}}, true,
         {{33, "  1"}, {34, "  1"}, {35, "  1"}, {36, "  1"}, {37, "  1"}, {38, "  1"}}},
        {"DEG 3", {{16, 0xF0}, {17, 0xFF}, {18, 0xFF}, {19, 0xFF}, {20, 0x03}}, false,
         {{39, " 31"}, {40, " 31"}, {41, " 31"}, {42, " 31"}, {43, " 31"}, {44, " 31"}}},
        {"DEG 3 high bit of each field", {{17, 0x21}, {18, 0x84}, {19, 0x10}, {20, 0x02}, {16, 0x00}}, false,
         {{39, " 16"}, {40, " 16"}, {41, " 16"}, {42, " 16"}, {43, " 16"}, {44, " 16"}}},
        {"MG", {{7, 0x5A}, {8, 0xC3}}, false, {{45, " 10"}, {46, "  5"}, {47, "  3"}, {48, " 12"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string row = row_of(c.bytes);
        EXPECT_EQ(row, expected_row(c.mode, c.fields));
        EXPECT_EQ(row.size(), 144u);
    }
}

TEST(ProgramRow, ThreeDigitCutoffWidensTheRow)
{
    for (int cutoff : {100, 113, 127}) {
        SCOPED_TRACE(cutoff);
        std::string row = row_of({{6, (unsigned char)cutoff}, {20, 0x3C}});
        EXPECT_EQ(row, expected_row(false, {{20, " " + std::to_string(cutoff)}, {21, " 15"}}));
        EXPECT_EQ(row.size(), 145u);
        // Later fields stand one place right of their labels.
        EXPECT_EQ(row.substr(3 * 21 - 2, 3), " 15");
    }
}

TEST(ProgramTable, MarkerThenRowsInProgramOrder)
{
    std::memset(&TempBank, 0, sizeof TempBank);
    TempBank.Prog[63][22] = 1;
    auto lines = crlf_lines(capture(PRINTPROGRAMS));
    ASSERT_EQ(lines.size(), 65u);
    EXPECT_EQ(lines[0], "At PrintPrograms");
    std::vector<std::string> numbers;
    for (size_t i = 1; i < lines.size(); i++)
        numbers.push_back(lines[i].substr(0, 3));
    std::vector<std::string> expected;
    for (int group = 1; group <= 8; group++)
        for (int n = 1; n <= 8; n++)
            expected.push_back(" " + std::to_string(10 * group + n));
    EXPECT_EQ(numbers, expected);
    EXPECT_EQ(lines[64].substr(24, 6), "  2  1");    // program 63 alone has MODE
    EXPECT_EQ(lines[63].substr(24, 6), "  1   ");
}

} // namespace

namespace {

TEST(Numbers, PutNumWritesAsPrintfDoes)
{
    for (int width : {1, 2}) {
        for (int value : {-32768, -100, -5, 0, 5, 9, 10, 42, 99, 100, 127, 128, 32767, 32768}) {
            char got[16];
            int len = PUTNUM(got, value, width);
            char expected[16];
            snprintf(expected, sizeof expected, "%*d", width, value);
            EXPECT_EQ(std::string(got, (size_t)len), expected) << value << " in " << width;
        }
    }
}

TEST(ProgramTable, ElementsOutsideZeroAndOneStillFitTheirRows)
{
    // A record is only ever decoded bits, but the table takes whatever it holds.
    for (int16_t v : {(int16_t)-32768, (int16_t)32767, (int16_t)2}) {
        SCOPED_TRACE(v);
        std::memset(&TempBank, 0, sizeof TempBank);
        for (auto& row : TempBank.Prog)
            for (auto& e : row)
                e = v;
        std::string text = capture(PRINTPROGRAMS);
        auto lines = crlf_lines(text);
        ASSERT_EQ(lines.size(), 65u);
        EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
        for (size_t p = 1; p < lines.size(); p++) {
            EXPECT_LE(lines[p].size(), 3u + 47 * 8);
            // Element 8 (DCO 1 16') is shown as it is, after two spaces.
            EXPECT_NE(lines[p].find("  " + std::to_string(v)), std::string::npos);
        }
    }
}

} // namespace
