#include "cli/explore.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ctime>
#include <future>
#include <map>
#include <memory>
#include <utility>

#include "cli/link.h"
#include "cli/opening.h"
#include "cli/output.h"
#include "explore/generation.h"
#include "files/bank_files.h"
#include "library/lineage.h"
#include "library/refs.h"
#include "program/slots.h"
#include "text/quote.h"

namespace cli {

namespace {

using library::Lineage;
using program::Image;

constexpr std::string_view SYNOPSIS =
    "explore takes REF... [--rate R] [--distance D] [--keep P]... [--only P]... [--base BANK] [--seed N] "
    "[--out FILE] [--transmit], --morph A B C D, pick NN... [--from @N], drop NN... [--from @N], or tree [@N]";
// Rate and distance are used, and kept, in millionths.
constexpr double MILLION = 1e6;
constexpr std::size_t MOST_PARENTS = explore::PARENT_SLOTS;

std::optional<double> decimal(std::string_view text)
{
    const std::string s(text);
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size() || errno != 0 || !std::isfinite(v))
        return std::nullopt;
    return std::round(v * MILLION) / MILLION;
}

// The parameters `name` names: a group, or one by number or heading.
bool parameters(std::string_view name, std::vector<int>& into, std::string& why)
{
    if (const std::span<const program::Param> group = program::group_named(name); !group.empty()) {
        for (const program::Param& p : group)
            into.push_back(program::index_of(p));
        return true;
    }
    const program::Param* p = program::find(name, why);
    if (!p)
        return false;
    into.push_back(program::index_of(*p));
    return true;
}

} // namespace

std::optional<ExploreRequest> parse_explore(std::span<const std::string_view> operands, const Options& options,
                                            std::string& why)
{
    ExploreRequest request;
    std::size_t at = 0;
    if (!operands.empty() && (operands[0] == "pick" || operands[0] == "drop" || operands[0] == "tree")) {
        request.what = operands[0] == "pick"   ? ExploreRequest::What::pick
                       : operands[0] == "drop" ? ExploreRequest::What::drop
                                               : ExploreRequest::What::tree;
        at = 1;
    }
    const std::vector<std::string_view> words(operands.begin() + static_cast<std::ptrdiff_t>(at), operands.end());
    std::map<std::string, int> given;
    for (const Options::Given& option : options.given) {
        const std::string name = "--" + std::string(option.name);
        const std::string_view value = option.value;
        given[name]++;
        if (name == "--rate") {
            const std::optional<double> r = decimal(value);
            if (!r || *r < 0 || *r > 1) {
                why = "--rate takes a number from 0 to 1: " + text::quoted(std::string(value));
                return std::nullopt;
            }
            request.settings.rate = *r;
        } else if (name == "--distance") {
            const std::optional<double> d = decimal(value);
            if (!d || *d < 0) {
                why = "--distance takes a number from 0: " + text::quoted(std::string(value));
                return std::nullopt;
            }
            request.settings.distance = *d;
        } else if (name == "--keep" || name == "--only") {
            if (!parameters(value, name == "--keep" ? request.settings.keep : request.settings.only, why)) {
                why = std::string(name) + " " + text::quoted(std::string(value)) + ": " + why;
                return std::nullopt;
            }
        } else if (name == "--seed") {
            uint64_t seed = 0;
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), seed);
            if (value.empty() || ec != std::errc() || end != value.data() + value.size()) {
                why = "--seed takes a whole number from 0 to 18446744073709551615: " + text::quoted(std::string(value));
                return std::nullopt;
            }
            request.seed = seed;
        } else if (name == "--base") {
            request.base = std::string(value);
        } else if (name == "--out") {
            request.out = std::string(value);
        } else if (name == "--from") {
            request.from = std::string(value);
        } else if (name == "--transmit") {
            request.transmit = true;
        } else {
            request.method = explore::Method::morph;
        }
    }

    const bool breeding = request.what != ExploreRequest::What::tree;
    const bool choosing = request.what == ExploreRequest::What::pick || request.what == ExploreRequest::What::drop;
    if ((given.count("--from") && !choosing) ||
        (request.what != ExploreRequest::What::breed && request.method == explore::Method::morph) ||
        (!breeding && given.size() > 0)) {
        why = SYNOPSIS;
        return std::nullopt;
    }
    if (request.method == explore::Method::morph) {
        for (const char* name : {"--rate", "--distance", "--keep", "--only"})
            if (given.count(name)) {
                why = std::string("--morph takes no ") + name + ": its slots are mixes of the corners";
                return std::nullopt;
            }
        if (words.size() != 4) {
            why = "--morph takes four REFs, the corners A B C D";
            return std::nullopt;
        }
    }
    if (breeding && explore::nothing_to_change(request.settings)) {
        why = "--keep and --only leave no parameter to change";
        return std::nullopt;
    }
    switch (request.what) {
    case ExploreRequest::What::breed:
        if (words.empty() || words.size() > MOST_PARENTS) {
            why = "explore takes 1 to 8 REFs, the parents";
            return std::nullopt;
        }
        for (std::string_view w : words)
            request.refs.emplace_back(w);
        break;
    case ExploreRequest::What::pick:
    case ExploreRequest::What::drop: {
        const char* verb = request.what == ExploreRequest::What::pick ? "pick" : "drop";
        if (words.empty() || (request.what == ExploreRequest::What::pick && words.size() > MOST_PARENTS)) {
            why = request.what == ExploreRequest::What::pick ? "pick takes 1 to 8 slots NN, best first"
                                                              : "drop takes slots NN";
            return std::nullopt;
        }
        for (std::string_view w : words) {
            const std::optional<int> p = program::program_index(w);
            if (!p) {
                why = std::string(verb) + ": no slot " + text::quoted(std::string(w)) + "; the slots are " +
                      std::string(program::PROGRAM_NUMBERS);
                return std::nullopt;
            }
            if (std::find(request.chosen.begin(), request.chosen.end(), program::slot_number(*p)) != request.chosen.end()) {
                why = std::string(verb) + ": slot " + std::string(w) + " is given twice";
                return std::nullopt;
            }
            request.chosen.push_back(program::slot_number(*p));
        }
        break;
    }
    case ExploreRequest::What::tree:
        if (words.size() > 1 || (words.size() == 1 && !words[0].starts_with("@"))) {
            why = "explore tree takes [@N]";
            return std::nullopt;
        }
        if (!words.empty())
            request.from = std::string(words[0]);
        break;
    }
    return request;
}

namespace {

int flushed(std::FILE* out, std::FILE* err, int status)
{
    if (std::fflush(out) != 0) {
        fail(err, std::string("standard output: ") + std::strerror(errno));
        return 1;
    }
    return status;
}

explore::Bytes bytes_at(const Image& image, int p)
{
    explore::Bytes b{};
    const auto v = program::program_at(image, p);
    std::copy(v.begin(), v.end(), b.begin());
    return b;
}

std::string ppm_text(int64_t ppm)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ppm) / MILLION);
    return text;
}

int tree(const ExploreRequest& request, std::FILE* out, std::FILE* err)
{
    std::string error;
    bool absent = false;
    const std::string path = library::library_path();
    const std::unique_ptr<library::Library> lib =
        library::Library::open(path, library::Access::read, error, &absent);
    if (!lib) {
        fail(err, absent ? "no library at " + path : error);
        return absent ? 0 : 1;
    }
    std::map<int64_t, Lineage> all;
    for (int64_t id : library::generations(*lib)) {
        std::optional<Lineage> g = library::lineage_of(*lib, id, error);
        if (!g) {
            fail(err, error);
            return 1;
        }
        all.emplace(id, std::move(*g));
    }
    std::optional<int64_t> marked;
    std::vector<int64_t> roots;
    if (request.from) {
        marked = library::snapshot_number(*lib, *request.from, error);
        if (!marked) {
            fail(err, error);
            return 1;
        }
        if (!all.count(*marked)) {
            Image image{};
            const bool exists = library::snapshot_image(*lib, *marked, image);
            fail(err, *request.from + (exists ? ": snapshot " + std::to_string(*marked) + " is no generation of explore"
                                              : ": no snapshot " + std::to_string(*marked) + " in the library"));
            return exists ? 2 : 1;
        }
        int64_t root = *marked;
        while (all.at(root).origin && all.count(*all.at(root).origin))
            root = *all.at(root).origin;
        roots.push_back(root);
    } else {
        for (const auto& [id, g] : all)
            if (!g.origin || !all.count(*g.origin))
                roots.push_back(id);
    }
    std::map<int64_t, std::vector<int64_t>> children;
    for (const auto& [id, g] : all)
        if (g.origin && all.count(*g.origin))
            children[*g.origin].push_back(id);
    std::string text;
    std::function<void(int64_t, int)> show = [&](int64_t id, int depth) {
        text += std::string(2 * depth, ' ') + explore::described(id, all.at(id)) + (marked == id ? "  <-" : "") + "\n";
        for (int64_t child : children[id])
            show(child, depth + 1);
    };
    for (int64_t root : roots)
        show(root, 0);
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        fail(err, std::string("standard output: ") + std::strerror(errno));
        return 1;
    }
    return flushed(out, err, 0);
}

} // namespace

int explore(const ExploreRequest& request, const Send& send, std::FILE* out, std::FILE* err)
{
    if (request.what == ExploreRequest::What::tree)
        return tree(request, out, err);
    std::string error;
    if (request.out && !files::can_write(*request.out, error)) {
        fail(err, error);
        return 1;
    }
    // The library's check runs on a connection of its own while the
    // generation is read, bred and stored on another, which commits only
    // once the check found the file sound: in a large library the check
    // takes most of the time.
    const std::unique_ptr<library::Library> checking = library::Library::open(
        library::library_path(), library::Access::write, error, nullptr, library::Check::later);
    if (!checking) {
        fail(err, error);
        return 1;
    }
    std::future<std::string> check = checking->start_check();
    const std::unique_ptr<library::Library> lib = library::Library::open(
        library::library_path(), library::Access::write, error, nullptr, library::Check::later);
    if (!lib) {
        fail(err, error);
        return 1;
    }

    explore::Ask ask;
    ask.settings = request.settings;
    ask.seed = request.seed ? *request.seed : explore::fresh_seed();
    ask.base = request.base;
    ask.from = request.from;
    ask.chosen = request.chosen;
    ask.method = request.what == ExploreRequest::What::pick   ? explore::Method::pick
                 : request.what == ExploreRequest::What::drop ? explore::Method::drop
                                                              : request.method;
    if (request.what == ExploreRequest::What::breed)
        for (const std::string& ref : request.refs) {
            library::ProgramRef program;
            if (!library::read_program_ref(lib.get(), ref, program, error)) {
                fail(err, error);
                return 1;
            }
            ask.parents.push_back(program.bytes);
        }
    std::optional<bool> sound;
    auto checked = [&] {
        if (!sound)
            sound = cli::checked(*checking, check.get(), err);
        return *sound;
    };
    explore::Made made;
    const int status = explore::make(*lib, ask, std::time(nullptr), made, error,
                                     [&](std::string&) { return checked(); });
    if (status != 0) {
        // A damaged file is said as such, whenever the store failed.
        if (!made.store_failed || checked())
            fail(err, error);
        return status;
    }
    const explore::Generation* g = &made.generation;
    const Lineage& lineage = made.lineage;
    const library::Added& added = made.added;
    const std::string stored = "@" + std::to_string(added.snapshot);

    std::string text = stored + "  " + library::method_name(lineage.method) + "  seed " +
                       std::to_string(ask.seed) + "  " + std::to_string(added.new_programs) +
                       " programs new to the library\n";
    for (int p = 0; p < explore::SLOTS; p++) {
        const explore::Slot& slot = g->slots[p];
        if (slot.role != explore::Slot::Role::child)
            continue;
        char d[32];
        std::snprintf(d, sizeof d, "%.3f", slot.distance);
        text += std::to_string(program::slot_number(p)) + "  " + library::id_text(library::program_id(bytes_at(g->image, p))) +
                "  " + d;
        if (slot.bound_hit)
            text += "  not within " + ppm_text(*lineage.distance) + " +-10% after " + std::to_string(slot.tries) +
                    " tries";
        text += "\n";
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        fail(err, std::string("standard output: ") + std::strerror(errno));
        return 1;
    }
    if (request.out && !files::write_bank(*request.out, g->image, error)) {
        fail(err, error + "; the generation is stored as " + stored);
        return 1;
    }
    if (request.transmit && send(stored) != 0) {
        fail(err, "the generation is stored as " + stored + " but was not sent");
        return 1;
    }
    return 0;
}

int explore_command(Operands operands, const Options& options)
{
    std::string why;
    const std::optional<ExploreRequest> request = parse_explore(operands, options, why);
    if (!request)
        return usage_error(why);
    return explore(*request, [](const std::string& bank) { return transmit(bank, false, false); });
}

} // namespace cli
