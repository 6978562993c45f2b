// The decoder from dump image to bank record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "bank/bank.h"

namespace {

// The stores as the program starts, looked at in a process of its own so
// that no other test has written them yet, whatever the order of the tests.
TEST(Stores, StartAllZero)
{
    // In this style googletest starts the program anew for the death test instead of forking the
    // running process, so the stores have not been touched by earlier tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (int i = 0; i < IMAGESIZE; i++)
                if (buf[i] != 0) {
                    // The first element that is not zero is named on stderr, and exit code 1 then
                    // fails the check for code 0.
                    fprintf(stderr, "buf[%d] is %d\n", i, buf[i]);
                    exit(1);
                }
            const int16_t* e = reinterpret_cast<const int16_t*>(&TempBank);
            for (size_t i = 0; i < sizeof(ORVEKBANK) / sizeof(int16_t); i++)
                if (e[i] != 0) {
                    fprintf(stderr, "TempBank element %zu is %d\n", i, e[i]);
                    exit(1);
                }
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// One byte to set in an image that is otherwise zero; the offset counts from the start of buf and
// is not checked.
struct Poke {
    int offset;
    unsigned char value;
};

// Failure messages print these as numbers, from 0 for INTRO to 6 for CHKSUM, so a change of order
// changes what they mean.
enum Member { INTRO, MIDICH, SEQ, CHORD, PROG, EOX, CHKSUM };

struct Expect {
    Member member;
    // Element 160 of program 63, for example, is 63 * 168 + 160 = 10744.
    int element;   // for PROG: program * 168 + element
    int value;
};

const int16_t* member_data(Member m)
{
    switch (m) {
    case INTRO: return TempBank.Intro;
    case MIDICH: return TempBank.MIDICh;
    case SEQ: return TempBank.SEQ;
    case CHORD: return TempBank.Chord;
    // The rows of Prog lie one after another, so a single index can run from one program into the
    // next.
    case PROG: return &TempBank.Prog[0][0];
    case EOX: return TempBank.EOX;
    case CHKSUM: return TempBank.ChkSum;
    }
    // Reached only for a value outside the enum; the switch handles all seven members.
    return nullptr;
}

// Bits of a byte as the record holds them, most significant first.
std::vector<Expect> msb_bits(Member m, int first, unsigned char byte)
{
    // For 0x05 and first 0, the elements 5 and 7 are expected to be 1 and the other six 0.
    std::vector<Expect> e;
    for (int k = 0; k < 8; k++)
        e.push_back({m, first + k, (byte >> (7 - k)) & 1});
    return e;
}

// The bits are listed in element order, beginning at first, and not in the order they have in a
// byte.
std::vector<Expect> prog_bits(int program, int first, std::initializer_list<int> bits)
{
    std::vector<Expect> e;
    int n = first;
    for (int b : bits)
        e.push_back({PROG, program * 168 + n++, b});
    return e;
}

// Both stores are cleared first, so whatever is not zero afterwards comes from the pokes or from
// constants the decoder writes itself.
void decode(std::initializer_list<Poke> pokes)
{
    memset(buf, 0, sizeof buf);
    memset(&TempBank, 0, sizeof TempBank);
    for (const Poke& p : pokes)
        buf[p.offset] = p.value;
    CONVERTFROMBUF();
}

struct Case {
    // This becomes part of the test name, so it must be unique and keep to characters googletest
    // accepts there.
    std::string name;
    std::vector<Poke> pokes;
    std::vector<Expect> expects;
};

// googletest finds this by looking in the namespace of Case, so it has to stay beside it.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class Decode : public ::testing::TestWithParam<Case> {};

// Just the listed elements are checked here; whether a byte also changes others is tested further
// down, one bit at a time.
TEST_P(Decode, GivesTheRecordBits)
{
    const Case& c = GetParam();
    memset(buf, 0, sizeof buf);
    for (const Poke& p : c.pokes)
        buf[p.offset] = p.value;
    CONVERTFROMBUF();
    for (const Expect& e : c.expects)
        EXPECT_EQ(member_data(e.member)[e.element], e.value)
            << "member " << e.member << " element " << e.element;
}

std::vector<Expect> concat(std::initializer_list<std::vector<Expect>> parts)
{
    std::vector<Expect> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Byte 292 is byte 4 of program 0, and 0xE0 sets its bits 5 to 7, which land in elements 39 to 41.
// Bits 0 and 1 of byte 293 fill 37 and 38 ahead of them. Program 63 starts at 288 + 63 * 21 =
// 1611, so 1610 still belongs to program 62, and 0x80 in byte 1631 sets element 167.
INSTANTIATE_TEST_SUITE_P(
    Image, Decode,
    ::testing::Values(
        Case{"MidiChannel05", {{0, 0x05}}, msb_bits(MIDICH, 0, 0x05)},
        Case{"MidiChannelTopAndBottomBits", {{0, 0x81}}, {{MIDICH, 0, 1}, {MIDICH, 7, 1}, {MIDICH, 1, 0}}},
        Case{"MidiChannelAllOnes", {{0, 0xFF}}, msb_bits(MIDICH, 0, 0xFF)},
        Case{"SequencerIsMostSignificantFirst", {{1, 0x01}}, {{SEQ, 7, 1}, {SEQ, 0, 0}}},
        Case{"LastSequencerByte", {{256, 0xA5}}, msb_bits(SEQ, 8 * 255, 0xA5)},
        Case{"ProgramIsLeastSignificantFirst", {{288, 0x01}}, {{PROG, 0, 1}, {PROG, 7, 0}}},
        Case{"FirstChordByte", {{258, 0x80}}, {{CHORD, 0, 1}, {CHORD, 1, 0}}},
        Case{"LastChordByte", {{265, 0x3C}}, msb_bits(CHORD, 56, 0x3C)},
        Case{"RotationTakesByte4High", {{292, 0xE0}, {293, 0x00}},
             concat({prog_bits(0, 37, {0, 0, 1, 1, 1}), prog_bits(0, 32, {0, 0, 0, 0, 0}),
                     prog_bits(0, 42, {0, 0, 0, 0, 0, 0})})},
        Case{"RotationTakesByte5Low", {{292, 0x00}, {293, 0x03}},
             concat({prog_bits(0, 37, {1, 1, 0, 0, 0}), prog_bits(0, 42, {0, 0, 0, 0, 0, 0})})},
        Case{"RotationLeavesPlainNeighbours", {{292, 0x1F}, {293, 0xFC}},
             concat({prog_bits(0, 32, {1, 1, 1, 1, 1}), prog_bits(0, 37, {0, 0, 0, 0, 0}),
                     prog_bits(0, 42, {1, 1, 1, 1, 1, 1})})},
        Case{"Program63FirstAndLastByte", {{1611, 0x01}, {1631, 0x80}, {1610, 0xFF}},
             concat({prog_bits(63, 0, {1, 0, 0, 0, 0, 0, 0, 0}), prog_bits(63, 160, {0, 0, 0, 0, 0, 0, 0, 1}),
                     prog_bits(62, 160, {1, 1, 1, 1, 1, 1, 1, 1})})},
        Case{"ChecksumByte", {{1633, 0xA5}},
             concat({msb_bits(CHKSUM, 0, 0xA5), {{CHKSUM, 8, 0}, {CHKSUM, 99, 0}}})},
        Case{"ConstantsIgnoreTheImage", {{0, 0xFF}},
             concat({msb_bits(INTRO, 0, 0xF0), msb_bits(INTRO, 8, 0x42), msb_bits(INTRO, 16, 0x21),
                     msb_bits(INTRO, 24, 0x06), msb_bits(EOX, 0, 0xF7), {{EOX, 8, 0}, {EOX, 99, 0}}})}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(Decode, ZeroImageGivesOnlyTheConstants)
{
    decode({});
    ORVEKBANK expected;
    memset(&expected, 0, sizeof expected);
    // These four bytes fill the first 32 elements of Intro, most significant bit first, without
    // being taken from the image.
    const unsigned char intro[4] = {0xF0, 0x42, 0x21, 0x06};
    for (int m = 0; m < 4; m++)
        for (int k = 0; k < 8; k++)
            expected.Intro[8 * m + k] = (intro[m] >> (7 - k)) & 1;
    // 0xF7 has a single zero among its bits, which makes element 4 the one 0 of the first eight.
    for (int k = 0; k < 8; k++)
        expected.EOX[k] = (0xF7 >> (7 - k)) & 1;
    EXPECT_EQ(memcmp(&TempBank, &expected, sizeof expected), 0);
}

TEST(Decode, UninterpretedBytesHaveNoEffect)
{
    decode({});
    // A copy is needed because each decode below writes TempBank again.
    ORVEKBANK plain = TempBank;
    // The offsets lie in the gaps of the layout: between sequencer and chords, between chords and
    // programs, and between programs and checksum.
    for (int offset : {257, 266, 270, 287, 1632}) {
        decode({{offset, 0xFF}});
        EXPECT_EQ(memcmp(&TempBank, &plain, sizeof plain), 0) << "byte " << offset;
    }
}

// Where bit `bit` (0 the least significant) of image byte `offset` belongs,
// as an element of the record counted from its start; -1 for a byte that is
// not interpreted.
long layout_element(int offset, int bit)
{
    // Intro serves as the start of the record. Each pointer difference is then an index that also
    // fits the record viewed as one flat int16_t array.
    const int16_t* base = TempBank.Intro;
    const int msb_first = 7 - bit;
    if (offset == 0)
        return TempBank.MIDICh + msb_first - base;
    if (offset >= 1 && offset <= 256)
        return TempBank.SEQ + 8 * (offset - 1) + msb_first - base;
    if (offset >= 258 && offset <= 265)
        return TempBank.Chord + 8 * (offset - 258) + msb_first - base;
    if (offset >= 288 && offset <= 1631) {
        // A program takes 21 bytes: offset 309 gives 21 / 21 = program 1, byte 0, and offset 1000
        // gives 712 / 21 = program 33, byte 19.
        const int program = (offset - 288) / 21;
        const int byte = (offset - 288) % 21;
        int element = 8 * byte + bit;
        // The rotated five: bits 5 to 7 of byte 4 go to 39 to 41, bits 0 and
        // 1 of byte 5 to 37 and 38.
        if (byte == 4 && bit >= 5)
            element = 39 + bit - 5;
        // The other bits of byte 5 keep the plain rule, so bit 2 stays at element 42, right after
        // the rotated five.
        if (byte == 5 && bit <= 1)
            element = 37 + bit;
        return TempBank.Prog[program] + element - base;
    }
    if (offset == 1633)
        return TempBank.ChkSum + msb_first - base;
    return -1;
}

TEST(Decode, EveryImageByteLandsWhereTheLayoutSays)
{
    // One bit set at a time: exactly its own element changes, to 1.
    decode({});
    // This record is not all zero, as it holds the constants; they are equal on both sides and
    // drop out of the comparison.
    const ORVEKBANK zero = TempBank;
    const int16_t* a = reinterpret_cast<const int16_t*>(&TempBank);
    const int16_t* b = reinterpret_cast<const int16_t*>(&zero);
    // The offsets include the ends of the layout's ranges, the rotated pair 292 and 293, and the
    // step from program 0 to program 1 at 308 and 309.
    for (int offset : {0, 1, 128, 256, 258, 262, 265, 288, 292, 293, 300, 308, 309, 1000, 1611, 1631, 1633}) {
        for (int bit = 0; bit < 8; bit++) {
            decode({{offset, static_cast<unsigned char>(1 << bit)}});
            std::vector<long> changed;
            for (size_t i = 0; i < sizeof(ORVEKBANK) / sizeof(int16_t); i++)
                if (a[i] != b[i])
                    changed.push_back(static_cast<long>(i));
            const long where = layout_element(offset, bit);
            // The list must hold one element and no more. The test stops on a mismatch, before
            // where is used as an index.
            ASSERT_EQ(changed, std::vector<long>{where}) << "byte " << offset << " bit " << bit;
            EXPECT_EQ(a[where], 1) << "byte " << offset << " bit " << bit;
        }
    }
}

TEST(Decode, TwiceGivesTheSameRecord)
{
    memset(buf, 0, sizeof buf);
    // The cast keeps the low eight bits, and as 37 is odd, each run of 256 bytes holds all byte
    // values once.
    for (int i = 0; i < IMAGESIZE; i++)
        buf[i] = static_cast<unsigned char>(i * 37 + 11);
    // An element the decoder skipped would keep 0x5A5A. Two decodes alone could not show that, but
    // the check for 0 or 1 below does so for the programs.
    memset(&TempBank, 0x5A, sizeof TempBank);
    CONVERTFROMBUF();
    const ORVEKBANK first = TempBank;
    CONVERTFROMBUF();
    EXPECT_EQ(memcmp(&TempBank, &first, sizeof first), 0);
    for (int p = 0; p < 64; p++)
        for (int n = 0; n < 168; n++)
            ASSERT_TRUE(TempBank.Prog[p][n] == 0 || TempBank.Prog[p][n] == 1);
}

TEST(Encode, ConvertToBufLeavesTheImageAlone)
{
    // From i = 256 on the difference is negative, and the cast wraps it round: -1 becomes 255
    // again.
    for (int i = 0; i < IMAGESIZE; i++)
        buf[i] = static_cast<unsigned char>(255 - i);
    unsigned char before[IMAGESIZE];
    memcpy(before, buf, sizeof before);
    memset(&TempBank, 0, sizeof TempBank);
    // The record gets bits of its own, unrelated to the image, so an encoder that wrote them to
    // buf would be noticed.
    TempBank.MIDICh[7] = 1;
    TempBank.Prog[5][3] = 1;
    CONVERTTOBUF();
    EXPECT_EQ(memcmp(buf, before, sizeof before), 0);
}

} // namespace
