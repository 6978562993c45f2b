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

// Each function the cable and its sequencer call, once, by its alsa-lib name without
// `snd_`.
#define ORVEK_ALSA_FUNCTIONS(X)                                                                                        \
    X(strerror)                                                                                                        \
    X(lib_error_set_handler)                                                                                           \
    X(seq_open)                                                                                                        \
    X(seq_close)                                                                                                       \
    X(seq_set_client_name)                                                                                             \
    X(seq_client_id)                                                                                                   \
    X(seq_client_info_malloc)                                                                                          \
    X(seq_client_info_free)                                                                                            \
    X(seq_client_info_set_client)                                                                                      \
    X(seq_client_info_get_client)                                                                                      \
    X(seq_client_info_get_name)                                                                                        \
    X(seq_query_next_client)                                                                                           \
    X(seq_query_next_port)                                                                                             \
    X(seq_port_info_malloc)                                                                                            \
    X(seq_port_info_free)                                                                                              \
    X(seq_port_info_set_client)                                                                                        \
    X(seq_port_info_set_port)                                                                                          \
    X(seq_port_info_get_port)                                                                                          \
    X(seq_port_info_get_name)                                                                                          \
    X(seq_port_info_get_capability)                                                                                    \
    X(seq_port_info_get_type)                                                                                          \
    X(seq_port_info_set_name)                                                                                          \
    X(seq_port_info_set_capability)                                                                                    \
    X(seq_port_info_set_type)                                                                                          \
    X(seq_port_info_set_midi_channels)                                                                                 \
    X(seq_port_info_set_timestamping)                                                                                  \
    X(seq_port_info_set_timestamp_real)                                                                                \
    X(seq_port_info_set_timestamp_queue)                                                                               \
    X(seq_create_port)                                                                                                 \
    X(seq_connect_from)                                                                                                \
    X(seq_connect_to)                                                                                                  \
    X(seq_alloc_queue)                                                                                                 \
    X(seq_control_queue)                                                                                               \
    X(seq_queue_status_malloc)                                                                                         \
    X(seq_queue_status_free)                                                                                           \
    X(seq_get_queue_status)                                                                                            \
    X(seq_queue_status_get_real_time)                                                                                  \
    X(seq_event_output)                                                                                                \
    X(seq_drain_output)                                                                                                \
    X(seq_drop_output)                                                                                                 \
    X(seq_event_input)                                                                                                 \
    X(seq_poll_descriptors_count)                                                                                      \
    X(seq_poll_descriptors)                                                                                            \
    X(midi_event_new)                                                                                                  \
    X(midi_event_free)                                                                                                 \
    X(midi_event_no_status)                                                                                            \
    X(midi_event_reset_encode)                                                                                         \
    X(midi_event_encode)                                                                                               \
    X(midi_event_decode)

// A table of plain function pointers, one for each name in the list above, through which callers
// reach alsa-lib without linking to it: with `alsa` pointing to a table, `alsa->seq_close(seq)`
// runs the library's `snd_seq_close`. Copying the table copies only addresses, so it can be
// returned by value. It holds no library handle and has no destructor: destroying a table unloads
// nothing, and its pointers are good only while the library stays loaded. The members have no
// initialisers, so a table made by hand needs `{}` to start with null pointers instead of
// indeterminate ones.
struct AlsaLibrary {
// Turns one list entry into one member: `seq_close` is pasted to `snd_seq_close`, and the member
// becomes `int (*seq_close)(snd_seq_t*)`. The operand of `decltype` is never evaluated, so naming
// the function here takes only its type from the ALSA header and leaves no symbol for the linker
// to resolve; an ordinary use of `&::snd_seq_close` would bring back the link-time dependency.
// Since the types come from the header, a call with wrong arguments fails to compile, as does an
// entry the header doesn't declare. The leading `::` makes the lookup start in the global
// namespace, where alsa-lib's C functions are declared.
#define ORVEK_ALSA_MEMBER(name) decltype(&::snd_##name) name;
    // Declares the members in the list's order; the semicolons come from the member macro, so none
    // follows here. To make another alsa-lib function callable, add its `X(...)` line to the list
    // and the member appears with the right type; an entry listed twice would declare the same
    // member twice and fail to compile. The helper macro is undefined right after its use so that
    // it doesn't reach the files that include this header, while the list stays defined and can be
    // expanded again with a different macro, for instance to do one step per function under the
    // same names.
    ORVEK_ALSA_FUNCTIONS(ORVEK_ALSA_MEMBER)
#undef ORVEK_ALSA_MEMBER
};

// The library `soname`, opened, with its error output going to the MIDI
// log; nothing when it cannot be opened or lacks a function, and then `why`
// says so, naming the library.
std::optional<AlsaLibrary> load_alsa_library(const char* soname, std::string& why);

// alsa-lib (ALSA_LIBRARY), loaded on the first call; null when it cannot be.
const AlsaLibrary* alsa_library(std::string& why);

} // namespace pc::ports
