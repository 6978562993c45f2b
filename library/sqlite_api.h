// SQLite, opened the first time a library is, not at every start: loading
// it makes its relocations all at once, which costs a command that never
// opens a library more than the rest of its start-up. The functions the
// library calls are in ORVEK_SQLITE_FUNCTIONS.
#pragma once

#include <sqlite3.h>

#include <string>

namespace library::sqlite {

// SQLite's soname, the library the programs open at run time.
inline constexpr char SQLITE_LIBRARY[] = "libsqlite3.so.0";

// Every function the library calls, by its name without `sqlite3_`: one
// list that makes the table's fields and finds each of them.
#define ORVEK_SQLITE_FUNCTIONS(X) \
    X(open_v2) \
    X(close) \
    X(errmsg) \
    X(errcode) \
    X(errstr) \
    X(busy_timeout) \
    X(extended_result_codes) \
    X(db_config) \
    X(db_readonly) \
    X(exec) \
    X(free) \
    X(prepare_v2) \
    X(prepare_v3) \
    X(step) \
    X(reset) \
    X(clear_bindings) \
    X(finalize) \
    X(bind_int64) \
    X(bind_text) \
    X(bind_blob) \
    X(bind_null) \
    X(column_int64) \
    X(column_type) \
    X(column_text) \
    X(column_blob) \
    X(column_bytes) \
    X(last_insert_rowid) \
    X(changes) \
    X(get_autocommit) \
    X(progress_handler) \
    X(interrupt) \
    X(hard_heap_limit64) \
    X(backup_init) \
    X(backup_step) \
    X(backup_finish)

struct Api {
#define ORVEK_SQLITE_FIELD(name) decltype(&::sqlite3_##name) name;
    ORVEK_SQLITE_FUNCTIONS(ORVEK_SQLITE_FIELD)
#undef ORVEK_SQLITE_FIELD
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
