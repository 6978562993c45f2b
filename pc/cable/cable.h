// The MIDI cable at the card's MIDI connectors: whatever sits on the far end
// of the UART's serial line (the built-in instrument or a real MIDI port).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace pc {

// One MIDI character on the wire: start bit, eight data bits and stop bit at
// 31250 baud, 320 us. A cable whose stack hands bytes over in bunches dates
// each one back by this much from the last.
constexpr long MIDI_BAUD = 31250;
constexpr int MIDI_FRAME_BITS = 10;
constexpr std::chrono::microseconds MIDI_CHARACTER{1000000L * MIDI_FRAME_BITS / MIDI_BAUD};

// A byte that the host held up goes as soon as it can, but never closer to
// the one before than the wire put them, nor than this: bytes that reach the
// far end at once would be faster than any line, and a Transmit's 1 ms run
// catches up gradually.
constexpr std::chrono::microseconds LATE_GAP{900};

// How often a cable that gathers bytes (a device read, an interface that
// delivers in frames) hands them on. Each hand-over wakes the host's threads,
// which costs tens of microseconds on a virtual machine; the bytes keep their
// wire times, so the UART takes them as it would have, only later.
constexpr std::chrono::milliseconds HAND_OVER{32};

class MidiCable {
public:
    using clock = std::chrono::steady_clock;
    // A byte from the far end and its wire time: when it arrived, or, where
    // a stack handed it over late, when it was on the wire.
    using Receiver = std::function<void(uint8_t byte, clock::time_point wire)>;

    virtual ~MidiCable() = default;

    // Connects the cable's incoming side. `receive` gets every byte that the
    // far end sends, in order, from any thread; the UART's receive line paces
    // them to the wire rate, so a cable may hand them over in bursts.
    virtual void start(Receiver receive) = 0;

    // A byte has left the UART's transmitter; `at` is when its stop bit ended.
    virtual void send(uint8_t byte, clock::time_point at) = 0;

    // Disconnects; no `receive` call runs after this returns.
    virtual void stop() = 0;

    // Why bytes sent on this cable did not reach the far end (the first
    // reason seen since it was opened); empty while every byte did, as far
    // as the cable can tell.
    virtual std::string lost() const { return {}; }

    // A far end without a thread of its own is run by the machine's clock:
    // due() is when it next has work (max: none, as for a cable that hands
    // bytes over from a thread of its own), and run() does the work due by
    // `now`, calling `receive` from there. Both are called, after start(),
    // only by whoever keeps the machine's clock, which asks due() again
    // after every run() or send().
    virtual clock::time_point due() const { return clock::time_point::max(); }
    virtual void run(clock::time_point /*now*/) {}
};

} // namespace pc
