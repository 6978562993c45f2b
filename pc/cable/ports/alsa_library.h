// alsa-lib, opened when an ALSA route is opened or ALSA ports are listed, not
// at every start: loading it makes its relocations all at once, which costs
// every start of the programs more than the rest of their start-up. The
// functions the ALSA cable and its sequencer call, by their alsa-lib names
// without the `snd_` prefix.
#pragma once

#include <alsa/asoundlib.h>

#include <optional>
#include <string>

namespace pc::ports {

// alsa-lib's soname, the library the programs open at run time.
inline constexpr char ALSA_LIBRARY[] = "libasound.so.2";

struct AlsaLibrary {
    decltype(&::snd_strerror) strerror;
    decltype(&::snd_lib_error_set_handler) lib_error_set_handler;
    decltype(&::snd_seq_open) seq_open;
    decltype(&::snd_seq_close) seq_close;
    decltype(&::snd_seq_set_client_name) seq_set_client_name;
    decltype(&::snd_seq_client_id) seq_client_id;
    decltype(&::snd_seq_client_info_malloc) seq_client_info_malloc;
    decltype(&::snd_seq_client_info_free) seq_client_info_free;
    decltype(&::snd_seq_client_info_set_client) seq_client_info_set_client;
    decltype(&::snd_seq_client_info_get_client) seq_client_info_get_client;
    decltype(&::snd_seq_client_info_get_name) seq_client_info_get_name;
    decltype(&::snd_seq_query_next_client) seq_query_next_client;
    decltype(&::snd_seq_query_next_port) seq_query_next_port;
    decltype(&::snd_seq_port_info_malloc) seq_port_info_malloc;
    decltype(&::snd_seq_port_info_free) seq_port_info_free;
    decltype(&::snd_seq_port_info_set_client) seq_port_info_set_client;
    decltype(&::snd_seq_port_info_set_port) seq_port_info_set_port;
    decltype(&::snd_seq_port_info_get_port) seq_port_info_get_port;
    decltype(&::snd_seq_port_info_get_name) seq_port_info_get_name;
    decltype(&::snd_seq_port_info_get_capability) seq_port_info_get_capability;
    decltype(&::snd_seq_port_info_get_type) seq_port_info_get_type;
    decltype(&::snd_seq_port_info_set_name) seq_port_info_set_name;
    decltype(&::snd_seq_port_info_set_capability) seq_port_info_set_capability;
    decltype(&::snd_seq_port_info_set_type) seq_port_info_set_type;
    decltype(&::snd_seq_port_info_set_midi_channels) seq_port_info_set_midi_channels;
    decltype(&::snd_seq_port_info_set_timestamping) seq_port_info_set_timestamping;
    decltype(&::snd_seq_port_info_set_timestamp_real) seq_port_info_set_timestamp_real;
    decltype(&::snd_seq_port_info_set_timestamp_queue) seq_port_info_set_timestamp_queue;
    decltype(&::snd_seq_create_port) seq_create_port;
    decltype(&::snd_seq_connect_from) seq_connect_from;
    decltype(&::snd_seq_connect_to) seq_connect_to;
    decltype(&::snd_seq_alloc_queue) seq_alloc_queue;
    decltype(&::snd_seq_control_queue) seq_control_queue;
    decltype(&::snd_seq_queue_status_malloc) seq_queue_status_malloc;
    decltype(&::snd_seq_queue_status_free) seq_queue_status_free;
    decltype(&::snd_seq_get_queue_status) seq_get_queue_status;
    decltype(&::snd_seq_queue_status_get_real_time) seq_queue_status_get_real_time;
    decltype(&::snd_seq_event_output) seq_event_output;
    decltype(&::snd_seq_drain_output) seq_drain_output;
    decltype(&::snd_seq_drop_output) seq_drop_output;
    decltype(&::snd_seq_event_input) seq_event_input;
    decltype(&::snd_seq_poll_descriptors_count) seq_poll_descriptors_count;
    decltype(&::snd_seq_poll_descriptors) seq_poll_descriptors;
    decltype(&::snd_midi_event_new) midi_event_new;
    decltype(&::snd_midi_event_free) midi_event_free;
    decltype(&::snd_midi_event_no_status) midi_event_no_status;
    decltype(&::snd_midi_event_reset_encode) midi_event_reset_encode;
    decltype(&::snd_midi_event_encode) midi_event_encode;
    decltype(&::snd_midi_event_decode) midi_event_decode;
};

// The library `soname`, opened, with its error output going to the MIDI
// log; nothing when it cannot be opened or lacks a function, and then `why`
// says so, naming the library.
std::optional<AlsaLibrary> load_alsa_library(const char* soname, std::string& why);

// alsa-lib (ALSA_LIBRARY), loaded on the first call; null when it cannot be.
const AlsaLibrary* alsa_library(std::string& why);

} // namespace pc::ports
