#include "cli/opening.h"

#include <string>

#include "cli/output.h"

namespace cli {

std::unique_ptr<library::Library> open_reading(int& status)
{
    std::string error;
    bool absent = false;
    const std::string path = library::library_path();
    std::unique_ptr<library::Library> lib = library::Library::open(path, library::Access::read, error, &absent);
    if (absent) {
        fail("no library at " + path);
        status = 0;
    } else if (!lib) {
        fail(error);
        status = 1;
    }
    return lib;
}

std::unique_ptr<library::Library> open_writing(library::Check check, library::Access access)
{
    std::string error;
    std::unique_ptr<library::Library> lib = library::Library::open(library::library_path(), access, error, nullptr, check);
    if (!lib)
        fail(error);
    return lib;
}

bool checked(const library::Library& lib, const std::string& result, std::FILE* err)
{
    if (result == "ok")
        return true;
    fail(err, lib.path() + ": a damaged library (" + result + "); left untouched");
    return false;
}

} // namespace cli
