// The timeline that DOS's delay keeps over a run of waits: a wait that
// follows another, with no other wait of the program between, ends the asked
// time after the last one was due to end, not after the last one's late
// wake-up, so that lateness does not add up over a run (the 1 ms after each
// byte of a Transmit). A wait whose end has already passed on the timeline
// still lasts FLOOR_NUM / FLOOR_DEN of its length, so a late run catches up
// gradually. A wait asked for more than RUN_GAP after the last one was due to
// end starts a new run: the program did something else meanwhile, and a
// wait after that lasts its whole length.
#pragma once

#include <chrono>

namespace pc {

class Timeline {
public:
    using clock = std::chrono::steady_clock;
    // 0.925 of the length: a byte of a Transmit never reaches the far end
    // less than 0.9 ms after the one before, even where the far end counts
    // time in audio frames (20.8 us at 48 kHz, 22.7 us at 44.1 kHz).
    static constexpr long FLOOR_NUM = 37;
    static constexpr long FLOOR_DEN = 40;
    // Far longer than a busy host holds a thread up (tens of milliseconds).
    static constexpr std::chrono::milliseconds RUN_GAP{100};

    // When a wait of `length` asked for at `now` ends.
    clock::time_point wait(clock::time_point now, clock::duration length)
    {
        const clock::time_point soonest = now + length * FLOOR_NUM / FLOOR_DEN;
        due_ = running_ && now <= due_ + RUN_GAP ? due_ + length : now + length;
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
