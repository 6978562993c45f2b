// The timeline that DOS's delay keeps over a run of waits: a wait that
// follows another, with no other wait of the program between, ends the asked
// time after the last one was due to end, not after the last one's late
// wake-up, so that lateness does not add up over a run (the 1 ms after each
// byte of a Transmit). A wait whose end has already passed on the timeline
// still lasts `FLOOR` of its length, so a late run catches up gradually.
#pragma once

#include <chrono>

namespace pc {

class Timeline {
public:
    using clock = std::chrono::steady_clock;
    // Nine tenths: a byte of a Transmit never leaves less than 0.9 ms after
    // the one before.
    static constexpr long FLOOR_NUM = 9;
    static constexpr long FLOOR_DEN = 10;

    // When a wait of `length` asked for at `now` ends.
    clock::time_point wait(clock::time_point now, clock::duration length)
    {
        const clock::time_point soonest = now + length * FLOOR_NUM / FLOOR_DEN;
        due_ = running_ ? due_ + length : now + length;
        running_ = true;
        return due_ > soonest ? due_ : soonest;
    }

    // The run is over: the next wait starts a new one.
    void break_run() { running_ = false; }

    // The timeline stood still for `paused` (the program stopped as a job).
    void shift(clock::duration paused) { due_ += paused; }

private:
    bool running_ = false;
    clock::time_point due_{};
};

} // namespace pc
