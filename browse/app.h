// orvek browse: the screen's model, drawn and driven by the console's loop.
#pragma once

#include <optional>
#include <string>

namespace browse {

// What the command line read for the screen.
struct Settings {
    std::optional<std::string> terminal_type; // TERM
    std::string codeset;                      // the locale's
    std::string library_path;
    std::optional<std::string> bank;          // BANK to open
    bool mouse = true;
};

// Runs the screen until it quits. Returns the exit status: 0, or 1 with a
// line on standard error when the library or the terminal cannot be used.
int run(const Settings& settings);

} // namespace browse
