#include "cli/import.h"

#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/commands.h"
#include "cli/opening.h"
#include "cli/output.h"
#include "library/import.h"
#include "text/quote.h"

namespace cli {

namespace {

std::string plural(long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string line_of(const library::Imported& i)
{
    if (i.fate == library::Imported::Fate::held)
        return text::listed(i.path) + ": already in the library as snapshot " + std::to_string(i.first);
    const std::string which = i.dumps == 1 ? "snapshot " + std::to_string(i.first)
                                           : "snapshots " + std::to_string(i.first) + " to " + std::to_string(i.last);
    return which + " from " + text::listed(i.path) + ": " + (i.dumps == 1 ? "" : std::to_string(i.dumps) + " dumps, ") +
           plural(64L * i.dumps, "program", "programs") + ", " + std::to_string(i.new_programs) +
           " new to the library";
}

} // namespace

int import_command(Operands operands, const Options& options)
{
    if (operands.empty())
        return usage_error("import takes [--instrument] FILE|FOLDER...");
    const std::vector<std::string> paths(operands.begin(), operands.end());
    const std::unique_ptr<library::Library> lib = open_writing();
    if (!lib)
        return 1;
    int status = 0;
    int64_t first = 0, last = 0;
    const bool whole = library::import_files(*lib, paths, options.has("instrument"), interrupted, [&](const library::Imported& i) {
        if (i.fate == library::Imported::Fate::refused) {
            fail(i.error);
            status = 1;
            return;
        }
        if (i.fate == library::Imported::Fate::kept) {
            first = first == 0 ? i.first : first;
            last = i.last;
        }
        // Each line as soon as its file is in, for one who watches.
        put(line_of(i) + "\n");
        flush_out();
    });
    const std::string kept = first == 0     ? ""
                             : first == last ? "the snapshot was kept as @" + std::to_string(first)
                                             : "the snapshots were kept as @" + std::to_string(first) + " to @" +
                                                   std::to_string(last);
    return finish(whole ? status : 1, kept);
}

} // namespace cli
