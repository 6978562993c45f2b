/*
 * Loads libjack at run time into a table of function pointers, once per process, and sends the
 * library's own messages to the MIDI log. Callers get the shared table from jack_library(), or the
 * reason why there is none. With that table, jack_minus_steady_us() measures how far JACK's
 * microsecond clock is ahead of the steady clock, so that times can be converted either way.
 */
#include "pc/cable/ports/jack_library.h"

#include "pc/cable/ports/library_log.h"
#include "pc/run_time_library.h"

#include <chrono>
#include <optional>

namespace pc::ports {

namespace {

void from_jack(const char* text) { log_midi("jack", text); }

// JACK's reading is bracketed by two of the steady clock's: a thread
// descheduled between two readings (on a busy machine, for milliseconds)
// would put every time converted with them that far off.
constexpr int64_t CLOSE_READINGS_US = 20;
// The last try is taken however far apart its readings are, so the loop always ends.
constexpr int CLOCK_TRIES = 4;

int64_t steady_us()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::optional<JackLibrary> load_jack_library(const char* soname, std::string& why)
{
    // Never closed: the process's JACK clients and libjack's own threads may
    // use it until the process ends.
    void* handle = pc::open_library("the JACK library", soname, "is JACK installed?", why);
    if (!handle)
        return std::nullopt;
    const auto found = [&](const char* name, auto& into) {
        return pc::find_function(handle, "the JACK library", soname, name, into, why);
    };
    JackLibrary l{};
    // These two are needed just once, below, and so stay out of the table.
    decltype(&::jack_set_error_function) set_error_function = nullptr;
    decltype(&::jack_set_info_function) set_info_function = nullptr;
    // The chain stops at the first function not found, and a partly filled table is never
    // returned.
    const bool all = found("jack_client_open", l.client_open) && found("jack_client_close", l.client_close) &&
                     found("jack_activate", l.activate) && found("jack_on_shutdown", l.on_shutdown) &&
                     found("jack_set_process_callback", l.set_process_callback) &&
                     found("jack_get_sample_rate", l.get_sample_rate) && found("jack_get_time", l.get_time) &&
                     found("jack_last_frame_time", l.last_frame_time) &&
                     found("jack_time_to_frames", l.time_to_frames) &&
                     found("jack_frames_to_time", l.frames_to_time) &&
                     found("jack_port_register", l.port_register) && found("jack_port_name", l.port_name) &&
                     found("jack_port_get_buffer", l.port_get_buffer) && found("jack_get_ports", l.get_ports) &&
                     found("jack_connect", l.connect) && found("jack_free", l.free) &&
                     found("jack_midi_get_event_count", l.midi_get_event_count) &&
                     found("jack_midi_event_get", l.midi_event_get) &&
                     found("jack_midi_clear_buffer", l.midi_clear_buffer) &&
                     found("jack_midi_event_reserve", l.midi_event_reserve) &&
                     found("jack_set_error_function", set_error_function) &&
                     found("jack_set_info_function", set_info_function);
    if (!all)
        return std::nullopt;
    // Installed before the table is handed out, so messages from opening a client already reach
    // the log.
    set_error_function(from_jack);
    set_info_function(from_jack);
    return l;
}

const JackLibrary* jack_library(std::string& why)
{
    // Declared before `loaded`, whose initializer writes to it. That initializer runs once, even
    // with several threads calling: a failure is kept too, and later callers get the same reason
    // without another attempt.
    static std::string failed;
    static const std::optional<JackLibrary> loaded = load_jack_library(JACK_LIBRARY, failed);
    if (!loaded) {
        why = failed;
        return nullptr;
    }
    return &*loaded;
}

// Add the result to a steady time to get JACK's, subtract it for the reverse. It is signed, as
// either clock may be ahead. With readings of 1000, 501010 and 1020, the span of 20 is close
// enough, the midpoint is 1010 and the result 500000. The error is at most about half the span.
int64_t jack_minus_steady_us(const JackLibrary& jack)
{
    for (int tries = 1;; ++tries) {
        const int64_t before = steady_us();
        const auto at = int64_t(jack.get_time());
        const int64_t after = steady_us();
        if (after - before <= CLOSE_READINGS_US || tries == CLOCK_TRIES)
            return at - (before + after) / 2;
    }
}

} // namespace pc::ports
