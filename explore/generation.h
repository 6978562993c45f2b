// A generation made from the library and kept in it: the parents resolved,
// bred, and stored with its lineage. What `orvek explore` and the browser
// share; printing is theirs.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "explore/breed.h"
#include "library/lineage.h"

namespace explore {

struct Ask {
    Method method = Method::mutate;
    // mutate and morph: the parents (morph: the corners A, B, C, D).
    std::vector<Bytes> parents;
    // pick and drop: the slots (11 to 88) in the order given, of generation
    // `from` (a reference "@N"), or of the newest generation without one.
    std::vector<int> chosen;
    std::optional<std::string> from;
    // The bank whose bytes surround the programs; the newest snapshot's (or
    // for pick and drop the generation's own) without one.
    std::optional<std::string> base;
    Settings settings;
    uint64_t seed = 0;
};

struct Made {
    Generation generation;
    library::Lineage lineage;
    library::Added added;
    // The library refused the generation (nothing is stored).
    bool store_failed = false;
};

// Breeds and stores the generation `ask` names. 0 done; 1 a reference or
// the library failed; 2 a request the library cannot meet (no generation
// to choose from, settings leaving too few programs). `error` says which.
int make(library::Library& lib, const Ask& ask, int64_t taken, Made& made, std::string& error,
         const std::function<bool(std::string& why)>& may_commit = {});

// A seed nobody chose.
uint64_t fresh_seed();

// Generation `id` in one line: number, date, method, what it came from, seed.
std::string described(int64_t id, const library::Lineage& g);

} // namespace explore
