// orvek forget [--dry-run] @N...: snapshots removed from the library, and
// the programs that went with them told.
#pragma once

#include <cstdio>
#include <span>
#include <string_view>

namespace cli {

// Forgets the snapshots `refs` name (@N, or @ for the newest); with
// `dry_run` only tells what that would remove. Returns 0, 1 on failure
// (nothing removed), 2 for a word that is not @N.
int forget(std::span<const std::string_view> refs, bool dry_run, std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace cli
