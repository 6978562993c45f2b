// Keeping a bank received from the instrument as its snapshot, and what
// changed against the instrument's snapshot before it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library/core.h"

namespace library {

struct Backup {
    Added added;
    // The instrument's snapshot before it, none for the first.
    std::optional<int64_t> before;
    struct Change {
        int number;   // 11 to 88
        int64_t was;
        int64_t now;
        std::optional<std::string> name;   // of the program now there
    };
    std::vector<Change> changes;
};

// Keeps `image` as the instrument's snapshot in one transaction. False
// with `error` set, and nothing kept, when it fails.
bool keep_backup(Library& lib, const Image& image, const std::string& route, const std::string& note, Backup& backup,
                 std::string& error);

} // namespace library
