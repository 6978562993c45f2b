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

struct JackLibrary {
    decltype(&::jack_client_open) client_open;
    decltype(&::jack_client_close) client_close;
    decltype(&::jack_activate) activate;
    decltype(&::jack_on_shutdown) on_shutdown;
    decltype(&::jack_set_process_callback) set_process_callback;
    decltype(&::jack_get_sample_rate) get_sample_rate;
    decltype(&::jack_get_time) get_time;
    decltype(&::jack_last_frame_time) last_frame_time;
    decltype(&::jack_time_to_frames) time_to_frames;
    decltype(&::jack_frames_to_time) frames_to_time;
    decltype(&::jack_port_register) port_register;
    decltype(&::jack_port_name) port_name;
    decltype(&::jack_port_get_buffer) port_get_buffer;
    decltype(&::jack_get_ports) get_ports;
    decltype(&::jack_connect) connect;
    decltype(&::jack_free) free;
    decltype(&::jack_midi_get_event_count) midi_get_event_count;
    decltype(&::jack_midi_event_get) midi_event_get;
    decltype(&::jack_midi_clear_buffer) midi_clear_buffer;
    decltype(&::jack_midi_event_reserve) midi_event_reserve;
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
