// Care of the real terminal: raw mode, the alternate screen, its size, and
// putting everything back on every way out.
#pragma once

#include <string_view>

namespace pc::console::terminal {

// Opens the controlling terminal, changing nothing on it yet; false when
// there is none.
bool open();

// Takes the terminal over: raw mode, and the handlers that put it back on
// every way out by writing `restore` (at most 511 bytes), kept from now on so
// that a signal handler only has bytes to write.
void take(std::string_view restore);

int fd();          // the terminal; -1 when not open
int resize_fd();   // readable after the window changed size
// Takes a pending resize: whether there was one. Reads the new size.
bool take_resize();
int columns();
int rows();
bool too_small();

// Whether standard input is this terminal.
bool is_stdin();

// Writes all of `bytes` to the terminal.
void write_all(std::string_view bytes);

// Puts the terminal back as it was found (modes, colours, cursor, screen).
void restore();

// Stops the process as a shell job stops, the terminal put back first; once
// continued, takes it again in raw mode and reads its size. The screen is
// then the caller's to enter and draw.
void suspend();

} // namespace pc::console::terminal
