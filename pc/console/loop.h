// One loop for full-screen programs on a terminal of any size: each turn
// draws the screen into a grid as large as the window, paints what changed,
// then waits for a key and hands it to the screen. Resize,
// Ctrl-Z, Ctrl-C and the signals are served here, and the terminal is put
// back on every way out.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "pc/console/grid.h"
#include "pc/console/keys.h"
#include "pc/console/paint.h"

namespace pc::console::loop {

enum class Next { go_on, quit };

// A mouse report: a button pressed (0 left, 1 middle, 2 right) or the
// wheel turned (64 up, 65 down), at a cell counted from 0.
struct Mouse {
    int button = 0;
    int col = 0, row = 0;
};

struct Screen {
    // Draws the whole screen into `r`; what it leaves alone stays blank.
    std::function<void(const Region& r, const Canvas& canvas)> draw;
    // A key, decoded as the PC keyboard gives it (Ctrl-C included).
    std::function<Next(const Key& key)> key;
    // A press or a turn of the wheel, where the terminal reports them and
    // `mouse` is set; presses and drags are not reported.
    std::function<Next(const Mouse& m)> mouse;
    // Smaller windows get one line until they are made larger.
    int min_columns = 80, min_rows = 24;
};

// Takes the terminal of type `type` (TERM as read at the start) and runs
// `screen` until it quits. Returns an empty string when done, or the one
// line that tells why the terminal could not be used.
std::string run(Screen& screen, const std::optional<std::string>& type, const std::string& codeset);

// One turn of the running loop without waiting, for work that holds the
// loop up (a dump being sent): what changed is painted and the keys that
// came are handed to the screen; a quit among them ends the loop once that
// work is done. Does nothing outside `run`.
void pump();

// The line shown in a window smaller than the screen needs.
std::string too_small_line(int columns, int rows, int min_columns, int min_rows);

} // namespace pc::console::loop
