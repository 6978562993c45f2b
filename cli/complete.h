// orvek complete WHAT [PREFIX]: the words a shell's completion offers,
// one a line, read from the library quickly and quietly.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace cli {

// WHAT is snapshots (@1, @2, ...), names, tags or parameters (what --where
// takes); PREFIX narrows them. Nothing goes to standard error: without a
// library, or with one that can't be read, there are no words. Returns 0,
// or 2 for a WHAT it does not know.
int complete(std::span<const std::string_view> operands, std::FILE* out = stdout);

} // namespace cli
