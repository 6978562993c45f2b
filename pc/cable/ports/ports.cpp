#include "pc/cable/ports/ports.h"

#include "pc/cable/ports/raw_cable.h"
#include "pc/cable/ports/rtmidi_cable.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace pc::ports {

namespace {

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
        cable = open_rtmidi_cable(Stack::alsa, peer_of(value, "alsa"), options.name, options.sysex_whole, error);
    else if (names_stack(value, "jack"))
        cable = open_rtmidi_cable(Stack::jack, peer_of(value, "jack"), options.name, options.sysex_whole, error);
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
    return open_rtmidi_cable(Stack::alsa, argument.empty() ? std::nullopt : std::optional<std::string_view>(argument),
                             "orvek", false, error);
}

std::unique_ptr<MidiCable> jack_route(const std::string& argument, std::string& error)
{
    return open_rtmidi_cable(Stack::jack, argument.empty() ? std::nullopt : std::optional<std::string_view>(argument),
                             "orvek", false, error);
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
           describe_ports(Stack::alsa) +
           "JACK:\n" +
           describe_ports(Stack::jack) +
           "Raw MIDI devices (bytes at the wire's own pace):\n" +
           raw_devices() +
           "Built-in instrument:\n"
           "  ORVEK_MIDI=sim (or unset), ORVEK_MIDI=sim:FILE to start it from a bank file\n";
}

} // namespace pc::ports
