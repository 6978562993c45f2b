// One MIDI input and one MIDI output port on the ALSA sequencer or on a JACK
// server, through RtMidi.
#pragma once

#include "pc/cable/cable.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// A port the stack offers, and whether it sends to us or takes what we send.
struct PortEntry {
    std::string name;
    bool sends;
};

// The ports the stack offers, by client (a program's "NAME-in" and
// "NAME-out" as one client NAME), in the order of their names; or why they
// could not be listed.
struct StackPorts {
    std::string problem;
    std::vector<std::pair<std::string, std::vector<PortEntry>>> clients;
};
StackPorts list_ports(Stack stack);

} // namespace pc::ports
