// Forgetting snapshots: their slots and rows go, and with them the programs
// that no other snapshot holds, that nobody labelled (no name, tag or
// note) and that no generation's lineage names, and the images no snapshot
// shows any more. A generation goes with its lineage; one that another was
// bred from goes only with that one. A forgotten snapshot's
// number is not given to another.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "library/store.h"

namespace library {

struct Forgotten {
    std::vector<int64_t> snapshots;   // as asked, each once, ascending
    std::vector<int64_t> programs;    // the programs that went with them, ascending
};

// Works out what forgetting `snapshots` removes and, unless `dry_run`,
// removes it in one transaction. False with `error` set to one line (a
// snapshot the library does not hold, or a failed statement); then nothing
// is removed.
bool forget(Library& lib, std::span<const int64_t> snapshots, bool dry_run, Forgotten& forgotten, std::string& error);

} // namespace library
