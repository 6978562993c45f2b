#include "pc/cable/ports/ports.h"

#include "pc/cable/ports/raw_cable.h"
#include "pc/cable/ports/rtmidi_cable.h"

#include <algorithm>
#include <filesystem>
#include <optional>

namespace pc::ports {

namespace {

std::optional<std::string_view> peer_of(const Route& route)
{
    if (route.argument.empty())
        return std::nullopt;
    return route.argument;
}

const char* stack_name(Stack stack) { return stack == Stack::jack ? "jack" : "alsa"; }

std::string listed(Stack stack)
{
    const StackPorts ports = list_ports(stack);
    if (!ports.problem.empty())
        return "  (" + ports.problem + ")\n";
    if (ports.clients.empty())
        return "  (no MIDI ports; ORVEK_MIDI=" + std::string(stack_name(stack)) +
               " makes orvek's own for you to connect)\n";
    std::string text;
    for (const auto& [client, entries] : ports.clients) {
        std::string value = std::string(stack_name(stack)) + ":" + client;
        if (value.find_first_of(" '\"") != std::string::npos)
            value = "\"" + value + "\"";
        text += "  ORVEK_MIDI=" + value + "\n";
        for (const PortEntry& e : entries)
            text += "    " + e.name + (e.sends ? "  (sends to orvek)\n" : "  (orvek sends to it)\n");
    }
    return text;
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
        return open_rtmidi_cable(Stack::alsa, peer_of(route), options.name, options.sysex_whole, error);
    case RouteKind::jack:
        return open_rtmidi_cable(Stack::jack, peer_of(route), options.name, options.sysex_whole, error);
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
           listed(Stack::alsa) +
           "JACK:\n" +
           listed(Stack::jack) +
           "Raw MIDI devices (bytes at the wire's own pace):\n" +
           devices +
           "Built-in instrument:\n"
           "  ORVEK_MIDI=sim (or unset), ORVEK_MIDI=sim:FILE to start it from a bank file\n";
}

} // namespace pc::ports
