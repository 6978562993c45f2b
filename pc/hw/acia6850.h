// Motorola MC6850 ACIA, the Ultrasound card's MIDI UART, clocked so that
// divide-by-16 gives the MIDI rate of 31250 baud.
//
// Single-buffered transmitter: a byte written to TDR leaves the line one
// character time later, TDRE clear meanwhile. Receiver: the line delivers
// bytes no faster than one per character time; a byte completed while RDRF
// is still set is lost and sets OVRN. Both sides take the character time
// from the divide and word that the control register selects (on the card
// one clock drives both); the far end is taken to be set up alike.
//
// The chip keeps time by the machine's clock: it reads the time from it and
// asks for a call of tick() at the time of its next event (a byte leaving, a
// byte complete).
//
// Each received byte comes with its wire time: when its stop bit ended on
// the far end's line. A byte handed over in time keeps the wire's pace. A
// byte whose wire time had passed when it came (a stack that held it back)
// is offered as soon as the last one has been read: no faster than the
// driver takes them, so it never overruns, and in order.
//
// A real CPU enters the interrupt routine within microseconds; here it runs
// on a thread that the host may run late. So while the receive interrupt
// that this chip raised is still unserved, the line holds the next byte
// back, for up to IRQ_GRACE, before overrunning.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace pc::hw {

class Acia6850 {
public:
    // Status register
    static constexpr uint8_t SR_RDRF = 0x01;
    static constexpr uint8_t SR_TDRE = 0x02;
    static constexpr uint8_t SR_DCD = 0x04;
    static constexpr uint8_t SR_CTS = 0x08;
    static constexpr uint8_t SR_FE = 0x10;
    static constexpr uint8_t SR_OVRN = 0x20;
    static constexpr uint8_t SR_PE = 0x40;
    static constexpr uint8_t SR_IRQ = 0x80;
    // Control register
    static constexpr uint8_t CR_CDS = 0x03; // counter divide select
    static constexpr uint8_t CDS_DIV1 = 0x00;
    static constexpr uint8_t CDS_DIV16 = 0x01;
    static constexpr uint8_t CDS_DIV64 = 0x02;
    static constexpr uint8_t CDS_MASTER_RESET = 0x03;
    static constexpr uint8_t CR_WS = 0x1C; // word select
    static constexpr uint8_t CR_TC = 0x60; // transmit control
    static constexpr uint8_t TC_RTS_LOW_TIE = 0x20;
    static constexpr uint8_t CR_RIE = 0x80; // receive interrupt enable

    // The card's clock: 31250 baud at divide-by-16.
    static constexpr long CLOCK_HZ = 500000;
    static constexpr std::chrono::milliseconds IRQ_GRACE{20};

    using clock = std::chrono::steady_clock;
    using Pin = std::function<void(bool)>;
    using Schedule = std::function<void(clock::time_point)>;
    using Now = std::function<clock::time_point()>;

    // A byte that has left the transmitter, and when its stop bit ended.
    struct Sent {
        uint8_t byte;
        clock::time_point at;
    };

    // `bus` is the system bus lock: read(), write() and tick() are called
    // with it held. `irq` follows the chip's IRQ output (true: asserted);
    // `schedule` asks for a tick() at a time; `now` is the machine's clock.
    Acia6850(std::mutex& bus, Pin irq, Schedule schedule, Now now);

    // RS = 0: control (write) / status (read); RS = 1: TDR (write) / RDR (read).
    uint8_t read(bool rs);
    void write(bool rs, uint8_t value);

    // Runs the events due by now; at most one received byte completes per
    // call, so that its interrupt can be served before the next. Returns a
    // byte that has left the transmitter, if one has, for the line's far end.
    std::optional<Sent> tick(clock::time_point now);

    // A byte handed over by the far end of the receive line, with its wire
    // time; any thread, without the bus lock.
    void rx_line(uint8_t byte, clock::time_point wire);

    // Bytes lost to overrun, and master resets, since power-on (for tests
    // and figures).
    unsigned long overruns() const;
    unsigned long master_resets() const;
    // Received bytes completed at their own time on the wire's pace, not
    // taken at once behind late ones: each needs a tick of its own.
    unsigned long paced() const;

private:
    bool in_reset() const { return (cr_ & CR_CDS) == CDS_MASTER_RESET; }
    clock::duration character_time() const;
    clock::time_point rx_due() const;
    void update_irq();
    void reschedule();
    void transmitter(clock::time_point now);

    std::mutex& bus_;
    Pin irq_;
    Schedule schedule_;
    Now now_;

    uint8_t cr_ = CDS_MASTER_RESET; // held in reset from power-on
    uint8_t sr_ = 0;
    uint8_t rdr_ = 0;
    bool irq_level_ = false;
    clock::time_point irq_since_;
    unsigned long overruns_ = 0;
    unsigned long paced_ = 0;
    unsigned long resets_ = 0;

    bool tx_busy_ = false;
    uint8_t tdr_ = 0;
    clock::time_point tx_done_;
    // Bytes whose wire time has passed, not yet handed to the line's far end.
    std::deque<Sent> tx_out_;

    struct Arrival {
        uint8_t byte;
        clock::time_point at;
        bool late; // its wire time had passed when it was handed over
    };
    std::deque<Arrival> rx_queue_;
    bool rx_held_ = false; // a complete byte waits for RDR to be read
    clock::time_point rx_last_ = clock::time_point::min();
    // Wire time of the last byte handed over: the far end's line, too,
    // carries one byte per character time at most.
    clock::time_point rx_wire_last_ = clock::time_point::min();
};

} // namespace pc::hw
