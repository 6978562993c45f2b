// The program model: the one place that knows where each of a program's 47
// parameters lies in its 21 bytes, its range, its heading and how the report
// shows it. It reads and writes the bytes directly; every reader of a
// parameter outside the menu's own path goes through it.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bank/image.h"

namespace program {

constexpr int BYTES = IMAGE_PROGSIZE;
using Bytes = std::array<unsigned char, BYTES>;
using View = std::span<const unsigned char, BYTES>;

// How a parameter's bits become the number shown: the field's value, the
// value plus one, or the single bit inverted.
enum class Shown { value, plus_one, flip };

// A run of bits in one program byte, `width` bits from `shift` up.
struct Piece {
    int byte;
    int shift;
    int width;
};

struct Param {
    int number;               // the report's number under the column, 11 to 84
    std::string_view group;   // "DCO 1", "VCF", "DEG 1", "MG", or "" alone
    std::string_view label;   // "OCTAVE", "CUTOFF", ...
    std::array<Piece, 2> pieces;   // low-order bits first; the second may be empty
    Shown shown;
    bool mode;                // left blank when MODE is off
    int lo;                   // the smallest number shown
    int hi;                   // the largest number shown
};

constexpr int COUNT = 47;
// In the report's column order.
extern const std::array<Param, COUNT> PARAMS;

// "DCO 1 OCTAVE", or the label alone when it stands under no group.
std::string heading(const Param& p);

// Index of `p` in PARAMS.
int index_of(const Param& p);

// The reads are inline: the library reads every program it holds.

// The number `p`'s bits show, blank or not: what the field would show
// with MODE on.
inline int held(View bytes, const Param& p)
{
    int value = 0;
    int at = 0;
    for (const Piece& piece : p.pieces) {
        value |= ((bytes[piece.byte] >> piece.shift) & ((1 << piece.width) - 1)) << at;
        at += piece.width;
    }
    switch (p.shown) {
    case Shown::plus_one:
        return value + 1;
    case Shown::flip:
        return value == 1 ? 0 : 1;
    case Shown::value:
        break;
    }
    return value;
}

// The bit that turns MODE on, the one MODE itself (number 18) shows.
constexpr Piece MODE_BIT{2, 6, 1};

// Whether MODE is on: the second oscillator and DEG 2 in use.
inline bool mode_on(View bytes)
{
    return (bytes[MODE_BIT.byte] >> MODE_BIT.shift) & 1;
}

// The number the report shows for `p`, or nothing where it leaves it blank.
inline std::optional<int> get(View bytes, const Param& p)
{
    if (p.mode && !mode_on(bytes))
        return std::nullopt;
    return held(bytes, p);
}

// The bits of the 21 bytes that `p` occupies.
Bytes bits_of(const Param& p);

// `bytes` with only `p`'s bits changed so that it shows `shown`. A number
// outside lo..hi is refused with `why` saying the range
// ("VCF CUTOFF takes 0 to 127"). A field that MODE off leaves blank is
// written all the same, and shows once MODE is on.
std::optional<Bytes> set(View bytes, const Param& p, int shown, std::string& why);

// The parameter `name` names: its report number, its heading in any case
// ("vcf cutoff", blanks around words ignored), or its label when only one
// parameter has it ("cutoff"). Nothing, with `why` naming the parameters,
// when no or more than one parameter fits.
const Param* find(std::string_view name, std::string& why);

// The groups in report order ("DCO 1", "", "DCO 2", ...) as runs of PARAMS.
struct Group {
    std::string_view name;
    int first;   // index into PARAMS
    int count;
};
std::span<const Group> groups();

// The parameters named by a group's name ("DEG 1", "mg", any case), empty
// when `name` is no group.
std::span<const Param> group_named(std::string_view name);

// Every parameter's number and heading, a few to a line, for a usage message.
std::string names();

// The bits no parameter shows, and those shown only with MODE: programs
// equal under `sound_key` sound alike.
Bytes sound_key(View bytes);

// The distance of two sounds: the sum over the parameters of |a - b| over
// the parameter's range (hi - lo); a parameter blank in one only counts 1.
double distance(View a, View b);

} // namespace program
