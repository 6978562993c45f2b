#include "cli/backup.h"

#include <future>
#include <string>

#include "cli/commands.h"
#include "cli/link.h"
#include "cli/opening.h"
#include "cli/output.h"
#include "library/backup.h"

namespace cli {

namespace {

std::string plural(long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

int backup_command(Operands operands, const Options& options)
{
    if (!operands.empty())
        return usage_error("backup takes [--note TEXT]");
    // The library is opened before the instrument is asked, so that one
    // that can't be written is known first; its check runs meanwhile.
    const std::unique_ptr<library::Library> lib = open_writing(library::Check::later);
    if (!lib)
        return 1;
    std::future<std::string> check = lib->start_check();
    program::Image image{};
    std::string route;
    const bool got = receive_bank(image, "backup", route);
    if (!checked(*lib, check.get()) || !got)
        return 1;
    library::Backup backup;
    std::string error;
    if (!library::keep_backup(*lib, image, route, options.value("note").value_or(""), backup, error)) {
        fail("the backup was not kept: " + error);
        return 1;
    }
    const std::string head = "snapshot " + std::to_string(backup.added.snapshot) + " from the instrument: " +
                             std::to_string(backup.added.new_programs) + " programs new to the library";
    if (!backup.before) {
        put(head + "; the first from the instrument\n");
    } else {
        for (const library::Backup::Change& c : backup.changes)
            put(std::to_string(c.number) + ": " + library::id_text(c.was) + " -> " + library::id_text(c.now) +
                (c.name ? " " + *c.name : "") + "\n");
        put(head + "; " + plural(static_cast<long>(backup.changes.size()), "slot", "slots") +
            " changed since snapshot " + std::to_string(*backup.before) + "\n");
    }
    return finish(0, "the snapshot was kept as @" + std::to_string(backup.added.snapshot));
}

} // namespace cli
