#include "pc/hw/io_bus.h"

namespace pc::hw {

void IoBus::claim(uint16_t first, uint16_t count, Reader read, Writer write)
{
    std::lock_guard<std::mutex> guard(lock_);
    ranges_.push_back(Range{first, count, std::move(read), std::move(write)});
}

const IoBus::Range* IoBus::find(uint16_t port) const
{
    for (const Range& r : ranges_)
        if (port >= r.first && port - r.first < r.count)
            return &r;
    return nullptr;
}

uint8_t IoBus::in(uint16_t port)
{
    std::lock_guard<std::mutex> guard(lock_);
    const Range* r = find(port);
    return r ? r->read(port) : 0xFF;
}

void IoBus::out(uint16_t port, uint8_t value)
{
    std::lock_guard<std::mutex> guard(lock_);
    if (const Range* r = find(port))
        r->write(port, value);
}

} // namespace pc::hw
