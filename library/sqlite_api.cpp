#include "library/sqlite_api.h"

#include "pc/run_time_library.h"

namespace library::sqlite {

namespace {

Api loaded{};

} // namespace

bool load_api(const char* soname, Api& api, std::string& why)
{
    // Never closed: connections and statements live until the process ends.
    void* handle = pc::open_library("the SQLite library", soname, "is SQLite installed?", why);
    if (!handle)
        return false;
    const auto found = [&](const char* name, auto& into) {
        return pc::find_function(handle, "the SQLite library", soname, name, into, why);
    };
    Api a{};
    const bool all =
        found("sqlite3_open_v2", a.open_v2) && found("sqlite3_close", a.close) &&
        found("sqlite3_errmsg", a.errmsg) && found("sqlite3_errcode", a.errcode) &&
        found("sqlite3_busy_timeout", a.busy_timeout) &&
        found("sqlite3_extended_result_codes", a.extended_result_codes) && found("sqlite3_exec", a.exec) &&
        found("sqlite3_free", a.free) && found("sqlite3_prepare_v2", a.prepare_v2) &&
        found("sqlite3_prepare_v3", a.prepare_v3) && found("sqlite3_step", a.step) &&
        found("sqlite3_reset", a.reset) && found("sqlite3_clear_bindings", a.clear_bindings) &&
        found("sqlite3_finalize", a.finalize) && found("sqlite3_bind_int64", a.bind_int64) &&
        found("sqlite3_bind_text", a.bind_text) && found("sqlite3_bind_blob", a.bind_blob) &&
        found("sqlite3_bind_null", a.bind_null) && found("sqlite3_column_int64", a.column_int64) &&
        found("sqlite3_column_type", a.column_type) && found("sqlite3_column_text", a.column_text) &&
        found("sqlite3_column_blob", a.column_blob) && found("sqlite3_column_bytes", a.column_bytes) &&
        found("sqlite3_last_insert_rowid", a.last_insert_rowid) && found("sqlite3_changes", a.changes) &&
        found("sqlite3_get_autocommit", a.get_autocommit) && found("sqlite3_backup_init", a.backup_init) &&
        found("sqlite3_backup_step", a.backup_step) && found("sqlite3_backup_finish", a.backup_finish);
    if (all)
        api = a;
    return all;
}

const Api* load(std::string& why)
{
    // A static local's initialisation runs once, and every thread that
    // returns from here sees `loaded` filled.
    static std::string failed;
    static const bool ok = load_api(SQLITE_LIBRARY, loaded, failed);
    if (!ok) {
        why = failed;
        return nullptr;
    }
    return &loaded;
}

const Api& api()
{
    return loaded;
}

} // namespace library::sqlite
