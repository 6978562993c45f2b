/*
 * Turns a request into a stored generation in one pass. Settings go both to the breeder and, as
 * integers, into a lineage; parents come from the request, or for pick and drop from slots of an
 * earlier generation; then the bytes around the programs are found. After breeding, the pool
 * indexes in the result are translated into program ids, and image and lineage go to the library
 * together. That store comes last, so each earlier return leaves before anything is added.
 */
#include "explore/generation.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <random>
#include <utility>

#include "library/refs.h"
#include "program/slots.h"

namespace explore {

namespace {

using library::Lineage;

constexpr double MILLION = 1e6;

Bytes bytes_at(const Image& image, int p)
{
    Bytes b{};
    const auto v = program::program_at(image, p);
    std::copy(v.begin(), v.end(), b.begin());
    return b;
}

// A fraction as whole parts per million: 0.15 becomes 150000. Rounding matters because a product
// just below a whole number would lose one if truncated.
int64_t ppm(double value)
{
    return std::llround(value * MILLION);
}

} // namespace

// Two draws fill the high and low halves, and the clock is mixed in so that a device repeating its
// sequence still gives another seed at another second.
uint64_t fresh_seed()
{
    std::random_device device;
    return (static_cast<uint64_t>(device()) << 32) ^ device() ^ static_cast<uint64_t>(std::time(nullptr));
}

// A generation's line in the tree.
std::string described(int64_t id, const Lineage& g)
{
    std::string text = "@" + std::to_string(id) + "  " + library::local_time(g.taken) + "  " +
                       library::method_name(g.method);
    // Chosen slots are listed in the order given; without them, the distinct ids held by parent
    // slots are named in slot order, so a program filling several slots appears once.
    if (!g.chosen.empty()) {
        for (int n : g.chosen)
            text += " " + std::to_string(n);
        text += " from @" + (g.origin ? std::to_string(*g.origin) : std::string("?"));
    } else {
        std::vector<int64_t> parents;
        for (const Lineage::Slot& s : g.slots)
            if (s.role == Lineage::Role::parent && s.first &&
                std::find(parents.begin(), parents.end(), *s.first) == parents.end())
                parents.push_back(*s.first);
        for (std::size_t k = 0; k < parents.size(); k++)
            text += (k == 0 ? " of " : " ") + library::id_text(parents[k]);
    }
    text += "  seed " + std::to_string(g.seed);
    return text;
}

int make(library::Library& lib, const Ask& ask, int64_t taken, Made& made, std::string& error,
         const std::function<bool(std::string& why)>& may_commit)
{
    Request breeding;
    breeding.settings = ask.settings;
    breeding.seed = ask.seed;
    Lineage& lineage = made.lineage;
    // Starts from an empty lineage, since the lists below are appended to and `made` may have been
    // used before.
    lineage = Lineage{};
    lineage.seed = breeding.seed;
    lineage.rate = ppm(ask.settings.rate);
    if (ask.settings.distance)
        lineage.distance = ppm(*ask.settings.distance);
    // Settings hold indexes into PARAMS, but the lineage records each parameter's own number.
    // Sorting and removing repeats makes 5, 3, 5 and 3, 5 the same record; the breeder still gets
    // the lists as asked.
    for (int i : ask.settings.keep)
        lineage.keep.push_back(program::PARAMS[i].number);
    for (int i : ask.settings.only)
        lineage.only.push_back(program::PARAMS[i].number);
    std::sort(lineage.keep.begin(), lineage.keep.end());
    lineage.keep.erase(std::unique(lineage.keep.begin(), lineage.keep.end()), lineage.keep.end());
    std::sort(lineage.only.begin(), lineage.only.end());
    lineage.only.erase(std::unique(lineage.only.begin(), lineage.only.end()), lineage.only.end());

    std::optional<Lineage> origin;
    Image from{};
    const bool breed_only = ask.method == Method::mutate || ask.method == Method::morph;
    if (breed_only) {
        breeding.method = ask.method;
        lineage.method = ask.method == Method::morph ? Lineage::Method::morph : Lineage::Method::mutate;
        breeding.parents = ask.parents;
    } else {
        const bool pick = ask.method == Method::pick;
        breeding.method = ask.method;
        lineage.method = pick ? Lineage::Method::pick : Lineage::Method::drop;
        std::optional<int64_t> id;
        // A reference that does not resolve gives 1; having no generation to fall back on gives 2.
        if (ask.from) {
            id = library::snapshot_number(lib, *ask.from, error);
            if (!id)
                return 1;
        } else if (!(id = library::newest_generation(lib))) {
            error = std::string(pick ? "pick" : "drop") + ": the library holds no generation of explore";
            return 2;
        }
        if (!library::snapshot_image(lib, *id, from)) {
            error = "@" + std::to_string(*id) + ": no snapshot " + std::to_string(*id) + " in the library";
            return 1;
        }
        origin = library::lineage_of(lib, *id, error);
        if (!origin) {
            // An empty `error` is what tells a snapshot without lineage (2) from a failed lookup
            // (1), so `error` has to be empty when make is called.
            if (!error.empty())
                return 1;
            error = "@" + std::to_string(*id) + ": snapshot " + std::to_string(*id) + " is no generation of explore";
            return 2;
        }
        lineage.origin = *id;
        lineage.chosen = ask.chosen;
        for (int number : ask.chosen) {
            const int p = program::slot_index(number);
            if (pick) {
                breeding.parents.push_back(bytes_at(from, p));
                const std::optional<int64_t> parent = origin->slots[p].first;
                std::optional<Bytes> before;
                if (parent)
                    before = library::program_by_id(lib, *parent);
                // Pushed even when empty, so that bred_from[i] keeps belonging to parents[i].
                breeding.bred_from.push_back(before);
            } else {
                breeding.drops.push_back(p);
            }
        }
    }

    // The bytes around the programs: --base's, or the newest snapshot's,
    // or for pick and drop the generation's own.
    if (ask.base) {
        if (!library::read_bank_ref(lib, *ask.base, breeding.base, error))
            return 1;
        // A drop takes its staying programs from the base image, so the generation's 64 programs
        // are laid over the given bank and only the bytes around them come from it.
        if (ask.method == Method::drop)
            for (int p = 0; p < SLOTS; p++) {
                const auto v = program::program_at(std::as_const(from), p);
                std::copy(v.begin(), v.end(), program::program_at(breeding.base, p).begin());
            }
    } else if (!breed_only) {
        breeding.base = from;
    } else {
        const std::optional<int64_t> newest = library::newest_snapshot(lib);
        if (!newest || !library::snapshot_image(lib, *newest, breeding.base)) {
            error = "the library holds no snapshot to take the bytes around the programs from: give --base BANK";
            return 1;
        }
    }

    const std::optional<Generation> g = breed(breeding, error);
    if (!g)
        return 2;
    made.generation = *g;
    for (int p = 0; p < SLOTS; p++) {
        const Slot& slot = g->slots[p];
        Lineage::Slot& kept = lineage.slots[p];
        kept.role = slot.role == Slot::Role::child  ? Lineage::Role::child
                    : slot.role == Slot::Role::kept ? Lineage::Role::kept
                                             : Lineage::Role::parent;
        // A kept slot carries over the parents it had in the origin, so its ancestry survives any
        // number of drops.
        if (slot.role == Slot::Role::kept && origin) {
            kept.first = origin->slots[p].first;
            kept.second = origin->slots[p].second;
        } else {
            if (slot.first >= 0)
                kept.first = library::program_id(g->pool[slot.first]);
            if (slot.second >= 0)
                kept.second = library::program_id(g->pool[slot.second]);
        }
        // A parent slot names itself as its first program; described() collects its parents from
        // these, and a later pick of such a slot finds the program itself as what it was bred
        // from.
        if (slot.role == Slot::Role::parent)
            kept.first = library::program_id(bytes_at(g->image, p));
    }
    if (!library::add_generation(lib, g->image, lineage, taken, made.added, error, may_commit)) {
        // Separates a refused store from the other failures that return 1; the generation and
        // lineage in `made` are already filled in by then.
        made.store_failed = true;
        error = "the generation was not stored: " + error;
        return 1;
    }
    return 0;
}

} // namespace explore
