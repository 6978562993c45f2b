// The screen model: what the PC's screen holds, cell by cell. The real
// terminal is only ever brought in line with it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace pc::console {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;
inline constexpr int kCells = kColumns * kRows;

// The PC's colour numbers.
enum Colour : uint8_t {
    Black = 0,
    Blue = 1,
    LightGrey = 7,
    White = 15,
};

struct Cell {
    uint8_t ch = ' '; // code page 437
    uint8_t fg = LightGrey;
    uint8_t bg = Black;
    bool operator==(const Cell&) const = default;
};

struct Screen {
    std::array<Cell, kCells> cells{};
    // Index of the cursor's cell; kCells once output has run past the last
    // cell (the screen does not scroll).
    int cursor = 0;
    uint8_t fg = LightGrey;
    uint8_t bg = Black;

    // Columns and rows counted from 1.
    const Cell& at(int col, int row) const { return cells[static_cast<size_t>((row - 1) * kColumns + col - 1)]; }
    int cursor_col() const { return cursor >= kCells ? kColumns : cursor % kColumns + 1; }
    int cursor_row() const { return cursor >= kCells ? kRows : cursor / kColumns + 1; }
};

void set_foreground(Screen& s, int colour);
void set_background(Screen& s, int colour);
void clear(Screen& s);
void move_to(Screen& s, int col, int row);
// Writes one character at the cursor and advances it.
void put(Screen& s, uint8_t ch);

} // namespace pc::console
