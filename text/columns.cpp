#include "text/columns.h"

#include <algorithm>
#include <cwchar>
#include <string_view>

namespace text {

namespace {

// The columns a cell takes on the terminal: its characters' widths in the
// locale, a byte that makes no character counted as one.
std::size_t width(std::string_view cell)
{
    std::size_t columns = 0;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < cell.size();) {
        wchar_t wide = 0;
        const std::size_t n = std::mbrtowc(&wide, cell.data() + at, cell.size() - at, &state);
        if (n == 0 || n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            state = {};
            columns++;
            at++;
            continue;
        }
        const int w = wcwidth(wide);
        columns += w < 0 ? 1 : static_cast<std::size_t>(w);
        at += n;
    }
    return columns;
}

} // namespace

std::string render(const Table& table, bool terminal)
{
    std::string text;
    if (!terminal) {
        for (const auto& row : table.rows) {
            for (std::size_t c = 0; c < row.size(); c++)
                text += (c ? "  " : "") + row[c];
            text += '\n';
        }
        return text;
    }
    std::vector<std::size_t> widths(table.header.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t c = 0; c < row.size() && c < widths.size(); c++)
            widths[c] = std::max(widths[c], width(row[c]));
    };
    measure(table.header);
    for (const auto& row : table.rows)
        measure(row);
    auto put = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); c++) {
            const std::size_t pad = c < widths.size() ? widths[c] - std::min(widths[c], width(row[c])) : 0;
            const bool right = c < table.numeric.size() && table.numeric[c];
            if (c)
                line += "  ";
            if (right)
                line += std::string(pad, ' ');
            line += row[c];
            if (!right && c + 1 < row.size())
                line += std::string(pad, ' ');
        }
        text += line + '\n';
    };
    put(table.header);
    for (const auto& row : table.rows)
        put(row);
    return text;
}

} // namespace text
