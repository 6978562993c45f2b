#include "tests/library/support.h"

#include <cstdlib>
#include <sstream>

#include "library/sha256.h"

namespace library_test {

LibraryFolder::LibraryFolder() : library_(folder_.path() + "/library.sqlite")
{
    setenv("ORVEK_LIBRARY", library_.c_str(), 1);
}

LibraryFolder::~LibraryFolder()
{
    unsetenv("ORVEK_LIBRARY");
}

Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes program_of(const Bytes& image, int p)
{
    return Bytes(image.begin() + program_at(p), image.begin() + program_at(p) + 21);
}

std::string id_of(const Bytes& program)
{
    return library::hex(library::sha256(program.data(), program.size())).substr(0, 8);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

Db::Db(const std::string& path, bool write)
{
    if (sqlite3_open_v2(path.c_str(), &db_, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 30000);
}

Db::~Db()
{
    sqlite3_close(db_);
}

std::string Db::scalar(const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return "error: " + std::string(db_ ? sqlite3_errmsg(db_) : "no database");
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
}

} // namespace library_test
