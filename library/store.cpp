#include "library/store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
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

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a reader can share the library's log: the log and its index are
// there to read, or the folder lets them be made.
bool access_ok(const std::string& path)
{
    if (access(folder_of(path).c_str(), W_OK) == 0)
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

bool (*g_stopped)() = nullptr;

// How many of SQLite's steps a statement makes between two looks at the
// stop: some microseconds.
constexpr int PROGRESS_STEPS = 1000;

int on_progress(void*)
{
    return g_stopped != nullptr && g_stopped() ? 1 : 0;
}

// One line on the last failure of `db`, for the library at `path`.
std::string failure_line(sqlite3* db, const std::string& path)
{
    const int code = sqlite::api().errcode(db) & 0xff;
    const std::string message = sqlite::api().errmsg(db);
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
        return path + ": the library is damaged (" + message +
               "); keep a copy of the file as it is, and run 'orvek check' to see where";
    return path + ": " + message;
}

// What SQLite may do on this connection: nothing the file asks for beyond
// its tables, indexes and data. False with `error` set.
bool defend(sqlite3* db, std::string& error)
{
    const struct {
        int option;
        int value;
    } settings[] = {
        {SQLITE_DBCONFIG_DEFENSIVE, 1},      {SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0},
        {SQLITE_DBCONFIG_ENABLE_TRIGGER, 0}, {SQLITE_DBCONFIG_ENABLE_VIEW, 0},
        {SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0},
    };
    for (const auto& s : settings) {
        int now = -1;
        if (sqlite::api().db_config(db, s.option, s.value, &now) != SQLITE_OK || now != s.value) {
            error = "SQLite refuses a setting (" + std::to_string(s.option) + ")";
            return false;
        }
    }
    sqlite::api().progress_handler(db, PROGRESS_STEPS, on_progress, nullptr);
    return exec(db, sql::TEMP_STORE, error);
}

struct Object {
    std::string type, name, table, sql;
    bool operator==(const Object&) const = default;
};

// The schema's objects, or false with `error` set.
bool objects_of(sqlite3* db, std::vector<Object>& objects)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite::api().prepare_v2(db, sql::SCHEMA, -1, &stmt, nullptr) != SQLITE_OK)
        return false;
    int rc;
    while ((rc = sqlite::api().step(stmt)) == SQLITE_ROW) {
        Object o;
        for (auto [at, into] : {std::pair{0, &o.type}, {1, &o.name}, {2, &o.table}, {3, &o.sql}})
            if (const unsigned char* t = sqlite::api().column_text(stmt, at))
                *into = reinterpret_cast<const char*>(t);
        objects.push_back(std::move(o));
    }
    sqlite::api().finalize(stmt);
    return rc == SQLITE_DONE;
}

// What in the schema of `db` is not what MIGRATIONS[0 .. version - 1]
// make, as "it holds a trigger 'a'"; empty when it is exactly that.
// False with `error` set when the schema cannot be read.
bool schema_fault(sqlite3* db, const std::string& path, int version, std::string& fault, std::string& error)
{
    std::vector<Object> held;
    if (!objects_of(db, held)) {
        error = failure_line(db, path);
        return false;
    }
    sqlite3* model = nullptr;
    std::vector<Object> made;
    bool ok = sqlite::api().open_v2(":memory:", &model, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr) ==
              SQLITE_OK;
    for (int v = 0; ok && v < version; v++)
        ok = exec(model, sql::MIGRATIONS[v], error);
    ok = ok && objects_of(model, made);
    if (!ok)
        error = path + ": the schema to compare with cannot be made: " +
                (error.empty() ? sqlite::api().errmsg(model) : error);
    sqlite::api().close(model);
    if (!ok)
        return false;
    const auto named = [](const std::vector<Object>& in, const Object& o) {
        return std::find_if(in.begin(), in.end(),
                            [&](const Object& x) { return x.type == o.type && x.name == o.name; });
    };
    // Told first: what runs code or stands for a table, then tables, then indexes.
    const auto rank = [](const Object& o) {
        return o.type == "view" ? 0 : o.type == "trigger" ? 1 : o.type == "table" ? 2 : 3;
    };
    std::stable_sort(held.begin(), held.end(), [&](const Object& x, const Object& y) { return rank(x) < rank(y); });
    fault.clear();
    for (const Object& o : held)
        if (named(made, o) == made.end()) {
            fault = std::string("it holds ") + (o.type == "index" ? "an " : "a ") + o.type + " '" + o.name + "'";
            return true;
        }
    for (const Object& o : made) {
        const auto at = named(held, o);
        if (at == held.end()) {
            fault = "it lacks the " + o.type + " '" + o.name + "'";
            return true;
        }
        if (!(*at == o)) {
            fault = "its " + o.type + " '" + o.name + "' is not as this program makes it";
            return true;
        }
    }
    return true;
}

// Gives the file `made` the name `path` unless a file has it: a hard link,
// or where the file system has none a rename that replaces nothing.
// False with errno set (EEXIST when `path` was taken).
bool publish(const std::string& made, const std::string& path)
{
    if (link(made.c_str(), path.c_str()) == 0)
        return true;
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    return renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0;
}

// Whether this user may write the library at `path` and the log beside it.
bool writable(const std::string& path, std::string& error)
{
    if (access(path.c_str(), W_OK) != 0 ||
        (access(folder_of(path).c_str(), W_OK) != 0 &&
         (access((path + "-wal").c_str(), W_OK) != 0 || access((path + "-shm").c_str(), W_OK) != 0))) {
        error = path + ": cannot be written (" + std::strerror(errno) + "); left untouched";
        return false;
    }
    return true;
}

// Makes the library at `path`, with its folders, when it is not there: made
// whole under another name and linked to its own, so that a command that
// opens it meanwhile finds it whole, and of two commands making it at once
// one makes it and both use it.
bool create(const std::string& path, std::string& error)
{
    if (!make_folders(path, error))
        return false;
    // A name of this process's own: one left by a process of the same id
    // before is nobody's.
    const std::string made = path + ".new-" + std::to_string(getpid());
    for (const char* end : {"", "-wal", "-shm", "-journal"})
        unlink((made + end).c_str());
    sqlite3* db = nullptr;
    bool ok = sqlite::api().open_v2(made.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                    nullptr) == SQLITE_OK;
    std::string why = ok ? "" : db ? sqlite::api().errmsg(db) : "out of memory";
    ok = ok && defend(db, why) && exec(db, sql::PAGE_SIZE, why) && exec(db, sql::WAL, why) &&
         migrate(db, sql::VERSION, why);
    // The last connection closed folds the log into the file.
    ok = sqlite::api().close(db) == SQLITE_OK && ok;
    if (ok && !publish(made, path) && errno != EEXIST) {
        why = std::strerror(errno);
        ok = false;
    }
    for (const char* end : {"", "-wal", "-shm", "-journal"})
        unlink((made + end).c_str());
    if (!ok)
        error = path + ": not made: " + why;
    return ok;
}

// The settings of a connection, and for writing those of the log.
bool settle(sqlite3* db, bool writing, std::string& why)
{
    return (!writing || (exec(db, sql::WAL, why) && exec(db, sql::SYNCHRONOUS, why) &&
                         exec(db, sql::CACHE_SIZE, why) && exec(db, sql::AUTOCHECKPOINT, why))) &&
           exec(db, sql::FOREIGN_KEYS, why) && exec(db, sql::MMAP_SIZE, why);
}

// The connection to the library file at `path`, with its settings; null
// with `error` set.
sqlite3* connect(const std::string& name, int flags, std::string& error)
{
    sqlite3* db = nullptr;
    if (sqlite::api().open_v2(name.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        error = db ? sqlite::api().errmsg(db) : "out of memory";
        sqlite::api().close(db);
        return nullptr;
    }
    sqlite::api().busy_timeout(db, BUSY_TIMEOUT_MS);
    sqlite::api().extended_result_codes(db, 1);
    if (!defend(db, error)) {
        sqlite::api().close(db);
        return nullptr;
    }
    return db;
}

// The nearest folder of `path` that is there.
std::string existing_folder(const std::string& path)
{
    std::string folder = folder_of(path);
    for (struct stat st {}; stat(folder.c_str(), &st) != 0 && folder != "." && folder != "/";)
        folder = folder_of(folder);
    return folder;
}

} // namespace

void stop_when(bool (*stopped)())
{
    g_stopped = stopped;
}

std::string library_path()
{
    if (const char* set = std::getenv("ORVEK_LIBRARY"))
        return set;
    // The base directory rules ignore a relative one.
    if (const std::string data = env("XDG_DATA_HOME"); data.starts_with('/'))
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
    const std::optional<int64_t> from = single(db, sql::USER_VERSION);
    bool ok = from.has_value();
    if (!ok)
        error = sqlite::api().errmsg(db);
    for (int v = static_cast<int>(from.value_or(0)); ok && v < to; v++)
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
    if (path.empty() || path.back() == '/') {
        error = path.empty() ? "ORVEK_LIBRARY is empty: give it a library's file, or unset it"
                             : path + ": ORVEK_LIBRARY names a folder: give it a library's file";
        return nullptr;
    }
    // First: without SQLite every library command fails alike, and nothing
    // is made.
    if (!sqlite::load(error))
        return nullptr;
    sqlite::api().hard_heap_limit64(HEAP_LIMIT);
    struct stat st {};
    const bool exists = stat(path.c_str(), &st) == 0;
    if (!exists && access != Access::write) {
        if (absent)
            *absent = true;
        if (access == Access::change)
            error = "no library at " + path;
        return nullptr;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        error = path + ": not a library (not a regular file)";
        return nullptr;
    }
    // A library is made whole before it has its name: never empty.
    if (exists && st.st_size == 0) {
        error = path + ": not a library (an empty file); left untouched";
        return nullptr;
    }
    // Refused before SQLite opens it, which would leave its log behind.
    if (exists && access != Access::read && !writable(path, error))
        return nullptr;
    std::string why;
    if (!exists) {
        // Made at the first write (Library::begin): until then an empty
        // library in memory, so that a command that fails first makes no
        // folder and no file.
        sqlite3* db = connect(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY | SQLITE_OPEN_NOMUTEX, why);
        if (!db || !migrate(db, sql::VERSION, why) || !exec(db, sql::FOREIGN_KEYS, why)) {
            sqlite::api().close(db);
            error = path + ": " + why;
            return nullptr;
        }
        std::unique_ptr<Library> library(new Library(path, db));
        library->pending_ = true;
        if (check == Check::later && !library->ready_to_write(error))
            return nullptr;
        return library;
    }

    // One connection to a thread: SQLite's own locks are not needed.
    const int flags = (access == Access::read ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    // A library in a folder this user may not write, with no log beside it
    // to share, can only be read as a file nobody changes meanwhile.
    const bool immutable = access == Access::read && !access_ok(path);
    const std::string name = immutable ? "file:" + uri_path(path) + "?immutable=1" : path;
    sqlite3* db = connect(name, flags | (immutable ? SQLITE_OPEN_URI : 0), why);
    if (!db) {
        error = path + ": " + why;
        return nullptr;
    }
    std::unique_ptr<Library> library(new Library(path, db));

    const std::optional<int64_t> version = single(db, sql::USER_VERSION);
    const std::optional<int64_t> app = single(db, sql::GET_APPLICATION_ID);
    if (!version || !app) {
        const int code = sqlite::api().errcode(db);
        error = code == SQLITE_NOTADB ? path + ": not a library (not an SQLite file)" : failure_line(db, path);
        return nullptr;
    }
    if (*app != sql::APPLICATION_ID) {
        error = path + ": not a library (an SQLite file of another program)";
        return nullptr;
    }
    if (*version > sql::VERSION) {
        error = path + ": a library of version " + std::to_string(*version) + ", newer than this program's " +
                std::to_string(sql::VERSION) + "; left untouched";
        return nullptr;
    }
    std::string fault;
    if (!schema_fault(db, path, static_cast<int>(*version), fault, error))
        return nullptr;
    if (!fault.empty()) {
        error = path + ": not an orvek library (" + fault + "); left untouched";
        return nullptr;
    }
    if (access == Access::write && sqlite::api().db_readonly(db, "main") == 1) {
        error = path + ": cannot be written; left untouched";
        return nullptr;
    }
    // A command that fetches something before it writes learns now, not
    // after the fetch, that it could not keep it.
    if (access != Access::read && check == Check::later && !library->ready_to_write(error))
        return nullptr;
    if (access == Access::read && *version < sql::VERSION) {
        // An older library is migrated where it can be, else read as it is.
        if (std::string ignored; !writable(path, ignored))
            return library;
        library.reset();
        return open(path, Access::write, error, absent);
    }
    // A library to be migrated is checked first, whatever was asked.
    const bool writing = access != Access::read;
    if (writing && (check == Check::now || *version < sql::VERSION)) {
        if (const std::string result = quick_check(db); result != "ok") {
            error = path + ": a damaged library (" + result + "); left untouched";
            return nullptr;
        }
    }
    if (!settle(db, writing, why)) {
        error = path + ": " + why;
        return nullptr;
    }
    if (writing && *version < sql::VERSION) {
        const std::string copy = path + ".v" + std::to_string(*version) + ".bak";
        if (!copy_library(db, copy, why)) {
            error = "the library was not migrated: no copy of it kept: " + why;
            return nullptr;
        }
        if (!migrate(db, sql::VERSION, why)) {
            error = path + ": not migrated: " + why;
            return nullptr;
        }
    }
    return library;
}

bool Library::ready_to_write(std::string& error)
{
    // Some snapshots' pages with the log's copies of them.
    constexpr unsigned long long ROOM = 4ull << 20;
    const std::string folder = existing_folder(path_);
    struct statvfs fs {};
    if (statvfs(folder.c_str(), &fs) == 0 && static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < ROOM) {
        error = path_ + ": no room left on its disk; nothing asked, nothing written";
        return false;
    }
    // A library still to be made: its folders can be.
    if (pending_) {
        if (::access(folder.c_str(), W_OK | X_OK) != 0) {
            error = path_ + ": cannot be made in " + folder + " (" + std::strerror(errno) + ")";
            return false;
        }
        return true;
    }
    if (sqlite::api().db_readonly(db_, "main") != 0 || !begin()) {
        error = this->error();
        return false;
    }
    rollback();
    return true;
}

bool Library::integrity(std::vector<std::string>& problems, std::string& error)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite::api().prepare_v2(db_, sql::INTEGRITY_CHECK, -1, &stmt, nullptr) != SQLITE_OK) {
        error = this->error();
        return false;
    }
    problems.clear();
    int rc;
    while ((rc = sqlite::api().step(stmt)) == SQLITE_ROW)
        if (const unsigned char* t = sqlite::api().column_text(stmt, 0))
            problems.emplace_back(reinterpret_cast<const char*>(t));
    sqlite::api().finalize(stmt);
    if (rc != SQLITE_DONE) {
        error = this->error();
        return false;
    }
    if (problems.size() == 1 && problems[0] == "ok")
        problems.clear();
    return true;
}

bool Library::copy_to(const std::string& file, std::string& error)
{
    struct stat st {};
    if (lstat(file.c_str(), &st) == 0) {
        error = file + ": exists; not overwritten";
        return false;
    }
    // Made under another name beside it and linked to its own, which takes
    // no file that appeared meanwhile.
    const std::string made = file + ".new-" + std::to_string(getpid());
    unlink(made.c_str());
    sqlite3_stmt* stmt = nullptr;
    bool ok = sqlite::api().prepare_v2(db_, sql::VACUUM_INTO, -1, &stmt, nullptr) == SQLITE_OK;
    if (ok) {
        sqlite::api().bind_text(stmt, 1, made.c_str(), -1, SQLITE_TRANSIENT);
        ok = sqlite::api().step(stmt) == SQLITE_DONE;
    }
    if (!ok)
        error = this->error();
    sqlite::api().finalize(stmt);
    if (ok && !publish(made, file)) {
        error = file + ": " + std::strerror(errno) + "; not overwritten";
        ok = false;
    }
    unlink(made.c_str());
    return ok;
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
    return Statement(stmt, *this);
}

std::string Library::error() const
{
    return unmade_.empty() ? failure_line(db_, path_) : unmade_;
}

bool Library::run(const char* sql)
{
    std::string ignored;
    return exec(db_, sql, ignored);
}

bool Library::begin()
{
    return (!pending_ || make()) && run(sql::BEGIN);
}

bool Library::make()
{
    std::string why;
    sqlite3* db = nullptr;
    if (!create(path_, why) || !(db = connect(path_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, why)) ||
        !settle(db, true, why)) {
        sqlite::api().close(db);
        unmade_ = why.starts_with(path_) ? why : path_ + ": " + why;
        return false;
    }
    for (auto& [sql, stmt] : statements_)
        sqlite::api().finalize(stmt);
    statements_.clear();
    sqlite::api().close(db_);
    db_ = db;
    pending_ = false;
    unmade_.clear();
    return true;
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
    if (failed() && lib_->failure_.empty())
        lib_->failure_ = lib_->error();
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
