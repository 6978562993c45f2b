#include "pc/console/render.h"

#include <algorithm>

#include "pc/console/cp437.h"

namespace pc::console {

int ansi_colour(int pc_colour)
{
    return (pc_colour & 0xA) | ((pc_colour & 1) << 2) | ((pc_colour & 4) >> 2);
}

void draw_screen(const Region& r, const Screen& s, const Device& device)
{
    const Region area = part(r, 0, 0, kColumns, kRows);
    Marks marks{};
    if (device.caps.colours == 0)
        mark_emphasis(s, marks);
    for (int row = 0; row < area.height; ++row)
        for (int col = 0; col < area.width; ++col) {
            const Cell& c = s.at(col + 1, row + 1);
            Style style;
            style.fg = static_cast<int8_t>(ansi_colour(c.fg));
            style.bg = static_cast<int8_t>(ansi_colour(c.bg));
            style.reverse = marks[static_cast<size_t>(row * kColumns + col)];
            put(area, col, row, cp437_to_unicode(c.ch), style);
        }
    Grid& g = *r.grid;
    g.solid_columns = area.col + area.width;
    g.solid_rows = area.row + area.height;
    g.show_cursor = area.width > 0 && area.height > 0;
    g.cursor_col = area.col + std::min(s.cursor_col(), area.width) - 1;
    g.cursor_row = area.row + std::min(s.cursor_row(), area.height) - 1;
}

void render(const Screen& want, Shown& shown, int columns, int rows, const Device& device, std::string& out)
{
    if (shown.grid.columns != columns || shown.grid.rows != rows)
        shown.grid.resize(columns, rows);
    draw_screen(whole(shown.grid), want, device);
    paint(shown.grid, shown.painted, device, out);
}

void render(const Screen& want, Shown& shown, int rows, const Device& device, std::string& out)
{
    render(want, shown, kColumns, rows, device, out);
}

} // namespace pc::console
