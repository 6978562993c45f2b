// The built-in instrument: a simulated synthesizer on the far end of a MIDI
// cable. It knows bytes in and bytes out with their timing, nothing more.
//
// It answers the dump request F0 42 21 06 10 F7, 20 ms after its last byte,
// with F0 42 21 06, its 1634 memory bytes as nibble pairs (low nibble first)
// and F7, at the pace of a 31250-baud line. A complete, well-formed dump
// (F0 42 21 06, 3268 bytes 0x00..0x0F, F7) becomes its memory. Real-time
// bytes (F8..FF) may stand anywhere; everything else is ignored.
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pc/cable/cable.h"

namespace instrument {

// The instrument's own copy of its memory's size and of the dump's shape,
// kept apart from the program's (bank/image.h, bank/dumpmsg.h) on purpose:
// a slip on either side then shows as a failed exchange instead of agreeing
// with itself.
constexpr std::size_t MEMORY_SIZE = 1634;
// The byte that holds the checksum, the last one.
constexpr std::size_t CHECKSUM_AT = MEMORY_SIZE - 1;
// A dump message: header, two nibbles per memory byte, end of exclusive.
constexpr std::size_t DUMP_LENGTH = 4 + 2 * MEMORY_SIZE + 1;
using Memory = std::array<uint8_t, MEMORY_SIZE>;

// 64 varied programs (MODE on and off, some CUTOFF values of 100 and more),
// sequencer and chord data, and the right checksum in byte 1633.
Memory demo_bank();

// Sum of bytes 0..1632 modulo 256: what byte 1633 must hold.
uint8_t checksum(const Memory& memory);

struct Timing {
    // Wire time of one byte; zero hands the reply over at once.
    std::chrono::nanoseconds byte_time = pc::MIDI_CHARACTER;
    // From the request's last byte to the reply's first.
    std::chrono::nanoseconds think_time = std::chrono::milliseconds(20);
    // Non-zero: the bytes whose wire time has passed are handed over
    // together, at most once in this time, as an interface that delivers in
    // frames does; zero: each byte as its wire time comes.
    std::chrono::nanoseconds hand_over = std::chrono::nanoseconds(0);
};

class Instrument {
public:
    // Gets the instrument's outgoing bytes, one call per byte, in order, each
    // no earlier than its wire time, which comes with it. Called from the
    // instrument's own thread and never while the instrument holds a lock.
    using Output = std::function<void(uint8_t, std::chrono::steady_clock::time_point)>;

    explicit Instrument(const Memory& memory = demo_bank(), Timing timing = {});
    ~Instrument();
    Instrument(const Instrument&) = delete;
    Instrument& operator=(const Instrument&) = delete;

    // Starts the output thread. Call once, before the first receive().
    void start(Output output);
    // Instead of start(): no thread of its own. Whoever keeps its time calls
    // pump() once due() has come, and asks due() again after each pump() or
    // receive(); output calls then run inside pump().
    void attach(Output output);
    // Stops the output thread; no output call runs after this returns.
    // A reply under way is cut off.
    void stop();

    // When the next hand-over is due; max when there is nothing to send.
    std::chrono::steady_clock::time_point due() const;
    // Hands over every byte whose wire time has passed by `now`, if the
    // hand-over that due() told of has come.
    void pump(std::chrono::steady_clock::time_point now);

    // One byte arrived on the instrument's MIDI input. Any thread; returns
    // at once.
    void receive(uint8_t byte);

    Memory memory() const;
    // Dump requests answered (counted when the reply's last byte is out).
    unsigned replies_sent() const;
    // Transmitted dumps taken into memory.
    unsigned dumps_taken() const;
    // Times the output thread has waited for a byte's time to send it: with
    // a hand-over time, once per hand-over.
    unsigned hand_overs() const;

private:
    void take(uint8_t byte);
    void run();
    // When byte `i` of the reply has left: its last bit on the wire.
    std::chrono::steady_clock::time_point byte_due(std::size_t i) const;
    // When the next hand-over may be, for a byte due at `due`.
    std::chrono::steady_clock::time_point hand_over_at(std::chrono::steady_clock::time_point due) const;

    const Timing timing_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Memory memory_;
    Output output_;
    std::thread thread_;
    bool stopping_ = false;
    unsigned replies_ = 0;
    unsigned dumps_ = 0;
    unsigned hand_overs_ = 0;

    // The System Exclusive message being read, from its F0 on.
    std::vector<uint8_t> message_;
    bool in_message_ = false;

    // The reply being sent: its bytes and the time the first is due.
    std::vector<uint8_t> reply_;
    std::size_t reply_next_ = 0;
    std::chrono::steady_clock::time_point reply_start_;
    std::chrono::steady_clock::time_point handed_over_; // the last hand-over
};

} // namespace instrument
