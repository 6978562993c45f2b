// The real MIDI ports behind the UART's serial line: the port routes of
// pc/cable/route.h (a device path, alsa, alsa:PORT, jack, jack:PORT).
#pragma once

#include "pc/cable/cable.h"
#include "pc/cable/make_cable.h"
#include "pc/cable/ports/port_names.h"
#include "pc/cable/ports/raw_cable.h"
#include "pc/cable/route.h"

#include <memory>
#include <optional>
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
    // How the user lists the ports, for a peer that matches none: the
    // program's own words (its setting, its option).
    std::string_view how_to_list;
    // A device route: the machine's clock runs the cable, as in orvek; a
    // program without one hands bytes on from the cable's own thread.
    HandOver raw_hand_over = HandOver::machine_clock;
};

// Whether the route is one of the ports here.
bool is_port_route(const Route& route);

// The cable for a port route; null and the bare reason in `error` when it
// can't be opened.
std::unique_ptr<MidiCable> open_port(const Route& route, std::string& error, const PortOptions& options = {});

// A maker of open_port for each port route's kind.
CableMakers port_makers(const PortOptions& options = {});

// The MIDI device files on the machine, sorted.
std::vector<std::string> raw_devices();

// Every port on offer: for each stack (ALSA, JACK) its ports, or the reason
// it has none, and the device files.
struct StackPorts {
    RouteKind kind;
    std::optional<PortNames> ports;
    std::string reason;
};
struct PortSurvey {
    std::vector<StackPorts> stacks;
    std::vector<std::string> devices;
};
PortSurvey survey_ports();

} // namespace pc::ports
