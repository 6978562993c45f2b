// The stop of a shell job as the DOS services serve it: where the foreground
// waits, and without the time stopped counting in the BIOS clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pc/dos.h"

namespace {

using namespace std::chrono_literals;

int g_stops = 0;

// Stands in for the console's stop: the process stopped for 400 ms.
void stop_for_a_while()
{
    ++g_stops;
    std::this_thread::sleep_for(400ms);
}

TEST(DosStop, ServedByTheNextWaitAndNotCountedInTheBiosClock)
{
    pc::dos::on_stop(stop_for_a_while);
    g_stops = 0;

    // A wait that ends on its own serves nothing.
    const auto start = std::chrono::steady_clock::now();
    delay(1);
    EXPECT_EQ(g_stops, 0);

    // A stop asked for from another thread (as from a signal handler) wakes
    // a wait; it is served once, and the wait then waits out the rest of
    // its time.
    std::thread asker([] {
        std::this_thread::sleep_for(20ms);
        pc::dos::raise_stop();
    });
    const long before = biostime(0, 0L);
    delay(100);
    const auto took = std::chrono::steady_clock::now() - start;
    asker.join();
    long ticks = biostime(0, 0L) - before;
    if (ticks < 0)
        ticks += TICKSPERDAY;
    EXPECT_EQ(g_stops, 1);
    // The two delays are one run on the timeline from `start`: 101 ms, and
    // the 400 ms stopped on top.
    EXPECT_GE(took, 501ms);
    // 400 ms would be 7 ticks; the 100 ms waited are at most 3.
    EXPECT_LE(ticks, 3);
    // Nothing is left pending.
    EXPECT_FALSE(pc::dos::service_break());
    EXPECT_EQ(g_stops, 1);
    pc::dos::on_stop(nullptr);
}

} // namespace
