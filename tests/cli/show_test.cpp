// show: each program's parameters as the report's table row shows them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "cli/show.h"
#include "report/report.h"
#include "tests/cli/support.h"
#include "tests/support/files.h"

namespace {

using cli_test::run;

// A random bank whose programs have MODE off (0), on (1) or as it falls.
program::Image bank(unsigned seed, int mode = -1)
{
    const cli_test::Bytes random = cli_test::random_image(seed);
    program::Image image{};
    std::copy(random.begin(), random.end(), image.begin());
    // MODE is bit 6 of a program's third byte.
    for (int p = 0; p < 64 && mode >= 0; p++) {
        unsigned char& byte2 = image[288 + 21 * p + 2];
        byte2 = static_cast<unsigned char>(mode ? byte2 | 0x40 : byte2 & ~0x40);
    }
    return image;
}

void put_checksum(program::Image& image)
{
    unsigned sum = 0;
    for (int i = 0; i < IMAGESIZE - 1; i++)
        sum += image[i];
    image[IMAGESIZE - 1] = static_cast<unsigned char>(sum);
}

// The report's program rows for `image`, as PRINTPROGRAMS writes them.
std::vector<std::string> report_rows(const program::Image& image)
{
    std::copy(image.begin(), image.end(), buf);
    CONVERTFROMBUF();
    char* text = nullptr;
    size_t size = 0;
    FILE* f = open_memstream(&text, &size);
    PRINTPROGRAMS(f);
    std::fclose(f);
    std::istringstream in(std::string(text, size));
    std::free(text);
    std::vector<std::string> rows;
    std::string line;
    std::getline(in, line);   // the marker line
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        rows.push_back(line);
    }
    return rows;
}

// The fields of a row: three characters each, one more for a number of
// three digits; blank fields as "".
std::vector<std::string> fields(const std::string& row)
{
    std::vector<std::string> out;
    for (std::size_t at = 0; at < row.size();) {
        std::size_t width = 3;
        if (at + 3 < row.size() && row[at + 3] != ' ')
            width = 4;
        std::string f = row.substr(at, width);
        f.erase(0, f.find_first_not_of(' '));
        out.push_back(f);
        at += width;
    }
    return out;
}

struct Line {
    std::string number, heading, value;
};

// show's text as program headings and their parameter lines.
std::vector<std::pair<std::string, std::vector<Line>>> parse(const std::string& text)
{
    std::vector<std::pair<std::string, std::vector<Line>>> programs;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line.rfind("Program ", 0) == 0) {
            programs.push_back({line.substr(8), {}});
            continue;
        }
        EXPECT_FALSE(programs.empty()) << line;
        if (programs.empty())
            break;
        // "  NN  HEADING  VALUE": the number, then the heading padded to
        // where the values start.
        Line l;
        l.number = line.substr(2, 2);
        l.heading = line.substr(6, 16);
        l.heading.erase(l.heading.find_last_not_of(' ') + 1);
        l.value = line.substr(22);
        programs.back().second.push_back(l);
    }
    return programs;
}

TEST(Show, EveryValueIsTheReportRowsMODEOnAndOff)
{
    int blanks = 0, wide = 0;
    unsigned seed = 14;
    for (int mode : {0, 1, -1, -1}) {
        const program::Image image = bank(seed++, mode);
        const std::vector<std::string> rows = report_rows(image);
        ASSERT_EQ(rows.size(), 64u);
        std::vector<int> all;
        for (int p = 0; p < 64; p++)
            all.push_back(p);
        const auto shown = parse(cli::show_text(image, all));
        ASSERT_EQ(shown.size(), 64u);
        for (int p = 0; p < 64; p++) {
            const std::vector<std::string> f = fields(rows[p]);
            ASSERT_EQ(f.size(), 48u) << rows[p];
            EXPECT_EQ(shown[p].first, f[0]);
            const std::vector<Line>& lines = shown[p].second;
            ASSERT_EQ(lines.size(), 47u);
            for (int c = 0; c < 47; c++) {
                // The number under the column in the report's heading block.
                const std::string number{COLUMNHEADING[17][3 * (c + 2) - 1], COLUMNHEADING[18][3 * (c + 2) - 1]};
                EXPECT_EQ(lines[c].number, number) << c;
                if (f[c + 1].empty()) {
                    EXPECT_EQ(lines[c].value, "not in use") << rows[p] << " column " << c + 2;
                    blanks++;
                } else {
                    EXPECT_EQ(lines[c].value, f[c + 1]) << rows[p] << " column " << c + 2;
                    wide += f[c + 1].size() == 3;
                }
            }
            if (mode >= 0) {
                EXPECT_EQ(lines[7].value, mode == 0 ? "1" : "2");
            }
        }
    }
    // Both kinds of row and three-digit cutoffs came up.
    EXPECT_GT(blanks, 0);
    EXPECT_GT(wide, 0);
}

TEST(Show, HeadingsAreGroupAndLabel)
{
    const auto shown = parse(cli::show_text(bank(3, 1), std::vector<int>{0}));
    ASSERT_EQ(shown.size(), 1u);
    std::vector<std::string> headings;
    for (const Line& l : shown[0].second)
        headings.push_back(l.number + " " + l.heading);
    const std::vector<std::string> expected = {
        "11 DCO 1 OCTAVE",  "12 DCO 1 WAVEFORM", "13 DCO 1 16'",     "14 DCO 1 8'",      "15 DCO 1 4'",
        "16 DCO 1 2'",      "17 DCO 1 LEVEL",    "18 MODE",          "21 DCO 2 OCTAVE",  "22 DCO 2 WAVEFORM",
        "23 DCO 2 16'",     "24 DCO 2 8'",       "25 DCO 2 4'",      "26 DCO 2 2'",      "27 DCO 2 LEVEL",
        "31 INTERVAL",      "32 DETUNE",         "33 NOISE LEVEL",   "41 VCF CUTOFF",    "42 VCF RESONANCE",
        "43 VCF KBD TRACK", "44 VCF POLARITY",   "45 VCF EG INT",    "46 VCF TRIGGER",   "48 CHORUS ON/OFF",
        "51 DEG 1 ATTACK",  "52 DEG 1 DECAY",    "53 DEG 1 BREAK P", "54 DEG 1 SLOPE",   "55 DEG 1 SUSTAIN",
        "56 DEG 1 RELEASE", "61 DEG 2 ATTACK",   "62 DEG 2 DELAY",   "63 DEG 2 BREAK P", "64 DEG 2 SLOPE",
        "65 DEG 2 SUSTAIN", "66 DEG 2 RELEASE",  "71 DEG 3 ATTACK",  "72 DEG 3 DELAY",   "73 DEG 3 BREAK P",
        "74 DEG 3 SLOPE",   "75 DEG 3 SUSTAIN",  "76 DEG 3 RELEASE", "81 MG FREQ",       "82 MG DELAY",
        "83 MG DCO",        "84 MG VCF",
    };
    EXPECT_EQ(headings, expected);
}

// The program itself: the programs asked for, in that order, plain text in
// 80 columns; a file that can't be read and a number that names no program.
TEST(Show, Command)
{
    files::Folder dir;
    program::Image image = bank(5);
    // A program of all-zero bytes, MODE off, and one with every bit set.
    std::fill_n(image.begin() + 288 + 21 * 9, 21, 0);
    std::fill_n(image.begin() + 288 + 21 * 63, 21, 0xFF);
    put_checksum(image);
    files::write("bank.syx", files::encode(files::FileKind::syx, image));
    files::write("bank.pch", std::string(image.begin(), image.end()));

    const cli_test::Result r = run({"show", "bank.syx", "22", "88"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto shown = parse(r.out);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "22");
    EXPECT_EQ(shown[1].first, "88");
    // All zero: "1 1 0 0 0 0 0 1" in columns 2 to 9, then nothing in use.
    EXPECT_EQ(shown[0].second[0].value, "1");
    EXPECT_EQ(shown[0].second[7].value, "1");
    EXPECT_EQ(shown[0].second[8].value, "not in use");
    EXPECT_EQ(shown[0].second[24].value, "1");   // CHORUS ON/OFF, the bit flipped
    // Every bit: MODE on, CUTOFF 127, CHORUS 0.
    EXPECT_EQ(shown[1].second[7].value, "2");
    EXPECT_EQ(shown[1].second[18].value, "127");
    EXPECT_EQ(shown[1].second[24].value, "0");
    EXPECT_EQ(shown[1].second[8].value, "4");

    const cli_test::Result all = run({"show", "bank.pch"});
    EXPECT_EQ(all.status, 0) << all.err;
    EXPECT_EQ(parse(all.out).size(), 64u);
    std::istringstream in(all.out);
    for (std::string line; std::getline(in, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        for (char ch : line)
            ASSERT_TRUE(ch >= 0x20 && ch < 0x7F) << line;
    }

    struct Failing {
        std::vector<std::string> args;
        int status;
        const char* said;
    };
    for (const Failing& f : {Failing{{"show", "missing.pch"}, 1, "orvek: 'missing.pch': No such file"},
                             Failing{{"show", "bank.pch", "11", "19"}, 2, "no program 19"},
                             Failing{{"show"}, 2, "Try 'orvek --help'."}}) {
        const cli_test::Result bad = run(f.args);
        EXPECT_EQ(bad.status, f.status) << f.said;
        EXPECT_EQ(bad.out, "") << f.said;
        EXPECT_NE(bad.err.find(f.said), std::string::npos) << bad.err;
    }
    // A SysEx file with a wrong checksum is refused.
    image[IMAGESIZE - 1] ^= 1;
    files::write("bad.syx", files::encode(files::FileKind::syx, image));
    const cli_test::Result refused = run({"show", "bad.syx", "11"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.err.find("'bad.syx': the dump's checksum is wrong"), std::string::npos) << refused.err;
}

} // namespace
