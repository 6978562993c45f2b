// Keeping bank files in the library: each file's snapshots all or none, in
// batches of one transaction that grow from a short first one to a few
// seconds, so that a crash loses at most one batch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "library/core.h"

namespace library {

// What became of one file.
struct Imported {
    enum class Fate { kept, held, refused } fate;
    std::string path;
    // kept: the snapshots it became, first to last; held: the snapshot that
    // already holds its bytes.
    int64_t first = 0;
    int64_t last = 0;
    int dumps = 0;
    int new_programs = 0;
    std::string error;   // refused: one line naming the file and why
};

// Imports the files that `paths` name (a folder: its .syx and .pch files at
// any depth, in name order) into `lib`. `told` hears of each file once its
// fate is final: a kept or held file once its batch is committed, a refused
// one at once; so is each folder that can't be read, each dangling link
// and each loop of links under a folder (files/walk.h). With `instrument`,
// each file is the instrument's memory taken when it was last written.
// `stopped` is asked between files; false when it stopped the import.
bool import_files(Library& lib, const std::vector<std::string>& paths, bool instrument,
                  const std::function<bool()>& stopped, const std::function<void(const Imported&)>& told);

} // namespace library
