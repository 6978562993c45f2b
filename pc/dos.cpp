#include "pc/dos.h"

#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>

#include "pc/timeline.h"

namespace {

std::atomic<int (*)(void)> g_handler{nullptr};
std::atomic<bool> g_pending{false};
std::atomic<bool> g_stop_pending{false};
// Foreground only.
bool g_held = false;
void (*g_wait_hook)() = nullptr;
void (*g_stop_hook)() = nullptr;
// Host time spent stopped as a shell job: the PC's timer does not tick
// meanwhile. Foreground only.
std::chrono::nanoseconds g_stopped{0};
// The run of delays under way; any other wait ends it. Foreground only.
pc::Timeline g_timeline;

void run_wait_hook()
{
    if (g_wait_hook != nullptr)
        g_wait_hook();
}

int make_break_fd()
{
    // Timer slack would stretch every short wait by up to 50 us.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    return eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

const int g_break_fd = make_break_fd();

} // namespace

namespace pc::dos {

void raise_break() noexcept
{
    g_pending.store(true);
    const uint64_t one = 1;
    ssize_t n = write(g_break_fd, &one, sizeof one);
    (void)n;
}

void raise_stop() noexcept
{
    g_stop_pending.store(true);
    const uint64_t one = 1;
    ssize_t n = write(g_break_fd, &one, sizeof one);
    (void)n;
}

void on_stop(void (*hook)()) noexcept
{
    g_stop_hook = hook;
}

int break_fd() noexcept
{
    return g_break_fd;
}

bool service_break()
{
    uint64_t count = 0;
    // Served where the foreground waits, so that the time stopped counts in
    // no wait of the program: a stop only delays what it does.
    if (g_stop_pending.exchange(false)) {
        ssize_t n = read(g_break_fd, &count, sizeof count);
        (void)n;
        if (g_stop_hook != nullptr) {
            const auto from = std::chrono::steady_clock::now();
            g_stop_hook();
            g_stopped += std::chrono::steady_clock::now() - from;
        }
    }
    if (g_held) {
        // Kept pending; the descriptor is drained so that waits sleep.
        ssize_t n = read(g_break_fd, &count, sizeof count);
        (void)n;
        return false;
    }
    if (!g_pending.exchange(false))
        return false;
    ssize_t n = read(g_break_fd, &count, sizeof count);
    (void)n;
    int (*handler)(void) = g_handler.load();
    if (handler == nullptr || handler() == 0)
        exit(0);
    return true;
}

void on_wait(void (*hook)()) noexcept
{
    g_wait_hook = hook;
}

void about_to_wait()
{
    g_timeline.break_run();
    run_wait_hook();
}

} // namespace pc::dos

void ctrlbrk(int (*handler)(void))
{
    g_handler.store(handler);
}

void holdbreak(int hold)
{
    g_held = hold != 0;
    if (!g_held && g_pending.load()) {
        // Readable again, so that the next wait serves the break held back.
        const uint64_t one = 1;
        ssize_t n = write(g_break_fd, &one, sizeof one);
        (void)n;
    }
}

void delay(unsigned milliseconds)
{
    using clock = std::chrono::steady_clock;
    // The kernel wakes a sleeper some tens of microseconds late; the last
    // stretch is waited out on the clock, so that the 1 ms after every MIDI
    // byte stays 1 ms.
    constexpr auto spin = std::chrono::microseconds(60);
    run_wait_hook();
    auto deadline = g_timeline.wait(clock::now(), std::chrono::milliseconds(milliseconds));
    for (;;) {
        const auto now = clock::now();
        if (now >= deadline)
            return;
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now - spin).count();
        timespec ts{0, 0};
        if (left > 0)
            ts = timespec{static_cast<time_t>(left / 1000000000), static_cast<long>(left % 1000000000)};
        pollfd p{pc::dos::break_fd(), POLLIN, 0};
        const int r = ppoll(&p, 1, &ts, nullptr);
        if (r > 0) {
            // The time stopped as a shell job is not part of the wait.
            const auto stopped = g_stopped;
            pc::dos::service_break();
            deadline += g_stopped - stopped;
            g_timeline.shift(g_stopped - stopped);
        }
        else if (r < 0 && errno != EINTR)
            return;
        if (left <= 0)
            while (clock::now() < deadline) {
            }
    }
}

long biostime(int cmd, long newtime)
{
    (void)newtime;
    if (cmd != 0)
        return -1;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long ns = now.tv_sec * 1000000000LL + now.tv_nsec - g_stopped.count();
    now = timespec{static_cast<time_t>(ns / 1000000000LL), static_cast<long>(ns % 1000000000LL)};
    // A Receive asks for the time after every byte: the local time of day is
    // worked out once a second, not each time.
    thread_local time_t known_second = -1;
    thread_local long long seconds = 0;
    if (now.tv_sec != known_second) {
        tm local{};
        localtime_r(&now.tv_sec, &local);
        seconds = local.tm_hour * 3600LL + local.tm_min * 60LL + local.tm_sec;
        known_second = now.tv_sec;
    }
    // The PC's timer runs at 1193180 Hz and ticks every 65536 counts.
    const long long counts = seconds * 1193180LL + now.tv_nsec * 1193180LL / 1000000000LL;
    return static_cast<long>(counts / 65536 % TICKSPERDAY);
}
