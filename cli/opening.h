// The library opened for a command, a failure told.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "library/store.h"

namespace cli {

// The library opened for reading; nullptr with the reason told and
// `status` the exit status: 0 when there is no library (nothing to list).
std::unique_ptr<library::Library> open_reading(int& status);

// The library opened for writing, made when missing (with Access::change,
// only when it exists); nullptr with the reason told.
std::unique_ptr<library::Library> open_writing(library::Check check = library::Check::now,
                                               library::Access access = library::Access::write);

// Whether a library's quick_check result says it is sound; told on `err`
// when not.
bool checked(const library::Library& lib, const std::string& result, std::FILE* err = stderr);

} // namespace cli
