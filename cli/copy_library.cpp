/*
 * Copies the library to the one FILE named, opening it for reading, and returns 1 with a message
 * when it can't be opened or copied.
 */
#include "cli/copy_library.h"

#include <cstdio>
#include <memory>
#include <string>

#include "cli/output.h"
#include "library/store.h"

namespace cli {

int copy_library_command(std::span<const std::string_view> operands, const Options&)
{
    if (operands.size() != 1 || operands[0].empty())
        return usage_error("copy-library takes FILE");
    const std::string path = library::library_path();
    std::string error;
    bool absent = false;
    const std::unique_ptr<library::Library> lib = library::Library::open(path, library::Access::read, error, &absent);
    // copy_to() runs only if the open succeeded; both leave their reason in `error`, which is used
    // unless there was no library.
    if (!lib || !lib->copy_to(std::string(operands[0]), error)) {
        fail(absent ? "no library at " + path : error);
        return 1;
    }
    return 0;
}

} // namespace cli
