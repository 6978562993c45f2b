// Reading the console's screen model in tests.
#pragma once

#include <string>

#include "pc/console/conio.h"
#include "pc/console/console.h"

namespace model {

inline const pc::console::Cell& at(int col, int row)
{
    return pc::console::screen().at(col, row);
}

// `length` characters from (col, row), as the code page 437 bytes.
inline std::string text(int col, int row, int length)
{
    std::string s;
    for (int i = 0; i < length; ++i)
        s += static_cast<char>(at(col + i, row).ch);
    return s;
}

inline std::string blanks(int n)
{
    return std::string(static_cast<size_t>(n), ' ');
}

inline int cursor_col()
{
    return pc::console::screen().cursor_col();
}

inline int cursor_row()
{
    return pc::console::screen().cursor_row();
}

} // namespace model
