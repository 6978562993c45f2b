#include "cli/diff.h"

#include <algorithm>
#include <array>
#include <memory>

#include "bank/bank.h"
#include "program/slots.h"
#include "report/column.h"
#include "report/table.h"
#include "text/hex.h"

namespace cli {

namespace {

// A field as the report shows it: its number, or blank without MODE. A
// blank field's number still counts, so that a change under a blank shows.
struct Shown {
    bool blank;
    int value;
    bool operator==(const Shown&) const = default;
};

using Table = std::array<std::array<Shown, COLUMNCOUNT>, IMAGE_PROGCOUNT>;

// The report's program table of `image`, through the report's own decoder
// and column table.
void decode(const program::Image& image, Table& table)
{
    const auto bank = std::make_unique<ORVEKBANK>();
    DECODEIMAGE(image.data(), *bank);
    for (int p = 0; p < IMAGE_PROGCOUNT; p++)
        for (int c = 0; c < COLUMNCOUNT; c++)
            table[p][c] = Shown{COLUMNBLANKIN(COLUMNS[c], bank->Prog[p]), COLUMNVALUEIN(COLUMNS[c], bank->Prog[p])};
}

std::string shown(const Shown& s)
{
    return std::to_string(s.value) + (s.blank ? " (blank)" : "");
}

// A byte as the report's bit rows show it, most significant bit first.
std::string bits(unsigned char byte)
{
    std::string text;
    for (int bit = 7; bit >= 0; bit--)
        text += (byte >> bit & 1) ? '1' : '0';
    return text;
}

// The bits of each program byte that no column shows. A program's element
// e is bit e % 8 of its byte e / 8; the decoder only reorders elements 37 to
// 41 among themselves, which leaves the set of shown bits as it is.
std::array<unsigned char, program::BYTES> hidden_bits()
{
    std::array<unsigned char, program::BYTES> hidden;
    hidden.fill(0xFF);
    for (const COLUMN& c : COLUMNS)
        for (int e = c.stop; e <= c.start; e++)
            hidden[e / 8] = static_cast<unsigned char>(hidden[e / 8] & ~(1u << (e % 8)));
    return hidden;
}

std::string param_name(const COLUMN& c)
{
    std::string name = std::to_string(c.number) + " ";
    if (*c.group != '\0')
        name += std::string(c.group) + " ";
    return name + c.label;
}

// The name of a byte outside the programs, and whether the report shows it
// (as bits) or not (in hexadecimal).
std::string outside(int at, bool& in_report)
{
    in_report = !IMAGEUNINTERPRETED(at);
    if (!in_report)
        return "unused byte " + std::to_string(at);
    if (at == IMAGE_MIDICH)
        return "MIDI channel";
    if (at >= IMAGE_SEQ && at < IMAGE_SEQ + IMAGE_SEQSIZE)
        return "sequencer byte " + std::to_string(at - IMAGE_SEQ + 1);
    if (at >= IMAGE_CHORD && at < IMAGE_CHORD + IMAGE_CHORDSIZE)
        return "chord byte " + std::to_string(at - IMAGE_CHORD + 1);
    return "checksum";
}

} // namespace

std::vector<std::string> differences(const program::Image& a, const program::Image& b)
{
    std::vector<std::string> lines;
    if (a == b)
        return lines;
    Table ta, tb;
    decode(a, ta);
    decode(b, tb);
    for (int at = 0; at < IMAGESIZE; at++) {
        if (at >= IMAGE_PROGS && at < IMAGE_PROGS + IMAGE_PROGCOUNT * program::BYTES) {
            const int p = (at - IMAGE_PROGS) / program::BYTES;
            const int first = IMAGE_PROGS + p * program::BYTES;
            if (at != first)
                continue;
            if (std::equal(a.begin() + first, a.begin() + first + program::BYTES, b.begin() + first))
                continue;
            const std::string program = "program " + std::to_string(PROGNUMBERS[p]) + ": ";
            for (int c = 0; c < COLUMNCOUNT; c++) {
                if (ta[p][c] == tb[p][c])
                    continue;
                lines.push_back(program + param_name(COLUMNS[c]) + ": " + shown(ta[p][c]) + " -> " + shown(tb[p][c]));
            }
            // Bits that no column shows still make the images differ. Which
            // bits those are follows from the column table alone: worked out once.
            static const std::array<unsigned char, program::BYTES> hidden = hidden_bits();
            for (int k = 0; k < program::BYTES; k++)
                if ((a[first + k] ^ b[first + k]) & hidden[k])
                    lines.push_back(program + "byte " + std::to_string(k + 1) + " (bits not in the report): " +
                                    text::hex(a[first + k]) + " -> " + text::hex(b[first + k]));
            continue;
        }
        if (a[at] == b[at])
            continue;
        bool in_report = false;
        const std::string name = outside(at, in_report);
        lines.push_back(name + ": " + (in_report ? bits(a[at]) : text::hex(a[at])) + " -> " +
                        (in_report ? bits(b[at]) : text::hex(b[at])));
    }
    return lines;
}

} // namespace cli
