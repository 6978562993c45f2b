// A byte as the commands' messages show it: "0x" and two upper-case digits.
#pragma once

#include <string>

namespace text {

std::string hex(unsigned char byte);

} // namespace text
