// The routes that ORVEK_MIDI can name: the built-in instrument here, the
// real ports in ports/.
#include "pc/cable/make_cable.h"

#include <cstdio>

#include "pc/cable/ports/ports.h"
#include "pc/cable/route.h"
#include "pc/cable/sim_cable.h"

namespace pc {

namespace {

std::unique_ptr<MidiCable> make_sim(const std::string& file, const BankReader& read_bank, std::string& error)
{
    if (file.empty())
        return std::make_unique<SimCable>();
    instrument::Memory memory{};
    if (!read_bank) {
        error = "no bank file can be read here";
        return nullptr;
    }
    if (!read_bank(file, memory, error))
        return nullptr;
    return std::make_unique<SimCable>(memory);
}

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

std::unique_ptr<MidiCable> open_cable(const char* orvek_midi, const BankReader& read_bank, std::string& error)
{
    const std::string value = orvek_midi ? orvek_midi : "";
    const std::optional<Route> route = parse_route(value);
    if (route && route->kind == RouteKind::sim) {
        std::unique_ptr<MidiCable> cable = make_sim(route->argument, read_bank, error);
        if (!cable)
            error = "ORVEK_MIDI=" + value + ": " + error;
        return cable;
    }
    if (route && route->kind == RouteKind::list) {
        error = "ORVEK_MIDI=list lists the MIDI ports and names no connection";
        return nullptr;
    }
    bool handled = false;
    std::unique_ptr<MidiCable> cable = ports::make_port_cable(value, error, handled);
    if (!handled)
        error = "ORVEK_MIDI=" + value +
                " names no MIDI connection (use sim, sim:FILE, a device path, alsa, alsa:PORT, jack, jack:PORT or list)";
    return cable;
}

} // namespace

std::unique_ptr<MidiCable> make_cable(const char* orvek_midi, const BankReader& read_bank, std::string& error)
{
    std::unique_ptr<MidiCable> cable = open_cable(orvek_midi, read_bank, error);
    if (!cable)
        error = printable(error);
    return cable;
}

} // namespace pc
