// What differs between two programs, parameter by parameter.
#pragma once

#include <string>
#include <vector>

#include "program/model.h"

namespace cli {

// One line for each parameter that differs, in the report's column order,
// with its number, heading and both values as the report shows them, a
// field left blank without MODE as "blank" ("17 DCO 1 LEVEL: 12 -> 31");
// then each byte whose bits that no parameter holds differ, in
// hexadecimal. Empty when the programs are the same bytes.
std::vector<std::string> program_differences(program::View a, program::View b);

} // namespace cli
