// The stop of a shell job as the DOS services serve it: where the foreground
// waits, and without the time stopped counting in the BIOS clock; a
// Ctrl-Break held back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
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

int g_breaks = 0;

int count_break()
{
    ++g_breaks;
    return 1;
}

std::chrono::nanoseconds cpu_time()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The BIOS clock counts ticks since local midnight (less any time stopped as
// a shell job); read over more than a second's change it keeps step with the
// time of day, and never runs back, outside midnight.
TEST(DosClock, BiosTimeKeepsStepWithTheTimeOfDay)
{
    const auto time_of_day = [] {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        tm local{};
        localtime_r(&now.tv_sec, &local);
        const double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
        return static_cast<long>(seconds * 1193180.0 / 65536.0);
    };
    const long offset = time_of_day() - biostime(0, 0L);
    long last = 0;
    int readings = 0;
    const auto until = std::chrono::steady_clock::now() + 1200ms;
    while (std::chrono::steady_clock::now() < until) {
        const long ticks = biostime(0, 0L);
        const long expected = time_of_day();
        std::this_thread::sleep_for(1ms);
        if (expected < 100 || expected > TICKSPERDAY - 100)
            continue; // the wrap at midnight
        ASSERT_LE(std::labs(expected - ticks - offset), 1) << "reading " << readings;
        ASSERT_GE(ticks, last);
        last = ticks;
        readings++;
    }
    EXPECT_GT(readings, 0);
}

TEST(DosBreak, HeldBackUntilTheHoldEndsThenServedByTheNextWait)
{
    ctrlbrk(count_break);
    g_breaks = 0;

    // A break before the hold and one during it: neither is served while
    // held, and the waits meanwhile sleep their time.
    pc::dos::raise_break();
    holdbreak(1);
    const auto cpu_before = cpu_time();
    const auto start = std::chrono::steady_clock::now();
    delay(50);
    pc::dos::raise_break();
    delay(50);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 100ms);
    EXPECT_LT(cpu_time() - cpu_before, 50ms) << "a held break must not make the waits spin";
    EXPECT_EQ(g_breaks, 0);
    EXPECT_FALSE(pc::dos::service_break());

    // Released: the next wait serves it, once.
    holdbreak(0);
    EXPECT_EQ(g_breaks, 0);
    delay(1);
    EXPECT_EQ(g_breaks, 1);
    delay(1);
    EXPECT_EQ(g_breaks, 1);

    // A hold with no break leaves nothing to serve.
    holdbreak(1);
    holdbreak(0);
    delay(1);
    EXPECT_EQ(g_breaks, 1);
    ctrlbrk(nullptr);
}

} // namespace
