// File names in messages, quoted the way coreutils quotes them, so that a
// name that holds a control character (an escape sequence, a newline) is
// shown, never acted on by the terminal.
#pragma once

#include <string>
#include <string_view>

namespace text {

// `name` in single quotes; a byte the locale does not show as a printable
// character goes as a $'...' escape ($'\033', $'\n', $'\303'); a name with a
// single quote and nothing else to escape goes in double quotes.
std::string quoted(std::string_view name);

// A name in a line of output: as it is when it holds nothing a reader could
// take for its end or the terminal act on (a control character, a blank, a
// quote), else quoted.
std::string listed(std::string_view name);

// A file the command names: "-" as "standard input" or "standard output"
// (`written`), any other name quoted.
std::string shown_name(std::string_view name, bool written = false);

} // namespace text
