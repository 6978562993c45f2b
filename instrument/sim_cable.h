// The built-in instrument on the far end of a MIDI cable: the adapter that
// plugs it into the stand-in PC's cable socket.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "instrument/instrument.h"
#include "pc/cable/cable.h"
#include "pc/cable/make_cable.h"
#include "pc/cable/route.h"

namespace instrument {

// The instrument sends its reply at the MIDI rate and the cable hands the
// bytes over every few milliseconds (pc::HAND_OVER), each with its wire
// time, as a USB MIDI interface does. The UART takes those whose time has passed as fast as the
// driver reads them, so the machine's clock wakes once per hand-over rather
// than once per byte. The instrument keeps no thread: its hand-overs are
// events on the machine's clock, and a halted program wakes once for each.
constexpr Timing SIM_TIMING{pc::MIDI_CHARACTER, std::chrono::milliseconds(20), pc::HAND_OVER};

class SimCable : public pc::MidiCable {
public:
    explicit SimCable(const Memory& memory = demo_bank(), Timing timing = SIM_TIMING);

    void start(Receiver receive) override;
    void send(uint8_t byte, clock::time_point at) override;
    void stop() override;
    clock::time_point due() const override;
    void run(clock::time_point now) override;

    Instrument& instrument() { return instrument_; }

private:
    Instrument instrument_;
    bool started_ = false;
};

// Reads the bank in a file into a memory, whatever kind of bank file it is:
// false, with a one-line reason naming the file, when it holds none.
using BankReader = std::function<bool(const std::string& path, Memory& memory, std::string& error)>;

// The maker of the `sim` route: the demo bank without an argument, else the
// bank that `read_bank` (the program's own reader of bank files) finds in
// the file it names; null and the reason in `error` when it finds none.
pc::CableMaker sim_cable_maker(BankReader read_bank);

} // namespace instrument
