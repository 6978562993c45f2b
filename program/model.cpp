#include "program/model.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>

namespace program {

namespace {

constexpr Piece NONE{0, 0, 0};

} // namespace

const std::array<Param, COUNT> PARAMS = {{
    {11, "DCO 1", "OCTAVE", {{{0, 0, 2}, NONE}}, Shown::plus_one, false, 1, 4},
    {12, "DCO 1", "WAVEFORM", {{{0, 4, 2}, NONE}}, Shown::plus_one, false, 1, 4},
    {13, "DCO 1", "16'", {{{1, 0, 1}, NONE}}, Shown::value, false, 0, 1},
    {14, "DCO 1", "8'", {{{1, 1, 1}, NONE}}, Shown::value, false, 0, 1},
    {15, "DCO 1", "4'", {{{1, 2, 1}, NONE}}, Shown::value, false, 0, 1},
    {16, "DCO 1", "2'", {{{1, 3, 1}, NONE}}, Shown::value, false, 0, 1},
    {17, "DCO 1", "LEVEL", {{{5, 0, 2}, {4, 5, 3}}}, Shown::value, false, 0, 31},
    {18, "", "MODE", {{MODE_BIT, NONE}}, Shown::plus_one, false, 1, 2},
    {21, "DCO 2", "OCTAVE", {{{0, 2, 2}, NONE}}, Shown::plus_one, true, 1, 4},
    {22, "DCO 2", "WAVEFORM", {{{0, 6, 2}, NONE}}, Shown::plus_one, true, 1, 4},
    {23, "DCO 2", "16'", {{{1, 4, 1}, NONE}}, Shown::value, true, 0, 1},
    {24, "DCO 2", "8'", {{{1, 5, 1}, NONE}}, Shown::value, true, 0, 1},
    {25, "DCO 2", "4'", {{{1, 6, 1}, NONE}}, Shown::value, true, 0, 1},
    {26, "DCO 2", "2'", {{{1, 7, 1}, NONE}}, Shown::value, true, 0, 1},
    {27, "DCO 2", "LEVEL", {{{5, 2, 5}, NONE}}, Shown::value, true, 0, 31},
    {31, "", "INTERVAL", {{{3, 0, 4}, NONE}}, Shown::value, true, 0, 15},
    {32, "", "DETUNE", {{{2, 0, 2}, NONE}}, Shown::value, true, 0, 3},
    {33, "", "NOISE LEVEL", {{{3, 4, 4}, NONE}}, Shown::value, false, 0, 15},
    {41, "VCF", "CUTOFF", {{{6, 0, 7}, NONE}}, Shown::value, false, 0, 127},
    {42, "VCF", "RESONANCE", {{{20, 2, 4}, NONE}}, Shown::value, false, 0, 15},
    {43, "VCF", "KBD TRACK", {{{20, 6, 2}, NONE}}, Shown::value, false, 0, 3},
    {44, "VCF", "POLARITY", {{{4, 4, 1}, NONE}}, Shown::plus_one, false, 1, 2},
    {45, "VCF", "EG INT", {{{4, 0, 4}, NONE}}, Shown::value, false, 0, 15},
    {46, "VCF", "TRIGGER", {{{6, 7, 1}, NONE}}, Shown::plus_one, false, 1, 2},
    {48, "", "CHORUS ON/OFF", {{{2, 7, 1}, NONE}}, Shown::flip, false, 0, 1},
    {51, "DEG 1", "ATTACK", {{{9, 0, 5}, NONE}}, Shown::value, false, 0, 31},
    {52, "DEG 1", "DECAY", {{{9, 5, 3}, {10, 0, 2}}}, Shown::value, false, 0, 31},
    {53, "DEG 1", "BREAK P", {{{10, 2, 5}, NONE}}, Shown::value, false, 0, 31},
    {54, "DEG 1", "SLOPE", {{{10, 7, 1}, {11, 0, 4}}}, Shown::value, false, 0, 31},
    {55, "DEG 1", "SUSTAIN", {{{11, 4, 4}, {12, 0, 1}}}, Shown::value, false, 0, 31},
    {56, "DEG 1", "RELEASE", {{{12, 1, 5}, NONE}}, Shown::value, false, 0, 31},
    {61, "DEG 2", "ATTACK", {{{12, 6, 2}, {13, 0, 3}}}, Shown::value, true, 0, 31},
    {62, "DEG 2", "DELAY", {{{13, 3, 5}, NONE}}, Shown::value, true, 0, 31},
    {63, "DEG 2", "BREAK P", {{{14, 0, 5}, NONE}}, Shown::value, true, 0, 31},
    {64, "DEG 2", "SLOPE", {{{14, 5, 3}, {15, 0, 2}}}, Shown::value, true, 0, 31},
    {65, "DEG 2", "SUSTAIN", {{{15, 2, 5}, NONE}}, Shown::value, true, 0, 31},
    {66, "DEG 2", "RELEASE", {{{15, 7, 1}, {16, 0, 4}}}, Shown::value, true, 0, 31},
    {71, "DEG 3", "ATTACK", {{{16, 4, 4}, {17, 0, 1}}}, Shown::value, false, 0, 31},
    {72, "DEG 3", "DELAY", {{{17, 1, 5}, NONE}}, Shown::value, false, 0, 31},
    {73, "DEG 3", "BREAK P", {{{17, 6, 2}, {18, 0, 3}}}, Shown::value, false, 0, 31},
    {74, "DEG 3", "SLOPE", {{{18, 3, 5}, NONE}}, Shown::value, false, 0, 31},
    {75, "DEG 3", "SUSTAIN", {{{19, 0, 5}, NONE}}, Shown::value, false, 0, 31},
    {76, "DEG 3", "RELEASE", {{{19, 5, 3}, {20, 0, 2}}}, Shown::value, false, 0, 31},
    {81, "MG", "FREQ", {{{7, 0, 4}, NONE}}, Shown::value, false, 0, 15},
    {82, "MG", "DELAY", {{{7, 4, 4}, NONE}}, Shown::value, false, 0, 15},
    {83, "MG", "DCO", {{{8, 0, 4}, NONE}}, Shown::value, false, 0, 15},
    {84, "MG", "VCF", {{{8, 4, 4}, NONE}}, Shown::value, false, 0, 15},
}};

namespace {

constexpr unsigned mask_of(const Piece& piece)
{
    return ((1u << piece.width) - 1) << piece.shift;
}

std::string lower(std::string_view text)
{
    std::string out;
    for (char ch : text)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

// Lower case, words joined by one blank, no blanks around them.
std::string folded(std::string_view text)
{
    std::string out;
    bool gap = false;
    for (char ch : text) {
        if (std::isspace(static_cast<unsigned char>(ch))) {
            gap = !out.empty();
            continue;
        }
        if (gap)
            out += ' ';
        gap = false;
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    return out;
}

// The groups as runs of PARAMS: a new run wherever the group's name changes.
struct Groups {
    std::array<Group, COUNT> runs{};
    int count = 0;
};

const Groups& made_groups()
{
    static const Groups made = [] {
        Groups g;
        for (int i = 0; i < COUNT; i++) {
            if (g.count == 0 || g.runs[g.count - 1].name != PARAMS[i].group)
                g.runs[g.count++] = {PARAMS[i].group, i, 0};
            g.runs[g.count - 1].count++;
        }
        return g;
    }();
    return made;
}

} // namespace

std::string heading(const Param& p)
{
    return std::string(p.group) + (p.group.empty() ? "" : " ") + std::string(p.label);
}

int index_of(const Param& p)
{
    return static_cast<int>(&p - PARAMS.data());
}

Bytes bits_of(const Param& p)
{
    Bytes bits{};
    for (const Piece& piece : p.pieces)
        bits[piece.byte] = static_cast<unsigned char>(bits[piece.byte] | mask_of(piece));
    return bits;
}

std::optional<Bytes> set(View bytes, const Param& p, int shown, std::string& why)
{
    if (shown < p.lo || shown > p.hi) {
        why = heading(p) + " takes " + std::to_string(p.lo) + " to " + std::to_string(p.hi);
        return std::nullopt;
    }
    int value = shown;
    if (p.shown == Shown::plus_one)
        value = shown - 1;
    else if (p.shown == Shown::flip)
        value = shown == 1 ? 0 : 1;
    Bytes out;
    std::copy(bytes.begin(), bytes.end(), out.begin());
    for (const Piece& piece : p.pieces) {
        const unsigned m = mask_of(piece);
        out[piece.byte] = static_cast<unsigned char>((out[piece.byte] & ~m) | ((unsigned(value) << piece.shift) & m));
        value >>= piece.width;
    }
    return out;
}

const Param* find(std::string_view name, std::string& why)
{
    const std::string wanted = folded(name);
    if (wanted.empty()) {
        why = "no parameter named; the parameters are:\n" + names();
        return nullptr;
    }
    int number = 0;
    const auto [end, ec] = std::from_chars(wanted.data(), wanted.data() + wanted.size(), number);
    const bool numeric = ec == std::errc() && end == wanted.data() + wanted.size();
    for (const Param& p : PARAMS)
        if ((numeric && p.number == number) || wanted == lower(heading(p)))
            return &p;
    const Param* found = nullptr;
    std::string fits;
    int count = 0;
    for (const Param& p : PARAMS)
        if (wanted == lower(p.label)) {
            found = &p;
            fits += (count++ ? ", " : "") + std::to_string(p.number) + " " + heading(p);
        }
    // A label that is also a group's name ("vcf", "dco") would name one
    // parameter of another group: that is ambiguous too.
    for (const Group& g : groups())
        if (count > 0 && wanted == lower(g.name)) {
            fits += ", or the group " + std::string(g.name);
            count++;
        }
    if (count == 1)
        return found;
    if (count > 1)
        why = "parameter " + std::string(name) + " is ambiguous: " + fits;
    else
        why = "no parameter " + std::string(name) + "; the parameters are:\n" + names();
    return nullptr;
}

std::span<const Group> groups()
{
    const Groups& g = made_groups();
    return std::span<const Group>(g.runs.data(), g.count);
}

std::span<const Param> group_named(std::string_view name)
{
    const std::string wanted = folded(name);
    if (!wanted.empty())
        for (const Group& g : groups())
            if (wanted == lower(g.name))
                return std::span<const Param>(PARAMS.data() + g.first, g.count);
    return {};
}

std::string names()
{
    // As many a line as fit in 80 columns.
    std::string text, line;
    for (int i = 0; i < COUNT; i++) {
        const std::string item = std::to_string(PARAMS[i].number) + " " + heading(PARAMS[i]) + (i + 1 < COUNT ? "," : "");
        if (!line.empty() && line.size() + 1 + item.size() > 78) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "  " : " ") + item;
    }
    return text + line + "\n";
}

Bytes sound_key(View bytes)
{
    // The bits shown with MODE on and with it off, worked out once: the
    // library keys every program it holds.
    struct Masks {
        Bytes with_mode{}, without_mode{};
    };
    static const Masks masks = [] {
        Masks m;
        for (const Param& p : PARAMS) {
            const Bytes bits = bits_of(p);
            for (int i = 0; i < BYTES; i++) {
                m.with_mode[i] = static_cast<unsigned char>(m.with_mode[i] | bits[i]);
                if (!p.mode)
                    m.without_mode[i] = static_cast<unsigned char>(m.without_mode[i] | bits[i]);
            }
        }
        return m;
    }();
    const Bytes& mask = mode_on(bytes) ? masks.with_mode : masks.without_mode;
    Bytes key;
    for (int i = 0; i < BYTES; i++)
        key[i] = static_cast<unsigned char>(bytes[i] & mask[i]);
    return key;
}

double distance(View a, View b)
{
    double sum = 0;
    for (const Param& p : PARAMS) {
        const std::optional<int> x = get(a, p), y = get(b, p);
        if (!x || !y)
            sum += x.has_value() != y.has_value() ? 1.0 : 0.0;
        else
            sum += std::abs(*x - *y) / double(p.hi - p.lo);
    }
    return sum;
}

} // namespace program
