// libjack, opened when a JACK route is opened or JACK is asked about, not at
// every start: loading it (and the libraries it brings) costs more than the
// rest of the program's start-up. The functions the JACK cable calls, by
// their libjack names without the `jack_` prefix.
#pragma once

#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdint>
#include <optional>
#include <string>

namespace pc::ports {

// libjack's soname, the library the programs open at run time.
inline constexpr char JACK_LIBRARY[] = "libjack.so.0";

// Each function the cable calls, once, by its libjack name without `jack_`.
#define ORVEK_JACK_FUNCTIONS(X)                                                                                        \
    X(client_open)                                                                                                     \
    X(client_close)                                                                                                    \
    X(activate)                                                                                                        \
    X(on_shutdown)                                                                                                     \
    X(set_process_callback)                                                                                            \
    X(get_sample_rate)                                                                                                 \
    X(get_time)                                                                                                        \
    X(last_frame_time)                                                                                                 \
    X(time_to_frames)                                                                                                  \
    X(frames_to_time)                                                                                                  \
    X(port_register)                                                                                                   \
    X(port_name)                                                                                                       \
    X(port_get_buffer)                                                                                                 \
    X(get_ports)                                                                                                       \
    X(connect)                                                                                                         \
    X(free)                                                                                                            \
    X(midi_get_event_count)                                                                                            \
    X(midi_event_get)                                                                                                  \
    X(midi_clear_buffer)                                                                                               \
    X(midi_event_reserve)                                                                                              \
    X(set_error_function)                                                                                              \
    X(set_info_function)

struct JackLibrary {
#define ORVEK_JACK_MEMBER(name) decltype(&::jack_##name) name;
    ORVEK_JACK_FUNCTIONS(ORVEK_JACK_MEMBER)
#undef ORVEK_JACK_MEMBER
};

// The library `soname`, opened, with its error and info output going to the
// MIDI log; nothing when it cannot be opened or lacks a function, and then
// `why` says so, naming the library.
std::optional<JackLibrary> load_jack_library(const char* soname, std::string& why);

// libjack (JACK_LIBRARY), loaded on the first call; null when it cannot be.
const JackLibrary* jack_library(std::string& why);

// JACK's clock (jack_get_time) less the steady clock, in microseconds; read
// afresh each time, since the two may drift.
int64_t jack_minus_steady_us(const JackLibrary& jack);

} // namespace pc::ports
