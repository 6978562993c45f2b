// What the browser reads from the library and keeps in it: program rows by
// a filter, snapshots, a slot's history, labels, and the working bank with
// its undo log. The screen's model knows the library only through this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/image.h"
#include "program/model.h"

namespace browse {

enum class Sort { name, first_seen, most_used, nearest };

struct ProgramRow {
    int64_t id = 0;
    program::Bytes bytes{};
    std::string name;   // empty when unnamed
    std::string tags;   // comma-separated
    std::string note;
    int snapshots = 0;  // snapshots that hold it
    int slots = 0;      // slots over all snapshots
    int64_t first_seen = 0;
    bool same_sound = false; // another program sounds the same
};

struct SnapshotRow {
    int64_t id = 0;
    int64_t taken = 0;
    std::string source, note;
};

// A generation of the explorer, as its tree tells it in one line.
struct GenerationRow {
    int64_t id = 0;
    std::string line;
};

// A generation asked for: bred from parents, or picks or drops of the slots
// (11 to 88) of generation `from`.
struct Breeding {
    enum class How { explore, pick, drop } how = How::explore;
    std::vector<program::Bytes> parents;
    std::vector<int> slots;
    int64_t from = 0;
};

struct HistoryRow {
    int64_t snapshot = 0;
    int64_t taken = 0;
    int64_t program = 0;
    program::Bytes bytes{};
    std::string name;
};

// One step of the working bank's log: the bank after it, and whether it
// opened a bank (the marks of changed slots count from the last opening).
struct Step {
    program::Image image{};
    bool opened = false;
    std::string what; // "opened @41", "slot 11: VCF CUTOFF 56 -> 57"
    bool operator==(const Step&) const = default;
};

// The working bank: its log, and how far along it the bank stands.
struct Working {
    std::vector<Step> steps;
    int at = -1; // index of the current step; -1 before any
};

struct Store {
    virtual ~Store() = default;
    // Rows that meet `filter` (the query grammar), sorted by `sort`;
    // `near` is the program `Sort::nearest` measures from. Nothing, with
    // `why`, for a filter that does not parse.
    virtual std::optional<std::vector<ProgramRow>> programs(const std::string& filter, Sort sort,
                                                            const program::Bytes& near, std::string& why) = 0;
    // The rows kept from before are read again at the next `programs`:
    // another command may have changed the library.
    virtual void forget() {}
    virtual std::vector<SnapshotRow> snapshots() = 0;
    virtual std::vector<HistoryRow> history(int slot) = 0;
    // The program's row by its bytes: names and tags for a bank's slot.
    virtual std::optional<ProgramRow> program(const program::Bytes& bytes) = 0;
    // A bank as a reference names it (a file, @N, @); false with `why`.
    virtual bool read_bank(const std::string& ref, program::Image& image, std::string& why) = 0;

    // The explorer's generations, newest first.
    virtual std::vector<GenerationRow> generations() = 0;

    // Changes to the library; false with `why` (a read-only library).
    virtual bool name(const program::Bytes& bytes, const std::string& name, std::string& why) = 0;
    virtual bool tag(const program::Bytes& bytes, const std::string& tag, bool add, std::string& why) = 0;
    virtual bool note(const program::Bytes& bytes, const std::string& note, std::string& why) = 0;
    // Keeps `image` as a snapshot: the instrument's when `route` is given
    // (a backup), else one the browser made.
    virtual bool keep(const program::Image& image, const std::string& note, int64_t& snapshot, std::string& why,
                      const std::string& route = {}) = 0;

    // Breeds and stores the generation `ask` names with the explorer's
    // defaults and a new seed; its snapshot number in `snapshot`.
    virtual bool explore(const Breeding& ask, int64_t& snapshot, std::string& why) = 0;

    // The working bank as last kept; empty when none was.
    virtual Working load_working() = 0;
    // Keeps `step` as step `at` of the log (later steps dropped), in one
    // write; or (step null) moves the log's position to `at`.
    virtual bool save_step(int at, const Step* step, std::string& why) = 0;
};

} // namespace browse
