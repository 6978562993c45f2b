// orvek explore: a generation of new programs as one bank, kept in the
// library with its lineage.
//   explore REF... [--rate R] [--distance D] [--keep P]... [--only P]...
//           [--base BANK] [--seed N] [--out FILE] [--transmit]
//   explore --morph A B C D       an 8 x 8 grid between four corners
//   explore pick NN... [--from @N]  the picks become the next parents
//   explore drop NN... [--from @N]  the drops are replaced by mixes of the rest
//   explore tree [@N]             the generations as a tree
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "explore/breed.h"

namespace cli {

struct ExploreRequest {
    enum class What { breed, pick, drop, tree } what = What::breed;
    // breed: mutate, or morph between four corners.
    explore::Method method = explore::Method::mutate;
    std::vector<std::string> refs;
    // pick, drop: the slots (11 to 88) in the order given.
    std::vector<int> chosen;
    // pick, drop: the generation chosen from; tree: the one shown.
    std::optional<std::string> from;
    std::optional<std::string> base;
    explore::Settings settings;
    std::optional<uint64_t> seed;
    std::optional<std::string> out;
    bool transmit = false;
};

// The request that the operands after "explore" and its options make, or
// nothing with `why` set to one line on what makes them a usage error.
std::optional<ExploreRequest> parse_explore(std::span<const std::string_view> operands, const Options& options,
                                            std::string& why);

// Sends snapshot "@N" to the instrument as transmit does; its status.
using Send = std::function<int(const std::string& bank)>;

// Runs the request. 0 done; 1 a failure (a reference, the library, --out,
// --transmit), the generation stored unless the library failed; 2 a
// request the library cannot meet (no generation to pick from, settings
// that leave too few programs). One line on `err` for each failure.
int explore(const ExploreRequest& request, const Send& send, std::FILE* out = stdout, std::FILE* err = stderr);

// The command table's handler: parses, runs, and sends with transmit.
int explore_command(Operands operands, const Options& options);

} // namespace cli
