#include "cli/forget.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "text/quote.h"
#include "library/forget.h"
#include "library/refs.h"

namespace cli {

namespace {

std::string plural(std::size_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace

int forget(std::span<const std::string_view> refs, bool dry_run, std::FILE* out, std::FILE* err)
{
    if (refs.empty())
        return usage_error("forget takes @N...");
    std::string error;
    const std::unique_ptr<library::Library> lib =
        library::Library::open(library::library_path(), library::Access::write, error);
    if (!lib) {
        std::fprintf(err, "orvek: %s\n", error.c_str());
        return 1;
    }
    std::vector<int64_t> ids;
    for (const std::string_view ref : refs) {
        int64_t id = 0;
        const std::string_view number = ref.substr(ref.starts_with("@") ? 1 : 0);
        const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
        if (ref == "@") {
            const std::optional<int64_t> newest = library::newest_snapshot(*lib);
            if (!newest) {
                std::fprintf(err, "orvek: @: the library holds no snapshot\n");
                return 1;
            }
            id = *newest;
        } else if (!ref.starts_with("@") || ec != std::errc() || end != number.data() + number.size() || id <= 0) {
            return usage_error(text::listed(ref) + ": not @N, a snapshot's number");
        }
        ids.push_back(id);
    }
    library::Forgotten gone;
    if (!library::forget(*lib, ids, dry_run, gone, error)) {
        std::fprintf(err, "orvek: %s; nothing forgotten\n", error.c_str());
        return 1;
    }
    const int digits = library::id_digits(*lib);
    const std::string verb = dry_run ? "would forget " : "forgot ";
    std::string text;
    for (const int64_t id : gone.snapshots)
        text += verb + "@" + std::to_string(id) + "\n";
    for (const int64_t id : gone.programs)
        text += verb + "program " + library::id_text(id, digits) + "\n";
    text += verb + plural(gone.snapshots.size(), "snapshot", "snapshots") + " and " +
            plural(gone.programs.size(), "program", "programs") + "\n";
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        std::fprintf(err, "orvek: standard output: %s%s\n", std::strerror(errno),
                     dry_run ? "" : "; the snapshots were forgotten");
        return 1;
    }
    return 0;
}

} // namespace cli
