// One program's labels read and written by its bytes, for a screen that
// labels programs the library may not hold yet (a changed one): a label
// given to such a program keeps the program first.
#pragma once

#include <optional>
#include <string>

#include "library/core.h"

namespace library {

struct Labels {
    int64_t id = 0;
    std::optional<std::string> name;
    std::string note;
    std::string tags; // joined by ',' in order
};

// The labels of the program with these bytes; nothing when the library does
// not hold it (or, with `error` set, cannot be read).
std::optional<Labels> labels_of(Library& lib, const ProgramBytes& bytes, std::string& error);

// The bytes of program `id`; nothing when the library does not hold it.
std::optional<ProgramBytes> program_bytes(Library& lib, int64_t id);

enum class Labelling { name, note, tag, untag };

// Gives the program `bytes` a name (valid_name), a note, or takes or gives
// it a tag (valid_tag), in one transaction. False with `error` set to one
// line (a name another program has, a library that cannot be written).
bool set_label(Library& lib, const ProgramBytes& bytes, Labelling what, const std::string& text, std::string& error);

} // namespace library
