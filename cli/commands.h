// The commands of the command line as one table: each one's name, its
// synopsis and its handler. The usage text and the dispatch are made from it.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// The options a command was given, by their long names.
struct Options {
    std::vector<std::string_view> given;
    bool has(std::string_view name) const;
};

// A handler gets the operands after the command's name, its options taken
// out, and returns the exit status.
using Handler = int (*)(std::span<const std::string_view> operands, const Options& options);

struct Command {
    std::string_view name;
    // Other names that run the same handler ("--help", "-h").
    std::string_view aliases;
    // The operands, as the usage shows them after the name.
    std::string_view synopsis;
    // What it does, for the usage text; lines parted by '\n'.
    std::string_view summary;
    Handler handler;
    // The long options it takes, parted by ' ' ("verify force"); they may
    // stand anywhere among the operands, and "--" ends them.
    std::string_view options = {};
    // It reads its options from its words itself: they reach it as given.
    bool own_options = false;
};

// Every command, in the order the usage lists them.
std::span<const Command> commands();

// The command that `word` names, by its name or an alias; nullptr for none.
const Command* find_command(std::string_view word);

// The usage text made from the table, every line under 80 columns.
std::string usage_text();

// Runs `command` on the words that follow its name: the options taken out
// as GNU tools take them, the handler run on the rest. An option it does not
// take is a usage error.
int invoke(const Command& command, std::span<char* const> words);

// One line "orvek: WHAT" and the hint "Try 'orvek --help'." on standard
// error. Returns 2.
int usage_error(std::string_view what);

} // namespace cli
