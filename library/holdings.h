// Where programs are held, read from the snapshots' images: one blob a
// snapshot where the slot table has 64 rows, and no index on programs to
// keep, so that asking about a few programs costs little more as the
// snapshots grow.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "library/sound.h"
#include "library/store.h"

namespace library {

// Calls `held(k, snapshot, taken, number)` for every slot that holds
// `programs[k]`, in snapshot order, then slot order. False with `error`
// set when the library could not be read to the end.
bool each_holding(Library& lib, std::span<const ProgramBytes> programs,
                  const std::function<void(std::size_t k, int64_t snapshot, int64_t taken, int number)>& held,
                  std::string& error);

} // namespace library
