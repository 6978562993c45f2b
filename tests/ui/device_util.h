// Terminal types for the renderer's tests: the device the program would
// drive for a TERM and a codeset, and what a terminal emulator of that type
// must then show for a cell of the model.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "pc/console/charset.h"
#include "pc/console/cp437.h"
#include "pc/console/emphasis.h"
#include "pc/console/render.h"
#include "pc/console/terminfo.h"
#include "tests/harness/harness.h"

namespace devices {

struct Kind {
    const char* term;
    const char* codeset;
    harness::Emulation emulation;
    bool colours; // white on blue as the model has it; else the terminal's own colours
};

inline const Kind kXterm{"xterm-256color", "UTF-8", {}, true};
inline const Kind kLinux{"linux", "UTF-8", {true, true}, true};
inline const Kind kScreen{"screen", "UTF-8", {true, true}, true};
inline const Kind kVt100{"vt100", "ANSI_X3.4-1968", {false, false}, false};
inline const Kind kXtermC{"xterm-256color", "ANSI_X3.4-1968", {false, false}, true};

inline pc::console::Device device(const Kind& k)
{
    pc::console::Device d;
    pc::console::read_capabilities(k.term, -1, d.caps);
    d.glyphs = pc::console::make_glyphs(k.codeset, d.caps.smacs.empty() ? "" : d.caps.acsc);
    return d;
}

// A box-drawing character as the terminal's line-drawing set shows it:
// with single lines only.
inline std::string single_lines(const std::string& box)
{
    static const struct {
        std::string_view from;
        const char* to;
    } kSingle[] = {
        {"╔╒╓┌", "┌"}, {"╗╕╖┐", "┐"}, {"╚╘╙└", "└"}, {"╝╛╜┘", "┘"}, {"╠╞╟├", "├"}, {"╣╡╢┤", "┤"},
        {"╩╧╨┴", "┴"}, {"╦╤╥┬", "┬"}, {"╬╪╫┼", "┼"}, {"═─", "─"},    {"║│", "│"},
    };
    for (const auto& s : kSingle)
        if (s.from.find(box) != std::string_view::npos)
            return s.to;
    return {};
}

// The character the terminal shows for code page 437 character `ch`.
inline std::string shown_char(const Kind& k, uint8_t ch)
{
    std::string utf8;
    pc::console::append_utf8(utf8, ch);
    if (k.emulation.utf8)
        return utf8;
    if (ch == 0)
        return " ";
    if (ch >= 0x20 && ch < 0x7F)
        return utf8;
    const std::string single = single_lines(utf8);
    return single.empty() ? "?" : single;
}

// Compares every cell the terminal shows after `bytes` with the model.
inline void expect_terminal_shows(const Kind& k, const std::string& bytes, const pc::console::Screen& want,
                                  int rows = 25)
{
    const harness::Snapshot term(bytes, 80, rows, k.emulation);
    pc::console::Marks marks{};
    pc::console::mark_emphasis(want, marks);
    for (int row = 1; row <= rows && row <= pc::console::kRows; ++row)
        for (int col = 1; col <= pc::console::kColumns; ++col) {
            const harness::Cell c = term.cell(col, row);
            const pc::console::Cell& m = want.at(col, row);
            const std::string where = "(" + std::to_string(col) + "," + std::to_string(row) + ") on " + k.term;
            ASSERT_EQ(c.ch, shown_char(k, m.ch)) << where << "\n" << term.screen_text();
            ASSERT_EQ(c.fg, k.colours ? m.fg : -1) << where;
            ASSERT_EQ(c.bg, k.colours ? m.bg : -1) << where;
            ASSERT_EQ(c.reverse, !k.colours && marks[static_cast<size_t>((row - 1) * 80 + col - 1)]) << where;
        }
}

} // namespace devices
