#include "pc/hw/bios.h"

#include <utility>

#include "pc/hw/board.h"
#include "pc/hw/pic8259.h"

namespace pc::hw {

namespace {

constexpr uint8_t EOI = Pic8259::OCW2_EOI;
constexpr int REDIRECTED_IRQ = 9;
// INT 0Ah: the vector of IRQ 2, as a PC/XT numbers it.
constexpr uint8_t XT_IRQ2_VECTOR = MASTER_VECTORS + CASCADE_IR;

// The routine of an IRQ that no driver has taken: end its interrupt, return.
template <int Irq>
void default_irq()
{
    if (Irq >= 8)
        bus().out(SLAVE_PIC, EOI);
    bus().out(MASTER_PIC, EOI);
}

// IRQ 9 (vector 0x71). The AT's master takes the slave on IR2, so the bus
// pin that was IRQ 2 on the PC/XT reaches the slave's IR1 instead. The AT
// BIOS's routine for it ends the slave's interrupt and runs INT 0Ah, IRQ 2's
// vector, so that a card on that pin and a driver that hooks IRQ 2 work
// unchanged: the driver's routine ends the master's interrupt as on an XT.
void redirect_irq9()
{
    bus().out(SLAVE_PIC, EOI);
    cpu().vector(XT_IRQ2_VECTOR)();
}

template <int... Irq>
void install_routines(Cpu& cpu, std::integer_sequence<int, Irq...>)
{
    ((cpu.set_vector(static_cast<uint8_t>(Irq < 8 ? MASTER_VECTORS + Irq : SLAVE_VECTORS + Irq - 8),
                     Irq == REDIRECTED_IRQ ? &redirect_irq9 : &default_irq<Irq>)),
     ...);
}

} // namespace

void bios_start(IoBus& bus, Cpu& cpu, int card_irq)
{
    install_routines(cpu, std::make_integer_sequence<int, 16>{});
    const uint8_t icw1 = Pic8259::ICW1_INIT | Pic8259::ICW1_IC4;
    bus.out(MASTER_PIC, icw1);
    bus.out(MASTER_PIC + 1, MASTER_VECTORS);
    bus.out(MASTER_PIC + 1, 1 << CASCADE_IR); // ICW3: slave on IR2
    bus.out(MASTER_PIC + 1, 0x01);            // ICW4: 8086 mode
    bus.out(SLAVE_PIC, icw1);
    bus.out(SLAVE_PIC + 1, SLAVE_VECTORS);
    bus.out(SLAVE_PIC + 1, CASCADE_IR); // ICW3: slave identity
    bus.out(SLAVE_PIC + 1, 0x01);
    // Timer, keyboard, cascade and floppy open on the master; the clock,
    // IRQ 9 (which the redirect serves, so that the master's IR2 is the
    // one mask of the XT's IRQ 2) and the disk on the slave; the card's
    // line closed.
    uint8_t master_mask = 0xB8;
    uint8_t slave_mask = 0xBC;
    if (card_irq < 8)
        master_mask |= static_cast<uint8_t>(1u << card_irq);
    else
        slave_mask |= static_cast<uint8_t>(1u << (card_irq - 8));
    master_mask &= static_cast<uint8_t>(~(1u << CASCADE_IR));
    bus.out(MASTER_PIC + 1, master_mask);
    bus.out(SLAVE_PIC + 1, slave_mask);
}

} // namespace pc::hw
