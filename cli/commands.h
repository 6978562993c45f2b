// The commands of the command line as one table: each one's name, its
// synopsis and its handler. The usage text and the dispatch are made from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace cli {

// A handler gets the words after the command's name and returns the exit
// status.
using Handler = int (*)(std::span<const std::string_view> operands);

struct Command {
    std::string_view name;
    // Other names that run the same handler ("--help", "-h").
    std::string_view aliases;
    // The operands, as the usage shows them after the name.
    std::string_view synopsis;
    // What it does, for the usage text; lines parted by '\n'.
    std::string_view summary;
    Handler handler;
};

// Every command, in the order the usage lists them.
std::span<const Command> commands();

// The command that `word` names, by its name or an alias; nullptr for none.
const Command* find_command(std::string_view word);

// The usage text made from the table, every line under 80 columns.
std::string usage_text();

// The usage text after one line "orvek: WHAT" on standard error. Returns 2.
int usage_error(std::string_view what);

} // namespace cli
