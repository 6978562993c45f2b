// The library as data: a query over its programs, and the rows that the
// listings return. Nothing here prints or reads a command line; a listing
// is returned whole, or not at all with one line on what failed.
//
// The grammar of a query's terms (ANDed):
//   WORD              the name, a tag or the note holds WORD (any case), or
//                     the id starts with it ("#" before it allowed);
//                     "WORD WORD" in double quotes is one phrase
//   tag:T  -tag:T     tagged T; not tagged T
//   PARAM OP VALUE    as programs --where takes it: "cutoff>40", "41>=20",
//                     "\"vcf cutoff\"=40" (a heading in double quotes)
//   PARAM:LO..HI      LO <= PARAM <= HI ("cutoff:40..80")
// A field the report leaves blank meets no condition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/core.h"
#include "library/sound.h"

namespace library {

struct Query {
    // Each matches the name, a tag or the note (any case), or an id prefix.
    std::vector<std::string> words;
    std::vector<std::string> tags;           // every one of them
    std::vector<std::string> refused_tags;   // none of them
    std::vector<Condition> conditions;
    std::optional<std::string> name_glob;    // fnmatch(3) on the name; unnamed programs fail it
    std::optional<Image> in;                 // only the programs this bank holds

    enum class Sort {
        id,           // by id, as its digits read
        name,         // named programs first, by name, then by id
        first_seen,   // by their first snapshot, programs no snapshot holds last
        most_used,    // the most slots first
        nearest,      // nearest to `near` first (the similar distance)
    };
    Sort sort = Sort::id;
    ProgramBytes near{};
    std::optional<std::size_t> limit;
};

// The query that `terms` make (see the grammar above), or nothing with
// `why` set to one line (and the parameters' names for a bad condition).
std::optional<Query> parse_query(std::span<const std::string> terms, std::string& why);

// A filter line split into terms at blanks, a double-quoted run kept whole
// with its quotes: `"vcf cutoff">40 warm` gives `"vcf cutoff">40`, `warm`.
std::vector<std::string> query_terms(std::string_view line);

struct ProgramRow {
    int64_t id = 0;
    ProgramBytes bytes{};
    std::optional<std::string> name;
    std::vector<std::string> tags;   // in order
    std::string note;
    int snapshots = 0;               // how many snapshots hold it
    int slots = 0;                   // how many slots of them
    std::optional<int64_t> first_snapshot;   // the first snapshot that holds it
    std::optional<int64_t> first_seen;       // when that one was taken
    std::optional<int64_t> same_sound;   // another program of its sound
};

// Whether a program meets the query's words, tags, conditions and name
// pattern (`in` is left to the caller): the test `programs` chooses by, so
// rows already read can be narrowed to a query without reading again.
// `name` and `tags` are null when it has none.
bool matches(const Query& query, int64_t id, const ProgramBytes& bytes, const std::string* name,
             const std::vector<std::string>* tags, const std::string& note);
bool matches(const Query& query, const ProgramRow& row);

// The programs that meet `query`, in its order and up to its limit. False
// with `error` set when the library could not be read to the end.
// `digits`, when given, becomes the id digits that tell every program of
// the library apart (refs.h's id_digits), from the ids read for the query.
bool programs(Library& lib, const Query& query, std::vector<ProgramRow>& rows, std::string& error,
              int* digits = nullptr);

struct SnapshotRow {
    int64_t id = 0;
    int64_t taken = 0;   // seconds since 1970
    bool instrument = false;
    std::string source;  // the path as given, or the route
    int64_t new_programs = 0;
    std::string note;
};
bool snapshots(Library& lib, std::vector<SnapshotRow>& rows, std::string& error);

// The instrument's snapshots in which slot `number` (11 to 88) held another
// program than in the one before, the first one included.
struct HistoryRow {
    int64_t snapshot = 0;
    int64_t taken = 0;
    int64_t program = 0;
    std::optional<std::string> name;
};
bool history(Library& lib, int number, std::vector<HistoryRow>& rows, std::string& error);

// A slot that holds a program: snapshot `snapshot`, number `number`.
struct Place {
    int64_t snapshot = 0;
    int number = 0;
};

// The `count` programs nearest `bytes` (the program `id` left out), nearest
// first, ties by id; with the first `places` slots that hold each.
struct SimilarRow {
    double distance = 0;
    int64_t id = 0;
    std::optional<std::string> name;
    std::vector<Place> places;   // the first few, in snapshot order
    int held = 0;                // every slot that holds it
};
bool similar(Library& lib, int64_t id, const ProgramBytes& bytes, std::size_t count, std::size_t places,
             std::vector<SimilarRow>& rows, std::string& error);

} // namespace library
