// The BIOS of the stand-in PC/AT, as far as the hardware interrupts go: what
// its power-on self test leaves in the two 8259As and the vector table, and
// its own routines for the IRQs.
#pragma once

#include <cstdint>

#include "pc/hw/cpu.h"
#include "pc/hw/io_bus.h"

namespace pc::hw {

constexpr uint16_t MASTER_PIC = 0x20;
constexpr uint16_t SLAVE_PIC = 0xA0;
constexpr uint8_t MASTER_VECTORS = 0x08;
constexpr uint8_t SLAVE_VECTORS = 0x70;
// The master's input that the slave drives.
constexpr int CASCADE_IR = 2;

// The power-on self test on a machine already wired: both 8259As initialised
// (vectors 0x08-0x0F and 0x70-0x77, the slave on the master's IR2), every
// IRQ vector one of the BIOS's routines, and the masks as a BIOS leaves them,
// with the card's IRQ `card_irq` (as its jumpers and its driver number it)
// masked as well. IRQ 2 is the AT's cascade, which stays open.
void bios_start(IoBus& bus, Cpu& cpu, int card_irq);

} // namespace pc::hw
