#include "pc/cable/ports/ports.h"

#include "pc/cable/ports/jack_cable.h"
#include "pc/cable/ports/raw_cable.h"
#include "pc/cable/ports/rtmidi_cable.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

namespace pc::ports {

namespace {

const char NO_JACK[] = "no JACK server is running - start one first (jackd, qjackctl)";

std::optional<std::string_view> peer_of(std::string_view value, std::string_view stack)
{
    if (value == stack)
        return std::nullopt;
    return value.substr(stack.size() + 1);
}

bool names_stack(std::string_view value, std::string_view stack)
{
    return value == stack || (value.starts_with(stack) && value.size() > stack.size() + 1 &&
                              value[stack.size()] == ':');
}

std::string no_match(std::string_view peer)
{
    return "no MIDI port matches \"" + std::string(peer) + "\" (ORVEK_MIDI=list shows the ports).";
}

std::string no_sequencer(const std::string& detail)
{
    return "no ALSA sequencer (" + detail + ") - is the snd-seq kernel module loaded, and /dev/snd/seq yours to open?";
}

std::unique_ptr<MidiCable> open_alsa(std::optional<std::string_view> peer, std::string_view name, std::string& error)
{
    AlsaRefusal why = AlsaRefusal::none;
    std::string detail;
    std::unique_ptr<MidiCable> cable = open_alsa_cable(peer, name, why, detail);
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
        // A program's two clients, "NAME-in" and "NAME-out", as one.
        std::string client = port.substr(0, port.find(':'));
        for (std::string_view suffix : {"-in", "-out"})
            if (client.size() > suffix.size() && client.ends_with(suffix))
                client.resize(client.size() - suffix.size());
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

std::string raw_devices()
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
    if (found.empty())
        return "  (no MIDI device files; a serial port or a pseudo-terminal works too)\n";
    std::string text;
    for (const std::string& path : found)
        text += "  ORVEK_MIDI=" + path + "\n";
    return text;
}

} // namespace

std::unique_ptr<MidiCable> make_port_cable(std::string_view value, std::string& error, bool& handled,
                                           const PortOptions& options)
{
    handled = true;
    std::unique_ptr<MidiCable> cable;
    if (value == "list")
        list_route({}, error);
    else if (is_device_path(value))
        cable = open_raw_cable(std::string(value), error);
    else if (names_stack(value, "alsa"))
        cable = open_alsa(peer_of(value, "alsa"), options.name, error);
    else if (names_stack(value, "jack"))
        cable = open_jack(peer_of(value, "jack"), options.name, options.sysex_whole, error);
    else
        handled = false;
    if (handled && !cable)
        error = "ORVEK_MIDI=" + std::string(value) + ": " + error;
    return cable;
}

bool is_device_path(std::string_view value) { return value.starts_with("/") || value.starts_with("."); }

std::unique_ptr<MidiCable> device_route(const std::string& path, std::string& error)
{
    return open_raw_cable(path, error);
}

std::unique_ptr<MidiCable> alsa_route(const std::string& argument, std::string& error)
{
    return open_alsa(argument.empty() ? std::nullopt : std::optional<std::string_view>(argument), "orvek", error);
}

std::unique_ptr<MidiCable> jack_route(const std::string& argument, std::string& error)
{
    return open_jack(argument.empty() ? std::nullopt : std::optional<std::string_view>(argument), "orvek", false,
                     error);
}

std::unique_ptr<MidiCable> list_route(const std::string&, std::string&)
{
    std::fputs(port_list().c_str(), stdout);
    std::fflush(stdout);
    std::exit(0);
}

std::string port_list()
{
    return "MIDI ports for ORVEK_MIDI:\n"
           "ALSA sequencer:\n" +
           alsa_list() +
           "JACK:\n" +
           jack_list() +
           "Raw MIDI devices (bytes at the wire's own pace):\n" +
           raw_devices() +
           "Built-in instrument:\n"
           "  ORVEK_MIDI=sim (or unset), ORVEK_MIDI=sim:FILE to start it from a bank file\n";
}

} // namespace pc::ports
