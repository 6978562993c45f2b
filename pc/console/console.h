// The console stand-in: the screen model behind conio.h, the terminal it is
// shown on, and a headless mode in which tests type and read the model.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "pc/console/screen.h"

namespace pc::console {

// The terminal type (TERM) the screen is to be shown on, as the program
// read it at its start; none when it is not set. The characters follow the
// codeset of the locale in force (the program sets LC_CTYPE before).
void set_terminal_type(std::optional<std::string> type);

// The screen as the program has written it. The terminal is brought in line
// with it before every wait (a key, a line, a delay) and at the end.
const Screen& screen();

// Headless: no terminal is touched; what the terminal would send comes from
// type(), and typed lines are read from it as from a terminal (with echo),
// until redirect_stdin() makes standard input a stream of its own.
// Starting headless resets the model and all input.
void start_headless();
void type(std::string_view bytes);
void redirect_stdin(std::string_view text);
// Runs whenever the program is about to wait (for a key, a line or a delay).
void on_wait(std::function<void()> hook);
// Whether a wait found nothing left to read: getch then returns Escape and
// a line read the end of the input.
bool starved();

} // namespace pc::console
