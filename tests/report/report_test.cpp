// The report file: byte-for-byte fixtures, its line structure and the column
// heading block over the program table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "report/report.h"
#include "tests/report/capture.h"
#include "tests/support/files.h"
#include "tests/support/ui_double.h"

namespace {

const std::string FIXTURES = ORVEK_SOURCE_DIR "/tests/report/";

// Prints the bank through the whole dialogue into NAME.out and returns it.
std::string print(const ORVEKBANK& bank, const std::string& name)
{
    uidouble::script({name, "y"});
    EXPECT_EQ(PRINT_BANK(bank), 1);
    EXPECT_EQ(uidouble::shown().back(), "msg: ...saved.");
    return files::read(name + ".out");
}

ORVEKBANK crafted()
{
    std::string image = files::read(FIXTURES + "crafted.pch");
    EXPECT_EQ(image.size(), (size_t)IMAGESIZE);
    std::memcpy(buf, image.data(), IMAGESIZE);
    CONVERTFROMBUF();
    return TempBank;
}

TEST(ReportFile, MatchesFixtures)
{
    struct Case {
        const char* fixture;
        ORVEKBANK (*bank)();
    };
    const Case cases[] = {
        {"zero.out", [] { return ORVEKBANK{}; }},
        {"crafted.out", crafted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        files::Folder f;
        std::string expected = files::read(FIXTURES + c.fixture);
        ASSERT_FALSE(expected.empty());
        std::string got = print(c.bank(), "golden");
        EXPECT_EQ(got.size(), expected.size());
        auto got_lines = crlf_lines(got);
        auto expected_lines = crlf_lines(expected);
        for (size_t i = 0; i < std::min(got_lines.size(), expected_lines.size()); i++)
            EXPECT_EQ(got_lines[i], expected_lines[i]) << "line " << i + 1;
        EXPECT_TRUE(got == expected);
    }
}

TEST(ReportFile, LinesAndTheirEnds)
{
    files::Folder f;
    std::string text = print(crafted(), "lines");
    ASSERT_GE(text.size(), 2u);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
    size_t crlf = 0;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '\n') {
            ASSERT_GT(i, 0u);
            EXPECT_EQ(text[i - 1], '\r') << "bare line feed at " << i;
            crlf++;
        } else if (text[i] == '\r') {
            ASSERT_LT(i + 1, text.size());
            EXPECT_EQ(text[i + 1], '\n') << "bare carriage return at " << i;
        }
    }
    EXPECT_EQ(crlf, 351u);
    EXPECT_EQ(crlf_lines(text).size(), 351u);
}

TEST(ReportFile, SectionsOfADecodedImage)
{
    files::Folder f;
    ORVEKBANK bank = crafted();
    auto lines = crlf_lines(print(bank, "sections"));
    ASSERT_EQ(lines.size(), 351u);
    struct Line {
        int number;
        std::string text;
    };
    // The crafted image's sequencer bytes 1, 9, 10, 99, 100 and 256 are
    // A5, 09, 80, FF, 01 and 7E; its first chord byte is 00 while the other
    // seven are FF; its MIDI channel byte is 05.
    const Line expected[] = {
        {1, "Korg ID Status : 11110000"},
        {2, "Korg ID Data   : 01000010"},
        {3, "Format ID Data : 00100001"},
        {4, "MDK ID Status  : 00000110"},
        {5, "MIDI Ch. Info  : 00000101"},
        {6, "Take Number From Above, add 1 & get your MIDI RCV Ch."},
        {7, "Sequencer Data - 256 Bytes"},
        {8, "1Byte  10100101"},
        {16, "9Byte  00001001"},
        {17, "10Byte  10000000"},
        {106, "99Byte  11111111"},
        {107, "100Byte  00000001"},
        {263, "256Byte  01111110"},
        {264, "Chord Data : 00000000"},
        {285, "At PrintPrograms"},
        {351, "EOX Designator : 11110111"},
    };
    for (const Line& l : expected)
        EXPECT_EQ(lines[l.number - 1], l.text) << "line " << l.number;
    for (int i = 1; i <= 256; i++)
        EXPECT_EQ(lines[7 + i - 1].rfind(std::to_string(i) + "Byte  ", 0), 0u) << i;
    std::string sum = "CheckSUM : ";
    for (int k = 0; k < 8; k++)
        sum += bank.ChkSum[k] ? '1' : '0';
    EXPECT_EQ(lines[349], sum);
    for (int h = 0; h < COLUMNHEADINGLINES; h++)
        EXPECT_EQ(lines[264 + h], COLUMNHEADING[h]) << "heading line " << h + 1;
}

TEST(ReportFile, ZeroBankPrintsZeroDigits)
{
    files::Folder f;
    auto lines = crlf_lines(print(ORVEKBANK{}, "zero"));
    ASSERT_EQ(lines.size(), 351u);
    for (int n : {1, 2, 3, 4, 5, 264, 350, 351})
        EXPECT_EQ(lines[n - 1].substr(lines[n - 1].size() - 11), " : 00000000") << "line " << n;
    for (int i = 0; i < 256; i++)
        EXPECT_EQ(lines[7 + i].substr(lines[7 + i].size() - 10), "  00000000");
}

// Each column's label, read down the heading block, and its number.
struct Column {
    int k;
    const char* label;
    const char* number;
};

const Column COLUMNS[] = {
    {2, "OCTAVE", "11"}, {3, "WAVEFORM", "12"}, {4, "16'", "13"}, {5, "8'", "14"},
    {6, "4'", "15"}, {7, "2'", "16"}, {8, "LEVEL", "17"}, {9, "MODEDCO", "18"},
    {10, "OCTAVE", "21"}, {11, "WAVEFORM", "22"}, {12, "16'", "23"}, {13, "8'", "24"},
    {14, "4'", "25"}, {15, "2'", "26"}, {16, "LEVEL", "27"}, {17, "INTERVAL", "31"},
    {18, "DETUNE", "32"}, {19, "NOISELEVEL", "33"}, {20, "CUTOFF", "41"},
    {21, "RESONANCE", "42"}, {22, "KBDTRACK", "43"}, {23, "POLARITY", "44"},
    {24, "EGINT", "45"}, {25, "TRIGGER", "46"}, {26, "CHORUSON/OFF", "48"},
    {27, "ATTACK", "51"}, {28, "DECAY", "52"}, {29, "BREAKP", "53"}, {30, "SLOPE", "54"},
    {31, "SUSTAIN", "55"}, {32, "RELEASE", "56"},
    {33, "ATTACK", "61"}, {34, "DELAY", "62"}, {35, "BREAKP", "63"}, {36, "SLOPE", "64"},
    {37, "SUSTAIN", "65"}, {38, "RELEASE", "66"},
    {39, "ATTACK", "71"}, {40, "DELAY", "72"}, {41, "BREAKP", "73"}, {42, "SLOPE", "74"},
    {43, "SUSTAIN", "75"}, {44, "RELEASE", "76"},
    {45, "FREQ", "81"}, {46, "DELAY", "82"}, {47, "DCO", "83"}, {48, "VCF", "84"},
};

// Group titles on line 6 and the columns each stands over.
struct Group {
    const char* title;
    int first, last;
};

const Group GROUPS[] = {
    {"No", 1, 1}, {"DCO 1", 2, 9}, {"DCO 2", 10, 18}, {"VCF", 20, 26},
    {"DEG 1", 27, 32}, {"DEG 2", 33, 38}, {"DEG 3", 39, 44}, {"MG", 45, 48},
};

char at(int line, size_t pos)
{
    std::string l = COLUMNHEADING[line - 1];
    return pos < l.size() ? l[pos] : ' ';
}

TEST(HeadingBlock, LineLengthsAndNoTrailingSpaces)
{
    const size_t lengths[COLUMNHEADINGLINES] = {78, 78, 78, 78, 78, 140, 1, 66, 69, 132,
                                                132, 138, 138, 144, 144, 144, 1, 144, 144, 1};
    for (int i = 0; i < COLUMNHEADINGLINES; i++) {
        std::string l = COLUMNHEADING[i];
        EXPECT_EQ(l.size(), lengths[i]) << "line " << i + 1;
        if (l.size() > 1)
            EXPECT_NE(l.back(), ' ') << "line " << i + 1;
        else
            EXPECT_EQ(l, " ") << "line " << i + 1;
    }
}

// Where a group title stands on line 6, its letters are not part of a label.
bool in_title(size_t pos)
{
    std::string l = COLUMNHEADING[5];
    for (const Group& g : GROUPS) {
        size_t p = l.find(g.title);
        if (p != std::string::npos && pos >= p && pos < p + strlen(g.title))
            return true;
    }
    return false;
}

TEST(HeadingBlock, LabelsStandOverTheLastCharacterOfTheirField)
{
    for (const Column& c : COLUMNS) {
        size_t pos = 3 * c.k - 1;
        std::string label;
        for (int line = 1; line <= 16; line++) {
            char ch = at(line, pos);
            if (ch != ' ' && !(line == 6 && in_title(pos)))
                label += ch;
        }
        EXPECT_EQ(label, c.label) << "column " << c.k;
        EXPECT_EQ(std::string() + at(18, pos) + at(19, pos), c.number) << "column " << c.k;
        // Nothing but that column's label in the two places to its left.
        for (size_t side : {pos - 1, pos - 2})
            for (int line = 7; line <= 19; line++)
                EXPECT_EQ(at(line, side), ' ') << "column " << c.k << " line " << line;
    }
    // The program number column: PROG above No, both starting the lines.
    EXPECT_EQ(std::string(COLUMNHEADING[4]).substr(0, 4), "PROG");
    EXPECT_EQ(std::string(COLUMNHEADING[5]).substr(0, 3), " No");
}

TEST(HeadingBlock, GroupTitlesStandOverTheirColumns)
{
    std::string line6 = COLUMNHEADING[5];
    for (const Group& g : GROUPS) {
        size_t p = line6.find(g.title);
        ASSERT_NE(p, std::string::npos) << g.title;
        EXPECT_GE(p, (size_t)(3 * g.first - 3)) << g.title;
        EXPECT_LE(p + strlen(g.title) - 1, (size_t)(3 * g.last - 1)) << g.title;
    }
}

TEST(HeadingBlock, EveryFieldOfARowEndsUnderItsLabel)
{
    // A row with MODE and two-digit values wherever a field can hold them.
    std::memset(&TempBank, 0, sizeof TempBank);
    for (int i = 0; i < 168; i++)
        TempBank.Prog[0][i] = 1;
    TempBank.Prog[0][54] = 0;   // CUTOFF 63: two digits
    std::string row = crlf_lines(capture(PRINTPROGRAMS)).at(1);
    ASSERT_EQ(row.size(), 144u);
    for (const Column& c : COLUMNS) {
        size_t pos = 3 * c.k - 1;
        EXPECT_NE(row[pos], ' ') << "column " << c.k;
        EXPECT_EQ(row[pos - 2], ' ') << "column " << c.k;
    }
}

} // namespace
