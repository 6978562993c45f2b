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
    const bool all = found("snd_strerror", l.strerror) &&
                     found("snd_lib_error_set_handler", l.lib_error_set_handler) &&
                     found("snd_seq_open", l.seq_open) && found("snd_seq_close", l.seq_close) &&
                     found("snd_seq_set_client_name", l.seq_set_client_name) &&
                     found("snd_seq_client_id", l.seq_client_id) &&
                     found("snd_seq_client_info_malloc", l.seq_client_info_malloc) &&
                     found("snd_seq_client_info_free", l.seq_client_info_free) &&
                     found("snd_seq_client_info_set_client", l.seq_client_info_set_client) &&
                     found("snd_seq_client_info_get_client", l.seq_client_info_get_client) &&
                     found("snd_seq_client_info_get_name", l.seq_client_info_get_name) &&
                     found("snd_seq_query_next_client", l.seq_query_next_client) &&
                     found("snd_seq_query_next_port", l.seq_query_next_port) &&
                     found("snd_seq_port_info_malloc", l.seq_port_info_malloc) &&
                     found("snd_seq_port_info_free", l.seq_port_info_free) &&
                     found("snd_seq_port_info_set_client", l.seq_port_info_set_client) &&
                     found("snd_seq_port_info_set_port", l.seq_port_info_set_port) &&
                     found("snd_seq_port_info_get_port", l.seq_port_info_get_port) &&
                     found("snd_seq_port_info_get_name", l.seq_port_info_get_name) &&
                     found("snd_seq_port_info_get_capability", l.seq_port_info_get_capability) &&
                     found("snd_seq_port_info_get_type", l.seq_port_info_get_type) &&
                     found("snd_seq_port_info_set_name", l.seq_port_info_set_name) &&
                     found("snd_seq_port_info_set_capability", l.seq_port_info_set_capability) &&
                     found("snd_seq_port_info_set_type", l.seq_port_info_set_type) &&
                     found("snd_seq_port_info_set_midi_channels", l.seq_port_info_set_midi_channels) &&
                     found("snd_seq_port_info_set_timestamping", l.seq_port_info_set_timestamping) &&
                     found("snd_seq_port_info_set_timestamp_real", l.seq_port_info_set_timestamp_real) &&
                     found("snd_seq_port_info_set_timestamp_queue", l.seq_port_info_set_timestamp_queue) &&
                     found("snd_seq_create_port", l.seq_create_port) &&
                     found("snd_seq_connect_from", l.seq_connect_from) &&
                     found("snd_seq_connect_to", l.seq_connect_to) &&
                     found("snd_seq_alloc_queue", l.seq_alloc_queue) &&
                     found("snd_seq_control_queue", l.seq_control_queue) &&
                     found("snd_seq_queue_status_malloc", l.seq_queue_status_malloc) &&
                     found("snd_seq_queue_status_free", l.seq_queue_status_free) &&
                     found("snd_seq_get_queue_status", l.seq_get_queue_status) &&
                     found("snd_seq_queue_status_get_real_time", l.seq_queue_status_get_real_time) &&
                     found("snd_seq_event_output", l.seq_event_output) &&
                     found("snd_seq_drain_output", l.seq_drain_output) &&
                     found("snd_seq_drop_output", l.seq_drop_output) &&
                     found("snd_seq_event_input", l.seq_event_input) &&
                     found("snd_seq_poll_descriptors_count", l.seq_poll_descriptors_count) &&
                     found("snd_seq_poll_descriptors", l.seq_poll_descriptors) &&
                     found("snd_midi_event_new", l.midi_event_new) &&
                     found("snd_midi_event_free", l.midi_event_free) &&
                     found("snd_midi_event_no_status", l.midi_event_no_status) &&
                     found("snd_midi_event_reset_encode", l.midi_event_reset_encode) &&
                     found("snd_midi_event_encode", l.midi_event_encode) &&
                     found("snd_midi_event_decode", l.midi_event_decode);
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
