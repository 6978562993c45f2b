// A byte as the commands' messages show it: "0x" and two upper-case digits.
#pragma once

#include <string>

namespace cli {

std::string hex(unsigned char byte);

} // namespace cli
