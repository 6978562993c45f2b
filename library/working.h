// The browser's working bank as the library keeps it: a log of whole banks,
// one for each change or opening, and the step the bank stands at. Each
// change is one transaction, so a crash loses at most the one in flight.
#pragma once

#include <string>
#include <vector>

#include "library/core.h"

namespace library {

struct WorkingStep {
    Image image{};
    bool opened = false; // the step opened a bank
    std::string what;
};

struct WorkingLog {
    std::vector<WorkingStep> steps; // in order, from 0
    int at = -1;                    // the current step; -1 for an empty log
};

// The log as last kept; false with `error` when it cannot be read.
bool load_working(Library& lib, WorkingLog& log, std::string& error);

// Keeps `step` as step `at` (the steps from `at` on dropped) and moves the
// log to it; with `step` null, only moves the log to `at`.
bool save_working(Library& lib, int at, const WorkingStep* step, std::string& error);

} // namespace library
