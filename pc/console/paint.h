// The painter: control sequences that bring a terminal of any size in line
// with a grid, sending only the cells that changed (as render.h does for the
// PC's 80 x 25 screen).
#pragma once

#include <string>
#include <string_view>

#include "pc/console/charset.h"
#include "pc/console/grid.h"
#include "pc/console/terminfo.h"

namespace pc::console {

// How characters reach the terminal: in UTF-8 as themselves; in another
// codeset through code page 437's glyphs for it (box drawing in the
// terminal's line-drawing set), '?' where there is none.
struct Canvas {
    Capabilities caps;
    bool utf8 = false;
    Glyphs glyphs; // for a codeset other than UTF-8
};

// `codeset` as nl_langinfo gives it.
Canvas make_canvas(const Capabilities& caps, std::string_view codeset);

// Whether the canvas shows `ch` as itself rather than as a stand-in.
bool shows(const Canvas& canvas, char32_t ch);

// What the terminal is known to show.
struct Painted {
    Grid grid;
    bool valid = false; // false: the next paint draws everything
    int col = -1, row = -1; // terminal cursor, from 0; -1 when not known
    Style pen;
    bool pen_known = false;
    bool line_drawing = false;
};

// Appends to `out` what brings the terminal from `painted` to `want` and
// updates `painted`. A grid of another size than the one painted is drawn
// whole.
void paint(const Grid& want, Painted& painted, const Canvas& canvas, std::string& out);

// What puts a terminal back after painting: its own character set, pen,
// cursor and screen.
std::string restore_sequence(const Capabilities& caps);

} // namespace pc::console
