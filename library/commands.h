// The library's commands: each request is parsed from the words after the
// command's name, then run on explicit streams. Results: 0 done, 1 failed
// (a line on `err` for each failure).
#pragma once

#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/core.h"

namespace library {

using Operands = std::span<const std::string_view>;

// orvek import [--instrument] FILE|FOLDER...; `stopped` is asked between
// files. With `instrument`, each file is the instrument's memory taken when
// the file was last written (a dated receive), so history sees it.
struct ImportRequest {
    std::vector<std::string> paths;
    bool instrument = false;
};
std::optional<ImportRequest> parse_import(Operands operands, std::string& why);
int import(const ImportRequest& request, const std::function<bool()>& stopped, std::FILE* out = stdout,
           std::FILE* err = stderr);

// orvek snapshots [--json]
int snapshots(bool json, std::FILE* out = stdout, std::FILE* err = stderr);

// orvek programs [--name GLOB] [--tag TAG] [--where COND]... [--in BANK]
// [--long] [--json]: --long adds the note, --json one object a line.
struct ProgramsRequest {
    std::optional<std::string> name;
    std::optional<std::string> tag;
    std::vector<Condition> where;
    std::optional<std::string> in;
    bool long_form = false;
    bool json = false;
};
std::optional<ProgramsRequest> parse_programs(Operands operands, std::string& why);
int programs(const ProgramsRequest& request, std::FILE* out = stdout, std::FILE* err = stderr);

// orvek name REF NAME | name --clear REF | tag REF TAG... | untag REF TAG... | note REF TEXT
struct LabelRequest {
    enum class What { name, clear_name, tag, untag, note } what;
    std::string ref;
    std::vector<std::string> words;
};
std::optional<LabelRequest> parse_label(std::string_view command, Operands operands, std::string& why);
int label(const LabelRequest& request, std::FILE* err = stderr);

// orvek similar REF [-n N] [--json]
struct SimilarRequest {
    std::string ref;
    int count = 10;
    bool json = false;
};
std::optional<SimilarRequest> parse_similar(Operands operands, std::string& why);
int similar(const SimilarRequest& request, std::FILE* out = stdout, std::FILE* err = stderr);

// orvek history NN [--json]
struct HistoryRequest {
    int number;   // 11 to 88
    bool json = false;
};
std::optional<HistoryRequest> parse_history(Operands operands, std::string& why);
int history(const HistoryRequest& request, std::FILE* out = stdout, std::FILE* err = stderr);

// The library opened for a backup before the instrument is asked, so that
// a library that can't be written is known first; its quick_check is left
// to `start_check`, to run while the instrument is asked.
std::unique_ptr<Library> open_for_backup(std::FILE* err = stderr);
// Whether the check's result says the library is sound; told when not.
bool checked(const Library& lib, const std::string& result, std::FILE* err = stderr);
// Keeps a received image as the instrument's snapshot, then tells what
// changed against the instrument's snapshot before it: each slot, the lines
// `outside` on what changed outside the programs, and a summary.
int keep_backup(Library& lib, const Image& image, const std::string& route, const std::string& note,
                const std::vector<std::string>& outside, std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace library
