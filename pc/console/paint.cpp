#include "pc/console/paint.h"

#include "pc/console/cp437.h"

namespace pc::console {

namespace {

void append_utf8_char(std::string& out, char32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The glyph of `ch` outside UTF-8.
const Glyph* cp437_glyph(const Canvas& c, char32_t ch)
{
    const int i = unicode_to_cp437(ch);
    return i < 0 ? nullptr : &c.glyphs[static_cast<size_t>(i)];
}

void set_pen(std::string& out, Painted& t, const Capabilities& caps, const Style& want)
{
    if (t.pen_known && t.pen == want)
        return;
    const Style& p = t.pen;
    // Terminfo turns attributes and colours off only all together.
    if (!t.pen_known || (p.bold && !want.bold) || (p.dim && !want.dim) || (p.reverse && !want.reverse) ||
        (p.fg >= 0 && want.fg < 0) || (p.bg >= 0 && want.bg < 0)) {
        if (t.line_drawing && !caps.sgr0_leaves_line_drawing)
            out += caps.rmacs;
        out += caps.sgr0;
        t.pen = Style{};
        t.pen_known = true;
        t.line_drawing = false;
    }
    if (want.bold && !t.pen.bold)
        out += caps.bold;
    if (want.dim && !t.pen.dim)
        out += caps.dim;
    if (want.reverse && !t.pen.reverse)
        out += caps.reverse;
    if (caps.colours >= 8) {
        if (want.fg >= 0 && want.fg != t.pen.fg)
            out += caps.fg[static_cast<size_t>(want.fg & 7)];
        if (want.bg >= 0 && want.bg != t.pen.bg)
            out += caps.bg[static_cast<size_t>(want.bg & 7)];
    }
    t.pen = want;
}

void move_cursor(std::string& out, Painted& t, const Capabilities& caps, int col, int row)
{
    if (t.col == col && t.row == row)
        return;
    out += cursor_to(caps, col + 1, row + 1);
    t.col = col;
    t.row = row;
}

void write_cell(std::string& out, Painted& t, const Canvas& c, const Grid& want, int col, int row)
{
    const GridCell& cell = want.at(col, row);
    move_cursor(out, t, c.caps, col, row);
    // Without colours the pen keeps only what the terminal can show.
    Style pen = cell.style;
    if (c.caps.colours < 8) {
        pen.fg = pen.bg = -1;
        if (c.caps.reverse.empty())
            pen.reverse = false;
    }
    if (c.caps.dim.empty())
        pen.dim = false;
    set_pen(out, t, c.caps, pen);
    std::string bytes;
    bool line = false;
    if (c.utf8) {
        append_utf8_char(bytes, cell.ch);
    } else if (cell.ch >= 0x20 && cell.ch < 0x7F) {
        bytes += static_cast<char>(cell.ch);
    } else if (const Glyph* g = cp437_glyph(c, cell.ch)) {
        line = g->line_drawing;
        bytes = g->bytes;
    } else {
        bytes = "?";
    }
    if (line != t.line_drawing) {
        out += line ? c.caps.smacs : c.caps.rmacs;
        t.line_drawing = line;
    }
    out += bytes;
    t.grid.at(col, row) = cell;
    // Terminals differ in where the cursor stands after the last column.
    if (col == want.columns - 1)
        t.col = t.row = -1;
    else
        t.col = col + 1;
}

} // namespace

Canvas make_canvas(const Capabilities& caps, std::string_view codeset)
{
    Canvas c;
    c.caps = caps;
    c.utf8 = is_utf8(codeset);
    if (!c.utf8)
        c.glyphs = make_glyphs(codeset, caps.smacs.empty() ? "" : caps.acsc);
    return c;
}

bool shows(const Canvas& c, char32_t ch)
{
    if (c.utf8 || (ch >= 0x20 && ch < 0x7F))
        return true;
    const Glyph* g = cp437_glyph(c, ch);
    return g != nullptr && (g->line_drawing || g->bytes != "?");
}

std::string restore_sequence(const Capabilities& caps)
{
    return (caps.sgr0_leaves_line_drawing ? std::string{} : caps.rmacs) + caps.sgr0 + caps.cnorm + caps.rmcup;
}

void paint(const Grid& want, Painted& t, const Canvas& c, std::string& out)
{
    const Capabilities& caps = c.caps;
    const bool all = !t.valid || t.grid.columns != want.columns || t.grid.rows != want.rows;
    if (all) {
        if (t.line_drawing && !caps.sgr0_leaves_line_drawing)
            out += caps.rmacs;
        t.line_drawing = false;
        out += caps.civis;
        out += caps.enacs;
        t.pen_known = false;
        set_pen(out, t, caps, Style{});
        out += caps.clear;
        t.col = t.row = caps.clear.empty() ? -1 : 0;
        t.grid.resize(want.columns, want.rows);
        t.grid.show_cursor = false;
    }
    for (int row = 0; row < want.rows; ++row)
        for (int col = 0; col < want.columns; ++col) {
            const GridCell& w = want.at(col, row);
            if (!all && t.grid.at(col, row) == w)
                continue;
            if (all && w == GridCell{} && !caps.clear.empty())
                continue; // cleared already
            write_cell(out, t, c, want, col, row);
        }
    if (want.show_cursor) {
        move_cursor(out, t, caps, want.cursor_col, want.cursor_row);
        if (!t.grid.show_cursor)
            out += caps.cnorm;
    } else if (t.grid.show_cursor) {
        out += caps.civis;
    }
    t.grid.show_cursor = want.show_cursor;
    t.grid.cursor_col = want.cursor_col;
    t.grid.cursor_row = want.cursor_row;
    t.valid = true;
}

} // namespace pc::console
