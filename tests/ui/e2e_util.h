// What the end-to-end tests of the screen look for again and again.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness/harness.h"

namespace e2e {

// The main menu is up: last entry written, help line written.
inline bool wait_menu(harness::Session& s)
{
    return s.wait_text(16, "Exit", 30) && s.wait_text(23, "[ MAKE CHOICE BY CHOOSING HIGHLIGHTED LETTER ]", 17);
}

// Row of the entry that carries the marker (both halves), 0 for none;
// -1 when the marker is broken (one half, or on several rows).
inline int marked_row(const harness::Session& s)
{
    int found = 0;
    for (int row = 9; row <= 16; ++row) {
        const bool left = s.text(28, row, 2) == "->";
        const bool right = s.text(51, row, 2) == "<-";
        if (left != right || (left && found != 0))
            return -1;
        if (left)
            found = row;
    }
    return found;
}

inline bool wait_marked(harness::Session& s, int row)
{
    return s.wait_until([&] {
        return marked_row(s) == row && (row == 0 || (s.cursor_col() == 52 && s.cursor_row() == row));
    });
}

// What puts an xterm-256color back, from its terminfo entry: sgr0 (which
// also leaves the line-drawing set), cnorm, rmcup.
inline const std::string kXtermRestore = "\x1b(B\x1b[m\x1b[?12l\x1b[?25h\x1b[?1049l\x1b[23;0;0t";

// After the program ended: the terminal is as it was before it started.
inline void expect_restored(const harness::Session& s)
{
    EXPECT_FALSE(s.alt_screen());
    EXPECT_TRUE(s.cursor_visible());
    const termios now = s.modes();
    const termios& before = s.initial_modes();
    EXPECT_EQ(now.c_lflag, before.c_lflag);
    EXPECT_EQ(now.c_iflag, before.c_iflag);
    EXPECT_EQ(now.c_oflag, before.c_oflag);
    EXPECT_EQ(now.c_cflag, before.c_cflag);
    // The last bytes reset the colours, show the cursor, leave the screen.
    const std::string& tail = kXtermRestore;
    ASSERT_GE(s.output().size(), tail.size());
    EXPECT_EQ(s.output().substr(s.output().size() - tail.size()), tail);
}

// What the alternate screen showed just before the program left it.
inline std::string before_leaving(const harness::Session& s)
{
    const size_t at = s.output().rfind("\x1b[?1049l");
    return s.output().substr(0, at == std::string::npos ? s.output().size() : at);
}

inline std::string read_file(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace e2e
