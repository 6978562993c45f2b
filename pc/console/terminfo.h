// A terminal type's control sequences, read from its terminfo entry.
#pragma once

#include <array>
#include <string>

namespace pc::console {

// What keeps a terminal from holding the screen.
enum class Lack {
    nothing,
    type_not_set,      // TERM is unset or empty
    type_unknown,      // no terminfo entry for it
    cursor_addressing, // the entry has no cup
};

// Every string is ready to send (delays written as $<..> taken out); an
// empty one is a capability the terminal does not have.
struct Capabilities {
    std::string name;
    std::string cup; // still with its parameters, for cursor_to()
    // cup is ECMA-48's CSI row;col H, whose column 1 may be left out.
    bool ecma_cup = false;
    std::string smcup, rmcup; // alternate screen
    std::string civis, cnorm; // cursor visibility
    std::string clear;        // clears the screen and homes the cursor
    std::string sgr0, bold;
    std::string dim;          // half-bright; empty when the terminal has none
    bool mouse = false;       // reports the mouse (kmous): xterm's SGR reports are asked for
    std::string reverse;      // rev, else smso
    std::string enacs, smacs, rmacs;
    bool sgr0_leaves_line_drawing = false; // sgr0 holds rmacs
    std::string acsc;         // pairs: line-drawing key, the terminal's character
    int colours = 0;          // colours the pen may take, 0 when it cannot set any
    // setaf and setab for the ANSI colours below min(colours, 16).
    std::array<std::string, 16> fg, bg;
    // bold, reverse and every colour above are each one CSI ... m, so several
    // join into one sequence.
    bool joinable_pen = false;
};

// Reads the terminfo entry of terminal type `name` (nullptr: TERM is not
// set) for the terminal on `fd` into `caps`.
Lack read_capabilities(const char* name, int fd, Capabilities& caps);

// The sequence that puts the cursor at (col, row), counted from 1.
std::string cursor_to(const Capabilities& caps, int col, int row);

// The line that tells why the screen cannot be shown on that terminal.
std::string lack_message(Lack lack, const std::string& name);

} // namespace pc::console
