// The PC/AT's I/O port space: byte reads and writes dispatched by port number.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace pc::hw {

class IoBus {
public:
    using Reader = std::function<uint8_t(uint16_t port)>;
    using Writer = std::function<void(uint16_t port, uint8_t value)>;

    // Decodes `count` ports from `first` on to one device.
    void claim(uint16_t first, uint16_t count, Reader read, Writer write);

    // An IN or OUT instruction. An unclaimed port reads 0xFF (the bus floats
    // high) and ignores writes.
    uint8_t in(uint16_t port);
    void out(uint16_t port, uint8_t value);

    // Held for every bus cycle; devices with a clock of their own take it
    // too, so that all chip state changes one cycle at a time.
    std::mutex& lock() { return lock_; }

private:
    struct Range {
        uint16_t first;
        uint16_t count;
        Reader read;
        Writer write;
    };
    const Range* find(uint16_t port) const;

    std::mutex lock_;
    std::vector<Range> ranges_;
};

} // namespace pc::hw
