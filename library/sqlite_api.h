// SQLite, opened the first time a library is, not at every start: loading
// it makes its relocations all at once, which costs a command that never
// opens a library more than the rest of its start-up. The functions the
// library calls, by their SQLite names without the `sqlite3_` prefix.
#pragma once

#include <sqlite3.h>

#include <string>

namespace library::sqlite {

// SQLite's soname, the library the programs open at run time.
inline constexpr char SQLITE_LIBRARY[] = "libsqlite3.so.0";

struct Api {
    decltype(&::sqlite3_open_v2) open_v2;
    decltype(&::sqlite3_close) close;
    decltype(&::sqlite3_errmsg) errmsg;
    decltype(&::sqlite3_errcode) errcode;
    decltype(&::sqlite3_busy_timeout) busy_timeout;
    decltype(&::sqlite3_extended_result_codes) extended_result_codes;
    decltype(&::sqlite3_exec) exec;
    decltype(&::sqlite3_free) free;
    decltype(&::sqlite3_prepare_v2) prepare_v2;
    decltype(&::sqlite3_prepare_v3) prepare_v3;
    decltype(&::sqlite3_step) step;
    decltype(&::sqlite3_reset) reset;
    decltype(&::sqlite3_clear_bindings) clear_bindings;
    decltype(&::sqlite3_finalize) finalize;
    decltype(&::sqlite3_bind_int64) bind_int64;
    decltype(&::sqlite3_bind_text) bind_text;
    decltype(&::sqlite3_bind_blob) bind_blob;
    decltype(&::sqlite3_bind_null) bind_null;
    decltype(&::sqlite3_column_int64) column_int64;
    decltype(&::sqlite3_column_type) column_type;
    decltype(&::sqlite3_column_text) column_text;
    decltype(&::sqlite3_column_blob) column_blob;
    decltype(&::sqlite3_column_bytes) column_bytes;
    decltype(&::sqlite3_last_insert_rowid) last_insert_rowid;
    decltype(&::sqlite3_changes) changes;
    decltype(&::sqlite3_get_autocommit) get_autocommit;
    decltype(&::sqlite3_backup_init) backup_init;
    decltype(&::sqlite3_backup_step) backup_step;
    decltype(&::sqlite3_backup_finish) backup_finish;
};

// The library `soname`, opened, into `api`; false when it cannot be opened
// or lacks a function, and then `why` says so, naming the library.
bool load_api(const char* soname, Api& api, std::string& why);

// SQLite (SQLITE_LIBRARY), loaded on the first call from any thread; null
// with `why` set when it cannot be.
const Api* load(std::string& why);

// SQLite as load() returned it: only once it has.
const Api& api();

} // namespace library::sqlite
