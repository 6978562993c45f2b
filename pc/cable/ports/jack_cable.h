// One JACK client with a MIDI input and a MIDI output port, on libjack
// (opened at run time, see jack_library.h).
// Every byte that leaves the UART goes out at the frame of its wire time,
// a constant latency later; every byte that comes in is handed on with the
// time of its frame.
#pragma once

#include "pc/cable/cable.h"
#include "pc/cable/ports/port_names.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pc::ports {

// Whether a JACK server answers (a few tries: a busy one fails a client now
// and then).
bool jack_running();

// The MIDI ports on the server; nothing (and `why`, with libjack's reason in
// `detail`) when libjack can't be loaded or no server answers.
std::optional<PortNames> jack_ports(PortRefusal& why, std::string& detail);

// The client `name` with the ports "in" and "out". With a `peer`, they are
// connected to the first ports whose names contain it; without, they wait to
// be connected. `sysex_whole` writes a System Exclusive message as one event
// once its F7 has left, stamped at the F7's frame, as a stack does that
// joins one; otherwise each of its bytes is an event at its own frame.
// `detail` says why libjack cannot be loaded, for no_library.
std::unique_ptr<MidiCable> open_jack_cable(std::optional<std::string_view> peer, std::string_view name,
                                           bool sysex_whole, PortRefusal& why, std::string& detail);

} // namespace pc::ports
