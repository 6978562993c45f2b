#include "pc/console/paint.h"

#include <string_view>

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
    std::string_view parts[5];
    int n = 0;
    if (want.bold && !t.pen.bold)
        parts[n++] = caps.bold;
    const bool with_dim = want.dim && !t.pen.dim;
    if (with_dim)
        parts[n++] = caps.dim;
    if (want.reverse && !t.pen.reverse)
        parts[n++] = caps.reverse;
    if (caps.colours >= 8) {
        if (want.fg >= 0 && want.fg != t.pen.fg)
            parts[n++] = caps.fg[static_cast<size_t>(want.fg)];
        if (want.bg >= 0 && want.bg != t.pen.bg)
            parts[n++] = caps.bg[static_cast<size_t>(want.bg)];
    }
    // The entry's dim is not among the sequences known to join.
    append_pen_parts(out, parts, n, caps.joinable_pen && !with_dim);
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

// How `ch` is sent: its bytes, and whether inside the line-drawing set.
Glyph glyph_of(const Canvas& c, char32_t ch)
{
    if (c.utf8) {
        Glyph g;
        append_utf8_char(g.bytes, ch);
        return g;
    }
    if (ch >= 0x20 && ch < 0x7F)
        return Glyph{std::string(1, static_cast<char>(ch)), false};
    if (const Glyph* g = cp437_glyph(c, ch))
        return *g;
    return Glyph{"?", false};
}

bool line_drawing_of(const Canvas& c, char32_t ch)
{
    if (c.utf8 || (ch >= 0x20 && ch < 0x7F))
        return false;
    const Glyph* g = cp437_glyph(c, ch);
    return g != nullptr && g->line_drawing;
}

void write_cell(std::string& out, Painted& t, const Canvas& c, const Grid& want, int col, int row)
{
    const GridCell& cell = want.at(col, row);
    move_cursor(out, t, c.caps, col, row);
    set_pen(out, t, c.caps, pen_on(c.caps, cell.style));
    const Glyph g = glyph_of(c, cell.ch);
    if (g.line_drawing != t.line_drawing) {
        out += g.line_drawing ? c.caps.smacs : c.caps.rmacs;
        t.line_drawing = g.line_drawing;
    }
    out += g.bytes;
    t.grid.at(col, row) = cell;
    // Terminals differ in where the cursor stands after the last column.
    if (col == want.columns - 1)
        t.col = t.row = -1;
    else
        t.col = col + 1;
}

// Rewriting a few unchanged cells is shorter than moving the cursor past them.
constexpr int kShortGap = 4;

// Whether the cells of `row` from the terminal cursor up to `col` can be
// written again in the pen and character set the terminal is in.
bool gap_in_pen(const Painted& t, const Canvas& c, const Grid& want, int col, int row)
{
    if (t.row != row || t.col < 0 || t.col >= col || col - t.col > kShortGap)
        return false;
    for (int g = t.col; g < col; ++g) {
        const GridCell& cell = want.at(g, row);
        if (!(pen_on(c.caps, cell.style) == t.pen) || line_drawing_of(c, cell.ch) != t.line_drawing)
            return false;
    }
    return true;
}

} // namespace

Style pen_on(const Capabilities& caps, Style s)
{
    if (caps.colours >= 16) {
    } else if (caps.colours >= 8) {
        s.bold = s.bold || s.fg >= 8;
        s.fg = s.fg >= 0 ? static_cast<int8_t>(s.fg & 7) : s.fg;
        s.bg = s.bg >= 0 ? static_cast<int8_t>(s.bg & 7) : s.bg;
    } else {
        s.fg = s.bg = -1;
        // Reverse video is only taken back through sgr0.
        s.reverse = s.reverse && !caps.reverse.empty() && !caps.sgr0.empty();
    }
    if (caps.dim.empty())
        s.dim = false;
    return s;
}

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
            const bool solid = col < want.solid_columns && row < want.solid_rows;
            if (all && !solid && w == GridCell{} && !caps.clear.empty())
                continue; // cleared already
            if (!all && gap_in_pen(t, c, want, col, row))
                for (int g = t.col; g < col; ++g)
                    write_cell(out, t, c, want, g, row);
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
