// The grammar of a MIDI route, as ORVEK_MIDI and orvek-instrument name one:
// one table of the route kinds (ROUTE_KINDS), from which the parser, the
// port listing, the refusals and the help texts all take their words.
// Each program takes the routes it can serve and refuses the others.
#pragma once

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace pc {

enum class RouteKind { sim, device, alsa, jack, list, pty };

struct RouteKindInfo {
    RouteKind kind;
    // What the value is ("sim"), or empty for a path (starting with / or .).
    std::string_view name;
    // What may follow "NAME:" ("FILE"), or empty when nothing may.
    std::string_view argument;
    // What it leads to, for help texts.
    std::string_view what;
    // The heading of its ports in the port listing; empty when it has none.
    std::string_view heading;
    // Whether the route carries the bytes raw, each at its wire time.
    bool raw;
};

// In the order the help texts give them.
inline constexpr RouteKindInfo ROUTE_KINDS[] = {
    {RouteKind::sim, "sim", "FILE", "the built-in instrument, from FILE's bank", "Built-in instrument", false},
    {RouteKind::device, "", "", "a MIDI device, serial port or pseudo-terminal",
     "Raw MIDI devices (bytes at the wire's own pace)", true},
    {RouteKind::alsa, "alsa", "PORT", "a port pair on the ALSA sequencer", "ALSA sequencer", false},
    {RouteKind::jack, "jack", "PORT", "a port pair on the JACK server", "JACK", false},
    {RouteKind::list, "list", "", "the ports on offer", "", false},
    {RouteKind::pty, "pty", "", "a new pseudo-terminal", "", true},
};

const RouteKindInfo& info(RouteKind kind);

// How a user writes routes of `kind`: "alsa, alsa:PORT", "a device path".
std::string forms(RouteKind kind);

// The forms of `kinds` in the table's order, the last after "or":
// "sim, sim:FILE, a device path or list".
std::string forms(std::initializer_list<RouteKind> kinds);
std::string forms(std::span<const RouteKind> kinds);

struct Route {
    RouteKind kind;
    // What follows "NAME:" (empty for none), or the device's path.
    std::string argument;
};

// The route `value` names (empty: the built-in instrument), or nothing when
// it names none ("sim:", "alsa:", "SIM", "jackd").
std::optional<Route> parse_route(std::string_view value);

} // namespace pc
