// Rows of cells as lines: parted by two spaces for a pipe; for a terminal
// a header line first and every column as wide as its widest cell.
#pragma once

#include <string>
#include <vector>

namespace text {

struct Table {
    std::vector<std::string> header;
    std::vector<bool> numeric;   // right-aligned on a terminal
    std::vector<std::vector<std::string>> rows;
};

// The table's lines, as `terminal` asks.
std::string render(const Table& table, bool terminal);

} // namespace text
