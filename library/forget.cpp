#include "library/forget.h"

#include <algorithm>
#include <unordered_set>

#include "library/sql.h"

namespace library {

namespace {

bool run(Library& lib, const char* sql, int64_t id, std::string& error)
{
    Statement s = lib.prepare(sql);
    s.bind(1, id);
    s.step();
    if (s.failed()) {
        error = lib.error();
        return false;
    }
    return true;
}

} // namespace

bool forget(Library& lib, std::span<const int64_t> snapshots, bool dry_run, Forgotten& forgotten, std::string& error)
{
    forgotten = {};
    forgotten.snapshots.assign(snapshots.begin(), snapshots.end());
    std::sort(forgotten.snapshots.begin(), forgotten.snapshots.end());
    forgotten.snapshots.erase(std::unique(forgotten.snapshots.begin(), forgotten.snapshots.end()),
                              forgotten.snapshots.end());
    // Everything happens in one transaction, a dry run's rolled back, so
    // that what goes is worked out on the library as it would be.
    if (!lib.begin()) {
        error = lib.error();
        return false;
    }
    auto failed = [&] {
        if (lib.in_transaction())
            lib.rollback();
        return false;
    };
    const std::unordered_set<int64_t> going(forgotten.snapshots.begin(), forgotten.snapshots.end());
    std::unordered_set<int64_t> candidates;   // the programs the forgotten snapshots hold
    std::vector<int64_t> images;
    for (int64_t id : forgotten.snapshots) {
        Statement s = lib.prepare(sql::SNAPSHOT_IMAGE_ID);
        s.bind(1, id);
        if (!s.step()) {
            error = s.failed() ? lib.error() : "@" + std::to_string(id) + ": no snapshot " + std::to_string(id) +
                                                   " in the library";
            return failed();
        }
        images.push_back(s.integer(0));
        // A generation bred from it would lose where it came from.
        Statement bred = lib.prepare(sql::GENERATIONS_FROM);
        bred.bind(1, id);
        while (bred.step())
            if (!going.count(bred.integer(0))) {
                error = "@" + std::to_string(id) + ": generation @" + std::to_string(bred.integer(0)) +
                        " was bred from it; forget that one too, or first";
                return failed();
            }
        Statement slots = lib.prepare(sql::SLOTS_OF);
        slots.bind(1, id);
        while (slots.step())
            candidates.insert(slots.integer(1));
    }
    // Newest first: a generation goes before the one it was bred from.
    for (auto at = forgotten.snapshots.rbegin(); at != forgotten.snapshots.rend(); ++at)
        if (const int64_t id = *at; !run(lib, sql::DELETE_LINEAGE, id, error) || !run(lib, sql::DELETE_HOLDS, id, error) ||
            !run(lib, sql::DELETE_CHOICES, id, error) || !run(lib, sql::DELETE_GENERATION, id, error) ||
            !run(lib, sql::DELETE_SLOTS, id, error) || !run(lib, sql::DELETE_SNAPSHOT, id, error) ||
            !run(lib, sql::RETIRE_SNAPSHOT, id, error))
            return failed();
    // Of those, the ones no slot left holds, in one pass over the slots, and
    // then those nothing else keeps.
    {
        Statement s = lib.prepare(sql::COUNTED);
        while (s.step())
            candidates.erase(s.integer(0));
        if (s.failed()) {
            error = lib.error();
            return failed();
        }
    }
    for (int64_t program : candidates) {
        Statement s = lib.prepare(sql::PROGRAM_LABELLED);
        s.bind(1, program);
        if (!s.step()) {
            error = lib.error();
            return failed();
        }
        if (s.integer(0) == 0)
            forgotten.programs.push_back(program);
    }
    std::sort(forgotten.programs.begin(), forgotten.programs.end());
    for (int64_t program : forgotten.programs)
        if (!run(lib, sql::DELETE_PROGRAM, program, error))
            return failed();
    for (int64_t image : images)
        if (!run(lib, sql::DELETE_UNSHOWN_IMAGE, image, error))
            return failed();
    if (dry_run) {
        lib.rollback();
        return true;
    }
    if (!lib.commit()) {
        error = lib.error();
        return failed();
    }
    return true;
}

} // namespace library
