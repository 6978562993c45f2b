// orvek browse [--no-mouse] [BANK]
#pragma once

#include <span>
#include <string_view>

#include "cli/commands.h"

namespace cli {

int browse_command(std::span<const std::string_view> operands, const Options& options);

} // namespace cli
