// The renderer: escape sequences that bring a terminal in line with the
// screen model, sending only the cells that changed.
#pragma once

#include <string>

#include "pc/console/screen.h"

namespace pc::console {

// What the terminal is known to show.
struct Shown {
    Screen screen;
    bool valid = false;    // false: nothing known, the next render draws everything
    int col = 0, row = 0;  // terminal cursor, from 1; 0 when not known
    int fg = -1, bg = -1;  // terminal pen; -1 when not known
};

// Appends to `out` what brings a terminal of `rows` rows (at least 24) from
// `shown` to `want`, and updates `shown`. Rows beyond the terminal's are left
// out. Appends nothing when the terminal already shows `want`.
void render(const Screen& want, Shown& shown, int rows, std::string& out);

// The ANSI colour number of a PC colour (the two order red, green and blue
// the other way round).
int ansi_colour(int pc_colour);

} // namespace pc::console
