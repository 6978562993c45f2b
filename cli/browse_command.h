// orvek browse [--no-mouse] [BANK]
#pragma once

#include "cli/options.h"

namespace cli {

int browse_command(Operands operands, const Options& options);

} // namespace cli
