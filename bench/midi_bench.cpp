// Receive from and Transmit to the built-in instrument through the whole
// stand-in PC: wall time against the wire limit, and CPU time of the program
// (every thread, the instrument's included) during the Receive.
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bank/bank.h"
#include "instrument/sim_cable.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "pc/dos.h"
#include "pc/hw/board.h"

// Messages are not timed: WRITEMSG's 500 ms on the screen is the UI's.
void WRITEMSG(const char*) {}

namespace {

double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    const int runs = argc > 1 ? std::atoi(argv[1]) : 5;
    using clock = std::chrono::steady_clock;
    pc::hw::power_on(pc::hw::Jumpers{0x220, 5}, std::make_unique<instrument::SimCable>());
    setenv("ULTRASND", "220,1,1,11,5", 1);
    ENABLEMIDI();

    // Request with its 1 ms pauses, the 5 ms reset, the think time, and the
    // reply's 3273 bytes of 320 us.
    const double receive_limit = 6 * 0.001 + 0.005 + 0.020 + 3273 * 320e-6;
    const double transmit_limit = 3273 * 0.001;

    std::vector<double> wall;
    std::vector<double> cpu;
    for (int i = 0; i < runs; i++) {
        const auto t0 = clock::now();
        const double c0 = cpu_seconds();
        if (RECEIVE_MEM(buf) != 1) {
            printf("Receive failed\n");
            return 1;
        }
        cpu.push_back(cpu_seconds() - c0);
        wall.push_back(std::chrono::duration<double>(clock::now() - t0).count());
    }
    const double w = median(wall);
    const double c = median(cpu);
    bool met = w / receive_limit <= 1.05;
    printf("Receive: median wall %.3f s, wire limit %.3f s, ratio %.3f (goal <= 1.05)\n", w, receive_limit,
           w / receive_limit);
    // The whole program's share is ports_bench's figure, against its goal.
    printf("Receive: median CPU %.1f ms of this process, %.1f%% of one core\n", c * 1000, 100.0 * c / w);

    wall.clear();
    for (int i = 0; i < runs; i++) {
        const auto t0 = clock::now();
        PUT_MEM(buf);
        wall.push_back(std::chrono::duration<double>(clock::now() - t0).count());
    }
    const double t = median(wall);
    met &= t / transmit_limit <= 1.003;
    printf("Transmit: median wall %.3f s, limit %.3f s, ratio %.4f (goal <= 1.003)\n", t, transmit_limit,
           t / transmit_limit);

    // What the 3273 pauses of delay(1) take by themselves on this machine.
    wall.clear();
    for (int i = 0; i < runs; i++) {
        const auto t0 = clock::now();
        for (int n = 0; n < 3273; n++)
            delay(1);
        wall.push_back(std::chrono::duration<double>(clock::now() - t0).count());
    }
    printf("Transmit: of which 3273 x delay(1) alone: ratio %.3f\n", median(wall) / transmit_limit);

    MIDISHUTDOWN();
    pc::hw::power_off();
    return met ? 0 : 1;
}
