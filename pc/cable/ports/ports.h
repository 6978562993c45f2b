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
    // JACK: a System Exclusive message goes out as one event once its F7
    // has left, as from a stack that joins one, instead of byte by byte.
    bool sysex_whole = false;
};

// The cable for `value` when it names one of the routes above (`handled`
// true; null and "ORVEK_MIDI=value: reason" in `error` when it can't be
// opened), `handled` false for any other value.
std::unique_ptr<MidiCable> make_port_cable(std::string_view value, std::string& error, bool& handled,
                                           const PortOptions& options = {});

// The routes as entries of make_cable's table: `argument` is what follows
// "alsa:" or "jack:" (empty for none); errors are the bare reason.
std::unique_ptr<MidiCable> alsa_route(const std::string& argument, std::string& error);
std::unique_ptr<MidiCable> jack_route(const std::string& argument, std::string& error);
// Prints the port list and ends the program with status 0.
std::unique_ptr<MidiCable> list_route(const std::string& argument, std::string& error);
// Whether `value` names a device path rather than a route.
bool is_device_path(std::string_view value);
std::unique_ptr<MidiCable> device_route(const std::string& path, std::string& error);

// The text that ORVEK_MIDI=list prints.
std::string port_list();

} // namespace pc::ports
