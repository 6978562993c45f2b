// What differs between two banks, named as the report names it.
#pragma once

#include <string>
#include <vector>

#include "files/bank_files.h"

namespace cli {

// One line for each difference, in image order: a program by its number as
// the report numbers it, each parameter by its report number and name, both
// values as the report shows them; bytes outside the programs by what they
// are. Empty when the images are identical.
std::vector<std::string> differences(const program::Image& a, const program::Image& b);

} // namespace cli
