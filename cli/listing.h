// The library's listings as text or JSON: the rows that library/query.h
// returns, a line each, as text/columns.h lays them out for a pipe or a
// terminal, or one JSON object a line with the keys the README lists.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "library/query.h"
#include "text/columns.h"
#include "text/json.h"

namespace cli {

struct Output {
    bool json = false;
    bool terminal = false;   // standard output is one: header and aligned columns
    int digits = 8;          // of the ids shown as text
};

std::string snapshots_listing(std::span<const library::SnapshotRow> rows, const Output& output);
// `long_form` adds each program's note.
std::string programs_listing(std::span<const library::ProgramRow> rows, const Output& output, bool long_form);
std::string history_listing(std::span<const library::HistoryRow> rows, const Output& output);
std::string similar_listing(std::span<const library::SimilarRow> rows, const Output& output);

} // namespace cli
