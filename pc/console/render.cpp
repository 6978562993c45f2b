#include "pc/console/render.h"

#include <string_view>

namespace pc::console {

namespace {

size_t index_of(int col, int row)
{
    return static_cast<size_t>((row - 1) * kColumns + col - 1);
}

void move_cursor(std::string& out, Shown& t, const Capabilities& caps, int col, int row)
{
    if (t.col == col && t.row == row)
        return;
    out += cursor_to(caps, col, row);
    t.col = col;
    t.row = row;
}

// Sequences that each change one thing of the pen; joined into one where
// the terminal takes them as parameters of a single CSI ... m.
void append_pen_parts(std::string& out, const std::string_view* parts, int n, bool joinable)
{
    if (!joinable || n < 2) {
        for (int i = 0; i < n; ++i)
            out += parts[i];
        return;
    }
    out += "\x1b[";
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            out += ';';
        out += parts[i].substr(2, parts[i].size() - 3);
    }
    out += 'm';
}

void set_pen(std::string& out, Shown& t, const Capabilities& caps, const Pen& want)
{
    if (t.pen_known && t.pen == want)
        return;
    // Terminfo turns attributes and colours off only all together.
    const Pen& p = t.pen;
    if (!t.pen_known || (p.bold && !want.bold) || (p.reverse && !want.reverse) || (p.fg >= 0 && want.fg < 0) ||
        (p.bg >= 0 && want.bg < 0)) {
        if (t.line_drawing && !caps.sgr0_leaves_line_drawing)
            out += caps.rmacs;
        out += caps.sgr0;
        t.pen = Pen{};
        t.pen_known = true;
        t.line_drawing = false;
    }
    std::string_view parts[4];
    int n = 0;
    if (want.bold && !t.pen.bold)
        parts[n++] = caps.bold;
    if (want.reverse && !t.pen.reverse)
        parts[n++] = caps.reverse;
    if (want.fg >= 0 && want.fg != t.pen.fg)
        parts[n++] = caps.fg[static_cast<size_t>(want.fg)];
    if (want.bg >= 0 && want.bg != t.pen.bg)
        parts[n++] = caps.bg[static_cast<size_t>(want.bg)];
    append_pen_parts(out, parts, n, caps.joinable_pen);
    t.pen = want;
}

void set_line_drawing(std::string& out, Shown& t, const Capabilities& caps, bool on)
{
    if (t.line_drawing == on)
        return;
    out += on ? caps.smacs : caps.rmacs;
    t.line_drawing = on;
}

struct Target {
    const Screen& screen;
    const Marks& marks;
    const Device& device;
    Pen pen(int col, int row) const
    {
        const Cell& c = screen.at(col, row);
        return pen_for(device, c.fg, c.bg, marks[index_of(col, row)]);
    }
    bool line_drawing(int col, int row) const { return device.glyphs[screen.at(col, row).ch].line_drawing; }
};

// Writes the cell at (col, row); the terminal cursor moves on, except after
// the last column, where terminals differ in where it stands.
void write_cell(std::string& out, Shown& t, const Target& want, int col, int row)
{
    const Capabilities& caps = want.device.caps;
    const Cell& c = want.screen.at(col, row);
    const Glyph& g = want.device.glyphs[c.ch];
    move_cursor(out, t, caps, col, row);
    set_pen(out, t, caps, want.pen(col, row));
    set_line_drawing(out, t, caps, g.line_drawing);
    out += g.bytes;
    t.screen.cells[index_of(col, row)] = c;
    t.marks[index_of(col, row)] = want.marks[index_of(col, row)];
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

Pen pen_for(const Device& device, int fg, int bg, bool marked)
{
    Pen p;
    const int colours = device.caps.colours;
    if (colours >= 16) {
        p.fg = ansi_colour(fg);
        p.bg = ansi_colour(bg);
    } else if (colours >= 8) {
        p.fg = ansi_colour(fg & 7);
        p.bold = fg >= 8;
        p.bg = ansi_colour(bg & 7);
    } else {
        // Reverse video is only taken back through sgr0.
        p.reverse = marked && !device.caps.reverse.empty() && !device.caps.sgr0.empty();
    }
    return p;
}

void render(const Screen& want, Shown& shown, int rows, const Device& device, std::string& out)
{
    const Capabilities& caps = device.caps;
    const int visible = rows < kRows ? rows : kRows;
    const bool all = !shown.valid;
    Marks marks{};
    if (caps.colours == 0)
        mark_emphasis(want, marks);
    const Target target{want, marks, device};
    if (all) {
        // The terminal's own colours for what lies outside the 80 x 25 area.
        // Out of the line-drawing set (a shift a terminal may still be in),
        // and the set made ready to be shifted in again.
        if (shown.line_drawing && !caps.sgr0_leaves_line_drawing)
            out += caps.rmacs;
        shown.line_drawing = false;
        out += caps.civis;
        out += caps.enacs;
        shown.pen_known = false;
        set_pen(out, shown, caps, Pen{});
        out += caps.clear;
        shown.col = shown.row = caps.clear.empty() ? 0 : 1;
    }
    for (int row = 1; row <= visible; ++row) {
        for (int col = 1; col <= kColumns; ++col) {
            const size_t i = index_of(col, row);
            if (!all && shown.screen.cells[i] == want.cells[i] && shown.marks[i] == marks[i])
                continue;
            if (!all && shown.row == row && shown.col > 0 && shown.col < col && col - shown.col <= kShortGap) {
                bool same_pen = true;
                for (int g = shown.col; g < col; ++g)
                    same_pen = same_pen && target.pen(g, row) == shown.pen &&
                               target.line_drawing(g, row) == shown.line_drawing;
                if (same_pen)
                    for (int g = shown.col; g < col; ++g)
                        write_cell(out, shown, target, g, row);
            }
            write_cell(out, shown, target, col, row);
        }
    }
    shown.screen.cells = want.cells;
    shown.marks = marks;
    shown.screen.fg = want.fg;
    shown.screen.bg = want.bg;
    shown.screen.cursor = want.cursor;
    const int row = want.cursor_row() <= visible ? want.cursor_row() : visible;
    move_cursor(out, shown, caps, want.cursor_col(), row);
    if (all)
        out += caps.cnorm;
    shown.valid = true;
}

} // namespace pc::console
