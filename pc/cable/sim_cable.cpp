#include "pc/cable/sim_cable.h"

namespace pc {

SimCable::SimCable(const instrument::Memory& memory, instrument::Timing timing) : instrument_(memory, timing) {}

void SimCable::start(Receiver receive)
{
    instrument_.start(std::move(receive));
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

} // namespace pc
