// How each code page 437 character is written on a terminal: in UTF-8, or
// in another codeset with the terminal's own line-drawing set for the
// frame's lines.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc::console {

struct Glyph {
    std::string bytes;
    bool line_drawing = false; // sent inside smacs ... rmacs
};

using Glyphs = std::array<Glyph, 256>;

// The glyphs for the locale's codeset (nl_langinfo(CODESET)) on a terminal
// whose line-drawing set is `acsc` (empty when it has none, or no smacs).
// UTF-8 shows every character as itself. Any other codeset shows box
// drawing through the line-drawing set, double lines as its single ones, or
// as + - | where the set lacks them; other characters outside the codeset
// become '?'.
Glyphs make_glyphs(std::string_view codeset, std::string_view acsc);

// Whether a codeset name is UTF-8.
bool is_utf8(std::string_view codeset);

// The arms of a box-drawing character (bits: 1 up, 2 down, 4 left, 8
// right); 0 for any other character.
int box_arms(uint8_t ch);

} // namespace pc::console
