#include "cli/check.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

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
        std::fprintf(stderr, "orvek: %s\n", absent ? ("no library at " + path).c_str() : error.c_str());
        return 1;
    }
    std::vector<std::string> problems;
    if (!lib->integrity(problems, error)) {
        std::fprintf(stderr, "orvek: %s\n", error.c_str());
        return 1;
    }
    for (const std::string& p : problems)
        std::printf("%s\n", p.c_str());
    if (std::fflush(stdout) != 0) {
        std::perror("orvek: standard output");
        return 1;
    }
    if (!problems.empty()) {
        std::fprintf(stderr, "orvek: %s: the library is damaged (the first problems above); keep a copy of the file "
                             "as it is, and take what you need from a copy made by 'orvek copy-library' earlier\n",
                     path.c_str());
        return 1;
    }
    std::printf("%s: whole\n", path.c_str());
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace cli
