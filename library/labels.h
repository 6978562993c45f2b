// A program's labels: its name, tags and note.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/core.h"

namespace library {

// The id of the library's program that `ref` names, or nothing with
// `error` set (also when the program it names is not in the library).
std::optional<int64_t> library_program(Library& lib, const std::string& ref, std::string& error);

enum class Label { name, clear_name, tag, untag, note };

// Sets the name or note (words[0]), takes the name away, or adds or takes
// away each tag of `words`, in one transaction. False with `error` set, and
// nothing changed, when it fails (a name already another program's
// included).
bool label(Library& lib, int64_t id, Label what, const std::vector<std::string>& words, std::string& error);

} // namespace library
