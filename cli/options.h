// A command's options as its table declares them, and those it was given.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct Option {
    std::string_view name;         // the long name: "verify" for --verify
    std::string_view value = {};   // what its value is called ("TEXT"); empty: it takes none
    std::string_view help = {};    // what it does, for the command's --help
    bool repeats = false;          // may be given more than once
    char letter = 0;               // its short name, if any: 'n' for -n
};

// The options a command was given, in order, by their long names.
struct Options {
    struct Given {
        std::string_view name;
        std::string value;
    };
    std::vector<Given> given;
    bool has(std::string_view name) const;
    // The value it was given last, or nothing.
    std::optional<std::string> value(std::string_view name) const;
    // Every value it was given, in order.
    std::vector<std::string> values(std::string_view name) const;
};

using Operands = std::span<const std::string_view>;

// A handler gets the operands after the command's name, its options taken
// out, and returns the exit status.
using Handler = int (*)(Operands operands, const Options& options);

} // namespace cli
