// orvek browse: the screen's model, drawn and driven by the console's loop.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "program/image.h"

namespace browse {

// The instrument as the command line reaches it, handed down: the machine
// switched on once (`byte` told of every byte carried, from any thread),
// dumps sent and received, the route's name; failures as one line.
struct Instrument {
    std::function<bool(std::function<void()> byte, std::string& error)> open;
    std::function<bool(const program::Image& image, std::string& error)> send;
    std::function<bool(program::Image& image, std::string& error)> receive;
    std::function<std::string()> route;
    std::function<void()> close;
};

// What the command line read for the screen.
struct Settings {
    std::optional<std::string> terminal_type; // TERM
    std::string codeset;                      // the locale's
    std::string library_path;
    std::optional<std::string> bank;          // BANK to open
    bool mouse = true;
    Instrument instrument;
};

// Runs the screen until it quits. Returns the exit status: 0, or 1 with a
// line on standard error when the library or the terminal cannot be used.
int run(const Settings& settings);

} // namespace browse
