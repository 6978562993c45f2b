#include "pc/console/screen.h"

namespace pc::console {

void set_foreground(Screen& s, int colour)
{
    s.fg = static_cast<uint8_t>(colour & 15);
}

void set_background(Screen& s, int colour)
{
    // The PC keeps three bits of background; the fourth is blink.
    s.bg = static_cast<uint8_t>(colour & 7);
}

void clear(Screen& s)
{
    s.cells.fill(Cell{' ', s.fg, s.bg});
    s.cursor = 0;
}

void move_to(Screen& s, int col, int row)
{
    if (col < 1 || col > kColumns || row < 1 || row > kRows)
        return;
    s.cursor = (row - 1) * kColumns + col - 1;
}

void put(Screen& s, uint8_t ch)
{
    if (ch == '\r') {
        if (s.cursor < kCells)
            s.cursor -= s.cursor % kColumns;
        return;
    }
    if (ch == '\n') {
        if (s.cursor + kColumns < kCells)
            s.cursor += kColumns;
        return;
    }
    if (s.cursor >= kCells)
        return;
    s.cells[static_cast<size_t>(s.cursor)] = Cell{ch, s.fg, s.bg};
    ++s.cursor;
}

} // namespace pc::console
