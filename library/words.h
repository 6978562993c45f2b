// The words a shell completes from the library: snapshot numbers, program
// names and tags. Read with one short statement each, for a completion
// that must answer while the user waits at the prompt.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "library/store.h"

namespace library {

// "@1", "@2", ...: every snapshot, newest last.
std::vector<std::string> snapshot_words(Library& lib);
// The names that start with `prefix`, in order.
std::vector<std::string> name_words(Library& lib, std::string_view prefix);
// The tags in use that start with `prefix`, each once, in order.
std::vector<std::string> tag_words(Library& lib, std::string_view prefix);

} // namespace library
