// The library's listings, one line a row: snapshots, programs (by query),
// similar and history.
#pragma once

#include "cli/options.h"

namespace cli {

int snapshots_command(Operands operands, const Options& options);
int programs_command(Operands operands, const Options& options);
int similar_command(Operands operands, const Options& options);
int history_command(Operands operands, const Options& options);

} // namespace cli
