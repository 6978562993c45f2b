// The renderer: control sequences that bring a terminal in line with the
// screen model, sending only the cells that changed.
#pragma once

#include <string>

#include "pc/console/charset.h"
#include "pc/console/emphasis.h"
#include "pc/console/screen.h"
#include "pc/console/terminfo.h"

namespace pc::console {

// The terminal the screen is shown on: its control sequences and how each
// character is written on it.
struct Device {
    Capabilities caps;
    Glyphs glyphs;
};

// What the terminal pen draws with: colours as the terminal numbers them,
// -1 for its own.
struct Pen {
    int fg = -1, bg = -1;
    bool bold = false, reverse = false;
    bool operator==(const Pen&) const = default;
};

// What the terminal is known to show.
struct Shown {
    Screen screen;
    Marks marks{};         // cells shown in reverse video (terminals without colours)
    bool valid = false;    // false: nothing known, the next render draws everything
    int col = 0, row = 0;  // terminal cursor, from 1; 0 when not known
    Pen pen;
    bool pen_known = false;
    bool line_drawing = false; // the terminal is in its line-drawing set
};

// Appends to `out` what brings `device`, a terminal of `rows` rows (at
// least 24), from `shown` to `want`, and updates `shown`. Rows beyond the
// terminal's are left out. Appends nothing when the terminal already shows
// `want`.
void render(const Screen& want, Shown& shown, int rows, const Device& device, std::string& out);

// The pen that shows a cell of the PC colours `fg` on `bg` on `device`.
// With 16 colours or more they are the terminal's; with 8, the bright
// foregrounds are bold; without colours the pen keeps the terminal's own,
// reversed where `marked`.
Pen pen_for(const Device& device, int fg, int bg, bool marked);

// The ANSI colour number of a PC colour (the two order red, green and blue
// the other way round).
int ansi_colour(int pc_colour);

} // namespace pc::console
