/*
 * Stores an explorer generation as a snapshot plus rows that describe how it was made, and reads
 * those rows back into the same structure. Writing runs in one transaction: the snapshot goes in
 * first because its id keys the other rows, then the caller may veto, then comes the commit.
 * Methods and roles are stored as words and seeds as signed integers, so the small converters at
 * the top must stay exact inverses of each other.
 */
#include "library/lineage.h"

#include <cstring>

#include "library/sql.h"
#include "report/table.h"

namespace library {

namespace {

// Both arrays are indexed by the enum's value, so their order must follow Lineage::Method and
// Lineage::Role. The words are also what the database holds: a changed word would no longer match
// rows already stored.
constexpr const char* METHODS[] = {"mutate", "morph", "pick", "drop"};
constexpr const char* ROLES[] = {"parent", "child", "kept"};

// An unknown text gives 0, which the callers read as `mutate` or `parent`.
template <std::size_t N>
int index_in(const char* const (&names)[N], const std::string& text)
{
    for (std::size_t i = 0; i < N; i++)
        if (text == names[i])
            return static_cast<int>(i);
    return 0;
}

// Seeds span 64 bits; SQLite keeps them as signed integers.
int64_t stored(uint64_t seed)
{
    // Copying the bits keeps the whole range: the seed 2^64 - 1 is stored as -1, and loaded()
    // turns it back.
    int64_t s = 0;
    std::memcpy(&s, &seed, sizeof s);
    return s;
}

uint64_t loaded(int64_t s)
{
    uint64_t seed = 0;
    std::memcpy(&seed, &s, sizeof seed);
    return seed;
}

// Expects an open transaction in which snapshot `id` already exists. It stops at the first failed
// insert and leaves the rollback to add_generation().
bool store_lineage(Library& lib, int64_t id, const Lineage& lineage)
{
    {
        Statement s = lib.prepare(sql::INSERT_GENERATION);
        s.bind(1, id).bind(2, method_name(lineage.method));
        if (lineage.origin)
            s.bind(3, *lineage.origin);
        else
            s.bind_null(3);
        s.bind(4, stored(lineage.seed));
        s.bind(5, lineage.rate);
        if (lineage.distance)
            s.bind(6, *lineage.distance);
        else
            s.bind_null(6);
        s.step();
        if (s.failed())
            return false;
    }
    // The position is stored with each choice, so that the order in which the slots were given is
    // not lost.
    for (std::size_t i = 0; i < lineage.chosen.size(); i++) {
        Statement s = lib.prepare(sql::INSERT_CHOICE);
        s.bind(1, id).bind(2, static_cast<int64_t>(i)).bind(3, int64_t{lineage.chosen[i]});
        s.step();
        if (s.failed())
            return false;
    }
    // Both lists share one table, and the word beside each number tells them apart when
    // lineage_of() reads them.
    for (const auto& [how, numbers] : {std::pair{"keep", &lineage.keep}, std::pair{"only", &lineage.only}})
        for (int number : *numbers) {
            Statement s = lib.prepare(sql::INSERT_HOLD);
            s.bind(1, id).bind(2, how).bind(3, int64_t{number});
            s.step();
            if (s.failed())
                return false;
        }
    for (int p = 0; p < IMAGE_PROGCOUNT; p++) {
        const Lineage::Slot& slot = lineage.slots[p];
        Statement s = lib.prepare(sql::INSERT_LINEAGE);
        s.bind(1, id).bind(2, int64_t{PROGNUMBERS[p]}).bind(3, ROLES[static_cast<int>(slot.role)]);
        // Each pair joins a parameter's place in the statement to the optional program bound
        // there, with null for none.
        for (const auto& [at, program] : {std::pair{4, &slot.first}, std::pair{5, &slot.second}}) {
            if (*program)
                s.bind(at, **program);
            else
                s.bind_null(at);
        }
        s.step();
        if (s.failed())
            return false;
    }
    return true;
}

} // namespace

const char* method_name(Lineage::Method method)
{
    return METHODS[static_cast<int>(method)];
}

bool add_generation(Library& lib, const Image& image, const Lineage& lineage, int64_t taken, Added& added,
                    std::string& error, const std::function<bool(std::string& why)>& may_commit)
{
    if (!lib.begin()) {
        error = lib.error();
        return false;
    }
    // For a pick from snapshot 12 the source reads "explore pick @12"; without an origin it ends
    // after the method.
    std::string source = std::string("explore ") + method_name(lineage.method);
    if (lineage.origin)
        source += " @" + std::to_string(*lineage.origin);
    // The order matters: add_snapshot() fills in the id that store_lineage() needs, and
    // `may_commit` is asked last, when a refusal can still undo everything.
    if (!add_snapshot(lib, image, {Source::Kind::explore, source, std::nullopt}, taken, "", added, error) ||
        !store_lineage(lib, added.snapshot, lineage) || (may_commit && !may_commit(error)) || !lib.commit()) {
        // A refusal or a failed snapshot may have given its own reason; otherwise the library's is
        // taken, before the rollback can change it.
        if (error.empty())
            error = lib.error();
        lib.rollback();
        return false;
    }
    return true;
}

std::optional<Lineage> lineage_of(Library& lib, int64_t id, std::string& error)
{
    Lineage lineage;
    {
        Statement s = lib.prepare(sql::GENERATION);
        s.bind(1, id);
        if (!s.step()) {
            // No row means that the snapshot is no generation: `error` stays as it was, which lets
            // a caller tell this from a failure.
            if (s.failed())
                error = lib.error();
            return std::nullopt;
        }
        lineage.method = static_cast<Lineage::Method>(index_in(METHODS, s.text(0)));
        if (!s.null(1))
            lineage.origin = s.integer(1);
        lineage.seed = loaded(s.integer(2));
        lineage.rate = s.integer(3);
        if (!s.null(4))
            lineage.distance = s.integer(4);
        lineage.taken = s.integer(5);
    }
    {
        Statement s = lib.prepare(sql::CHOICES);
        s.bind(1, id);
        while (s.step())
            lineage.chosen.push_back(static_cast<int>(s.integer(0)));
    }
    {
        Statement s = lib.prepare(sql::HOLDS);
        s.bind(1, id);
        while (s.step())
            (s.text(0) == "keep" ? lineage.keep : lineage.only).push_back(static_cast<int>(s.integer(1)));
    }
    Statement s = lib.prepare(sql::LINEAGE);
    s.bind(1, id);
    while (s.step()) {
        const int number = static_cast<int>(s.integer(0));
        // Slot numbers are row and column, both from 1: 11 gives 0, 27 gives (2 - 1) * 8 + 7 - 1 =
        // 14, and 88 gives 63.
        const int p = (number / 10 - 1) * 8 + number % 10 - 1;
        Lineage::Slot& slot = lineage.slots[p];
        slot.role = static_cast<Lineage::Role>(index_in(ROLES, s.text(1)));
        if (!s.null(2))
            slot.first = s.integer(2);
        if (!s.null(3))
            slot.second = s.integer(3);
    }
    if (s.failed()) {
        error = lib.error();
        return std::nullopt;
    }
    return lineage;
}

std::optional<int64_t> newest_generation(Library& lib)
{
    Statement s = lib.prepare(sql::NEWEST_GENERATION);
    // The null check covers a query that answers with a row but no value, as an SQL aggregate does
    // over an empty table.
    if (s.step() && !s.null(0))
        return s.integer(0);
    return std::nullopt;
}

std::vector<int64_t> generations(Library& lib)
{
    std::vector<int64_t> ids;
    Statement s = lib.prepare(sql::GENERATIONS);
    while (s.step())
        ids.push_back(s.integer(0));
    return ids;
}

} // namespace library
