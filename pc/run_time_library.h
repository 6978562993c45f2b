// A shared library that the programs open at run time, when a feature first
// needs it: linked, it would cost every start of the programs its load.
// Failures come back as reasons the user can act on.
#pragma once

#include <dlfcn.h>

#include <string>

namespace pc {

// Opens `soname` for the rest of the process (its users may hold its objects
// until the end), or gives null and sets `why` to "<what> <soname> cannot be
// loaded (<detail>) - <hint>".
inline void* open_library(const char* what, const char* soname, const char* hint, std::string& why)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* detail = dlerror();
        why = std::string(what) + " " + soname + " cannot be loaded (" + (detail ? detail : "not found") + ") - " + hint;
    }
    return handle;
}

// Finds the function `name` in `handle` as `into`, or sets `why` to
// "<what> <soname> has no <name>".
template <typename Function>
bool find_function(void* handle, const char* what, const char* soname, const char* name, Function& into,
                   std::string& why)
{
    into = reinterpret_cast<Function>(dlsym(handle, name));
    if (!into)
        why = std::string(what) + " " + soname + " has no " + name;
    return into != nullptr;
}

} // namespace pc
