// orvek import FILE|FOLDER...: banks kept in the library, one line a file.
#pragma once

#include "cli/options.h"

namespace cli {

int import_command(Operands operands, const Options& options);

} // namespace cli
