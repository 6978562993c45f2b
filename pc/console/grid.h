// A grid of cells as large as the window, and regions of it: the rectangle
// a screen draws into. Cells hold Unicode characters one column wide; how
// each reaches the terminal is the painter's business (paint.h).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace pc::console {

// Colours as the terminal's ANSI numbers (0 black ... 7 white), -1 for its own.
struct Style {
    int8_t fg = -1, bg = -1;
    bool bold = false;
    bool dim = false;
    bool reverse = false;
    bool operator==(const Style&) const = default;
};

struct GridCell {
    char32_t ch = U' ';
    Style style;
    bool operator==(const GridCell&) const = default;
};

struct Grid {
    int columns = 0, rows = 0;
    std::vector<GridCell> cells;
    // The terminal cursor, from 0; hidden when `show_cursor` is false.
    int cursor_col = 0, cursor_row = 0;
    bool show_cursor = false;

    void resize(int columns, int rows);
    GridCell& at(int col, int row) { return cells[static_cast<size_t>(row * columns + col)]; }
    const GridCell& at(int col, int row) const { return cells[static_cast<size_t>(row * columns + col)]; }
};

// A rectangle of a grid, from its top left corner (0-based); whatever is
// drawn outside it is dropped.
struct Region {
    Grid* grid = nullptr;
    int col = 0, row = 0, width = 0, height = 0;
};

// The whole grid.
Region whole(Grid& grid);
// The part of `r` at (col, row) of it, `width` x `height`, cut to `r`.
Region part(const Region& r, int col, int row, int width, int height);

// Blanks the region in `style`.
void fill(const Region& r, Style style);
// Writes UTF-8 `text` at (col, row) of the region, cut at its right edge;
// returns the column after the last character (which may lie beyond it).
// Control characters and malformed bytes show as '?'.
int text(const Region& r, int col, int row, std::string_view text, Style style);
// One character.
void put(const Region& r, int col, int row, char32_t ch, Style style);
// A frame of box-drawing lines on the region's edge, with `title` in its top.
void frame(const Region& r, std::string_view title, Style style);

// The number of characters (columns) UTF-8 `text` takes.
int width_of(std::string_view text);

} // namespace pc::console
