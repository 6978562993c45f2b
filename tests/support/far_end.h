// A scripted far end for the MIDI cable: records what the UART sends, with
// times, and hands the UART whatever a test injects.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "pc/cable/cable.h"

namespace testing_pc {

using clock_type = std::chrono::steady_clock;

class FarEnd : public pc::MidiCable {
public:
    // Called for every byte received, on the UART's thread, after it is recorded.
    std::function<void(uint8_t)> on_byte;

    void start(Receiver receive) override
    {
        std::lock_guard<std::mutex> g(mutex_);
        receive_ = std::move(receive);
    }
    void send(uint8_t byte, clock_type::time_point at) override
    {
        {
            std::lock_guard<std::mutex> g(mutex_);
            sent_.push_back(byte);
            times_.push_back(clock_type::now());
            wire_times_.push_back(at);
        }
        if (on_byte)
            on_byte(byte);
    }
    void stop() override
    {
        std::lock_guard<std::mutex> g(mutex_);
        receive_ = nullptr;
    }

    // Hands bytes to the UART at once, arriving now; its line paces them.
    void inject(const std::vector<uint8_t>& bytes)
    {
        Receiver r;
        {
            std::lock_guard<std::mutex> g(mutex_);
            r = receive_;
        }
        const auto now = clock_type::now();
        for (uint8_t b : bytes)
            r(b, now);
    }

    // Hands bytes over that are still to come on the wire, the first `lead`
    // from now: however late this thread runs, none is late, and so the UART
    // paces them as the wire does and overruns where the driver is slow.
    void inject_ahead(const std::vector<uint8_t>& bytes, std::chrono::microseconds lead)
    {
        Receiver r;
        {
            std::lock_guard<std::mutex> g(mutex_);
            r = receive_;
        }
        const auto first = clock_type::now() + lead;
        for (uint8_t b : bytes)
            r(b, first);
    }

    // Hands bytes over as a stack does that held them until the last was
    // in: each with the wire time it had, one character time apart, the
    // last one now.
    void inject_late(const std::vector<uint8_t>& bytes)
    {
        Receiver r;
        {
            std::lock_guard<std::mutex> g(mutex_);
            r = receive_;
        }
        const auto now = clock_type::now();
        for (std::size_t i = 0; i < bytes.size(); i++)
            r(bytes[i], now - std::chrono::microseconds(320) * static_cast<long>(bytes.size() - 1 - i));
    }

    std::vector<uint8_t> sent() const
    {
        std::lock_guard<std::mutex> g(mutex_);
        return sent_;
    }
    std::vector<clock_type::time_point> times() const
    {
        std::lock_guard<std::mutex> g(mutex_);
        return times_;
    }
    // When each byte's stop bit ended, as the UART says.
    std::vector<clock_type::time_point> wire_times() const
    {
        std::lock_guard<std::mutex> g(mutex_);
        return wire_times_;
    }

private:
    mutable std::mutex mutex_;
    Receiver receive_;
    std::vector<uint8_t> sent_;
    std::vector<clock_type::time_point> times_;
    std::vector<clock_type::time_point> wire_times_;
};

// Polls a condition until it holds or a generous limit passes.
template <typename Pred>
bool eventually(Pred pred, std::chrono::milliseconds limit = std::chrono::seconds(20))
{
    const auto end = clock_type::now() + limit;
    while (!pred()) {
        if (clock_type::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

} // namespace testing_pc
