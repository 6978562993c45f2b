// The cable to the built-in instrument.
#pragma once

#include "instrument/instrument.h"
#include "pc/cable/cable.h"

namespace pc {

// The instrument hands its reply over in one burst once the first byte's
// wire time has passed; the UART's receive line paces the rest at 31250 baud,
// so the bytes arrive exactly as from a paced instrument, with one thread
// fewer waking for every byte.
constexpr instrument::Timing SIM_TIMING{std::chrono::nanoseconds(0),
                                        std::chrono::milliseconds(20) + std::chrono::microseconds(320)};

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
