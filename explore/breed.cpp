#include "explore/breed.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

#include "explore/random.h"

namespace explore {

namespace {

using program::COUNT;
using program::Param;
using program::PARAMS;
using Values = std::array<int, COUNT>;

// How far the number of a field may move in one mutation: a small step
// most often, the whole range seldom (the step's share of the range is a
// uniform draw to this power).
constexpr double STEP_POWER = 4;
// Draws of a constrictor's child that only mix before a mutation is added.
constexpr int PURE_MIXES = 16;

const Param& mode_param()
{
    static const Param* const mode = [] {
        std::string why;
        return program::find("MODE", why);
    }();
    return *mode;
}

bool two_valued(const Param& p)
{
    return p.hi - p.lo == 1;
}

// The number `p`'s bits hold, also where MODE leaves it blank.
int raw(program::View bytes, const Param& p)
{
    if (const std::optional<int> v = program::get(bytes, p))
        return *v;
    std::string why;
    const std::optional<Bytes> on = program::set(bytes, mode_param(), mode_param().hi, why);
    return program::get(*on, p).value_or(p.lo);
}

Values values_of(program::View bytes)
{
    Values v{};
    for (int i = 0; i < COUNT; i++)
        v[i] = raw(bytes, PARAMS[i]);
    return v;
}

void put(Bytes& bytes, int i, int value)
{
    std::string why;
    if (const std::optional<Bytes> changed = program::set(bytes, PARAMS[i], value, why))
        bytes = *changed;
}

// One mutation of the number `v` of `p`: a bit flips; a number moves by a
// drawn step, the other way when that leaves the range, and to the far end
// when neither way fits.
void mutate_one(Random& r, int& v, const Param& p)
{
    if (two_valued(p)) {
        v = p.lo + p.hi - v;
        return;
    }
    const int range = p.hi - p.lo;
    const int step = 1 + static_cast<int>((range - 1) * std::pow(r.unit(), STEP_POWER));
    const int sign = r.chance(0.5) ? 1 : -1;
    int to = v + sign * step;
    if (to < p.lo || to > p.hi)
        to = v - sign * step;
    if (to < p.lo || to > p.hi)
        to = v - p.lo > p.hi - v ? p.lo : p.hi;
    v = to;
}

// A child being drawn: its numbers and its bytes kept alike.
struct Candidate {
    Values v{};
    Bytes bytes{};
    int first = -1;
    int second = -1;
    std::vector<int> free;
};

class Breeder {
public:
    Breeder(const Request& request, std::vector<Bytes> pool, std::vector<Bytes> taken)
        : request_(request), r_(request.seed), pool_(std::move(pool))
    {
        for (const Bytes& b : pool_)
            pool_values_.push_back(values_of(b));
        for (const Bytes& b : taken)
            keys_.push_back(program::sound_key(b));
        if (request.settings.distance) {
            lo_ = *request.settings.distance * 0.9;
            hi_ = *request.settings.distance * 1.1;
        }
    }

    Random& random() { return r_; }
    const std::vector<Bytes>& pool() const { return pool_; }

    Candidate start(int first)
    {
        Candidate c;
        c.first = first;
        c.bytes = pool_[first];
        c.v = pool_values_[first];
        c.free = free_params(pool_[first], request_.settings);
        return c;
    }

    void write(Candidate& c)
    {
        for (int i : c.free)
            put(c.bytes, i, c.v[i]);
    }

    void mutate(Candidate& c)
    {
        for (int i : c.free)
            if (r_.chance(request_.settings.rate))
                mutate_one(r_, c.v[i], PARAMS[i]);
    }

    // Each free number from either parent or, for a number, between them.
    void cross(Candidate& c, int second)
    {
        c.second = second;
        const Values& b = pool_values_[second];
        for (int i : c.free) {
            const int a = c.v[i];
            const int kind = static_cast<int>(r_.below(two_valued(PARAMS[i]) ? 2 : 3));
            c.v[i] = kind == 0 ? a : kind == 1 ? b[i] : r_.between(std::min(a, b[i]), std::max(a, b[i]));
        }
    }

    // Further along the way from `before` to the child's numbers: a half,
    // one or one and a half times that way again.
    void extend(Candidate& c, const Values& before)
    {
        for (int i : c.free) {
            const Param& p = PARAMS[i];
            const int way = c.v[i] - before[i];
            if (way == 0 || two_valued(p))
                continue;
            c.v[i] = std::clamp(c.v[i] + way * r_.between(1, 3) / 2, p.lo, p.hi);
        }
    }

    double nearest(const Bytes& b, int* which = nullptr) const
    {
        double best = INFINITY;
        for (std::size_t k = 0; k < pool_.size(); k++)
            if (const double d = program::distance(b, pool_[k]); d < best) {
                best = d;
                if (which)
                    *which = static_cast<int>(k);
            }
        return best;
    }

    bool distinct(const Bytes& b) const
    {
        const Bytes key = program::sound_key(b);
        return std::find(keys_.begin(), keys_.end(), key) == keys_.end();
    }

    // A child from `draw`, drawn again until it equals no program taken
    // and, with a distance asked for, steered until it lies within it.
    std::optional<std::pair<Bytes, Slot>> settle(const std::function<Candidate(int tries)>& draw)
    {
        const bool steer = request_.settings.distance.has_value();
        const double target = steer ? *request_.settings.distance : 0;
        std::optional<std::pair<Bytes, Slot>> best;
        auto keep_best = [&](const Candidate& c, double d, int tries, bool within) {
            if (!best || std::abs(d - target) < std::abs(best->second.distance - target))
                best = {c.bytes, Slot{Slot::Role::child, c.first, c.second, d, tries, !within}};
        };
        int tries = 0;
        while (tries < TRIES) {
            Candidate c = draw(tries++);
            if (!steer) {
                if (distinct(c.bytes))
                    return done(c, nearest(c.bytes), tries, true);
                continue;
            }
            while (tries < TRIES) {
                int near = 0;
                const double d = nearest(c.bytes, &near);
                const bool apart = distinct(c.bytes);
                const bool within = d >= lo_ && d <= hi_;
                if (apart && within)
                    return done(c, d, tries, true);
                if (apart)
                    keep_best(c, d, tries, false);
                if (c.free.empty())
                    break;
                tries++;
                if (d <= hi_) {
                    // Too near (or equal to another): one parameter more changes.
                    const int i = c.free[r_.below(c.free.size())];
                    mutate_one(r_, c.v[i], PARAMS[i]);
                    put(c.bytes, i, c.v[i]);
                } else if (!toward(c, pool_values_[near])) {
                    break;
                }
            }
        }
        if (best) {
            best->second.tries = tries;
            keys_.push_back(program::sound_key(best->first));
        }
        return best;
    }

    void take(const Bytes& b) { keys_.push_back(program::sound_key(b)); }

private:
    std::optional<std::pair<Bytes, Slot>> done(const Candidate& c, double d, int tries, bool within)
    {
        take(c.bytes);
        return std::pair{c.bytes, Slot{Slot::Role::child, c.first, c.second, d, tries, !within}};
    }

    // One differing parameter moved part of the way back to `to`.
    bool toward(Candidate& c, const Values& to)
    {
        std::vector<int> differing;
        for (int i : c.free)
            if (c.v[i] != to[i])
                differing.push_back(i);
        if (differing.empty())
            return false;
        const int i = differing[r_.below(differing.size())];
        const int gap = to[i] - c.v[i];
        const int move = r_.between(1, std::abs(gap));
        c.v[i] += gap > 0 ? move : -move;
        put(c.bytes, i, c.v[i]);
        return true;
    }

    const Request& request_;
    Random r_;
    std::vector<Bytes> pool_;
    std::vector<Values> pool_values_;
    std::vector<Bytes> keys_;
    double lo_ = 0;
    double hi_ = 0;
};

void place(Image& image, int p, const Bytes& bytes)
{
    std::copy(bytes.begin(), bytes.end(), program::program_at(image, p).begin());
}

std::string too_few(int drawn, int wanted)
{
    return "only " + std::to_string(drawn) + " of " + std::to_string(wanted) + " children differ from the rest after " +
           std::to_string(TRIES) + " tries each: too few parameters are left to change";
}

// An index from 0 to n - 1, the first most likely: index i by weight n - i.
int ranked(Random& r, int n)
{
    uint64_t x = r.below(static_cast<uint64_t>(n) * (n + 1) / 2);
    for (int i = 0;; i++) {
        if (x < static_cast<uint64_t>(n - i))
            return i;
        x -= static_cast<uint64_t>(n - i);
    }
}

// Slots 11 to 18 hold the parents, the first repeated where there are
// fewer than 8; each of the 56 children comes from `draw`.
std::optional<Generation> parents_and_children(const Request& request, Breeder& breeder,
                                               const std::function<Candidate(int child, int tries)>& draw,
                                               std::string& why)
{
    Generation g;
    g.image = request.base;
    g.pool = breeder.pool();
    for (int p = 0; p < PARENT_SLOTS; p++) {
        const int parent = p < static_cast<int>(g.pool.size()) ? p : 0;
        place(g.image, p, g.pool[parent]);
        g.slots[p] = Slot{Slot::Role::parent, -1, -1, 0, 0, false};
    }
    for (int c = 0; c < CHILDREN; c++) {
        const auto child = breeder.settle([&](int tries) { return draw(c, tries); });
        if (!child) {
            why = too_few(c, CHILDREN);
            return std::nullopt;
        }
        place(g.image, PARENT_SLOTS + c, child->first);
        g.slots[PARENT_SLOTS + c] = child->second;
    }
    program::mend_checksum(g.image);
    return g;
}

std::optional<Generation> mutation(const Request& request, std::string& why)
{
    Breeder breeder(request, request.parents, request.parents);
    const int n = static_cast<int>(request.parents.size());
    return parents_and_children(
        request, breeder,
        [&](int, int) {
            Random& r = breeder.random();
            Candidate c = breeder.start(n == 1 ? 0 : static_cast<int>(r.below(n)));
            if (n > 1) {
                const int other = static_cast<int>(r.below(n - 1));
                breeder.cross(c, other < c.first ? other : other + 1);
            }
            breeder.mutate(c);
            breeder.write(c);
            return c;
        },
        why);
}

std::optional<Generation> climb(const Request& request, std::string& why)
{
    Breeder breeder(request, request.parents, request.parents);
    const int n = static_cast<int>(request.parents.size());
    std::vector<std::optional<Values>> before;
    for (std::size_t i = 0; i < request.parents.size(); i++)
        before.push_back(i < request.bred_from.size() && request.bred_from[i]
                             ? std::optional<Values>(values_of(*request.bred_from[i]))
                             : std::nullopt);
    // The children are by turns mixes of two picks, steps further the way
    // a pick went from its own parent, and mutations.
    return parents_and_children(
        request, breeder,
        [&](int child, int) {
            Random& r = breeder.random();
            Candidate c = breeder.start(ranked(r, n));
            const int kind = child % 3;
            if (kind == 0 && n > 1) {
                int other = ranked(r, n - 1);
                breeder.cross(c, other < c.first ? other : other + 1);
            } else if (kind == 1 && before[c.first]) {
                breeder.extend(c, *before[c.first]);
            }
            breeder.mutate(c);
            breeder.write(c);
            return c;
        },
        why);
}

std::optional<Generation> constrict(const Request& request, std::string& why)
{
    Generation g;
    g.image = request.base;
    std::vector<bool> dropped(SLOTS, false);
    for (int p : request.drops)
        dropped[p] = true;
    // The pool: the programs that stay, each once.
    std::vector<Bytes> pool;
    std::vector<Bytes> staying;
    for (int p = 0; p < SLOTS; p++) {
        const auto v = program::program_at(std::as_const(g.image), p);
        Bytes b{};
        std::copy(v.begin(), v.end(), b.begin());
        if (!dropped[p]) {
            staying.push_back(b);
            if (std::find(pool.begin(), pool.end(), b) == pool.end())
                pool.push_back(b);
            g.slots[p] = Slot{Slot::Role::kept, -1, -1, 0, 0, false};
        }
    }
    if (pool.empty()) {
        why = "every slot is dropped: nothing stays to mix";
        return std::nullopt;
    }
    Breeder breeder(request, pool, staying);
    const int n = static_cast<int>(pool.size());
    g.pool = pool;
    int made = 0;
    for (int p : request.drops) {
        const auto child = breeder.settle([&](int tries) {
            Random& r = breeder.random();
            Candidate c = breeder.start(static_cast<int>(r.below(n)));
            if (n > 1) {
                const int other = static_cast<int>(r.below(n - 1));
                breeder.cross(c, other < c.first ? other : other + 1);
            }
            // Mixes alone may never give a new program: then a mutation too.
            if (n == 1 || tries >= PURE_MIXES)
                breeder.mutate(c);
            breeder.write(c);
            return c;
        });
        if (!child) {
            why = too_few(made, static_cast<int>(request.drops.size()));
            return std::nullopt;
        }
        place(g.image, p, child->first);
        g.slots[p] = child->second;
        made++;
    }
    program::mend_checksum(g.image);
    return g;
}

// An 8 x 8 grid between the corners A (11), B (18), C (81) and D (88).
std::optional<Generation> morph(const Request& request, std::string& why)
{
    Generation g;
    g.image = request.base;
    g.pool = request.parents;
    std::array<Values, 4> corner;
    for (int k = 0; k < 4; k++)
        corner[k] = values_of(request.parents[k]);
    Breeder breeder(request, request.parents, request.parents);
    Random& r = breeder.random();
    constexpr int CORNER_SLOTS[4] = {0, 7, 56, 63};
    for (int k = 0; k < 4; k++) {
        place(g.image, CORNER_SLOTS[k], request.parents[k]);
        g.slots[CORNER_SLOTS[k]] = Slot{Slot::Role::parent, -1, -1, 0, 0, false};
    }
    int made = 0;
    for (int row = 0; row < 8; row++) {
        for (int col = 0; col < 8; col++) {
            const int p = row * 8 + col;
            if (std::find(std::begin(CORNER_SLOTS), std::end(CORNER_SLOTS), p) != std::end(CORNER_SLOTS))
                continue;
            const int near = (row < 4 ? 0 : 2) + (col < 4 ? 0 : 1);
            const int weight[4] = {(7 - col) * (7 - row), col * (7 - row), (7 - col) * row, col * row};
            Candidate c = breeder.start(near);
            c.free = free_params(request.parents[near], Settings{});
            for (int i : c.free) {
                const Param& param = PARAMS[i];
                if (two_valued(param))
                    continue;
                // The corners that show the field, by their weights, rounded half up.
                long num = 0;
                long den = 0;
                for (int k = 0; k < 4; k++)
                    if (program::get(request.parents[k], param)) {
                        num += static_cast<long>(weight[k]) * corner[k][i];
                        den += weight[k];
                    }
                c.v[i] = static_cast<int>((2 * num + den) / (2 * den));
            }
            breeder.write(c);
            // A slot that repeats another moves a step at a time until it is new.
            int tries = 0;
            while (!breeder.distinct(c.bytes) && !c.free.empty() && tries++ < TRIES) {
                const int i = c.free[r.below(c.free.size())];
                mutate_one(r, c.v[i], PARAMS[i]);
                put(c.bytes, i, c.v[i]);
            }
            if (!breeder.distinct(c.bytes)) {
                why = too_few(made, 60);
                return std::nullopt;
            }
            breeder.take(c.bytes);
            place(g.image, p, c.bytes);
            g.slots[p] = Slot{Slot::Role::child, near, -1, breeder.nearest(c.bytes), 0, false};
            made++;
        }
    }
    program::mend_checksum(g.image);
    return g;
}

} // namespace

std::vector<int> free_params(program::View first, const Settings& settings)
{
    std::vector<int> free;
    const bool mode = program::mode_on(first);
    for (int i = 0; i < COUNT; i++) {
        const bool kept = std::find(settings.keep.begin(), settings.keep.end(), i) != settings.keep.end();
        const bool allowed =
            settings.only.empty() || std::find(settings.only.begin(), settings.only.end(), i) != settings.only.end();
        if (!kept && allowed && (mode || !PARAMS[i].mode))
            free.push_back(i);
    }
    return free;
}

bool nothing_to_change(const Settings& settings)
{
    for (int i = 0; i < COUNT; i++) {
        const bool kept = std::find(settings.keep.begin(), settings.keep.end(), i) != settings.keep.end();
        const bool allowed =
            settings.only.empty() || std::find(settings.only.begin(), settings.only.end(), i) != settings.only.end();
        if (!kept && allowed)
            return false;
    }
    return true;
}

std::optional<Generation> breed(const Request& request, std::string& why)
{
    switch (request.method) {
    case Method::mutate:
        return mutation(request, why);
    case Method::pick:
        return climb(request, why);
    case Method::drop:
        return constrict(request, why);
    case Method::morph:
        return morph(request, why);
    }
    return std::nullopt;
}

} // namespace explore
