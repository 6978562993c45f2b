#include "cli/backup.h"

#include <future>
#include <string>

#include "cli/commands.h"
#include "cli/link.h"
#include "cli/opening.h"
#include "cli/output.h"
#include "cli/diff.h"
#include "library/backup.h"
#include "library/refs.h"
#include "text/quote.h"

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
        return usage_error("backup takes [--if-changed] [--note TEXT]");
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
    if (options.has("if-changed")) {
        if (const std::optional<int64_t> same = library::unchanged_since(*lib, image)) {
            put("the instrument's memory is as at snapshot " + std::to_string(*same) + "; nothing kept\n");
            return finish(0, "");
        }
    }
    // What changed outside the programs since the instrument's last snapshot;
    // the checksum follows every change, so it is no news of its own.
    std::vector<std::string> outside;
    program::Image before{};
    if (const std::optional<int64_t> last = library::newest_instrument(*lib);
        last && library::snapshot_image(*lib, *last, before))
        for (std::string& line : differences(before, image))
            if (!line.starts_with("program ") && !line.starts_with("checksum"))
                outside.push_back(std::move(line));
    library::Backup backup;
    std::string error;
    if (!library::keep_backup(*lib, image, route, options.value("note").value_or(""), backup, error)) {
        fail("the backup was not kept: " + error);
        return 1;
    }
    const std::string head = "snapshot " + std::to_string(backup.added.snapshot) + " from the instrument: " +
                             plural(backup.added.new_programs, "program", "programs") + " new to the library";
    if (!backup.before) {
        put(head + "; the first from the instrument\n");
    } else {
        std::vector<int64_t> shown;
        for (const library::Backup::Change& c : backup.changes) {
            shown.push_back(c.was);
            shown.push_back(c.now);
        }
        const int digits = library::id_digits_for(*lib, shown);
        for (const library::Backup::Change& c : backup.changes)
            put(std::to_string(c.number) + ": " + library::id_text(c.was, digits) + " -> " +
                library::id_text(c.now, digits) + (c.name ? " " + text::listed(*c.name) : "") + "\n");
        for (const std::string& l : outside)
            put(l + "\n");
        put(head + "; " + plural(static_cast<long>(backup.changes.size()), "slot", "slots") +
            " changed since snapshot " + std::to_string(*backup.before) +
            (outside.empty() ? "" : ", and " + plural(static_cast<long>(outside.size()), "byte", "bytes") +
                                        " outside the programs") +
            "\n");
    }
    return finish(0, "the snapshot was kept as @" + std::to_string(backup.added.snapshot));
}

} // namespace cli
