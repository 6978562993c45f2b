// The explorer's generations in the library: each one a snapshot of kind
// `explore` with its lineage as data, stored whole or not at all.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/core.h"

namespace library {

struct Lineage {
    enum class Method { mutate, morph, pick, drop };
    enum class Role { parent, child, kept };
    struct Slot {
        Role role = Role::parent;
        // A child's programs: the one it was bred from and the one it was
        // crossed with; a kept slot's as the origin had them.
        std::optional<int64_t> first;
        std::optional<int64_t> second;
    };

    Method method = Method::mutate;
    // pick and drop: the generation they chose from, and the slots chosen
    // (11 to 88) in the order given.
    std::optional<int64_t> origin;
    std::vector<int> chosen;
    uint64_t seed = 0;
    // In millionths, the precision they are given in.
    int64_t rate = 0;
    std::optional<int64_t> distance;
    // Parameters by their report numbers.
    std::vector<int> keep;
    std::vector<int> only;
    // In image order: slot 11 first.
    std::array<Slot, IMAGE_PROGCOUNT> slots{};
    // When it was stored (seconds since 1970); set on reading.
    int64_t taken = 0;
};

const char* method_name(Lineage::Method method);

// Stores `image` as a snapshot of kind `explore` with its lineage, in one
// transaction of its own, committed once `may_commit` (when given) agrees.
// False with `error` set, and nothing stored.
bool add_generation(Library& lib, const Image& image, const Lineage& lineage, int64_t taken, Added& added,
                    std::string& error, const std::function<bool(std::string& why)>& may_commit = {});

// The lineage of snapshot `id`; nothing when it is no generation (or the
// library fails, with `error` set).
std::optional<Lineage> lineage_of(Library& lib, int64_t id, std::string& error);

// The newest generation, when there is one.
std::optional<int64_t> newest_generation(Library& lib);

// Every generation's snapshot, oldest first.
std::vector<int64_t> generations(Library& lib);

} // namespace library
