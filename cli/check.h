// `orvek check`: whether the library is whole.
#pragma once

#include <span>
#include <string_view>

#include "cli/commands.h"

namespace cli {

// 0 when PRAGMA integrity_check finds the library whole; 1 with its first
// problems on standard output, or when there is no library to check.
int check_command(std::span<const std::string_view> operands, const Options&);

} // namespace cli
