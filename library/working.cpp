#include "library/working.h"

#include <algorithm>

#include "library/sql.h"

namespace library {

bool load_working(Library& lib, WorkingLog& log, std::string& error)
{
    log = WorkingLog{};
    Statement steps = lib.prepare(sql::WORKING_STEPS);
    while (steps.step()) {
        // Steps are numbered from 0 without gaps; a gap ends the log there.
        if (steps.integer(0) != static_cast<int64_t>(log.steps.size()))
            break;
        WorkingStep s;
        const auto bytes = steps.blob(1);
        if (bytes.size() != s.image.size())
            break;
        std::copy(bytes.begin(), bytes.end(), s.image.begin());
        s.opened = steps.integer(2) != 0;
        s.what = steps.text(3);
        log.steps.push_back(std::move(s));
    }
    if (steps.failed()) {
        error = lib.error();
        return false;
    }
    Statement at = lib.prepare(sql::WORKING_AT);
    const int64_t n = at.step() ? at.integer(0) : static_cast<int64_t>(log.steps.size()) - 1;
    if (at.failed()) {
        error = lib.error();
        return false;
    }
    log.at = static_cast<int>(std::clamp<int64_t>(n, -1, static_cast<int64_t>(log.steps.size()) - 1));
    return true;
}

bool save_working(Library& lib, int at, const WorkingStep* step, std::string& error)
{
    if (!lib.begin()) {
        error = lib.error();
        return false;
    }
    bool ok = true;
    if (step != nullptr) {
        Statement drop = lib.prepare(sql::DROP_WORKING_FROM);
        drop.bind(1, at);
        drop.step();
        ok = !drop.failed();
        if (ok) {
            Statement insert = lib.prepare(sql::INSERT_WORKING_STEP);
            insert.bind(1, at).bind_blob(2, step->image).bind(3, step->opened ? 1 : 0).bind(4, step->what);
            insert.step();
            ok = !insert.failed();
        }
    }
    if (ok) {
        Statement set = lib.prepare(sql::SET_WORKING_AT);
        set.bind(1, at);
        set.step();
        ok = !set.failed();
    }
    if (!ok || !lib.commit()) {
        error = lib.error();
        lib.rollback();
        return false;
    }
    return true;
}

} // namespace library
