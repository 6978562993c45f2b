#include "library/holdings.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "bank/image.h"
#include "library/sql.h"
#include "report/table.h"

namespace library {

namespace {

// Three overlapping words of the 21 bytes, mixed: a few instructions where
// a byte at a time would take a multiply each.
uint64_t hash_of(const unsigned char* bytes)
{
    uint64_t a = 0, b = 0, c = 0;
    std::memcpy(&a, bytes, 8);
    std::memcpy(&b, bytes + 8, 8);
    std::memcpy(&c, bytes + PROGRAM_BYTES - 8, 8);
    const uint64_t h = a * 0x9E3779B97F4A7C15ull ^ b * 0xC2B2AE3D27D4EB4Full ^ c * 0x165667B19E3779F9ull;
    return h ^ h >> 31;
}

} // namespace

bool each_holding(Library& lib, std::span<const ProgramBytes> programs,
                  const std::function<void(std::size_t k, int64_t snapshot, int64_t taken, int number)>& held,
                  std::string& error)
{
    // The programs in a table addressed by a hash of their bytes, at most
    // half full, probed linearly.
    constexpr uint32_t NONE = UINT32_MAX;
    std::size_t size = 16;
    while (size < 2 * programs.size())
        size *= 2;
    const std::size_t mask = size - 1;
    std::vector<uint32_t> table(size, NONE);
    for (std::size_t k = 0; k < programs.size(); k++) {
        std::size_t at = hash_of(programs[k].data()) & mask;
        while (table[at] != NONE && programs[table[at]] != programs[k])
            at = (at + 1) & mask;
        if (table[at] == NONE)
            table[at] = static_cast<uint32_t>(k);
    }
    Statement s = lib.prepare(sql::SNAPSHOT_IMAGES);
    while (s.step()) {
        const auto image = s.blob(2);
        if (image.size() != IMAGESIZE)
            continue;
        const int64_t snapshot = s.integer(0), taken = s.integer(1);
        for (int p = 0; p < IMAGE_PROGCOUNT; p++) {
            const unsigned char* bytes = image.data() + IMAGE_PROGS + p * PROGRAM_BYTES;
            for (std::size_t at = hash_of(bytes) & mask; table[at] != NONE; at = (at + 1) & mask) {
                if (std::equal(bytes, bytes + PROGRAM_BYTES, programs[table[at]].begin())) {
                    held(table[at], snapshot, taken, PROGNUMBERS[p]);
                    break;
                }
            }
        }
    }
    if (s.failed()) {
        error = lib.error();
        return false;
    }
    return true;
}

} // namespace library
