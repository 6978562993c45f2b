// The cable to the built-in instrument.
#pragma once

#include "instrument/instrument.h"
#include "pc/cable/cable.h"

namespace pc {

class SimCable : public MidiCable {
public:
    explicit SimCable(const instrument::Memory& memory = instrument::demo_bank(), instrument::Timing timing = {});

    void start(Receiver receive) override;
    void send(uint8_t byte) override;
    void stop() override;

    instrument::Instrument& instrument() { return instrument_; }

private:
    instrument::Instrument instrument_;
    bool started_ = false;
};

} // namespace pc
