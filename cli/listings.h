// The library's listings, one line a row: snapshots, programs (by query),
// similar and history.
#pragma once

#include <optional>
#include <string>

#include "cli/options.h"
#include "library/query.h"

namespace cli {

int snapshots_command(Operands operands, const Options& options);
int programs_command(Operands operands, const Options& options);
int similar_command(Operands operands, const Options& options);
int history_command(Operands operands, const Options& options);

// The query that programs' options and operands make, with --in's bank
// still to be read (`in`); nothing, with `why` set, for a usage error.
std::optional<library::Query> programs_query(Operands operands, const Options& options, std::optional<std::string>& in,
                                             std::string& why);

// A program's line as programs lists it; `first_seen` is the local time
// of row.first_seen when the caller has it made already.
std::string program_line(const library::ProgramRow& row, const std::string* first_seen = nullptr);

} // namespace cli
