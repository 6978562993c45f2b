#include "cli/diff.h"

#include <algorithm>
#include <array>

#include "program/image.h"
#include "program/model.h"
#include "program/slots.h"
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

Shown shown_in(program::View bytes, const program::Param& p)
{
    return Shown{!program::get(bytes, p), program::held(bytes, p)};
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

// The bits of each program byte that no parameter occupies.
program::Bytes hidden_bits()
{
    program::Bytes hidden;
    hidden.fill(0xFF);
    for (const program::Param& p : program::PARAMS) {
        const program::Bytes bits = program::bits_of(p);
        for (int k = 0; k < program::BYTES; k++)
            hidden[k] = static_cast<unsigned char>(hidden[k] & ~bits[k]);
    }
    return hidden;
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
    for (int at = 0; at < IMAGESIZE; at++) {
        if (at >= IMAGE_PROGS && at < IMAGE_PROGS + IMAGE_PROGCOUNT * program::BYTES) {
            const int p = (at - IMAGE_PROGS) / program::BYTES;
            const int first = IMAGE_PROGS + p * program::BYTES;
            if (at != first)
                continue;
            if (std::equal(a.begin() + first, a.begin() + first + program::BYTES, b.begin() + first))
                continue;
            const std::string head = "program " + std::to_string(program::slot_number(p)) + ": ";
            const program::View pa = program::program_at(a, p), pb = program::program_at(b, p);
            for (const program::Param& param : program::PARAMS) {
                const Shown sa = shown_in(pa, param), sb = shown_in(pb, param);
                if (sa == sb)
                    continue;
                lines.push_back(head + std::to_string(param.number) + " " + program::heading(param) + ": " +
                                shown(sa) + " -> " + shown(sb));
            }
            // Bits that no parameter shows still make the images differ.
            // Which bits those are follows from the model alone: worked out once.
            static const program::Bytes hidden = hidden_bits();
            for (int k = 0; k < program::BYTES; k++)
                if ((a[first + k] ^ b[first + k]) & hidden[k])
                    lines.push_back(head + "byte " + std::to_string(k + 1) + " (bits not in the report): " +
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
