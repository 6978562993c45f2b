#include "pc/console/grid.h"

#include <algorithm>

namespace pc::console {

namespace {

// The code point starting at `s[i]`, advancing `i`; '?' for bytes that are
// not UTF-8 or for a control character.
char32_t next_char(std::string_view s, size_t& i)
{
    const auto b = static_cast<unsigned char>(s[i++]);
    if (b < 0x80)
        return b < 0x20 || b == 0x7F ? U'?' : b;
    int more = (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    if (more < 0)
        return U'?';
    char32_t cp = b & (0x3F >> more);
    for (; more > 0; --more) {
        if (i >= s.size() || (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
            return U'?';
        cp = (cp << 6) | (static_cast<unsigned char>(s[i++]) & 0x3F);
    }
    return cp >= 0x80 && cp < 0xA0 ? U'?' : cp;
}

} // namespace

void Grid::resize(int c, int r)
{
    columns = std::max(c, 0);
    rows = std::max(r, 0);
    cells.assign(static_cast<size_t>(columns * rows), GridCell{});
}

Region whole(Grid& grid)
{
    return Region{&grid, 0, 0, grid.columns, grid.rows};
}

Region part(const Region& r, int col, int row, int width, int height)
{
    const int c0 = std::clamp(col, 0, r.width), r0 = std::clamp(row, 0, r.height);
    const int c1 = std::clamp(col + width, c0, r.width), r1 = std::clamp(row + height, r0, r.height);
    return Region{r.grid, r.col + c0, r.row + r0, c1 - c0, r1 - r0};
}

void put(const Region& r, int col, int row, char32_t ch, Style style)
{
    if (col < 0 || row < 0 || col >= r.width || row >= r.height)
        return;
    r.grid->at(r.col + col, r.row + row) = GridCell{ch, style};
}

void fill(const Region& r, Style style)
{
    for (int y = 0; y < r.height; ++y)
        for (int x = 0; x < r.width; ++x)
            put(r, x, y, U' ', style);
}

int text(const Region& r, int col, int row, std::string_view s, Style style)
{
    size_t i = 0;
    while (i < s.size()) {
        const char32_t ch = next_char(s, i);
        put(r, col++, row, ch, style);
    }
    return col;
}

int width_of(std::string_view s)
{
    int n = 0;
    for (size_t i = 0; i < s.size(); ++n)
        next_char(s, i);
    return n;
}

void frame(const Region& r, std::string_view title, Style style)
{
    if (r.width < 2 || r.height < 2)
        return;
    const int right = r.width - 1, bottom = r.height - 1;
    for (int x = 1; x < right; ++x) {
        put(r, x, 0, U'─', style);
        put(r, x, bottom, U'─', style);
    }
    for (int y = 1; y < bottom; ++y) {
        put(r, 0, y, U'│', style);
        put(r, right, y, U'│', style);
    }
    put(r, 0, 0, U'┌', style);
    put(r, right, 0, U'┐', style);
    put(r, 0, bottom, U'└', style);
    put(r, right, bottom, U'┘', style);
    if (!title.empty())
        text(part(r, 1, 0, r.width - 2, 1), 0, 0, title, style);
}

} // namespace pc::console
