// The program model against the report: the report's own column table and
// the bank decoder give each parameter's bits a second way, in the decoded
// record's elements, and the report's rows give the numbers shown.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <vector>

#include "bank/bank.h"
#include "program/image.h"
#include "program/model.h"
#include "report/column.h"
#include "report/report.h"
#include "report/table.h"

namespace {

using program::Bytes;
using program::PARAMS;

// Makes room for 8 elements per byte, 168 for the 21 bytes; a column's stop and start are indexes
// into this vector.
std::vector<int16_t> decoded(const Bytes& bytes)
{
    std::vector<int16_t> prog(8 * program::BYTES);
    DECODEPROGRAM(bytes.data(), prog.data());
    return prog;
}

Bytes random_bytes(std::mt19937& gen)
{
    Bytes b;
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(gen());
    return b;
}

// Programs to edit: nothing set, everything set, and a few of each MODE.
std::vector<Bytes> bases()
{
    std::mt19937 gen(27);
    std::vector<Bytes> out{Bytes{}, Bytes{}};
    out[1].fill(0xFF);
    for (int i = 0; i < 6; i++) {
        Bytes b = random_bytes(gen);
        // Odd i sets the MODE bit, 0x40 of byte 2, and even i clears it, so out[2], out[4] and
        // out[6] have MODE off and out[3], out[5] and out[7] have it on.
        b[2] = static_cast<unsigned char>(i % 2 ? b[2] | 0x40 : b[2] & ~0x40);
        out.push_back(b);
    }
    return out;
}

// Ties the model's table to the report's by position: entry k of both must describe the same
// parameter, which other tests here rely on when they use one k for PARAMS and COLUMNS.
TEST(ProgramModel, NamesAndRangesAreTheReportColumns)
{
    for (int k = 0; k < program::COUNT; k++) {
        const program::Param& p = PARAMS[k];
        const COLUMN& c = COLUMNS[k];
        SCOPED_TRACE(p.number);
        EXPECT_EQ(p.number, c.number);
        EXPECT_EQ(p.group, c.group);
        EXPECT_EQ(p.label, c.label);
        EXPECT_EQ(p.mode, c.mode);
        EXPECT_EQ(program::index_of(p), k);
        // stop is the lower index and both ends count. A FIELD of 7 elements with plus 0 holds up
        // to (1 << 7) - 1 = 127, so it runs from 0 to 127; a column shown any other way has two
        // values, plus and plus + 1.
        const int width = c.start - c.stop + 1;
        const int most = c.shown == FIELD ? (1 << width) - 1 : 1;
        EXPECT_EQ(p.lo, c.plus);
        EXPECT_EQ(p.hi, c.plus + most);
        EXPECT_EQ(p.pieces[0].width + p.pieces[1].width, width);
    }
}

// Sets each parameter to each number in its range on each base, then checks the result through the
// report's decoder and notes in owners which bits moved. The all-clear and all-set bases let a
// written bit show as a change in either direction.
TEST(ProgramModel, SetWritesOnlyItsOwnBitsAndGetReadsThemBack)
{
    // How many parameters changed each bit of the 21 bytes, over every value.
    std::array<std::set<int>, 8 * program::BYTES> owners;
    for (const Bytes& base : bases()) {
        const std::vector<int16_t> before = decoded(base);
        for (int k = 0; k < program::COUNT; k++) {
            const program::Param& p = PARAMS[k];
            const COLUMN& c = COLUMNS[k];
            for (int shown = p.lo; shown <= p.hi; shown++) {
                SCOPED_TRACE(program::heading(p) + " = " + std::to_string(shown));
                std::string why;
                const std::optional<Bytes> after = program::set(base, p, shown, why);
                ASSERT_TRUE(after) << why;
                const std::vector<int16_t> elements = decoded(*after);
                // The report's elements for the field hold the number shown.
                for (int e = 0; e < 8 * program::BYTES; e++)
                    if (e < c.stop || e > c.start) {
                        ASSERT_EQ(elements[e], before[e]) << "element " << e;
                    }
                EXPECT_EQ(COLUMNVALUEIN(c, elements.data()), shown);
                // A field the report leaves blank still has its number stored: get gives nullopt
                // for it, while held gives the number either way.
                const bool blank = COLUMNBLANKIN(c, elements.data());
                EXPECT_EQ(program::get(*after, p), blank ? std::nullopt : std::optional<int>(shown));
                EXPECT_EQ(program::held(*after, p), shown);
                for (int bit = 0; bit < 8 * program::BYTES; bit++)
                    if (((base[bit / 8] ^ (*after)[bit / 8]) >> (bit % 8)) & 1)
                        owners[bit].insert(p.number);
            }
        }
    }
    // Bits 18 to 21 and 47 belong to nobody; every other bit to one
    // parameter, the one that says it has it.
    for (int bit = 0; bit < 8 * program::BYTES; bit++) {
        const bool hidden = (bit >= 18 && bit <= 21) || bit == 47;
        ASSERT_EQ(owners[bit].size(), hidden ? 0u : 1u) << "bit " << bit;
        // The mask from bits_of must agree with what set was seen to change: 1 for the owner, 0
        // for the others.
        for (const program::Param& p : PARAMS)
            EXPECT_EQ((program::bits_of(p)[bit / 8] >> (bit % 8)) & 1, owners[bit].count(p.number))
                << program::heading(p) << " bit " << bit;
    }
}

TEST(ProgramModel, RefusesNumbersOutsideTheRange)
{
    const Bytes base = bases()[3];
    for (const program::Param& p : PARAMS)
        for (int shown : {p.lo - 1, p.hi + 1, -1000, 1000}) {
            if (shown >= p.lo && shown <= p.hi)
                continue;
            std::string why;
            EXPECT_FALSE(program::set(base, p, shown, why)) << program::heading(p) << " " << shown;
            EXPECT_EQ(why, program::heading(p) + " takes " + std::to_string(p.lo) + " to " + std::to_string(p.hi));
        }
    std::string why;
    program::set(base, PARAMS[18], 128, why);
    EXPECT_EQ(why, "VCF CUTOFF takes 0 to 127");
}

// Reads the rows PRINTPROGRAMS writes for `image`.
std::vector<std::string> report_rows(const program::Image& image)
{
    // DECODEIMAGE fills the shared TempBank, and PRINTPROGRAMS is given only the file, so the
    // decoding has to come first.
    DECODEIMAGE(image.data(), TempBank);
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    PRINTPROGRAMS(f);
    std::rewind(f);
    std::vector<std::string> rows;
    char line[512];
    while (std::fgets(line, sizeof line, f))
        rows.emplace_back(line);
    std::fclose(f);
    return rows;
}

TEST(ProgramModel, RandomProgramsShowWhatTheReportRowShows)
{
    std::mt19937 gen(1027);
    int programs = 0, blank = 0;
    // The count is tested only between images of 64 programs, so the loop ends after 157 images,
    // at 157 * 64 = 10048.
    while (programs < 10000) {
        program::Image image{};
        for (unsigned char& b : image)
            b = static_cast<unsigned char>(gen());
        const std::vector<std::string> rows = report_rows(image);
        // One heading line and 64 programs, which is why program p is in rows[p + 1].
        ASSERT_EQ(rows.size(), 65u);
        for (int p = 0; p < 64; p++, programs++) {
            const program::View bytes = program::program_at(image, p);
            std::vector<int> expected{program::slot_number(p)};
            for (const program::Param& param : PARAMS)
                if (const std::optional<int> v = program::get(bytes, param))
                    expected.push_back(*v);
            // The blank runs leave no number: a field wrongly blanked or
            // shown changes the count.
            std::vector<int> shown;
            std::istringstream row(rows[p + 1]);
            for (int v; row >> v;)
                shown.push_back(v);
            ASSERT_EQ(shown, expected) << rows[p + 1];
            // And field by field, through the report's column code.
            int16_t prog[8 * program::BYTES];
            DECODEPROGRAM(bytes.data(), prog);
            for (int k = 0; k < program::COUNT; k++) {
                const std::optional<int> v = program::get(bytes, PARAMS[k]);
                ASSERT_EQ(!v, COLUMNBLANKIN(COLUMNS[k], prog)) << k;
                if (v) {
                    ASSERT_EQ(*v, COLUMNVALUEIN(COLUMNS[k], prog)) << k;
                }
            }
            blank += !program::mode_on(bytes);
        }
    }
    // MODE is one random bit, so about half of the 10048 programs, 5024, have it off. The wide
    // bounds show that both cases were met in number without depending on the exact draw.
    EXPECT_GT(blank, 4000);
    EXPECT_LT(blank, 6000);
}

// find ignores case and extra spaces, but a missing space counts: deg1 attack isn't DEG 1 ATTACK.
// A label alone will do when one parameter has it; attack belongs to three, so it is refused and
// the reason lists 51, 61 and 71.
TEST(ProgramModel, FindsByNumberHeadingOrUniqueLabel)
{
    struct Case {
        const char* name;
        int number;           // 0: refused
        const char* why;      // part of the refusal
    };
    const Case cases[] = {
        {"41", 41, ""},
        {"18", 18, ""},
        {"vcf cutoff", 41, ""},
        {"  VCF   Cutoff ", 41, ""},
        {"DEG 1 ATTACK", 51, ""},
        {"deg 3 release", 76, ""},
        {"mode", 18, ""},
        {"chorus on/off", 48, ""},
        {"cutoff", 41, ""},
        {"Resonance", 42, ""},
        {"noise level", 33, ""},
        {"attack", 0, "51 DEG 1 ATTACK, 61 DEG 2 ATTACK, 71 DEG 3 ATTACK"},
        {"octave", 0, "11 DCO 1 OCTAVE, 21 DCO 2 OCTAVE"},
        {"delay", 0, "62 DEG 2 DELAY, 72 DEG 3 DELAY, 82 MG DELAY"},
        {"vcf", 0, "84 MG VCF, or the group VCF"},
        {"19", 0, "no parameter 19"},
        {"85", 0, "no parameter"},
        {"41x", 0, "no parameter"},
        {"deg1 attack", 0, "no parameter"},
        {"", 0, "the parameters are"},
        {"   ", 0, "the parameters are"},
    };
    for (const Case& c : cases) {
        std::string why;
        const program::Param* p = program::find(c.name, why);
        if (c.number) {
            ASSERT_NE(p, nullptr) << c.name << ": " << why;
            EXPECT_EQ(p->number, c.number) << c.name;
        } else {
            EXPECT_EQ(p, nullptr) << c.name;
            EXPECT_NE(why.find(c.why), std::string::npos) << c.name << ": " << why;
        }
    }
    // Every heading and every number finds its own parameter.
    for (const program::Param& p : PARAMS) {
        std::string why;
        // Compares addresses: find must point into PARAMS itself, not to a copy.
        EXPECT_EQ(program::find(program::heading(p), why), &p);
        EXPECT_EQ(program::find(std::to_string(p.number), why), &p);
        EXPECT_NE(program::names().find(std::to_string(p.number) + " " + program::heading(p)), std::string::npos);
    }
}

// Each group must start where the one before ended, and the counts must add up to COUNT, so no
// parameter is left out or in two groups. The three empty names between bars in walked are groups
// without a name.
TEST(ProgramModel, GroupsWalkEveryParameterInOrder)
{
    std::string walked;
    int next = 0;
    for (const program::Group& g : program::groups()) {
        EXPECT_EQ(g.first, next);
        for (int i = g.first; i < g.first + g.count; i++)
            EXPECT_EQ(PARAMS[i].group, g.name);
        next += g.count;
        walked += std::string(g.name) + "|";
    }
    EXPECT_EQ(next, program::COUNT);
    EXPECT_EQ(walked, "DCO 1||DCO 2||VCF||DEG 1|DEG 2|DEG 3|MG|");

    struct Case {
        const char* name;
        int first, count;
    };
    // DEG is only the start of three group names, and the empty name doesn't reach the unnamed
    // groups; both give an empty span.
    for (const Case& c : {Case{"DCO 1", 11, 7}, Case{"deg 2", 61, 6}, Case{" Mg ", 81, 4}, Case{"vcf", 41, 6},
                          Case{"DEG", 0, 0}, Case{"", 0, 0}, Case{"cutoff", 0, 0}}) {
        const std::span<const program::Param> g = program::group_named(c.name);
        ASSERT_EQ(static_cast<int>(g.size()), c.count) << c.name;
        for (int i = 0; i < c.count; i++)
            EXPECT_EQ(g[i].number, c.first + i) << c.name;
    }
}

// Finds out by trial which bits count: it flips each of the 168 bits and asks whether any number
// shown, or any blank, changes. A bit that matters keeps its value in the key and any other must
// be 0, such as those of fields blanked with MODE off.
TEST(ProgramModel, SoundKeyKeepsTheBitsShownAndClearsTheRest)
{
    std::mt19937 gen(5);
    auto shown = [](const Bytes& b) {
        std::vector<std::optional<int>> v;
        for (const program::Param& p : PARAMS)
            v.push_back(program::get(b, p));
        return v;
    };
    for (int round = 0; round < 500; round++) {
        const Bytes bytes = random_bytes(gen);
        const Bytes key = program::sound_key(bytes);
        for (int bit = 0; bit < 8 * program::BYTES; bit++) {
            Bytes flipped = bytes;
            flipped[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
            const bool matters = shown(flipped) != shown(bytes);
            const int in_key = (key[bit / 8] >> (bit % 8)) & 1;
            ASSERT_EQ(in_key, matters ? (bytes[bit / 8] >> (bit % 8)) & 1 : 0) << "bit " << bit;
        }
    }
}

// The distance is a sum over the parameters of difference divided by range, so cutoff from 0 to
// 127 gives 127 / 127 = 1, and attack from 0 to 8 in a range of 31 gives 8 / 31.
TEST(ProgramModel, DistanceWeighsEachParameterByItsRange)
{
    Bytes a{};
    a[2] = 0x40;   // MODE on
    std::string why;
    const Bytes cutoff = *program::set(a, PARAMS[18], 127, why);
    const Bytes attack = *program::set(a, PARAMS[25], 8, why);
    const Bytes both = *program::set(cutoff, PARAMS[25], 8, why);
    Bytes mode_off = a;
    // Only the MODE bit was set in byte 2, so nothing else changes; the distance expected below is
    // 1 for MODE plus 15, or 16.
    mode_off[2] = 0;

    EXPECT_DOUBLE_EQ(program::distance(a, a), 0.0);
    EXPECT_DOUBLE_EQ(program::distance(a, cutoff), 1.0);
    EXPECT_DOUBLE_EQ(program::distance(a, attack), 8.0 / 31);
    EXPECT_DOUBLE_EQ(program::distance(attack, a), 8.0 / 31);
    EXPECT_DOUBLE_EQ(program::distance(a, both), 1.0 + 8.0 / 31);
    // MODE itself differs by its whole range, and each of the 15 fields
    // blank in one only counts 1.
    EXPECT_DOUBLE_EQ(program::distance(a, mode_off), 1.0 + 15);
    // Bits nobody shows cost nothing.
    Bytes hidden = a;
    // 0x3C in byte 2 is bits 18 to 21, and 0x80 in byte 5 is bit 5 * 8 + 7 = 47.
    hidden[2] |= 0x3C;
    hidden[5] |= 0x80;
    EXPECT_DOUBLE_EQ(program::distance(a, hidden), 0.0);
}

} // namespace
