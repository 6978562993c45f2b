// `orvek copy-library FILE`: a whole, compact copy of the library.
#pragma once

#include <span>
#include <string_view>

#include "cli/commands.h"

namespace cli {

// The library copied into the new file FILE (an existing one is refused).
int copy_library_command(std::span<const std::string_view> operands, const Options&);

} // namespace cli
