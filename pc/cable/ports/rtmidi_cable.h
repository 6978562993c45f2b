// One MIDI input and one MIDI output port on the ALSA sequencer, through
// RtMidi.
#pragma once

#include "pc/cable/cable.h"
#include "pc/cable/ports/port_names.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pc::ports {

enum class AlsaRefusal {
    none,
    no_sequencer, // the sequencer can't be opened; `detail` says why
    unusable,     // the ports could not be listed or opened; `detail` says why
    no_match,     // the peer matches no port on either side
};

// Whether the sequencer can be opened; the library's reason in `detail` if not.
bool alsa_usable(std::string& detail);

// The sequencer's MIDI ports; nothing (and the reason in `detail`) when it
// can't be read.
std::optional<PortNames> alsa_ports(std::string& detail);

// Opens the port pair of the program called `name`: clients "NAME-in" and
// "NAME-out" with the ports "in" and "out". With a `peer`, the ports are
// connected to the first peer ports whose names contain it (any case);
// without, they wait for the user to connect them. RtMidi's ALSA output takes
// whole messages: a System Exclusive message goes out once its F7 has.
std::unique_ptr<MidiCable> open_alsa_cable(std::optional<std::string_view> peer, std::string_view name,
                                           AlsaRefusal& why, std::string& detail);

} // namespace pc::ports
