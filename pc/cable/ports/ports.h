// The real MIDI ports behind the UART's serial line: the port routes of
// pc/cable/route.h (a device path, alsa, alsa:PORT, jack, jack:PORT).
#pragma once

#include "pc/cable/cable.h"
#include "pc/cable/route.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pc::ports {

struct PortOptions {
    // Goes into the names of the ports.
    std::string_view name = "orvek";
    // JACK and ALSA: a System Exclusive message goes out as one event once its F7
    // has left, as from a stack that joins one, instead of byte by byte.
    bool sysex_whole = false;
};

// Whether the route is one of the ports here.
bool is_port_route(const Route& route);

// The cable for a port route; null and the bare reason in `error` when it
// can't be opened.
std::unique_ptr<MidiCable> open_port(const Route& route, std::string& error, const PortOptions& options = {});

// The cable for `value` when it names a port route (`handled` true; null and
// "ORVEK_MIDI=value: reason" in `error` when it can't be opened), `handled`
// false for any other value.
std::unique_ptr<MidiCable> make_port_cable(std::string_view value, std::string& error, bool& handled,
                                           const PortOptions& options = {});

// The MIDI device files on the machine, sorted.
std::vector<std::string> raw_devices();

// The text that ORVEK_MIDI=list prints: every port on offer with the value
// of ORVEK_MIDI that reaches it.
std::string port_list();

} // namespace pc::ports
