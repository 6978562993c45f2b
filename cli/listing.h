// The library's listings as text or JSON: the rows that library/query.h
// returns, a line each. Text cells are parted by two spaces; on a terminal
// a header line comes first and every column is as wide as its widest
// cell. JSON is one object a line, with the keys the README lists.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "library/query.h"

namespace cli {

struct Output {
    bool json = false;
    bool terminal = false;   // standard output is one: header and aligned columns
    int digits = 8;          // of the ids shown as text
};

struct Table {
    std::vector<std::string> header;
    std::vector<bool> numeric;   // right-aligned on a terminal
    std::vector<std::vector<std::string>> rows;
};

// The table's lines, as `terminal` asks.
std::string render(const Table& table, bool terminal);

// One JSON object, its members added in order.
class JsonObject {
public:
    JsonObject& text(std::string_view key, std::string_view text);
    JsonObject& maybe_text(std::string_view key, const std::optional<std::string>& text);   // null for none
    JsonObject& number(std::string_view key, int64_t number);
    JsonObject& maybe_number(std::string_view key, const std::optional<int64_t>& number);   // null for none
    JsonObject& decimal(std::string_view key, double number, int decimals);
    JsonObject& list(std::string_view key, std::span<const std::string> texts);
    // The object and its line end.
    std::string line() const { return text_ + "}\n"; }

private:
    JsonObject& key(std::string_view key);
    std::string text_ = "{";
};

std::string snapshots_listing(std::span<const library::SnapshotRow> rows, const Output& output);
// `long_form` adds each program's note.
std::string programs_listing(std::span<const library::ProgramRow> rows, const Output& output, bool long_form);
std::string history_listing(std::span<const library::HistoryRow> rows, const Output& output);
std::string similar_listing(std::span<const library::SimilarRow> rows, const Output& output);

} // namespace cli
