// Turns the byte stream that leaves the UART into whole MIDI messages for the
// message-based stacks (ALSA sequencer, JACK).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace pc::ports {

class MidiStreamParser {
public:
    // whole: a System Exclusive message goes out once, with its F7.
    // pieces: each of its bytes goes out as it arrives, so its pacing survives.
    enum class Sysex { whole, pieces };
    using Sink = std::function<void(std::span<const uint8_t>)>;

    // Longest System Exclusive message passed on whole; a longer one is dropped.
    static constexpr std::size_t max_sysex = 65536;

    MidiStreamParser(Sysex mode, Sink sink);

    void feed(uint8_t byte);

private:
    void emit(std::span<const uint8_t> bytes) { sink_(bytes); }
    void end_sysex();

    Sysex mode_;
    Sink sink_;
    bool in_sysex_ = false;
    bool sysex_too_long_ = false;
    std::vector<uint8_t> sysex_;
    uint8_t running_ = 0;    // channel status that data bytes without a status continue
    uint8_t message_[3] = {};
    std::size_t have_ = 0;   // bytes of message_ filled; 0: none pending
    std::size_t need_ = 0;   // bytes of the pending message in all
};

} // namespace pc::ports
