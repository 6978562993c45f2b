// The one place where the parts are wired together.
#include "pc/hw/board.h"

#include <atomic>

#include "pc/hw/bios.h"

namespace pc::hw {

namespace {

constexpr uint16_t MIDI_UART = 0x100; // from the card's base port

// On the AT bus the card's IRQ 2 line arrives as IRQ 9 (pc/hw/bios.cpp
// serves it as IRQ 2).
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
    bios_start(b->bus, b->cpu, jumpers.midi_irq);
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
            auto due = b->cable->due();
            if (now >= due) {
                b->cable->run(now);
                due = b->cable->due();
            }
            std::optional<Acia6850::Sent> sent;
            {
                std::lock_guard<std::mutex> guard(b->bus.lock());
                sent = b->uart.tick(now);
            }
            if (sent) {
                b->cable->send(sent->byte, sent->at);
                due = b->cable->due();
            }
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
