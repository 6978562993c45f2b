// The real MIDI ports behind the UART's serial line, chosen by ORVEK_MIDI:
//   PATH (starting with / or .)   a MIDI device, serial port or pseudo-terminal, raw
//   alsa, alsa:PORT               a port pair on the ALSA sequencer
//   jack, jack:PORT               a port pair on the JACK server
//   list                          prints the ports on offer and ends the program
#pragma once

#include "pc/cable/cable.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace pc::ports {

struct PortOptions {
    // Goes into the names of the ports.
    std::string_view name = "orvek";
    // The sender hands each message over at once instead of at wire pace.
    bool sysex_whole = false;
};

// The cable for `value` when it names one of the routes above (`handled`
// true; null and a reason in `error` when it can't be opened), `handled`
// false for any other value.
std::unique_ptr<MidiCable> make_port_cable(std::string_view value, std::string& error, bool& handled,
                                           const PortOptions& options = {});

// The text that ORVEK_MIDI=list prints.
std::string port_list();

} // namespace pc::ports
