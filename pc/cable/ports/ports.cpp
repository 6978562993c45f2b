#include "pc/cable/ports/ports.h"

#include "pc/cable/ports/alsa_cable.h"
#include "pc/cable/ports/jack_cable.h"
#include "pc/cable/ports/raw_cable.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>

namespace pc::ports {

namespace {

std::optional<std::string_view> peer_of(const Route& route)
{
    if (route.argument.empty())
        return std::nullopt;
    return route.argument;
}

const char NO_JACK[] = "no JACK server is running - start one first (jackd, qjackctl)";

std::string no_match(std::string_view peer)
{
    return "no MIDI port matches \"" + std::string(peer) + "\" (ORVEK_MIDI=list shows the ports).";
}

std::string no_sequencer(const std::string& detail)
{
    return "no ALSA sequencer (" + detail + ") - is the snd-seq kernel module loaded, and /dev/snd/seq yours to open?";
}

std::unique_ptr<MidiCable> open_alsa(std::optional<std::string_view> peer, std::string_view name, bool sysex_whole,
                                     std::string& error)
{
    AlsaRefusal why = AlsaRefusal::none;
    std::string detail;
    std::unique_ptr<MidiCable> cable = open_alsa_cable(peer, name, sysex_whole, why, detail);
    switch (why) {
    case AlsaRefusal::none:
        break;
    case AlsaRefusal::no_sequencer:
        error = no_sequencer(detail) + ".";
        break;
    case AlsaRefusal::unusable:
        error = "the MIDI ports could not be opened (" + detail + ")";
        break;
    case AlsaRefusal::no_match:
        error = no_match(*peer);
        break;
    }
    return cable;
}

std::unique_ptr<MidiCable> open_jack(std::optional<std::string_view> peer, std::string_view name, bool sysex_whole,
                                     std::string& error)
{
    JackRefusal why = JackRefusal::none;
    std::unique_ptr<MidiCable> cable = open_jack_cable(peer, name, sysex_whole, why);
    switch (why) {
    case JackRefusal::none:
        break;
    case JackRefusal::no_server:
        error = std::string(NO_JACK) + ".";
        break;
    case JackRefusal::refused:
        error = "the JACK server refused a client";
        break;
    case JackRefusal::no_match:
        error = no_match(*peer);
        break;
    }
    return cable;
}

// The lines of the port list for one stack: its ports grouped by client (the
// part before the colon), since a client's name connects both of its
// directions at once, each group under the value that reaches it.
std::string describe(const PortNames& names, std::string_view stack)
{
    std::map<std::string, std::string> clients;
    auto add = [&](const std::string& port, const char* direction) {
        const std::string client = port.substr(0, port.find(':'));
        clients[client] += "    " + port + "  (" + direction + ")\n";
    };
    for (const std::string& port : names.sources)
        add(port, "sends to orvek");
    for (const std::string& port : names.sinks)
        add(port, "orvek sends to it");
    if (clients.empty())
        return "  (no MIDI ports; ORVEK_MIDI=" + std::string(stack) + " makes orvek's own for you to connect)\n";
    std::string text;
    for (const auto& [client, ports] : clients) {
        std::string value = std::string(stack) + ":" + client;
        if (value.find_first_of(" '\"") != std::string::npos)
            value = "\"" + value + "\"";
        text += "  ORVEK_MIDI=" + value + "\n" + ports;
    }
    return text;
}

std::string alsa_list()
{
    std::string detail;
    std::optional<PortNames> names = alsa_ports(detail);
    if (!names)
        return "  (" + no_sequencer(detail) + ")\n";
    return describe(*names, "alsa");
}

std::string jack_list()
{
    std::optional<PortNames> names = jack_ports();
    if (!names)
        return "  (" + std::string(NO_JACK) + ")\n";
    return describe(*names, "jack");
}

} // namespace

bool is_port_route(const Route& route)
{
    return route.kind == RouteKind::device || route.kind == RouteKind::alsa || route.kind == RouteKind::jack;
}

std::unique_ptr<MidiCable> open_port(const Route& route, std::string& error, const PortOptions& options)
{
    switch (route.kind) {
    case RouteKind::device:
        return open_raw_cable(route.argument, error);
    case RouteKind::alsa:
        return open_alsa(peer_of(route), options.name, options.sysex_whole, error);
    case RouteKind::jack:
        return open_jack(peer_of(route), options.name, options.sysex_whole, error);
    default:
        error = "not a MIDI port";
        return nullptr;
    }
}

std::unique_ptr<MidiCable> make_port_cable(std::string_view value, std::string& error, bool& handled,
                                           const PortOptions& options)
{
    const std::optional<Route> route = parse_route(value);
    handled = route && is_port_route(*route);
    if (!handled)
        return nullptr;
    std::unique_ptr<MidiCable> cable = open_port(*route, error, options);
    if (!cable)
        error = "ORVEK_MIDI=" + std::string(value) + ": " + error;
    return cable;
}

std::vector<std::string> raw_devices()
{
    std::vector<std::string> found;
    std::error_code ec;
    for (const char* dir : {"/dev/snd", "/dev"}) {
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
            std::string file = entry.path().filename().string();
            if (file.starts_with("midi") || file.starts_with("amidi"))
                found.push_back(entry.path().string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

std::string port_list()
{
    std::string devices;
    for (const std::string& path : raw_devices())
        devices += "  ORVEK_MIDI=" + path + "\n";
    if (devices.empty())
        devices = "  (no MIDI device files; a serial port or a pseudo-terminal works too)\n";
    return "MIDI ports for ORVEK_MIDI:\n"
           "ALSA sequencer:\n" +
           alsa_list() +
           "JACK:\n" +
           jack_list() +
           "Raw MIDI devices (bytes at the wire's own pace):\n" +
           devices +
           "Built-in instrument:\n"
           "  ORVEK_MIDI=sim (or unset), ORVEK_MIDI=sim:FILE to start it from a bank file\n";
}

} // namespace pc::ports
