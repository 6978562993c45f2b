// orvek compose OUT BASE [NN=FILE:MM | NN=REF ...]: a new bank from BASE's,
// with programs taken from other banks or from the library.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/bank_files.h"

namespace cli {

// Program `to` of the new bank is program `from` of the bank that `file`
// names (image programs 0 to 63), or, when `program` is set, the program
// that it names (#ID or #NAME).
struct Move {
    int to;
    std::string file;
    int from;
    std::string program = {};
};

struct ComposeRequest {
    std::string out;
    std::string base;
    std::vector<Move> moves;
};

// The request that the words after "compose" make, or nothing with `why`
// set to what makes them a usage error (a malformed NN=FILE:MM, a number
// that names no program, one NN named twice).
std::optional<ComposeRequest> parse_compose(std::span<const std::string_view> operands, std::string& why);

// `base` with each move's 21 program bytes taken from `sources[i]` (the
// bank of moves[i].file) and the checksum byte made right.
program::Image composed(const program::Image& base, std::span<const Move> moves,
                        std::span<const program::Image* const> sources);

// Runs the request: every bank is read first, then OUT is written whole,
// then `out` gets one line per program moved ("11 <- other.pch 23"), or,
// without moves, one line on the checksum. A bank that can't be read or is
// refused ends it with one line on `err` naming the file, OUT untouched.
// Returns 0, or 1 on such a failure.
int compose(const ComposeRequest& request, std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace cli
