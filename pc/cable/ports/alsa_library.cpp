#include "pc/cable/ports/alsa_library.h"

#include "pc/cable/ports/library_log.h"
#include "pc/run_time_library.h"

#include <cstdarg>
#include <cstdio>

namespace pc::ports {

namespace {

// The loaded library's own texts for its error numbers, for its messages.
decltype(&::snd_strerror) error_text = nullptr;

void from_alsa(const char* file, int line, const char* function, int err, const char* fmt, ...)
{
    char text[512];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    std::string line_text = std::string(function ? function : "") + ": " + text;
    if (err)
        line_text += std::string(" (") + error_text(err) + ")";
    (void)file;
    (void)line;
    log_midi("alsa", line_text);
}

} // namespace

std::optional<AlsaLibrary> load_alsa_library(const char* soname, std::string& why)
{
    // Never closed: its handler stays set, and the sequencer's clients may
    // be open until the process ends.
    void* handle = pc::open_library("the ALSA library", soname, "is alsa-lib installed?", why);
    if (!handle)
        return std::nullopt;
    const auto found = [&](const char* name, auto& into) {
        return pc::find_function(handle, "the ALSA library", soname, name, into, why);
    };
    AlsaLibrary l{};
#define ORVEK_ALSA_FOUND(name) found("snd_" #name, l.name) &&
    const bool all = ORVEK_ALSA_FUNCTIONS(ORVEK_ALSA_FOUND) true;
#undef ORVEK_ALSA_FOUND
    if (!all)
        return std::nullopt;
    error_text = l.strerror;
    l.lib_error_set_handler(from_alsa);
    return l;
}

const AlsaLibrary* alsa_library(std::string& why)
{
    static std::string failed;
    static const std::optional<AlsaLibrary> loaded = load_alsa_library(ALSA_LIBRARY, failed);
    if (!loaded) {
        why = failed;
        return nullptr;
    }
    return &*loaded;
}

} // namespace pc::ports
