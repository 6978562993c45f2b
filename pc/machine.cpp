#include "pc/machine.h"

#include <cstdio>
#include <cstdlib>

#include "pc/cable/ports/library_log.h"
#include "pc/cable/ports/ports.h"
#include "pc/midi_setting.h"

namespace pc {

// ENABLEMIDI reads ULTRASND as well (READULTRASND in midi/orvekmidi.cpp):
// here the value sets the card's jumpers, there the program finds the card
// by it, as on a PC where DOS's setup wrote the value from the jumpers.
hw::Jumpers jumpers_from(const char* ultrasnd)
{
    hw::Jumpers j;
    if (ultrasnd == nullptr)
        return j;
    unsigned base = 0;
    int dma1 = 0, dma2 = 0, irq1 = 0, irq2 = 0;
    const int fields = std::sscanf(ultrasnd, "%x,%d,%d,%d,%d", &base, &dma1, &dma2, &irq1, &irq2);
    if (fields >= 1 && base <= 0xFFFF)
        j.base = static_cast<uint16_t>(base);
    if (fields == 5 && irq2 >= 0 && irq2 <= 15)
        j.midi_irq = irq2;
    return j;
}

SwitchOn switch_on(const Settings& settings, std::string& message)
{
    ports::log_midi_to(settings.midi_log.value_or(""));
    const char* orvek_midi = settings.orvek_midi ? settings.orvek_midi->c_str() : nullptr;
    if (settings.orvek_midi && settings.orvek_midi == "list") {
        message = port_list(ports::survey_ports());
        return SwitchOn::listed;
    }
    std::unique_ptr<MidiCable> cable = make_cable(orvek_midi, settings.makers, message);
    if (!cable)
        return SwitchOn::refused;
    if (settings.tap)
        cable = std::make_unique<TapCable>(std::move(cable), settings.tap);
    hw::power_on(jumpers_from(settings.ultrasnd ? settings.ultrasnd->c_str() : nullptr), std::move(cable));
    static const bool registered = std::atexit([] { hw::power_off(); }) == 0;
    (void)registered;
    return SwitchOn::on;
}

} // namespace pc
