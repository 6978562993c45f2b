// Receive from and Transmit to orvek-instrument over the real ports, through
// the whole stand-in PC: a pseudo-terminal, and a private JACK server with
// the dummy driver. Wall times against the wire limits.
//   ports_bench [pty|jack] [runs]     (no route: both)
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bank/bank.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "pc/cable/ports/ports.h"
#include "pc/cable/ports/jack_cable.h"
#include "pc/hw/board.h"

// Messages are not timed: WRITEMSG's 500 ms on the screen is the UI's.
void WRITEMSG(const char*) {}

namespace {

using clock_type = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Started {
    pid_t pid = -1;
    int out = -1;
};

Started spawn(const std::vector<std::string>& argv, bool quiet)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        if (quiet)
            dup2(fds[1], 2);
        close(fds[0]);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(fds[1]);
    return {pid, fds[0]};
}

// The first line of `from` that holds `text`.
std::string line_with(int from, const std::string& text)
{
    std::string line;
    char c;
    while (read(from, &c, 1) == 1) {
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line.find(text) != std::string::npos)
            return line;
        line.clear();
    }
    return {};
}

void end(Started& s)
{
    if (s.pid > 0) {
        kill(s.pid, SIGTERM);
        waitpid(s.pid, nullptr, 0);
    }
}

int measure(const char* route, std::unique_ptr<pc::MidiCable> cable, int runs)
{
    pc::hw::power_on(pc::hw::Jumpers{0x220, 5}, std::move(cable));
    setenv("ULTRASND", "220,1,1,11,5", 1);
    ENABLEMIDI();
    const double receive_limit = 6 * 0.001 + 0.005 + 0.020 + 3273 * 320e-6;
    const double transmit_limit = 3273 * 0.001;
    std::vector<double> wall;
    for (int i = 0; i < runs; i++) {
        const auto t0 = clock_type::now();
        if (RECEIVE_MEM(buf) != 1) {
            printf("%s: Receive failed\n", route);
            return 1;
        }
        wall.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    double w = median(wall);
    printf("%s Receive: median wall %.3f s, wire limit %.3f s, ratio %.3f (goal <= 1.05)\n", route, w,
           receive_limit, w / receive_limit);
    wall.clear();
    for (int i = 0; i < runs; i++) {
        const auto t0 = clock_type::now();
        PUT_MEM(buf);
        wall.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
    }
    w = median(wall);
    printf("%s Transmit: median wall %.3f s, limit %.3f s, ratio %.3f (goal <= 1.03)\n", route, w, transmit_limit,
           w / transmit_limit);
    MIDISHUTDOWN();
    pc::hw::power_off();
    return 0;
}

const std::string instrument_program = ORVEK_INSTRUMENT;

int bench_pty(int runs)
{
    Started synth = spawn({instrument_program, "pty"}, true);
    std::string ready = line_with(synth.out, "ORVEK_MIDI=");
    if (ready.empty()) {
        printf("pty: orvek-instrument did not start\n");
        return 1;
    }
    std::string error;
    bool handled = false;
    auto cable = pc::ports::make_port_cable(ready.substr(ready.find("ORVEK_MIDI=") + 11), error, handled);
    if (!cable) {
        printf("pty: %s\n", error.c_str());
        return 1;
    }
    int rc = measure("pty", std::move(cable), runs);
    end(synth);
    return rc;
}

int bench_jack(int runs)
{
    std::string name = "orvek-bench-" + std::to_string(getpid());
    setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
    Started server = spawn({"jackd", "-n", name, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256"}, true);
    auto until = clock_type::now() + std::chrono::seconds(20);
    while (!pc::ports::jack_running()) {
        if (clock_type::now() > until) {
            printf("jack: jackd did not come up\n");
            end(server);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    Started synth = spawn({instrument_program, "jack"}, true);
    if (line_with(synth.out, "ready").empty()) {
        printf("jack: orvek-instrument did not start\n");
        end(server);
        return 1;
    }
    std::string error;
    bool handled = false;
    auto cable = pc::ports::make_port_cable("jack:orvek-instrument", error, handled);
    if (!cable) {
        printf("jack: %s\n", error.c_str());
        end(synth);
        end(server);
        return 1;
    }
    int rc = measure("JACK", std::move(cable), runs);
    end(synth);
    end(server);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    std::string route = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (route == "pty")
        return bench_pty(runs);
    if (route == "jack")
        return bench_jack(runs);
    // Each route in a process of its own: the stand-in PC is switched on once.
    int rc = 0;
    for (const char* r : {"pty", "jack"}) {
        std::string command = std::string(argv[0]) + " " + r + " " + std::to_string(runs);
        rc |= std::system(command.c_str());
    }
    return rc ? 1 : 0;
}
