// The routes that ORVEK_MIDI can name, one entry each.
#include "pc/cable/cable.h"

#include <cstdio>
#include <cstring>

#include "pc/cable/ports/ports.h"
#include "pc/cable/sim_cable.h"

namespace pc {

namespace {

struct Route {
    const char* name;
    // Whether the route takes an argument: "name:ARGUMENT".
    bool argument;
    std::unique_ptr<MidiCable> (*make)(const std::string& argument, std::string& error);
};

std::unique_ptr<MidiCable> make_sim(const std::string& file, std::string& error)
{
    if (file.empty())
        return std::make_unique<SimCable>();
    instrument::Memory memory{};
    if (!instrument::load_memory(file, memory, error))
        return nullptr;
    return std::make_unique<SimCable>(memory);
}

const Route ROUTES[] = {
    {"sim", false, make_sim},
    {"sim", true, make_sim},
    {"alsa", false, ports::alsa_route},
    {"alsa", true, ports::alsa_route},
    {"jack", false, ports::jack_route},
    {"jack", true, ports::jack_route},
    {"list", false, ports::list_route},
};

} // namespace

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

std::unique_ptr<MidiCable> open_cable(const char* orvek_midi, std::string& error)
{
    const std::string value = orvek_midi ? orvek_midi : "";
    if (value.empty())
        return make_sim("", error);
    for (const Route& r : ROUTES) {
        const std::size_t n = std::strlen(r.name);
        if (value.compare(0, n, r.name) != 0)
            continue;
        if (!r.argument && value.size() == n) {
            std::unique_ptr<MidiCable> cable = r.make("", error);
            if (!cable)
                error = "ORVEK_MIDI=" + value + ": " + error;
            return cable;
        }
        if (r.argument && value.size() > n + 1 && value[n] == ':') {
            std::unique_ptr<MidiCable> cable = r.make(value.substr(n + 1), error);
            if (!cable)
                error = "ORVEK_MIDI=" + value + ": " + error;
            return cable;
        }
    }
    if (ports::is_device_path(value)) {
        std::unique_ptr<MidiCable> cable = ports::device_route(value, error);
        if (!cable)
            error = "ORVEK_MIDI=" + value + ": " + error;
        return cable;
    }
    error = "ORVEK_MIDI=" + value +
            " names no MIDI connection (use sim, sim:FILE, a device path, alsa, alsa:PORT, jack, jack:PORT or list)";
    return nullptr;
}

} // namespace

std::unique_ptr<MidiCable> make_cable(const char* orvek_midi, std::string& error)
{
    std::unique_ptr<MidiCable> cable = open_cable(orvek_midi, error);
    if (!cable)
        error = printable(error);
    return cable;
}

} // namespace pc
