#include "library/store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library/sql.h"

namespace library {

namespace {

// Long enough for another command's whole import of one file to end.
constexpr int BUSY_TIMEOUT_MS = 30000;

std::string env(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Makes the folders of `path` that are missing, each with mode 0700.
bool make_folders(const std::string& path, std::string& error)
{
    for (std::size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        const std::string folder = path.substr(0, at);
        if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            error = folder + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

// A single integer from a pragma or query, or nothing.
std::optional<int64_t> single(sqlite3* db, const char* sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite::api().prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
        return std::nullopt;
    std::optional<int64_t> value;
    if (sqlite::api().step(stmt) == SQLITE_ROW)
        value = sqlite::api().column_int64(stmt, 0);
    sqlite::api().finalize(stmt);
    return value;
}

bool exec(sqlite3* db, const char* sql, std::string& error)
{
    char* message = nullptr;
    if (sqlite::api().exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = message ? message : sqlite::api().errmsg(db);
        sqlite::api().free(message);
        return false;
    }
    return true;
}

// The first row of quick_check: "ok" for a sound file.
std::string quick_check(sqlite3* db)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite::api().prepare_v2(db, sql::QUICK_CHECK, -1, &stmt, nullptr) != SQLITE_OK)
        return sqlite::api().errmsg(db);
    std::string result;
    const int rc = sqlite::api().step(stmt);
    if (rc == SQLITE_ROW) {
        // Its report may run over lines: kept to one, short.
        result = reinterpret_cast<const char*>(sqlite::api().column_text(stmt, 0));
        std::replace(result.begin(), result.end(), '\n', ' ');
        if (result.size() > 120)
            result = result.substr(0, 117) + "...";
    }
    else
        result = sqlite::api().errmsg(db);
    sqlite::api().finalize(stmt);
    return result;
}

// A consistent copy of the whole library at `to`, through SQLite's backup.
bool copy_library(sqlite3* db, const std::string& to, std::string& error)
{
    sqlite3* copy = nullptr;
    if (sqlite::api().open_v2(to.c_str(), &copy, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        error = to + ": " + sqlite::api().errmsg(copy);
        sqlite::api().close(copy);
        return false;
    }
    sqlite3_backup* backup = sqlite::api().backup_init(copy, "main", db, "main");
    int rc = backup ? sqlite::api().backup_step(backup, -1) : SQLITE_ERROR;
    if (backup)
        sqlite::api().backup_finish(backup);
    if (rc != SQLITE_DONE)
        error = to + ": " + sqlite::api().errmsg(copy);
    sqlite::api().close(copy);
    return rc == SQLITE_DONE;
}

// Whether a reader can share the library's log: the log and its index are
// there to read, or the folder lets them be made.
bool access_ok(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (access(folder.c_str(), W_OK) == 0)
        return true;
    return access((path + "-shm").c_str(), R_OK) == 0 && access((path + "-wal").c_str(), R_OK) == 0;
}

// `path` as the path of a file: URI, '%', '?' and '#' escaped.
std::string uri_path(const std::string& path)
{
    std::string out;
    for (const char c : path) {
        if (c == '%' || c == '?' || c == '#') {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", static_cast<unsigned char>(c));
            out += escaped;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string library_path()
{
    if (const std::string set = env("ORVEK_LIBRARY"); !set.empty())
        return set;
    if (const std::string data = env("XDG_DATA_HOME"); !data.empty())
        return data + "/orvek/library.sqlite";
    return env("HOME") + "/.local/share/orvek/library.sqlite";
}

bool migrate(sqlite3* db, int to, std::string& error)
{
    if (!sqlite::load(error))
        return false;
    if (!exec(db, sql::BEGIN, error))
        return false;
    // Read again inside the transaction: another command may have migrated it.
    const int from = static_cast<int>(single(db, sql::USER_VERSION).value_or(0));
    bool ok = true;
    for (int v = from; ok && v < to; v++)
        ok = exec(db, sql::MIGRATIONS[v], error);
    if (ok && exec(db, sql::COMMIT, error))
        return true;
    std::string ignored;
    exec(db, sql::ROLLBACK, ignored);
    return false;
}

std::unique_ptr<Library> Library::open(const std::string& path, Access access, std::string& error, bool* absent,
                                       Check check)
{
    if (absent)
        *absent = false;
    // First: without SQLite every library command fails alike, and nothing
    // is made.
    if (!sqlite::load(error))
        return nullptr;
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (!exists && access == Access::read) {
        if (absent)
            *absent = true;
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        error = path + ": not a library (not a regular file)";
        return nullptr;
    }
    if (!exists && !make_folders(path, error))
        return nullptr;

    // One connection to a thread: SQLite's own locks are not needed.
    const int flags = (access == Access::read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                      SQLITE_OPEN_NOMUTEX;
    sqlite3* db = nullptr;
    // A library in a folder this user may not write, with no log beside it
    // to share, can only be read as a file nobody changes meanwhile.
    const bool immutable = access == Access::read && !access_ok(path);
    if (immutable) {
        const std::string uri = "file:" + uri_path(path) + "?immutable=1";
        if (sqlite::api().open_v2(uri.c_str(), &db, flags | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
            error = path + ": " + (db ? sqlite::api().errmsg(db) : "out of memory");
            sqlite::api().close(db);
            return nullptr;
        }
    } else if (sqlite::api().open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = path + ": " + (db ? sqlite::api().errmsg(db) : "out of memory");
        sqlite::api().close(db);
        return nullptr;
    }
    std::unique_ptr<Library> library(new Library(path, db));
    sqlite::api().busy_timeout(db, BUSY_TIMEOUT_MS);
    sqlite::api().extended_result_codes(db, 1);

    const std::optional<int64_t> version = single(db, sql::USER_VERSION);
    const std::optional<int64_t> app = single(db, sql::GET_APPLICATION_ID);
    const std::optional<int64_t> objects = single(db, sql::OBJECT_COUNT);
    if (!version || !app || !objects) {
        const int code = sqlite::api().errcode(db);
        error = path + (code == SQLITE_NOTADB ? ": not a library (not an SQLite file)"
                                              : ": " + std::string(sqlite::api().errmsg(db)));
        return nullptr;
    }
    const bool empty = *version == 0 && *objects == 0;
    if (!empty && *app != sql::APPLICATION_ID) {
        error = path + ": not a library (an SQLite file of another program)";
        return nullptr;
    }
    if (*version > sql::VERSION) {
        error = path + ": a library of version " + std::to_string(*version) + ", newer than this program's " +
                std::to_string(sql::VERSION) + "; left untouched";
        return nullptr;
    }
    if (access == Access::read && *version < sql::VERSION) {
        // An older library is read once it is migrated, which takes writing.
        library.reset();
        return open(path, Access::write, error, absent);
    }
    // A library to be migrated is checked first, whatever was asked.
    if (access == Access::write && !empty && (check == Check::now || *version < sql::VERSION)) {
        if (const std::string result = quick_check(db); result != "ok") {
            error = path + ": a damaged library (" + result + "); left untouched";
            return nullptr;
        }
    }
    std::string why;
    if (access == Access::write && empty && !exec(db, sql::PAGE_SIZE, why)) {
        error = path + ": " + why;
        return nullptr;
    }
    if (access == Access::write &&
        (!exec(db, sql::WAL, why) || !exec(db, sql::SYNCHRONOUS, why) || !exec(db, sql::CACHE_SIZE, why) ||
         !exec(db, sql::AUTOCHECKPOINT, why))) {
        error = path + ": " + why;
        return nullptr;
    }
    if (!exec(db, sql::FOREIGN_KEYS, why) || !exec(db, sql::MMAP_SIZE, why)) {
        error = path + ": " + why;
        return nullptr;
    }
    if (access == Access::write && *version < sql::VERSION) {
        if (!empty) {
            const std::string copy = path + ".v" + std::to_string(*version) + ".bak";
            if (!copy_library(db, copy, why)) {
                error = "the library was not migrated: no copy of it kept: " + why;
                return nullptr;
            }
        }
        if (!migrate(db, sql::VERSION, why)) {
            error = path + ": not migrated: " + why;
            return nullptr;
        }
    }
    return library;
}

std::future<std::string> Library::start_check()
{
    sqlite3* db = db_;
    return std::async(std::launch::async, [db] { return quick_check(db); });
}

Library::~Library()
{
    for (auto& [sql, stmt] : statements_)
        sqlite::api().finalize(stmt);
    sqlite::api().close(db_);
}

Statement Library::prepare(const char* sql)
{
    sqlite3_stmt*& stmt = statements_[sql];
    if (!stmt && sqlite::api().prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        stmt = nullptr;
    return Statement(stmt);
}

std::string Library::error() const
{
    return path_ + ": " + sqlite::api().errmsg(db_);
}

bool Library::run(const char* sql)
{
    std::string ignored;
    return exec(db_, sql, ignored);
}

bool Library::begin()
{
    return run(sql::BEGIN);
}

bool Library::commit()
{
    return run(sql::COMMIT);
}

bool Library::savepoint()
{
    return run(sql::SAVEPOINT);
}

bool Library::release_savepoint()
{
    return run(sql::RELEASE);
}

void Library::rollback_to_savepoint()
{
    if (in_transaction() && run(sql::ROLLBACK_TO))
        run(sql::RELEASE);
}

void Library::rollback()
{
    if (!sqlite::api().get_autocommit(db_))
        run(sql::ROLLBACK);
}

Statement& Statement::bind(int at, int64_t value)
{
    if (stmt_)
        sqlite::api().bind_int64(stmt_, at, value);
    return *this;
}

Statement& Statement::bind(int at, std::string_view text)
{
    if (stmt_)
        sqlite::api().bind_text(stmt_, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind_blob(int at, std::span<const unsigned char> bytes)
{
    if (stmt_)
        sqlite::api().bind_blob(stmt_, at, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    return *this;
}

Statement& Statement::bind_null(int at)
{
    if (stmt_)
        sqlite::api().bind_null(stmt_, at);
    return *this;
}

bool Statement::step()
{
    rc_ = stmt_ ? sqlite::api().step(stmt_) : SQLITE_MISUSE;
    return rc_ == SQLITE_ROW;
}

std::string Statement::text(int column) const
{
    const unsigned char* t = sqlite::api().column_text(stmt_, column);
    return t ? std::string(reinterpret_cast<const char*>(t),
                           static_cast<std::size_t>(sqlite::api().column_bytes(stmt_, column)))
             : std::string();
}

std::span<const unsigned char> Statement::blob(int column) const
{
    const auto* b = static_cast<const unsigned char*>(sqlite::api().column_blob(stmt_, column));
    return {b, static_cast<std::size_t>(sqlite::api().column_bytes(stmt_, column))};
}

} // namespace library
