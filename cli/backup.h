// orvek backup [--note TEXT]: a receive kept in the library, and what
// changed since the instrument's snapshot before it.
#pragma once

#include "cli/options.h"

namespace cli {

int backup_command(Operands operands, const Options& options);

} // namespace cli
