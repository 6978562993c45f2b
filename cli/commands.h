// The commands of the command line as one table: each one's name, its
// synopsis, its options and its handler. The usage text, each command's
// --help and the dispatch are made from it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "cli/options.h"

namespace cli {

struct Command {
    std::string_view name;
    // Other names that run the same handler ("--help", "-h").
    std::string_view aliases;
    // The operands, as the usage shows them after the name.
    std::string_view synopsis;
    // What it does, for the usage text; lines parted by '\n'.
    std::string_view summary;
    Handler handler;
    // The options it takes besides --help; they may stand anywhere among
    // the operands, and "--" ends them.
    std::span<const Option> options = {};
    // Its operands may start with one '-' ("-tag:T"): such a word that is
    // none of its short options is an operand.
    bool dash_operands = false;
};

// Every command, in the order the usage lists them.
std::span<const Command> commands();

// The command that `word` names, by its name or an alias; nullptr for none.
const Command* find_command(std::string_view word);

// The usage text made from the table, every line under 80 columns.
std::string usage_text();

// One command's help: its synopsis, what it does and each option.
std::string command_help(const Command& command);

// Runs `command` on the words that follow its name: the options taken out
// as GNU tools take them (getopt_long), the handler run on the rest, or
// its help printed for --help. An option it does not take, one without its
// value, or one given twice that may not repeat, is a usage error.
int invoke(const Command& command, std::span<char* const> words);

// One line "orvek: WHAT" and the hint "Try 'orvek --help'." on standard
// error. Returns 2.
int usage_error(std::string_view what);

} // namespace cli
