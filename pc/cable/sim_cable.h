// The cable to the built-in instrument.
#pragma once

#include "instrument/instrument.h"
#include "pc/cable/cable.h"

namespace pc {

// The instrument sends its reply at the MIDI rate and the cable hands the
// bytes over every few milliseconds, each with its wire time, as a USB MIDI
// interface does. The UART takes those whose time has passed as fast as the
// driver reads them, so the machine's clock wakes once per hand-over rather
// than once per byte.
constexpr instrument::Timing SIM_TIMING{MIDI_CHARACTER, std::chrono::milliseconds(20),
                                        std::chrono::milliseconds(4)};

class SimCable : public MidiCable {
public:
    explicit SimCable(const instrument::Memory& memory = instrument::demo_bank(), instrument::Timing timing = SIM_TIMING);

    void start(Receiver receive) override;
    void send(uint8_t byte, clock::time_point at) override;
    void stop() override;

    instrument::Instrument& instrument() { return instrument_; }

private:
    instrument::Instrument instrument_;
    bool started_ = false;
};

} // namespace pc
