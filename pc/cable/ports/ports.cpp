#include "pc/cable/ports/ports.h"

#include "pc/cable/ports/alsa_cable.h"
#include "pc/cable/ports/jack_cable.h"
#include "pc/cable/ports/raw_cable.h"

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

std::string no_match(std::string_view peer, std::string_view how_to_list)
{
    std::string text = "no MIDI port matches \"" + std::string(peer) + "\"";
    if (!how_to_list.empty())
        text += " (" + std::string(how_to_list) + ")";
    return text + ".";
}

// A stack of MIDI ports: how it opens a cable and lists its ports, and its
// words for the refusals that are its own.
struct Stack {
    RouteKind kind;
    std::unique_ptr<MidiCable> (*open)(std::optional<std::string_view> peer, std::string_view name, bool sysex_whole,
                                       PortRefusal& why, std::string& detail);
    std::optional<PortNames> (*ports)(PortRefusal& why, std::string& detail);
    std::string (*no_service)(const std::string& detail);
    std::string (*unusable)(const std::string& detail);
};

const Stack STACKS[] = {
    {RouteKind::alsa, open_alsa_cable, alsa_ports,
     [](const std::string& detail) {
         return "no ALSA sequencer (" + detail +
                ") - is the snd-seq kernel module loaded, and /dev/snd/seq yours to open?";
     },
     [](const std::string& detail) { return "the MIDI ports could not be opened (" + detail + ")"; }},
    {RouteKind::jack, open_jack_cable, jack_ports,
     [](const std::string&) { return std::string("no JACK server is running - start one first (jackd, qjackctl)"); },
     [](const std::string&) { return std::string("the JACK server refused a client"); }},
};

const Stack* stack_of(RouteKind kind)
{
    for (const Stack& s : STACKS)
        if (s.kind == kind)
            return &s;
    return nullptr;
}

// What the user is told of a stack's refusal.
std::string worded(const Stack& stack, PortRefusal why, const std::string& detail, std::string_view peer,
                   std::string_view how_to_list)
{
    switch (why) {
    case PortRefusal::none:
    case PortRefusal::no_library:
        return detail;
    case PortRefusal::no_service:
        return stack.no_service(detail) + ".";
    case PortRefusal::unusable:
        return stack.unusable(detail);
    case PortRefusal::no_match:
        return no_match(peer, how_to_list);
    }
    return detail;
}

} // namespace

bool is_port_route(const Route& route)
{
    return route.kind == RouteKind::device || stack_of(route.kind) != nullptr;
}

std::unique_ptr<MidiCable> open_port(const Route& route, std::string& error, const PortOptions& options)
{
    if (route.kind == RouteKind::device)
        return open_raw_cable(route.argument, error, options.raw_hand_over);
    const Stack* stack = stack_of(route.kind);
    if (!stack) {
        error = "not a MIDI port";
        return nullptr;
    }
    const std::optional<std::string_view> peer = peer_of(route);
    PortRefusal why = PortRefusal::none;
    std::string detail;
    std::unique_ptr<MidiCable> cable = stack->open(peer, options.name, options.sysex_whole, why, detail);
    if (!cable)
        error = worded(*stack, why, detail, peer.value_or(""), options.how_to_list);
    return cable;
}

CableMakers port_makers(const PortOptions& options)
{
    CableMakers makers;
    const auto open = [options](const Route& route, std::string& error) { return open_port(route, error, options); };
    makers[RouteKind::device] = open;
    for (const Stack& s : STACKS)
        makers[s.kind] = open;
    return makers;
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

PortSurvey survey_ports()
{
    PortSurvey survey;
    for (const Stack& s : STACKS) {
        PortRefusal why = PortRefusal::none;
        std::string detail;
        StackPorts found{s.kind, s.ports(why, detail), {}};
        if (!found.ports)
            found.reason = why == PortRefusal::no_library ? detail : s.no_service(detail);
        survey.stacks.push_back(std::move(found));
    }
    survey.devices = raw_devices();
    return survey;
}

} // namespace pc::ports
