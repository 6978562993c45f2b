// Start-up: time from starting orvek on a pseudo-terminal until the whole
// first main menu stands on its screen, median of several runs.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tests/harness/harness.h"

int main()
{
    using clock = std::chrono::steady_clock;
    constexpr int runs = 15;
    constexpr double goal_ms = 50.0;
    std::vector<double> ms;
    for (int i = 0; i < runs; i++) {
        const auto start = clock::now();
        harness::Session s;
        if (!s.started()) {
            std::printf("Start-up: orvek did not start: %s\n", s.error().c_str());
            return 1;
        }
        // The last things drawn: the last entry, the help line, the cursor home.
        const bool up = s.wait_until([&] {
            return s.has_text(16, "Exit", 30) &&
                   s.has_text(23, "[ MAKE CHOICE BY CHOOSING HIGHLIGHTED LETTER ]", 17) && s.cursor_col() == 1 &&
                   s.cursor_row() == 1;
        });
        const auto shown = clock::now();
        if (!up) {
            std::printf("Start-up: the main menu never appeared\n%s", s.screen_text().c_str());
            return 1;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(shown - start).count());
        s.send("x");
        s.wait_exit();
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("Start-up to the first full main menu: median %.1f ms of %d runs, goal < %.0f ms, ratio %.2f\n", median,
                runs, goal_ms, median / goal_ms);
    return median < goal_ms ? 0 : 1;
}
