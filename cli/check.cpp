#include "cli/check.h"

#include <memory>
#include <string>
#include <vector>

#include "cli/output.h"
#include "library/store.h"

namespace cli {

int check_command(std::span<const std::string_view> operands, const Options&)
{
    if (!operands.empty())
        return usage_error("check takes no operands");
    const std::string path = library::library_path();
    std::string error;
    bool absent = false;
    const std::unique_ptr<library::Library> lib = library::Library::open(path, library::Access::read, error, &absent);
    if (!lib) {
        fail(absent ? "no library at " + path : error);
        return 1;
    }
    std::vector<std::string> problems;
    if (!lib->integrity(problems, error)) {
        fail(error);
        return 1;
    }
    for (const std::string& p : problems)
        put(p + "\n");
    if (!problems.empty()) {
        flush_out();
        fail(path + ": the library is damaged (the first problems above); keep a copy of the file as it is, and "
                    "take what you need from a copy made by 'orvek copy-library' earlier");
        return finish(1);
    }
    put(path + ": whole\n");
    return finish(0);
}

} // namespace cli
