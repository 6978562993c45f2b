#include "library/sqlite_api.h"

#include "pc/run_time_library.h"

namespace library::sqlite {

namespace {

Api loaded{};

} // namespace

bool load_api(const char* soname, Api& api, std::string& why)
{
    // Never closed: connections and statements live until the process ends.
    void* handle = pc::open_library("the SQLite library", soname, "is SQLite installed?", why);
    if (!handle)
        return false;
    const auto found = [&](const char* name, auto& into) {
        return pc::find_function(handle, "the SQLite library", soname, name, into, why);
    };
    Api a{};
    bool all = true;
#define ORVEK_SQLITE_FIND(name) all = all && found("sqlite3_" #name, a.name);
    ORVEK_SQLITE_FUNCTIONS(ORVEK_SQLITE_FIND)
#undef ORVEK_SQLITE_FIND
    if (all)
        api = a;
    return all;
}

const Api* load(std::string& why)
{
    // A static local's initialisation runs once, and every thread that
    // returns from here sees `loaded` filled.
    static std::string failed;
    static const bool ok = load_api(SQLITE_LIBRARY, loaded, failed);
    if (!ok) {
        why = failed;
        return nullptr;
    }
    return &loaded;
}

const Api& api()
{
    return loaded;
}

} // namespace library::sqlite
