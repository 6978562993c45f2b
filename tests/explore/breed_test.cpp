// Breeding in the process: the morph against hand-worked grids, what
// --keep and --only leave alone, distances, seeds, the constrictor, and
// the properties every child has whatever its parents.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>

#include "explore/breed.h"
#include "explore/random.h"

namespace {

using explore::Bytes;
using explore::Generation;
using explore::Image;
using explore::Method;
using explore::Request;
using program::PARAMS;

const program::Param& param(std::string_view name)
{
    std::string why;
    const program::Param* p = program::find(name, why);
    EXPECT_NE(p, nullptr) << why;
    return *p;
}

int index_of(std::string_view name)
{
    return program::index_of(param(name));
}

Bytes with(Bytes b, std::string_view name, int value)
{
    std::string why;
    const std::optional<Bytes> set = program::set(b, param(name), value, why);
    EXPECT_TRUE(set) << why;
    return set.value_or(b);
}

// A program of all-zero bytes with MODE on, so that every field shows.
Bytes plain()
{
    return with(Bytes{}, "MODE", 2);
}

Bytes random_program(std::mt19937& gen)
{
    Bytes b{};
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(gen());
    return b;
}

Image random_base(std::mt19937& gen)
{
    Image image{};
    for (unsigned char& c : image)
        c = static_cast<unsigned char>(gen());
    return image;
}

Bytes at(const Image& image, int p)
{
    Bytes b{};
    const auto v = program::program_at(image, p);
    std::copy(v.begin(), v.end(), b.begin());
    return b;
}

Generation bred(const Request& request)
{
    std::string why;
    std::optional<Generation> g = explore::breed(request, why);
    EXPECT_TRUE(g) << why;
    return g.value_or(Generation{});
}

bool checksum_right(const Image& image)
{
    return image[IMAGE_CHKSUM] == IMAGECHECKSUM(image.data());
}

// Which children hold another child's or a parent's sound.
void expect_distinct(const Generation& g, const std::vector<Bytes>& parents)
{
    std::set<Bytes> seen;
    for (const Bytes& p : parents)
        seen.insert(program::sound_key(p));
    for (int p = 0; p < explore::SLOTS; p++)
        if (g.slots[p].role == explore::Slot::Role::child) {
            EXPECT_TRUE(seen.insert(program::sound_key(at(g.image, p))).second) << "slot " << program::slot_number(p);
        }
}

// The morph: corners A B C D that differ in CUTOFF along the columns, in
// RESONANCE down the rows and in one bit only at D, so that every slot's
// numbers can be worked out by hand: CUTOFF 10 x column, RESONANCE
// 2 x row, and the bit that of the nearest corner.
TEST(Morph, TheGridBetweenFourCornersAsWorkedByHand)
{
    const Bytes a = plain();
    const Bytes b = with(a, "VCF CUTOFF", 70);
    const Bytes c = with(a, "VCF RESONANCE", 14);
    const Bytes d = with(with(b, "VCF RESONANCE", 14), "DCO 1 16'", 1);
    Request r;
    r.method = Method::morph;
    r.parents = {a, b, c, d};
    r.seed = 1;
    const Generation g = bred(r);
    EXPECT_EQ(at(g.image, 0), a);
    EXPECT_EQ(at(g.image, 7), b);
    EXPECT_EQ(at(g.image, 56), c);
    EXPECT_EQ(at(g.image, 63), d);
    struct Case {
        int slot, cutoff, resonance, bit;
    };
    const Case cases[] = {
        {12, 10, 0, 0}, {14, 30, 0, 0}, {15, 40, 0, 0}, {21, 0, 2, 0},  {44, 30, 6, 0},
        {45, 40, 6, 0}, {54, 30, 8, 0}, {55, 40, 8, 1}, {58, 70, 8, 1}, {87, 60, 14, 1},
    };
    for (const Case& k : cases) {
        const Bytes s = at(g.image, program::slot_index(k.slot));
        EXPECT_EQ(program::get(s, param("VCF CUTOFF")), k.cutoff) << k.slot;
        EXPECT_EQ(program::get(s, param("VCF RESONANCE")), k.resonance) << k.slot;
        EXPECT_EQ(program::get(s, param("DCO 1 16'")), k.bit) << k.slot;
    }
    EXPECT_TRUE(checksum_right(g.image));
    expect_distinct(g, r.parents);
}

// With random corners every middle slot's numbers lie between the
// corners' (where all four show the field), and the corners are exact.
TEST(Morph, MiddleSlotsLieBetweenRandomCorners)
{
    std::mt19937 gen(7);
    for (int round = 0; round < 20; round++) {
        Request r;
        r.method = Method::morph;
        for (int k = 0; k < 4; k++)
            r.parents.push_back(with(random_program(gen), "MODE", 2));
        r.base = random_base(gen);
        r.seed = static_cast<uint64_t>(round);
        const Generation g = bred(r);
        const int corners[4] = {0, 7, 56, 63};
        for (int k = 0; k < 4; k++)
            EXPECT_EQ(at(g.image, corners[k]), r.parents[k]);
        for (int p = 0; p < explore::SLOTS; p++) {
            const Bytes s = at(g.image, p);
            for (const program::Param& q : PARAMS) {
                if (q.hi - q.lo == 1)
                    continue;
                int lo = q.hi, hi = q.lo;
                for (const Bytes& corner : r.parents) {
                    lo = std::min(lo, *program::get(corner, q));
                    hi = std::max(hi, *program::get(corner, q));
                }
                const std::optional<int> v = program::get(s, q);
                ASSERT_TRUE(v);
                EXPECT_TRUE(*v >= lo && *v <= hi) << program::slot_number(p) << " " << program::heading(q) << " " << *v;
            }
        }
        EXPECT_TRUE(checksum_right(g.image));
    }
}

// Corners that are all one program leave only repeats to the grid: each
// slot is moved until it is new.
TEST(Morph, EqualCornersStillGiveDistinctSlots)
{
    Request r;
    r.method = Method::morph;
    r.parents.assign(4, plain());
    r.seed = 3;
    const Generation g = bred(r);
    expect_distinct(g, {plain()});
}

struct HoldCase {
    std::vector<std::string> keep;
    std::vector<std::string> only;
};

std::vector<int> indexes(const std::vector<std::string>& names)
{
    std::vector<int> out;
    for (const std::string& n : names) {
        const std::span<const program::Param> group = program::group_named(n);
        if (!group.empty())
            for (const program::Param& p : group)
                out.push_back(program::index_of(p));
        else
            out.push_back(index_of(n));
    }
    return out;
}

// Held parameters stay as the child's first parent has them; with --only
// nothing else changes; both with one parent and with a crossover of four.
TEST(Mutation, KeepAndOnlyLeaveTheOtherParametersAlone)
{
    const HoldCase cases[] = {
        {{"VCF CUTOFF"}, {}},
        {{"DEG 1", "MG"}, {}},
        {{"18"}, {}},
        {{}, {"VCF CUTOFF"}},
        {{}, {"DEG 3", "NOISE LEVEL"}},
        {{"DEG 2 ATTACK"}, {"DEG 2"}},
    };
    std::mt19937 gen(11);
    for (const HoldCase& k : cases) {
        for (int parents : {1, 4}) {
            Request r;
            for (int i = 0; i < parents; i++)
                r.parents.push_back(with(random_program(gen), "MODE", 2));
            r.base = random_base(gen);
            r.settings.rate = 0.5;
            r.settings.keep = indexes(k.keep);
            r.settings.only = indexes(k.only);
            r.seed = 5;
            const Generation g = bred(r);
            for (int p = explore::PARENT_SLOTS; p < explore::SLOTS; p++) {
                const Bytes child = at(g.image, p);
                const Bytes& first = g.pool[g.slots[p].first];
                for (int i = 0; i < program::COUNT; i++) {
                    const bool kept = std::count(r.settings.keep.begin(), r.settings.keep.end(), i) > 0;
                    const bool outside = !r.settings.only.empty() &&
                                         std::count(r.settings.only.begin(), r.settings.only.end(), i) == 0;
                    if (kept || outside) {
                        EXPECT_EQ(program::get(child, PARAMS[i]), program::get(first, PARAMS[i]))
                            << program::heading(PARAMS[i]) << " in slot " << program::slot_number(p);
                    }
                }
            }
            expect_distinct(g, r.parents);
        }
    }
}

// Every child at D +- 10% from its nearest parent, as measured here.
TEST(Mutation, DistanceWithinTenPercentOfTheNearestParent)
{
    std::mt19937 gen(13);
    for (const double distance : {0.3, 1.0, 2.5, 6.0}) {
        for (int parents : {1, 3}) {
            Request r;
            for (int i = 0; i < parents; i++)
                r.parents.push_back(with(random_program(gen), "MODE", 2));
            r.settings.distance = distance;
            r.seed = 21;
            const Generation g = bred(r);
            for (int p = explore::PARENT_SLOTS; p < explore::SLOTS; p++) {
                double nearest = 1e9;
                for (const Bytes& parent : r.parents)
                    nearest = std::min(nearest, program::distance(at(g.image, p), parent));
                EXPECT_FALSE(g.slots[p].bound_hit) << distance << " slot " << program::slot_number(p);
                EXPECT_GE(nearest, 0.9 * distance - 1e-9) << "slot " << program::slot_number(p);
                EXPECT_LE(nearest, 1.1 * distance + 1e-9) << "slot " << program::slot_number(p);
                EXPECT_DOUBLE_EQ(g.slots[p].distance, nearest);
            }
        }
    }
}

// A distance no child can have (0: each must differ from its parent) ends
// at the bound: the nearest children found, each said to miss.
TEST(Mutation, AnUnreachableDistanceIsSaidForEachChild)
{
    Request r;
    r.parents = {plain()};
    r.settings.distance = 0;
    r.seed = 2;
    const Generation g = bred(r);
    for (int p = explore::PARENT_SLOTS; p < explore::SLOTS; p++) {
        EXPECT_TRUE(g.slots[p].bound_hit);
        EXPECT_GT(g.slots[p].distance, 0);
    }
    expect_distinct(g, r.parents);
}

// Too few programs to draw from fails with the reason, rather than repeats.
TEST(Mutation, TooFewProgramsToDrawFromFails)
{
    Request r;
    r.parents = {plain()};
    r.settings.only = {index_of("DCO 1 16'"), index_of("DCO 1 8'")};
    std::string why;
    EXPECT_FALSE(explore::breed(r, why));
    EXPECT_NE(why.find("too few"), std::string::npos) << why;
}

TEST(Breeding, TheSameSeedGivesTheSameBytesAndAnotherSeedOthers)
{
    std::mt19937 gen(17);
    for (const Method method : {Method::mutate, Method::pick, Method::morph}) {
        Request r;
        r.method = method;
        for (int i = 0; i < 4; i++)
            r.parents.push_back(random_program(gen));
        r.bred_from = {random_program(gen), std::nullopt, random_program(gen), std::nullopt};
        r.base = random_base(gen);
        r.settings.distance = method == Method::morph ? std::nullopt : std::optional<double>(1.5);
        r.seed = 99;
        const Image once = bred(r).image;
        EXPECT_EQ(bred(r).image, once);
        r.seed = 100;
        if (method != Method::morph) {
            EXPECT_NE(bred(r).image, once);
        }
    }
}

// A stored generation is drawn again from its seed: the generator and its
// distributions must give these draws on any build, or every lineage kept
// in a library would replay differently.
TEST(Breeding, TheGeneratorsDrawsAreFixedBySeed)
{
    explore::Random zero(0);
    for (const uint64_t expected : {0x99EC5F36CB75F2B4ull, 0xBF6E1F784956452Aull, 0x1A5F849D4933E6E0ull})
        EXPECT_EQ(zero.next(), expected);
    explore::Random r(42);
    std::vector<int> drawn;
    for (int i = 0; i < 8; i++)
        drawn.push_back(r.between(-3, 5));
    EXPECT_EQ(drawn, (std::vector<int>{3, -3, -1, 2, -2, -3, 1, 3}));
    EXPECT_DOUBLE_EQ(r.unit(), 0.76137438100576338);
    for (int i = 0; i < 10000; i++) {
        const int v = r.between(-3, 5);
        ASSERT_TRUE(v >= -3 && v <= 5) << v;
        const double u = r.unit();
        ASSERT_TRUE(u >= 0.0 && u < 1.0) << u;
    }
}

// The constrictor: dropped slots hold new mixes, every other slot its program.
TEST(Constrictor, DropsAreReplacedAndTheRestStayInPlace)
{
    std::mt19937 gen(23);
    for (const std::vector<int>& drops : std::vector<std::vector<int>>{{8}, {8, 9, 40, 63}, {0, 1, 2, 3, 4, 5, 6}}) {
        Request r;
        r.method = Method::drop;
        r.base = random_base(gen);
        r.drops = drops;
        r.seed = 4;
        const Generation g = bred(r);
        std::vector<Bytes> staying;
        for (int p = 0; p < explore::SLOTS; p++) {
            const bool dropped = std::count(drops.begin(), drops.end(), p) > 0;
            if (!dropped) {
                EXPECT_EQ(at(g.image, p), at(r.base, p)) << p;
                staying.push_back(at(r.base, p));
            }
            EXPECT_EQ(g.slots[p].role, dropped ? explore::Slot::Role::child : explore::Slot::Role::kept);
        }
        expect_distinct(g, staying);
        EXPECT_TRUE(std::equal(g.image.begin(), g.image.begin() + IMAGE_PROGS, r.base.begin()));
        EXPECT_TRUE(checksum_right(g.image));
    }
}

// A mask of the bits that `p`'s pieces cover in byte `b`.
unsigned mask(const program::Param& p, int b)
{
    unsigned m = 0;
    for (const program::Piece& piece : p.pieces)
        if (piece.width > 0 && piece.byte == b)
            m |= ((1u << piece.width) - 1) << piece.shift;
    return m;
}

// Whatever the parents, method and settings: every field within its
// range, the bits no column shows and the fields MODE blanks in the first
// parent as that parent has them, the bytes around the programs the base's,
// the checksum right, and no child another's or a parent's sound.
TEST(Breeding, EveryChildOfRandomParentsKeepsTheRules)
{
    std::mt19937 gen(29);
    const unsigned unshown[program::BYTES] = {0, 0, 0x3C, 0, 0, 0x80};
    for (int round = 0; round < 60; round++) {
        Request r;
        r.method = round % 3 == 0 ? Method::mutate : round % 3 == 1 ? Method::pick : Method::drop;
        const int parents = 1 + static_cast<int>(gen() % 8);
        for (int i = 0; i < parents; i++)
            r.parents.push_back(random_program(gen));
        for (int i = 0; i < parents; i++)
            r.bred_from.push_back(gen() % 2 ? std::optional<Bytes>(random_program(gen)) : std::nullopt);
        r.base = random_base(gen);
        if (r.method == Method::drop)
            for (int p = 0; p < explore::SLOTS; p++)
                if (gen() % 4 == 0)
                    r.drops.push_back(p);
        r.settings.rate = (gen() % 100) / 100.0;
        if (gen() % 3 == 0)
            r.settings.distance = (gen() % 50) / 10.0;
        if (gen() % 4 == 0)
            r.settings.keep = {static_cast<int>(gen() % program::COUNT)};
        r.seed = gen();
        std::string why;
        const std::optional<Generation> g = explore::breed(r, why);
        ASSERT_TRUE(g) << round << ": " << why;
        EXPECT_TRUE(std::equal(g->image.begin(), g->image.begin() + IMAGE_PROGS, r.base.begin()));
        EXPECT_TRUE(std::equal(g->image.begin() + IMAGE_PROGS + explore::SLOTS * program::BYTES,
                               g->image.end() - 1, r.base.begin() + IMAGE_PROGS + explore::SLOTS * program::BYTES));
        EXPECT_TRUE(checksum_right(g->image));
        std::vector<Bytes> taken = g->pool;
        for (int p = 0; p < explore::SLOTS; p++) {
            if (g->slots[p].role != explore::Slot::Role::child)
                continue;
            const Bytes child = at(g->image, p);
            const Bytes& first = g->pool[g->slots[p].first];
            for (const program::Param& q : PARAMS)
                if (const std::optional<int> v = program::get(child, q)) {
                    EXPECT_GE(*v, q.lo);
                    EXPECT_LE(*v, q.hi);
                }
            for (int b = 0; b < program::BYTES; b++) {
                unsigned m = unshown[b];
                if (!program::mode_on(first))
                    for (const program::Param& q : PARAMS)
                        if (q.mode)
                            m |= mask(q, b);
                EXPECT_EQ(child[b] & m, first[b] & m) << round << " slot " << program::slot_number(p) << " byte " << b;
            }
        }
        expect_distinct(*g, g->pool);
    }
}

} // namespace
