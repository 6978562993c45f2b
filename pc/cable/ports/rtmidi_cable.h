// One MIDI input and one MIDI output port on the ALSA sequencer or on a JACK
// server, through RtMidi.
#pragma once

#include "pc/cable/cable.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pc::ports {

enum class Stack { alsa, jack };

// Opens the port pair of the program called `name`: clients "NAME-in" and
// "NAME-out" with the ports "in" and "out". With a `peer`, the ports are
// connected to the first peer ports whose names contain it (any case);
// without, they wait for the user to connect them. Null and a reason when the
// stack is not there or `peer` matches no port on either side.
// `sysex_whole` sends a System Exclusive message once it is complete, for a
// sender that hands its bytes over at once; otherwise JACK gets each byte as
// it comes, so that the pacing of a UART's bytes survives.
std::unique_ptr<MidiCable> open_rtmidi_cable(Stack stack, std::optional<std::string_view> peer,
                                             std::string_view name, bool sysex_whole, std::string& error);

// Why the stack can't be used, or empty when it can.
std::string stack_problem(Stack stack);

// Lines for the port list: each port the stack offers, with the value of
// ORVEK_MIDI that connects to it.
std::string describe_ports(Stack stack);

} // namespace pc::ports
