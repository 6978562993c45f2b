// What the screen costs: bytes sent to the terminal for the first main menu,
// one arrow key and the menu shown again after a command that changed
// nothing, on xterm-256color and the other terminal types, the CPU time used
// while waiting at the menu, and the program's CPU time over a Receive from
// the built-in instrument, screen and all.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/harness.h"

using namespace std::chrono_literals;

namespace {

bool menu_up(harness::Session& s)
{
    return s.wait_text(16, "Exit", 30) && s.wait_text(23, "[ MAKE CHOICE BY CHOOSING HIGHLIGHTED LETTER ]", 17);
}

bool marked(harness::Session& s, int row)
{
    return s.wait_until([&] {
        for (int r = 9; r <= 16; ++r)
            if ((s.text(28, r, 2) == "->") != (r == row))
                return false;
        return true;
    });
}

bool report(const char* what, double value, const char* unit, double goal, const char* relation)
{
    printf("%-56s %9.3f %-3s goal %s %5.0f %-3s ratio %.3f\n", what, value, unit, relation, goal, unit, value / goal);
    return relation[1] == '=' ? value <= goal : value < goal;
}

double cpu_ms(pid_t pid)
{
    clockid_t clock;
    timespec ts{};
    if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0)
        return -1;
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

int fail(const char* what, const harness::Session& s)
{
    fprintf(stderr, "ui_bench: %s\n%s", what, s.screen_text().c_str());
    return 1;
}

struct Bytes {
    size_t first = 0, arrow = 0, again = 0;
};

// The three byte figures on one terminal type; false when the menu did not
// behave.
bool measure(harness::Session& s, Bytes& b)
{
    if (!menu_up(s))
        return fail("no main menu", s) == 0;
    s.settle();
    b.first = s.bytes_received();

    s.send(harness::keys::Down);
    if (!marked(s, 9))
        return fail("Down marked nothing", s) == 0;
    s.settle();
    b.arrow = s.bytes_received() - b.first;

    // "Configure" does nothing; the menu comes back with nothing marked.
    s.send("c");
    if (!marked(s, 15))
        return fail("C marked nothing", s) == 0;
    s.settle();
    const size_t before_again = s.bytes_received();
    s.send(harness::keys::Enter);
    if (!marked(s, 0))
        return fail("the menu did not come back", s) == 0;
    s.settle();
    b.again = s.bytes_received() - before_again;
    return true;
}

// The figures on xterm-256color before the sequences came from terminfo:
// they may grow by 5% at most.
constexpr double kFirstBefore = 2709;
constexpr double kArrowBefore = 30;
constexpr double kAgainBefore = 24;

} // namespace

int main()
{
    harness::Session s; // xterm-256color, UTF-8
    if (!s.started()) {
        fprintf(stderr, "ui_bench: %s\n", s.error().c_str());
        return 1;
    }
    Bytes b;
    if (!measure(s, b))
        return 1;

    const double cpu_before = cpu_ms(s.pid());
    std::this_thread::sleep_for(5s);
    const double cpu_after = cpu_ms(s.pid());
    const double idle = cpu_after - cpu_before;

    // A Receive from the built-in instrument, the screen and all: the
    // program's CPU time from the key to "Data received OK".
    std::vector<double> receives;
    for (int run = 0; run < 3; run++) {
        const double before = cpu_ms(s.pid());
        s.send("r");
        s.send(harness::keys::Enter);
        const bool ok = s.wait_until([&] { return s.screen_text().find("Data received OK") != std::string::npos; });
        const double after = cpu_ms(s.pid());
        if (!ok)
            return fail("Receive did not end with Data received OK", s);
        receives.push_back(after - before);
        s.wait_until([&] { return s.screen_text().find("Data received OK") == std::string::npos; });
        s.settle();
    }
    std::sort(receives.begin(), receives.end());

    s.send("x");
    if (s.wait_exit() != 0)
        return fail("no clean exit", s);

    bool met = true;
    met &= report("bytes for the first main menu", static_cast<double>(b.first), "B", 4096, "<=");
    met &= report("bytes for one arrow key", static_cast<double>(b.arrow), "B", 64, "<=");
    met &= report("bytes for the menu again after a command without change", static_cast<double>(b.again), "B", 64, "<=");
    met &= report("  first main menu, against 5% over 2709 B", static_cast<double>(b.first), "B", kFirstBefore * 1.05, "<=");
    met &= report("  one arrow key, against 5% over 30 B", static_cast<double>(b.arrow), "B", kArrowBefore * 1.05, "<=");
    met &= report("  menu again, against 5% over 24 B", static_cast<double>(b.again), "B", kAgainBefore * 1.05, "<=");
    met &= report("CPU time waiting at the menu for 5 s", idle, "ms", 10, "<");
    met &= report("CPU time of a Receive at the menu, built-in (median of 3)", receives[1], "ms", 11, "<");
    // Shows that the clock counts: start-up and the screens above cost some.
    printf("(CPU time of the program from its start to the end of the wait: %.3f ms)\n", cpu_after);

    // The byte figures on the other terminal types.
    const struct {
        const char* term;
        const char* locale;
        harness::Emulation emulation;
    } others[] = {
        {"linux", "C.UTF-8", {true, true}},
        {"screen", "C.UTF-8", {true, true}},
        {"tmux-256color", "C.UTF-8", {}},
        {"vt100", "C", {false, false}},
    };
    for (const auto& o : others) {
        harness::Options options;
        options.env["TERM"] = o.term;
        options.env["LC_ALL"] = o.locale;
        options.emulation = o.emulation;
        harness::Session t(options);
        Bytes tb;
        if (!t.started() || !measure(t, tb))
            return 1;
        char what[80];
        snprintf(what, sizeof what, "%s: first main menu / arrow key / menu again", o.term);
        printf("%-56s %5zu / %2zu / %2zu B\n", what, tb.first, tb.arrow, tb.again);
    }
    return met ? 0 : 1;
}
