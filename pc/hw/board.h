// The stand-in PC/AT: the parts the MIDI driver touches, wired together as
// on the main board, with the Ultrasound card's MIDI UART on the bus and its
// MIDI cable plugged in.
#pragma once

#include <cstdint>
#include <memory>

#include "pc/cable/cable.h"
#include "pc/hw/acia6850.h"
#include "pc/hw/cpu.h"
#include "pc/hw/io_bus.h"
#include "pc/hw/pic8259.h"

namespace pc::hw {

// The card's jumpers: base port and MIDI IRQ.
struct Jumpers {
    uint16_t base = 0x220;
    int midi_irq = 5;
};

// Builds the machine and runs its BIOS start-up (pc/hw/bios.h): both 8259As
// initialised, every IRQ routine one of the BIOS's, the card's IRQ masked
// and the cascade open.
void power_on(const Jumpers& jumpers, std::unique_ptr<pc::MidiCable> cable);
// Stops the machine's threads and takes it apart. Harmless when off.
void power_off();
bool powered();

// The parts, while powered.
const Jumpers& jumpers();
IoBus& bus();
Cpu& cpu();
Acia6850& uart();
pc::MidiCable& cable();

} // namespace pc::hw
