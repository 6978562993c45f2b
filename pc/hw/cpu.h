// The processor as far as interrupts go: the interrupt flag (CLI/STI), the
// 256-entry interrupt vector table, delivery of hardware interrupts on the
// INTR pin, and HLT.
//
// The program runs on its own thread (the foreground). The machine's clock
// runs the devices' timed events when they fall due, and delivers the
// interrupts they raise on the spot, as on the real bus. While the foreground
// runs, the CPU's interrupt thread does that; while it is halted, the
// foreground does it itself, inside hlt(): a real HLT costs nothing, a host
// thread's wake-up does, and so a halted program wakes once for what it waits
// for instead of once for the clock and once more for the program. CLI on the
// foreground waits for a routine under way to return and keeps new ones out
// until STI, exactly as a cleared flag keeps interrupts out of a single
// processor. A routine starts with the flag clear; STI inside it lets a
// higher request nest, and the flag is restored when the routine returns.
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

    // Runs every device event due now; called on the interrupt thread, or on
    // the halted foreground, without any lock held.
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
    // Times the interrupt thread has woken from a wait since power-on.
    unsigned long clock_wakeups() const { return clock_wakeups_.load(); }

    // Whether the caller is a routine (on the interrupt thread or the halted
    // foreground).
    bool on_interrupt_thread() const;

private:
    void run();
    // Runs one clock event that is due at `now`, else delivers one interrupt
    // that is deliverable; false when there is neither, or another thread is
    // at it.
    bool step(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point now);
    // Runs `work` (the clock or a routine) without the lock, with `busy`
    // set meanwhile, then hands in the events the devices asked for in it;
    // lock held on entry and return.
    template <typename Work>
    void run_unlocked(std::unique_lock<std::mutex>& lock, bool& busy, Work&& work);
    // Whether the deliveries not yet told should be told now.
    bool tell_now(std::chrono::steady_clock::time_point now) const;
    void poke_foreground();
    // The interrupt thread's alarm, at `when` (max: none); lock held.
    void set_alarm(std::chrono::steady_clock::time_point when);
    // Work due at `when` goes to whoever keeps the clock; lock held.
    void call_keeper(std::chrono::steady_clock::time_point when, bool& poke);
    // The halted foreground's gathering timer, at `when`, unless it rings sooner; lock held.
    void set_gather(std::chrono::steady_clock::time_point when);
    void deliver();
    void nest();

    std::array<std::atomic<Routine>, 256> vectors_;
    Acknowledge inta_;
    Clock clock_;

    mutable std::mutex mutex_;
    std::condition_variable wake_; // foreground CLIs waiting for a routine
    std::atomic<bool> intr_{false}; // written with the lock held
    bool if_ = true;           // the foreground's flag
    bool in_routine_ = false;  // a routine is running
    bool clocking_ = false;    // the devices' clock is running
    bool halted_ = false;      // the foreground is in hlt and keeps the clock
    bool stopping_ = false;
    int cli_waiting_ = 0;      // foreground CLIs waiting for a routine to return
    std::chrono::steady_clock::time_point next_event_ = std::chrono::steady_clock::time_point::max();
    std::atomic<unsigned long> delivered_{0};
    std::atomic<unsigned long> wakeups_{0};
    std::atomic<unsigned long> clock_wakeups_{0};
    int delivered_fd_ = -1;    // readable after a delivery, drained by hlt
    int poke_fd_ = -1;         // readable when the halted foreground has clock work
    // The interrupt thread sleeps on a timer that any thread can set or clear
    // without waking it: leaving hlt hands the clock back for free.
    int alarm_fd_ = -1;
    std::chrono::steady_clock::time_point alarm_ = std::chrono::steady_clock::time_point::max();
    // Work handed in for now from outside the clock (a stack handing its
    // bytes over one by one from its own thread, an STI with a request
    // pending) is taken up to GATHER later, when the rest of it has come: the
    // keeper wakes once for the lot instead of once per byte, however the
    // host interleaves the threads. Such work has no deadline: a byte whose
    // wire time has passed is not overrun, and the line holds the next byte
    // for an unserved interrupt.
    static constexpr std::chrono::microseconds GATHER{1000};
    int gather_fd_ = -1; // the halted foreground's timer for gathered work
    std::chrono::steady_clock::time_point gather_ = std::chrono::steady_clock::time_point::max();
    // Deliveries not yet told through delivered_fd_, and since when.
    bool untold_ = false;
    std::chrono::steady_clock::time_point untold_since_;
    // hlt returns once the clock has nothing more due within HLT_BATCH, and
    // at the latest HLT_BATCH after the first untold delivery: the routines
    // run on time, the program sees them in batches, about one per
    // hand-over of a cable.
    static constexpr std::chrono::microseconds HLT_BATCH{2000};
    std::thread thread_;
};

} // namespace pc::hw
