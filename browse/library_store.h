// The browser's store over the library file: rows through the library's
// query, the working bank through its log tables.
#pragma once

#include <memory>
#include <string>

#include "browse/store.h"

namespace browse {

// Opens the library at `path` for writing, or, where it may not be written,
// for reading (then `writable` is false and `why` says why). Nothing, with
// `why`, when it cannot be opened at all.
std::unique_ptr<Store> open_library(const std::string& path, bool& writable, std::string& why);

} // namespace browse
