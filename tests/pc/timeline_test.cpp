// The delays' timeline on a clock of the test's own: a run of 1 ms waits, as
// a Transmit makes them, whose wake-ups come late now and then.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <vector>

#include "pc/timeline.h"

namespace {

using namespace std::chrono_literals;
using pc::Timeline;
using time_point = Timeline::clock::time_point;

constexpr int BYTES = 3273;

// The times at which a foreground sends each byte: it sends one, waits 1 ms
// on the timeline, and wakes `late[n]` after the wait's end.
std::vector<time_point> send_times(Timeline& timeline, time_point start, const std::map<int, Timeline::clock::duration>& late)
{
    std::vector<time_point> sent;
    time_point now = start;
    for (int n = 0; n < BYTES; n++) {
        sent.push_back(now);
        now = timeline.wait(now, 1ms);
        const auto it = late.find(n);
        now += it == late.end() ? 20us : it->second;
    }
    return sent;
}

TEST(Timeline, LatenessDoesNotAddUpAndALateByteCatchesUpGradually)
{
    struct Case {
        const char* what;
        std::map<int, Timeline::clock::duration> late; // every other wake-up 20 us late
        int caught_up_by;                              // the byte back on the timeline
        bool behind;                                   // the byte after the first hold-up is behind
    };
    // Behind, each byte gains 75 us less the wake-up's 20 us: 5 ms take 91 bytes.
    const std::vector<Case> cases = {
        {"every wake-up a little late", {}, 0, false},
        {"one byte held up 5 ms", {{100, 5ms}}, 101 + 91, true},
        {"a wake-up 90 us late", {{200, 90us}}, 203, true},
        {"two hold-ups close together", {{300, 3ms}, {310, 4ms}}, 428, true},
        {"the last byte held up", {{BYTES - 2, 2ms}}, BYTES, true},
    };
    for (const Case& c : cases) {
        Timeline timeline;
        const time_point start{1h};
        const std::vector<time_point> sent = send_times(timeline, start, c.late);
        for (int n = 1; n < BYTES; n++) {
            ASSERT_GE(sent[n] - sent[n - 1], 925us) << c.what << ", byte " << n;
            // No byte leaves before its place on the timeline.
            ASSERT_GE(sent[n], start + 1ms * n) << c.what << ", byte " << n;
        }
        for (int n = c.caught_up_by; n < BYTES; n++)
            ASSERT_LE(sent[n] - (start + 1ms * n), 20us) << c.what << ": byte " << n << " still behind";
        if (!c.behind)
            continue;
        EXPECT_GT(sent[c.caught_up_by - 1] - (start + 1ms * (c.caught_up_by - 1)), 20us)
            << c.what << ": caught up gradually, not at once";
        const int held = c.late.begin()->first + 1;
        if (held + 1 < BYTES) {
            EXPECT_EQ(sent[held + 1] - sent[held], 945us) << c.what << ": behind, the floor and the wake-up's lateness";
        }
    }
}

TEST(Timeline, ARunStartsFromNowAndAStopMovesItsTimeline)
{
    Timeline timeline;
    const time_point t{1h};
    EXPECT_EQ(timeline.wait(t, 1ms), t + 1ms) << "the first wait of a run counts from the call";
    EXPECT_EQ(timeline.wait(t + 1ms + 50us, 1ms), t + 2ms) << "the next from where the last was due";
    EXPECT_EQ(timeline.wait(t + 2ms + 50us, 5ms), t + 7ms) << "a longer wait in the same run";

    // Another wait of the program came between: the next counts from its call.
    timeline.break_run();
    EXPECT_EQ(timeline.wait(t + 1s, 1ms), t + 1s + 1ms);

    // Stopped as a job for 2 s in the middle of a wait: the timeline waits too.
    timeline.shift(2s);
    EXPECT_EQ(timeline.wait(t + 3s + 1ms, 1ms), t + 3s + 2ms);

    // Behind, a wait lasts 0.925 of its length from the call.
    EXPECT_EQ(timeline.wait(t + 3s + 90ms, 1ms), t + 3s + 90ms + 925us);
    EXPECT_EQ(timeline.wait(t + 3s + 95ms, 400ms), t + 3s + 95ms + 370ms);

    // Asked for long after the last one was due: a run of its own, whole.
    EXPECT_EQ(timeline.wait(t + 20s, 400ms), t + 20s + 400ms);
    EXPECT_EQ(timeline.wait(t + 20s + 400ms + 101ms, 5ms), t + 20s + 506ms);
}

} // namespace
