#include "instrument/sim_cable.h"

namespace instrument {

SimCable::SimCable(const Memory& memory, Timing timing) : instrument_(memory, timing) {}

void SimCable::start(Receiver receive)
{
    instrument_.attach(std::move(receive));
    started_ = true;
}

void SimCable::send(uint8_t byte, clock::time_point)
{
    instrument_.receive(byte);
}

void SimCable::stop()
{
    if (started_)
        instrument_.stop();
    started_ = false;
}

SimCable::clock::time_point SimCable::due() const
{
    return instrument_.due();
}

void SimCable::run(clock::time_point now)
{
    instrument_.pump(now);
}

pc::CableMaker sim_cable_maker(BankReader read_bank)
{
    return [read_bank = std::move(read_bank)](const pc::Route& route,
                                              std::string& error) -> std::unique_ptr<pc::MidiCable> {
        if (route.argument.empty())
            return std::make_unique<SimCable>();
        Memory memory{};
        if (!read_bank(route.argument, memory, error))
            return nullptr;
        return std::make_unique<SimCable>(memory);
    };
}

} // namespace instrument
