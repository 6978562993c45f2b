// The browser's figures over a library of 100,000 distinct programs, each
// against its goal as a ratio (below 1.00 meets it): process start to the
// first whole frame, a movement or view key to its frame, a key typed in the
// filter to its frame, the bytes one cursor move sends, the CPU taken while
// idle, and the largest resident size. The exit status is 0 when every goal
// is met.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int IMAGE = 1634;
constexpr int PROGRAMS = 100000;
constexpr int BANKS = (PROGRAMS + 63) / 64;

bool g_met = true;

void figure(const char* what, double value, const char* unit, double goal)
{
    const bool met = goal == 0 ? value == 0 : value <= goal;
    std::printf("%-58s %9.1f %-2s goal %7.1f  ratio %s%s\n", what, value, unit, goal,
                goal == 0 ? (value == 0 ? "0.00" : "inf") : std::to_string(value / goal).substr(0, 4).c_str(),
                met ? "" : "  MISSED");
    g_met = g_met && met;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double ms_since(Clock::time_point t)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// A library of BANKS banks of random programs, imported once and kept
// under the build tree for the next run.
std::string make_library()
{
    const fs::path dir = fs::path(ORVEK_BINARY_DIR) / "browse-bench";
    const std::string lib = (dir / "library.sqlite").string();
    if (fs::exists(lib))
        return lib;
    fs::create_directories(dir / "banks");
    for (int i = 0; i < BANKS; ++i) {
        std::mt19937 gen(static_cast<unsigned>(i) * 7919u + 1);
        std::string image(IMAGE, '\0');
        for (char& c : image)
            c = static_cast<char>(gen());
        unsigned sum = 0;
        for (int k = 0; k < IMAGE - 1; ++k)
            sum += static_cast<unsigned char>(image[static_cast<size_t>(k)]);
        image[IMAGE - 1] = static_cast<char>(sum & 0xFF);
        char name[32];
        std::snprintf(name, sizeof name, "%05d.pch", i);
        std::ofstream(dir / "banks" / name, std::ios::binary) << image;
    }
    const std::string cmd = "ORVEK_LIBRARY=" + lib + " " ORVEK_BINARY_DIR "/app/orvek import " + (dir / "banks").string() +
                            " >/dev/null";
    if (std::system(cmd.c_str()) != 0)
        std::printf("the import failed\n");
    fs::remove_all(dir / "banks");
    return lib;
}

long cpu_ticks(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    const size_t close = s.rfind(')');
    std::vector<std::string> fields;
    std::string f;
    for (size_t i = close + 2; i < s.size(); ++i) {
        if (s[i] == ' ') {
            fields.push_back(f);
            f.clear();
        } else {
            f += s[i];
        }
    }
    return fields.size() > 13 ? std::stol(fields[11]) + std::stol(fields[12]) : -1;
}

long peak_kb(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

// The row of the cursor in the list: the one with "> ".
int cursor_row(const harness::Session& s)
{
    for (int row = 3; row < 24; ++row)
        if (s.text(2, row, 3) == " > " || s.text(1, row, 3) == "│ >")
            return row;
    return 0;
}

} // namespace

int main()
{
    const std::string lib = make_library();
    harness::Options o;
    o.args = {"browse"};
    o.cols = 132;
    o.rows = 43;
    o.env["ORVEK_LIBRARY"] = lib;

    const auto start = Clock::now();
    harness::Session s(o);
    if (!s.started() || !s.wait_until([&] { return s.has_text(1, "1 Programs") && s.has_text(43, "? help") && cursor_row(s) > 0; })) {
        std::printf("browse did not start: %s\n%s\n", s.error().c_str(), s.screen_text().c_str());
        return 1;
    }
    figure("start to the first whole frame", ms_since(start), "ms", 100);
    s.settle();

    std::vector<double> moves, bytes;
    for (int i = 0; i < 15; ++i) {
        const int before = cursor_row(s);
        const size_t sent = s.bytes_received();
        const auto t = Clock::now();
        s.send(harness::keys::Down);
        s.wait_until([&] { return cursor_row(s) != before; });
        moves.push_back(ms_since(t));
        s.settle(50ms);
        bytes.push_back(static_cast<double>(s.bytes_received() - sent));
    }
    std::vector<double> views;
    for (const char* key : {"2", "1", "3", "1", "2", "1"}) {
        const auto t = Clock::now();
        s.send(key);
        const std::string title = std::string(key) == "1" ? "┌ Programs" : std::string(key) == "2" ? "┌ Bank" : "┌ Snapshots";
        s.wait_until([&] { return s.has_text(2, title); });
        views.push_back(ms_since(t));
        s.settle(50ms);
    }
    figure("a movement key to its frame (median of 15)", median(moves), "ms", 16);
    figure("a view key to its frame (median of 6)", median(views), "ms", 16);
    figure("bytes to the terminal for one cursor move (median)", median(bytes), "B", 256);

    s.send("/");
    s.wait_until([&] { return s.has_text(43, "/", 1); });
    std::vector<double> typed;
    std::string filter;
    for (const char c : std::string("a1b2c")) {
        filter += c;
        const auto t = Clock::now();
        s.send(std::string(1, c));
        s.wait_until([&] { return s.has_text(43, "/" + filter, 1); });
        typed.push_back(ms_since(t));
    }
    figure("a key typed in the filter to its frame (median of 5)", median(typed), "ms", 50);
    s.send(harness::keys::Escape);
    s.settle();

    const long before = cpu_ticks(s.pid());
    usleep(2000000);
    figure("CPU while idle for 2 s (clock ticks)", static_cast<double>(cpu_ticks(s.pid()) - before), "t", 0);
    figure("maximum resident size", static_cast<double>(peak_kb(s.pid())) / 1024.0, "MB", 64);
    s.send("q");
    s.wait_exit();
    return g_met ? 0 : 1;
}
