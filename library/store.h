// The library file through SQLite's C API: where it is, opening it (its
// checks and migrations), and prepared statements with bound parameters.
// SQLite is loaded as the first library is opened (library/sqlite_api.h).
#pragma once

#include "library/sqlite_api.h"

#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace library {

// The library's path: $ORVEK_LIBRARY when set (an empty one, or one that
// names a folder, is refused by Library::open), else
// $XDG_DATA_HOME/orvek/library.sqlite when that is an absolute path, else
// ~/.local/share/orvek/library.sqlite.
std::string library_path();

// Every statement of every library ends at once, with SQLITE_INTERRUPT,
// once `stopped` says so (a signal that ends the command).
void stop_when(bool (*stopped)());

// SQLite's heap, beyond which a statement fails for want of memory; its
// temporary storage is kept within it.
constexpr long long HEAP_LIMIT = 1LL << 30;

class Library;

class Statement {
public:
    Statement(sqlite3_stmt* stmt, Library& lib) : stmt_(stmt), lib_(&lib) {}
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement() { sqlite::api().reset(stmt_); sqlite::api().clear_bindings(stmt_); }

    Statement& bind(int at, int64_t value);
    Statement& bind(int at, std::string_view text);
    Statement& bind_blob(int at, std::span<const unsigned char> bytes);
    Statement& bind_null(int at);

    // Runs to the next row: true on a row, false when done; a failure
    // leaves `error()` set, is kept as the library's `failure()`, and
    // returns false.
    bool step();
    bool failed() const { return rc_ != SQLITE_OK && rc_ != SQLITE_ROW && rc_ != SQLITE_DONE; }
    int code() const { return rc_; }

    int64_t integer(int column) const { return sqlite::api().column_int64(stmt_, column); }
    bool null(int column) const { return sqlite::api().column_type(stmt_, column) == SQLITE_NULL; }
    std::string text(int column) const;
    std::span<const unsigned char> blob(int column) const;

private:
    sqlite3_stmt* stmt_;
    Library* lib_;
    int rc_ = SQLITE_OK;
};

// `change` writes to a library that is there already: a missing one is
// not made, and is `absent`.
enum class Access { read, write, change };

// When a library opened for writing has its quick_check: at once, or later
// through `start_check`, so that it can run while the instrument is asked.
// `later` also has the open make sure that a write can start
// (Library::ready_to_write) before the instrument is asked.
enum class Check { now, later };

class Library {
public:
    // Opens the library at `path`. For writing, a missing one is made with
    // its folders at the first begin(), and a library of an older version
    // is migrated.
    // Returns nullptr with `error` set to one line (also when SQLite
    // cannot be loaded, whatever the file), or, for reading a library that
    // does not exist, with `error` empty and `absent` set.
    static std::unique_ptr<Library> open(const std::string& path, Access access, std::string& error,
                                         bool* absent = nullptr, Check check = Check::now);
    ~Library();

    const std::string& path() const { return path_; }

    // The quick_check that `Check::later` put off, on a thread of its own:
    // its first row ("ok" for a sound file). The library must not be used
    // until the result is taken.
    std::future<std::string> start_check();

    // The prepared statement for `sql` (one of the texts in sql.h), reset.
    Statement prepare(const char* sql);

    // One line on the last failure of the connection: for a damaged file,
    // what to do about it.
    std::string error() const;
    // The error() of the first statement that failed since the library was
    // opened, empty when none did: a listing whose rows came through
    // Statement::step is whole when this is empty once they are read.
    const std::string& failure() const { return failure_; }

    // The first problems PRAGMA integrity_check finds, none when the
    // library is whole; false with `error` set when it cannot run.
    bool integrity(std::vector<std::string>& problems, std::string& error);
    // A whole, compact copy of the library in the new file `file`, which
    // appears complete or not at all; an existing one is refused.
    bool copy_to(const std::string& file, std::string& error);

    int64_t last_rowid() const { return sqlite::api().last_insert_rowid(db_); }
    int changes() const { return sqlite::api().changes(db_); }

    // A library not made yet is made here, in place of the empty one in
    // memory: no Statement may live across the first begin().
    bool begin();
    bool commit();
    void rollback();
    bool in_transaction() const { return !sqlite::api().get_autocommit(db_); }
    // One nested step inside the transaction.
    bool savepoint();
    bool release_savepoint();
    void rollback_to_savepoint();

private:
    // Whether a write can start now: the library takes a write
    // transaction, and its folder has room for a few snapshots. False with
    // `error` set.
    bool ready_to_write(std::string& error);
    // The file of a library opened before it was there, made and opened in
    // place of the empty one in memory; false with `unmade_` set.
    bool make();

    Library(std::string path, sqlite3* db) : path_(std::move(path)), db_(db) {}
    bool run(const char* sql);

    friend class Statement;

    std::string path_;
    sqlite3* db_;
    std::map<const char*, sqlite3_stmt*> statements_;
    std::string failure_;
    // Not made yet: the library is an empty one in memory until it is written.
    bool pending_ = false;
    std::string unmade_;
};

// Brings the library from its version to `to` (at most the schema's
// version) in one transaction. For tests that hold an older library.
bool migrate(sqlite3* db, int to, std::string& error);

} // namespace library
