#include "pc/midi_setting.h"

#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

namespace pc {

namespace {

// The reason shown to the user quotes the value as it was set: its control
// characters are written out, so that a stray line end or escape sequence in
// the variable cannot break the line or reach the terminal as a command.
std::string printable(const std::string& text)
{
    std::string out;
    for (const unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The routes told as the ones to use: those the makers serve, and the list.
std::string reason(const std::string& value, CableRefusal why, const std::string& error, const CableMakers& makers)
{
    if (why == CableRefusal::failed)
        return "ORVEK_MIDI=" + value + ": " + error;
    if (value == "list")
        return "ORVEK_MIDI=list lists the MIDI ports and names no connection";
    std::vector<RouteKind> kinds{RouteKind::list};
    for (const auto& [kind, maker] : makers)
        kinds.push_back(kind);
    return "ORVEK_MIDI=" + value + " names no MIDI connection (use " + forms(kinds) + ")";
}

// The lines of the port list for one stack: its ports grouped by client (the
// part before the colon), since a client's name connects both of its
// directions at once, each group under the value that reaches it.
std::string describe(const ports::PortNames& names, std::string_view stack)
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

std::string heading(RouteKind kind)
{
    return std::string(info(kind).heading) + ":\n";
}

} // namespace

std::unique_ptr<MidiCable> make_cable(const char* orvek_midi, const CableMakers& makers, std::string& error)
{
    const std::string value = orvek_midi ? orvek_midi : "";
    CableMakers all = ports::port_makers({.how_to_list = HOW_TO_LIST});
    all.insert(makers.begin(), makers.end());
    CableRefusal why = CableRefusal::none;
    std::string detail;
    std::unique_ptr<MidiCable> cable = open_route(value, all, why, detail);
    if (!cable)
        error = printable(reason(value, why, detail, all));
    return cable;
}

std::string port_list(const ports::PortSurvey& survey)
{
    std::string devices;
    for (const std::string& path : survey.devices)
        devices += "  ORVEK_MIDI=" + path + "\n";
    if (devices.empty())
        devices = "  (no MIDI device files; a serial port or a pseudo-terminal works too)\n";
    std::string text = "MIDI ports for ORVEK_MIDI:\n";
    for (const ports::StackPorts& stack : survey.stacks)
        text += heading(stack.kind) +
                (stack.ports ? describe(*stack.ports, info(stack.kind).name) : "  (" + stack.reason + ")\n");
    return text + heading(RouteKind::device) + devices + heading(RouteKind::sim) +
           "  ORVEK_MIDI=sim (or unset), ORVEK_MIDI=sim:FILE to start it from a bank file\n";
}

} // namespace pc
