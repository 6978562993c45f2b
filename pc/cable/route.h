// The grammar of a MIDI route, as ORVEK_MIDI and orvek-instrument name one:
//   (empty), sim, sim:FILE        the built-in instrument, from FILE's bank
//   alsa, alsa:PORT               a port pair on the ALSA sequencer
//   jack, jack:PORT               a port pair on the JACK server
//   PATH (starting with / or .)   a MIDI device, serial port or pseudo-terminal
//   list                          the ports on offer
//   pty                           a new pseudo-terminal
// Each program takes the routes it can serve and refuses the others.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pc {

enum class RouteKind { sim, alsa, jack, device, list, pty };

struct Route {
    RouteKind kind;
    // What follows "NAME:" (empty for none), or the device's path.
    std::string argument;
};

// The route `value` names, or nothing when it names none ("sim:", "alsa:",
// "SIM", "jackd").
std::optional<Route> parse_route(std::string_view value);

} // namespace pc
