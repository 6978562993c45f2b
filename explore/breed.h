// One generation of sounds as a bank: given the parents' bytes, the bytes
// around the programs, a method, its settings and a seed, the bank and where
// each of its programs comes from. Pure: the same request gives the same
// bytes; nothing is read, stored or printed here.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "program/image.h"
#include "program/model.h"

namespace explore {

using program::Bytes;
using program::Image;

enum class Method { mutate, morph, pick, drop };

constexpr int SLOTS = 64;
// Slots 11 to 18 hold the parents, the rest the children.
constexpr int PARENT_SLOTS = 8;
constexpr int CHILDREN = SLOTS - PARENT_SLOTS;

struct Settings {
    // The chance that a parameter changes in a mutation.
    double rate = 0.15;
    // Each child this far from its nearest parent, 10% either way.
    std::optional<double> distance;
    // Indexes into program::PARAMS: held as the child's first parent has
    // them; and, when `only` is not empty, the only ones that may change.
    std::vector<int> keep;
    std::vector<int> only;
};

struct Request {
    Method method = Method::mutate;
    // mutate: 1 to 8 parents; morph: the corners A, B, C, D; pick: the
    // picks, best first.
    std::vector<Bytes> parents;
    // pick: the program each pick was bred from, where it has one.
    std::vector<std::optional<Bytes>> bred_from;
    // The bytes outside the programs; for drop the generation itself, whose
    // slots that are not dropped stay where they are.
    Image base{};
    // drop: the programs (0 to 63) replaced.
    std::vector<int> drops;
    Settings settings;
    uint64_t seed = 0;
};

// Where one program of a generation comes from.
struct Slot {
    enum class Role { parent, child, kept } role = Role::parent;
    // A child's programs in the pool: the first, whose bytes it keeps
    // wherever it changes nothing, and the one crossed with it; -1 for none.
    int first = -1;
    int second = -1;
    // From the nearest program of the pool.
    double distance = 0;
    // With a distance asked for: the draws and steps it took, and whether
    // the bound on them ended the search outside the window.
    int tries = 0;
    bool bound_hit = false;
};

struct Generation {
    Image image{};
    std::array<Slot, SLOTS> slots{};
    // What the children come from and are measured against: the parents,
    // the corners, the picks, or for drop the programs that stay.
    std::vector<Bytes> pool;
};

// Draws and steps for one child before the search gives up.
constexpr int TRIES = 2000;

// The generation `request` makes, or nothing with `why` saying what leaves
// too few programs to draw distinct children from.
std::optional<Generation> breed(const Request& request, std::string& why);

// The parameters (indexes into program::PARAMS) a child of `first` may
// change: those not kept, among `only` when given, and not left blank by
// MODE in `first`.
std::vector<int> free_params(program::View first, const Settings& settings);

// Whether no parameter is left to change whatever the parent: every one
// kept, or every one of `only` kept.
bool nothing_to_change(const Settings& settings);

} // namespace explore
