// What the library tests share: a folder holding the library, images
// with chosen programs, and the library's file read through SQLite.
#pragma once

#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/cli/support.h"
#include "tests/support/files.h"

namespace library_test {

using cli_test::Bytes;
using cli_test::text;

// A fresh current folder whose library.sqlite is the library while it lives.
class LibraryFolder {
public:
    LibraryFolder();
    ~LibraryFolder();
    const std::string& library() const { return library_; }

private:
    files::Folder folder_;
    std::string library_;
};

// Image byte of program p's byte b.
constexpr int program_at(int p, int b = 0)
{
    return 288 + 21 * p + b;
}

Bytes bytes(const std::string& s);

// The image's 21 bytes of program p (0 to 63).
Bytes program_of(const Bytes& image, int p);
// The program id as shown: the first 8 hex digits of the SHA-256 of its bytes.
std::string id_of(const Bytes& program);

// Whether `needle` stands anywhere in `haystack`.
inline bool has(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

// Lines of a text, without their ends.
std::vector<std::string> lines(const std::string& text);

// The library read directly.
class Db {
public:
    explicit Db(const std::string& path, bool write = false);
    ~Db();
    bool ok() const { return db_ != nullptr; }
    // The first column of the first row, as text ("" for none).
    std::string scalar(const std::string& sql);
    sqlite3* handle() { return db_; }

private:
    sqlite3* db_ = nullptr;
};

// Runs orvek with `args` as a user without rights over the folder (nobody,
// when the tests run as root), from a copy of the program in a fresh folder
// of mode 0755 under /tmp that such a user reaches wherever the build is:
// the status and standard error, with the line count of standard output in
// `out_lines`. What it reads must be in the current folder (under /tmp).
std::pair<int, std::string> run_without_rights(const std::vector<std::string>& args, int* out_lines = nullptr);

} // namespace library_test
