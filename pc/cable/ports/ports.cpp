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

const char NO_JACK[] = "no JACK server is running - start one first (jackd, qjackctl)";

std::string no_match(std::string_view peer, std::string_view how_to_list)
{
    std::string text = "no MIDI port matches \"" + std::string(peer) + "\"";
    if (!how_to_list.empty())
        text += " (" + std::string(how_to_list) + ")";
    return text + ".";
}

std::string no_sequencer(const std::string& detail)
{
    return "no ALSA sequencer (" + detail + ") - is the snd-seq kernel module loaded, and /dev/snd/seq yours to open?";
}

std::unique_ptr<MidiCable> open_alsa(std::optional<std::string_view> peer, const PortOptions& options,
                                     std::string& error)
{
    AlsaRefusal why = AlsaRefusal::none;
    std::string detail;
    std::unique_ptr<MidiCable> cable = open_alsa_cable(peer, options.name, options.sysex_whole, why, detail);
    switch (why) {
    case AlsaRefusal::none:
        break;
    case AlsaRefusal::no_library:
        error = detail;
        break;
    case AlsaRefusal::no_sequencer:
        error = no_sequencer(detail) + ".";
        break;
    case AlsaRefusal::unusable:
        error = "the MIDI ports could not be opened (" + detail + ")";
        break;
    case AlsaRefusal::no_match:
        error = no_match(*peer, options.how_to_list);
        break;
    }
    return cable;
}

std::unique_ptr<MidiCable> open_jack(std::optional<std::string_view> peer, const PortOptions& options,
                                     std::string& error)
{
    JackRefusal why = JackRefusal::none;
    std::string detail;
    std::unique_ptr<MidiCable> cable = open_jack_cable(peer, options.name, options.sysex_whole, why, detail);
    switch (why) {
    case JackRefusal::none:
        break;
    case JackRefusal::no_library:
        error = detail;
        break;
    case JackRefusal::no_server:
        error = std::string(NO_JACK) + ".";
        break;
    case JackRefusal::refused:
        error = "the JACK server refused a client";
        break;
    case JackRefusal::no_match:
        error = no_match(*peer, options.how_to_list);
        break;
    }
    return cable;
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
        return open_raw_cable(route.argument, error, options.raw_hand_over);
    case RouteKind::alsa:
        return open_alsa(peer_of(route), options, error);
    case RouteKind::jack:
        return open_jack(peer_of(route), options, error);
    default:
        error = "not a MIDI port";
        return nullptr;
    }
}

CableMakers port_makers(const PortOptions& options)
{
    CableMakers makers;
    for (RouteKind kind : {RouteKind::device, RouteKind::alsa, RouteKind::jack})
        makers[kind] = [options](const Route& route, std::string& error) { return open_port(route, error, options); };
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
    std::string detail;
    AlsaRefusal why = AlsaRefusal::none;
    survey.alsa = alsa_ports(why, detail);
    if (!survey.alsa)
        survey.alsa_reason = why == AlsaRefusal::no_library ? detail : no_sequencer(detail);
    std::string no_library;
    survey.jack = jack_ports(no_library);
    if (!survey.jack)
        survey.jack_reason = no_library.empty() ? NO_JACK : no_library;
    survey.devices = raw_devices();
    return survey;
}

} // namespace pc::ports
