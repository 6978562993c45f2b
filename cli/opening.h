// The library opened for a command, a failure told.
#pragma once

#include <memory>

#include "library/store.h"

namespace cli {

// The library opened for reading; nullptr with the reason told and
// `status` the exit status: 0 when there is no library (nothing to list).
std::unique_ptr<library::Library> open_reading(int& status);

// The library opened for writing, made when missing; nullptr with the
// reason told.
std::unique_ptr<library::Library> open_writing(library::Check check = library::Check::now);

} // namespace cli
