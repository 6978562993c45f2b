// The processor as far as interrupts go: the interrupt flag (CLI/STI), the
// 256-entry interrupt vector table, delivery of hardware interrupts on the
// INTR pin, and HLT.
//
// The program runs on its own thread (the foreground); routines run on the
// CPU's interrupt thread, which is also the machine's clock: it runs the
// devices' timed events when they fall due, so that an interrupt a device
// raises is delivered on the spot, as on the real bus. CLI on the foreground waits for a routine under
// way to return and keeps new ones out until STI, exactly as a cleared flag
// keeps interrupts out of a single processor. A routine starts with the flag
// clear; STI inside it lets a higher request nest, and the flag is restored
// when the routine returns.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

namespace pc::hw {

class Cpu {
public:
    using Routine = void (*)();
    // The INTA cycle: the vector, or nothing when INTR has dropped meanwhile.
    using Acknowledge = std::function<std::optional<uint8_t>()>;

    Cpu();
    ~Cpu();
    Cpu(const Cpu&) = delete;
    Cpu& operator=(const Cpu&) = delete;

    // Runs every device event due now; called on the interrupt thread
    // without any lock held.
    using Clock = std::function<void()>;

    // Wires the INTA cycle and the devices' clock, and starts the interrupt thread.
    void connect(Acknowledge inta, Clock clock);
    // A device event falls due at `when` (the earliest asked for wins until
    // the clock has run). Any thread.
    void schedule(std::chrono::steady_clock::time_point when);
    // Stops the interrupt thread after the routine under way.
    void halt_forever();

    // The INTR pin.
    void set_intr(bool level);

    void cli();
    void sti();
    bool interrupt_flag() const;

    Routine vector(uint8_t number) const { return vectors_[number].load(); }
    void set_vector(uint8_t number, Routine routine) { vectors_[number].store(routine); }

    // HLT with STI before it: waits until an interrupt has been delivered
    // since the last hlt returned, until `fd` (if not -1) is readable, or
    // until `timeout` has passed. Returns the part of `timeout` left.
    std::chrono::nanoseconds hlt(std::chrono::nanoseconds timeout, int fd);

    // Interrupts delivered since power-on.
    unsigned long delivered() const { return delivered_.load(); }
    // Times the foreground's thread has woken from a halt since power-on.
    unsigned long wakeups() const { return wakeups_.load(); }

    // Whether the caller is a routine running on the interrupt thread.
    bool on_interrupt_thread() const;

private:
    void run();
    void deliver();
    void nest();

    std::array<std::atomic<Routine>, 256> vectors_;
    Acknowledge inta_;
    Clock clock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool intr_ = false;
    bool if_ = true;           // the foreground's flag
    bool in_routine_ = false;  // a routine is running on the interrupt thread
    bool stopping_ = false;
    int cli_waiting_ = 0;      // foreground CLIs waiting for a routine to return
    std::chrono::steady_clock::time_point next_event_ = std::chrono::steady_clock::time_point::max();
    std::atomic<unsigned long> delivered_{0};
    std::atomic<unsigned long> wakeups_{0};
    int delivered_fd_ = -1;    // readable after a delivery, drained by hlt
    // Deliveries not yet told through delivered_fd_, and since when.
    bool untold_ = false;
    std::chrono::steady_clock::time_point untold_since_;
    // A real HLT costs nothing; a host thread's wake-up does. So the halted
    // foreground is woken once the clock has nothing more due within
    // HLT_BATCH, and at the latest HLT_BATCH after the first untold
    // delivery: the routines run on time, the foreground sees them in
    // batches, about one per hand-over of a cable.
    static constexpr std::chrono::microseconds HLT_BATCH{2000};
    std::thread thread_;
};

} // namespace pc::hw
