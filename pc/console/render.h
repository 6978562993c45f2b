// The PC's screen on the grid: its 80 x 25 cells drawn into a region of a
// grid as large as the window, which the painter (paint.h) brings to the
// terminal, sending only the cells that changed.
#pragma once

#include <string>

#include "pc/console/emphasis.h"
#include "pc/console/grid.h"
#include "pc/console/paint.h"
#include "pc/console/screen.h"

namespace pc::console {

// The terminal the screen is shown on: its control sequences, and the
// glyphs of code page 437 for the locale's codeset (make_glyphs).
using Device = Canvas;

// What the terminal is known to show, and the grid the screen is drawn in.
struct Shown {
    Grid grid;
    Painted painted;
    bool valid() const { return painted.valid; }
    void invalidate() { painted.valid = false; }
};

// Draws `s` into the top left 80 x 25 cells of `r`, cut to it, in the
// colours of the PC; on a terminal without colours the marked menu entry
// and the message line in reverse video. The cursor goes to the screen's,
// kept inside the region.
void draw_screen(const Region& r, const Screen& s, const Device& device);

// Appends to `out` what brings `device`, a terminal of `columns` x `rows`
// (at least 80 x 24), from `shown` to `want`, and updates `shown`. Rows
// beyond the terminal's are left out, and so is everything to the right of
// and below the screen. Appends nothing when the terminal already shows
// `want`.
void render(const Screen& want, Shown& shown, int columns, int rows, const Device& device, std::string& out);
// The same on a terminal 80 columns wide.
void render(const Screen& want, Shown& shown, int rows, const Device& device, std::string& out);

// The ANSI colour number of a PC colour (the two order red, green and blue
// the other way round).
int ansi_colour(int pc_colour);

} // namespace pc::console
