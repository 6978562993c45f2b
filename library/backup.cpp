#include "library/backup.h"

#include <ctime>

#include "library/sql.h"
#include "report/table.h"

namespace library {

bool keep_backup(Library& lib, const Image& image, const std::string& route, const std::string& note, Backup& backup,
                 std::string& error)
{
    backup = {};
    if (!lib.begin()) {
        error = lib.error();
        return false;
    }
    {
        Statement s = lib.prepare(sql::NEWEST_INSTRUMENT);
        if (s.step() && !s.null(0))
            backup.before = s.integer(0);
        if (s.failed()) {
            error = lib.error();
            lib.rollback();
            return false;
        }
    }
    // What changed is read inside the transaction: a backup is kept with
    // its changes known, or not at all.
    auto changes = [&] {
        if (!backup.before)
            return true;
        std::vector<int64_t> was, now;
        if (!slots_of(lib, *backup.before, was, error) || !slots_of(lib, backup.added.snapshot, now, error))
            return false;
        for (std::size_t p = 0; p < was.size(); p++) {
            if (was[p] == now[p])
                continue;
            Statement name = lib.prepare(sql::PROGRAM_NAME);
            name.bind(1, now[p]);
            std::optional<std::string> named;
            if (name.step() && !name.null(0))
                named = name.text(0);
            if (name.failed()) {
                error = lib.error();
                return false;
            }
            backup.changes.push_back({PROGNUMBERS[p], was[p], now[p], named});
        }
        return true;
    };
    if (!add_snapshot(lib, image, {Source::Kind::instrument, route, std::nullopt}, std::time(nullptr), note,
                      backup.added, error) ||
        !changes() || !lib.commit()) {
        if (error.empty())
            error = lib.error();
        lib.rollback();
        backup = {};
        return false;
    }
    return true;
}

} // namespace library
