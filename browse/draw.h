// Drawing the browser's screen from its model: the view tabs, the list, the
// detail pane, the status line, and the help and comparison over the pane.
#pragma once

#include <string>

#include "browse/state.h"
#include "pc/console/grid.h"
#include "pc/console/paint.h"

namespace browse {

// Draws the whole screen into `r` (80 x 24 or larger).
void draw(State& s, const pc::console::Region& r, const pc::console::Canvas& canvas);

// The envelope of a DEG group's six values (attack, decay or delay, break
// point, slope, sustain, release; each 0 to 31) drawn into `r`: braille
// where the canvas shows it, else the terminal's line drawing (or the plain
// stand-ins the canvas has for it).
void envelope(const pc::console::Region& r, const int values[6], const pc::console::Canvas& canvas,
              pc::console::Style style);

// A progress bar and what is left, for the status line: "[#####.....] 3 s left".
std::string progress_bar(double done, int seconds_left, int width);

} // namespace browse
