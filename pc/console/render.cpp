#include "pc/console/render.h"

#include "pc/console/cp437.h"

namespace pc::console {

namespace {

void append_number(std::string& out, int n)
{
    out += std::to_string(n);
}

void move_cursor(std::string& out, Shown& t, int col, int row)
{
    if (t.col == col && t.row == row)
        return;
    out += "\x1b[";
    append_number(out, row);
    if (col != 1) {
        out += ';';
        append_number(out, col);
    }
    out += 'H';
    t.col = col;
    t.row = row;
}

void set_pen(std::string& out, Shown& t, int fg, int bg)
{
    if (t.fg == fg && t.bg == bg)
        return;
    out += "\x1b[";
    if (t.fg != fg) {
        const int a = ansi_colour(fg);
        append_number(out, a < 8 ? 30 + a : 90 + a - 8);
    }
    if (t.bg != bg) {
        if (t.fg != fg)
            out += ';';
        const int a = ansi_colour(bg);
        append_number(out, a < 8 ? 40 + a : 100 + a - 8);
    }
    out += 'm';
    t.fg = fg;
    t.bg = bg;
}

// Writes the cell at (col, row); the terminal cursor moves on, except after
// the last column, where terminals differ in where it stands.
void write_cell(std::string& out, Shown& t, const Cell& c, int col, int row)
{
    move_cursor(out, t, col, row);
    set_pen(out, t, c.fg, c.bg);
    append_utf8(out, c.ch);
    t.screen.cells[static_cast<size_t>((row - 1) * kColumns + col - 1)] = c;
    if (col == kColumns) {
        t.col = 0;
        t.row = 0;
    } else {
        t.col = col + 1;
    }
}

// Rewriting a few unchanged cells is shorter than moving the cursor past them.
constexpr int kShortGap = 4;

} // namespace

int ansi_colour(int pc_colour)
{
    return (pc_colour & 0xA) | ((pc_colour & 1) << 2) | ((pc_colour & 4) >> 2);
}

void render(const Screen& want, Shown& shown, int rows, std::string& out)
{
    const int visible = rows < kRows ? rows : kRows;
    const bool all = !shown.valid;
    if (all) {
        // Default colours for what lies outside the 80 x 25 area.
        out += "\x1b[?25l\x1b[0m\x1b[2J";
        shown.fg = shown.bg = -1;
        shown.col = shown.row = 0;
    }
    for (int row = 1; row <= visible; ++row) {
        for (int col = 1; col <= kColumns; ++col) {
            const Cell& c = want.at(col, row);
            if (!all && shown.screen.at(col, row) == c)
                continue;
            if (!all && shown.row == row && shown.col > 0 && shown.col < col && col - shown.col <= kShortGap) {
                bool same_pen = true;
                for (int g = shown.col; g < col; ++g)
                    same_pen = same_pen && want.at(g, row).fg == shown.fg && want.at(g, row).bg == shown.bg;
                if (same_pen)
                    for (int g = shown.col; g < col; ++g)
                        write_cell(out, shown, want.at(g, row), g, row);
            }
            write_cell(out, shown, c, col, row);
        }
    }
    shown.screen.cells = want.cells;
    shown.screen.fg = want.fg;
    shown.screen.bg = want.bg;
    shown.screen.cursor = want.cursor;
    const int row = want.cursor_row() <= visible ? want.cursor_row() : visible;
    move_cursor(out, shown, want.cursor_col(), row);
    if (all)
        out += "\x1b[?25h";
    shown.valid = true;
}

} // namespace pc::console
