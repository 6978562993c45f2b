// The one place where the parts are wired together.
#include "pc/hw/board.h"

#include <atomic>

namespace pc::hw {

namespace {

constexpr uint16_t MASTER_PIC = 0x20;
constexpr uint16_t SLAVE_PIC = 0xA0;
constexpr uint8_t MASTER_VECTORS = 0x08;
constexpr uint8_t SLAVE_VECTORS = 0x70;
constexpr int CASCADE_IR = 2;
constexpr uint16_t MIDI_UART = 0x100; // from the card's base port
constexpr uint8_t EOI = Pic8259::OCW2_EOI;

// On the AT bus the card's IRQ 2 line arrives as IRQ 9.
int bus_irq(const Jumpers& j)
{
    return j.midi_irq == 2 ? 9 : j.midi_irq;
}

// A byte's way out: MIDIXMIT writes the UART's TDR through the bus; one
// character time later the CPU's clock ticks the UART, which gives the byte
// up, and the cable sends it. The way back: the cable's own thread hands each
// byte to the UART's receive line; the clock's tick completes it in RDR, the
// UART raises its IRQ, card_irq takes it to an 8259A, the master raises INTR,
// and the CPU's interrupt thread runs the vector, MIDI_ISR, which reads RDR
// through the bus.
struct Board {
    explicit Board(const Jumpers& j, std::unique_ptr<pc::MidiCable> c)
        : jumpers(j),
          cable(std::move(c)),
          master([this](bool level) { cpu.set_intr(level); }),
          slave([this](bool level) { master.set_ir(CASCADE_IR, level); }),
          uart(bus.lock(), [this](bool level) { card_irq(level); },
               [this](std::chrono::steady_clock::time_point when) { cpu.schedule(when); },
               [] { return std::chrono::steady_clock::now(); })
    {
    }

    void card_irq(bool level)
    {
        const int irq = bus_irq(jumpers);
        if (irq < 8)
            master.set_ir(irq, level);
        else
            slave.set_ir(irq - 8, level);
    }

    Jumpers jumpers;
    IoBus bus;
    Cpu cpu; // also the board's clock: it runs the UART's timed events
    std::unique_ptr<pc::MidiCable> cable;
    Pic8259 master;
    Pic8259 slave;
    Acia6850 uart;
};

std::atomic<Board*> g_board{nullptr};

Board& board()
{
    return *g_board.load();
}

// The BIOS's routines for the hardware IRQs: end the interrupt and return.
template <int Irq>
void default_irq()
{
    if (Irq >= 8)
        board().bus.out(SLAVE_PIC, EOI);
    board().bus.out(MASTER_PIC, EOI);
}

template <int... Irq>
void install_defaults(Cpu& cpu, std::integer_sequence<int, Irq...>)
{
    ((cpu.set_vector(static_cast<uint8_t>(Irq < 8 ? MASTER_VECTORS + Irq : SLAVE_VECTORS + Irq - 8), &default_irq<Irq>)),
     ...);
}

void bios_start(Board& b)
{
    install_defaults(b.cpu, std::make_integer_sequence<int, 16>{});
    const uint8_t icw1 = Pic8259::ICW1_INIT | Pic8259::ICW1_IC4;
    b.bus.out(MASTER_PIC, icw1);
    b.bus.out(MASTER_PIC + 1, MASTER_VECTORS);
    b.bus.out(MASTER_PIC + 1, 1 << CASCADE_IR); // ICW3: slave on IR2
    b.bus.out(MASTER_PIC + 1, 0x01);            // ICW4: 8086 mode
    b.bus.out(SLAVE_PIC, icw1);
    b.bus.out(SLAVE_PIC + 1, SLAVE_VECTORS);
    b.bus.out(SLAVE_PIC + 1, CASCADE_IR); // ICW3: slave identity
    b.bus.out(SLAVE_PIC + 1, 0x01);
    // Timer, keyboard, cascade and floppy open on the master, the clock and
    // the disk on the slave, as a BIOS leaves them; the card's IRQ closed.
    uint8_t master_mask = 0xB8;
    uint8_t slave_mask = 0xBE;
    const int irq = bus_irq(b.jumpers);
    if (irq < 8)
        master_mask |= static_cast<uint8_t>(1u << irq);
    else
        slave_mask |= static_cast<uint8_t>(1u << (irq - 8));
    master_mask &= static_cast<uint8_t>(~(1u << CASCADE_IR));
    b.bus.out(MASTER_PIC + 1, master_mask);
    b.bus.out(SLAVE_PIC + 1, slave_mask);
}

} // namespace

void power_on(const Jumpers& jumpers, std::unique_ptr<pc::MidiCable> cable)
{
    power_off();
    auto* b = new Board(jumpers, std::move(cable));
    b->bus.claim(MASTER_PIC, 2, [b](uint16_t port) { return b->master.read(port & 1); },
                 [b](uint16_t port, uint8_t value) { b->master.write(port & 1, value); });
    b->bus.claim(SLAVE_PIC, 2, [b](uint16_t port) { return b->slave.read(port & 1); },
                 [b](uint16_t port, uint8_t value) { b->slave.write(port & 1, value); });
    b->bus.claim(static_cast<uint16_t>(jumpers.base + MIDI_UART), 2,
                 [b](uint16_t port) { return b->uart.read(port & 1); },
                 [b](uint16_t port, uint8_t value) { b->uart.write(port & 1, value); });
    b->master.attach_slave(CASCADE_IR, b->slave);
    g_board.store(b);
    bios_start(*b);
    b->cpu.connect(
        [b]() -> std::optional<uint8_t> {
            std::lock_guard<std::mutex> guard(b->bus.lock());
            if (!b->master.int_pin())
                return std::nullopt;
            return b->master.acknowledge();
        },
        [b]() {
            const auto now = std::chrono::steady_clock::now();
            // A cable that the clock runs hands its bytes to the line first,
            // so that the UART can take the first of them in this same tick.
            if (now >= b->cable->due())
                b->cable->run(now);
            std::optional<Acia6850::Sent> sent;
            {
                std::lock_guard<std::mutex> guard(b->bus.lock());
                sent = b->uart.tick(std::chrono::steady_clock::now());
            }
            if (sent)
                b->cable->send(sent->byte, sent->at);
            const auto due = b->cable->due();
            if (due != std::chrono::steady_clock::time_point::max())
                b->cpu.schedule(due);
        });
    b->cable->start([b](uint8_t byte, pc::MidiCable::clock::time_point wire) { b->uart.rx_line(byte, wire); });
}

void power_off()
{
    Board* b = g_board.load();
    if (b == nullptr)
        return;
    // The clock first: it may run the cable.
    b->cpu.halt_forever();
    b->cable->stop();
    g_board.store(nullptr);
    delete b;
}

bool powered()
{
    return g_board.load() != nullptr;
}

const Jumpers& jumpers()
{
    return board().jumpers;
}

IoBus& bus()
{
    return board().bus;
}

Cpu& cpu()
{
    return board().cpu;
}

Acia6850& uart()
{
    return board().uart;
}

pc::MidiCable& cable()
{
    return *board().cable;
}

} // namespace pc::hw
