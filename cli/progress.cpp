#include "cli/progress.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "bank/dumpmsg.h"

namespace cli::progress {

namespace {

constexpr int BAR = 40;
constexpr auto PERIOD = std::chrono::milliseconds(100);

std::atomic<int> g_sent{0};
std::atomic<int> g_received{0};
std::atomic<bool> g_counting_sent{false};
std::mutex g_mutex;
std::condition_variable g_wake;
bool g_running = false;
std::thread g_painter;

int done()
{
    const int n = g_counting_sent ? g_sent.load() : g_received.load();
    return n < DUMPSIZE ? n : DUMPSIZE;
}

void paint(const std::string& what)
{
    const int n = done();
    char line[128];
    std::string bar(static_cast<std::size_t>(n * BAR / DUMPSIZE), '#');
    bar.resize(BAR, '.');
    std::snprintf(line, sizeof line, "\r%-9s %4d/%d [%s]", what.c_str(), n, DUMPSIZE, bar.c_str());
    std::fputs(line, stderr);
    std::fflush(stderr);
}

} // namespace

void count(pc::Direction direction)
{
    (direction == pc::Direction::sent ? g_sent : g_received).fetch_add(1, std::memory_order_relaxed);
}

int carried(pc::Direction direction)
{
    return (direction == pc::Direction::sent ? g_sent : g_received).load(std::memory_order_relaxed);
}

void begin(const std::string& what, pc::Direction direction)
{
    end();
    g_sent = 0;
    g_received = 0;
    g_counting_sent = direction == pc::Direction::sent;
    if (!isatty(STDERR_FILENO))
        return;
    std::lock_guard lock(g_mutex);
    g_running = true;
    g_painter = std::thread([what] {
        std::unique_lock lock(g_mutex);
        while (g_running) {
            paint(what);
            g_wake.wait_for(lock, PERIOD);
        }
        paint(what);
        std::fprintf(stderr, "\r%*s\r", 9 + 1 + 9 + 2 + BAR + 1, "");
        std::fflush(stderr);
    });
}

void end()
{
    {
        std::lock_guard lock(g_mutex);
        if (!g_running)
            return;
        g_running = false;
    }
    g_wake.notify_all();
    g_painter.join();
}

} // namespace cli::progress
