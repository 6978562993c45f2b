// Receive from and Transmit to the instrument through the whole stand-in PC:
// the built-in one, orvek-instrument over a pseudo-terminal, and
// orvek-instrument on a private JACK server with the dummy driver, sending its
// reply byte by byte at wire pace or handed over whole once its last byte is
// out. Wall times against the wire limits, the process's CPU time over a
// Receive, and the smallest byte-to-byte gap of a Transmit at a JACK peer.
//   ports_bench [sim|pty|jack] [runs]     (no route: all three)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bank/bank.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "cli/files.h"
#include "instrument/sim_cable.h"
#include "pc/cable/ports/jack_cable.h"
#include "pc/hw/board.h"
#include "pc/midi_setting.h"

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

double cpu_seconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

constexpr double RECEIVE_LIMIT = 6 * 0.001 + 0.005 + 0.020 + 3273 * 320e-6;
constexpr double TRANSMIT_LIMIT = 3273 * 0.001;

// Median wall time and CPU share of `runs` Receives, each checked.
bool receive_figures(const char* route, int runs, double& wall_median, double& cpu_median)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; i++) {
        const double c0 = cpu_seconds();
        const auto t0 = clock_type::now();
        if (RECEIVE_MEM(buf) != 1) {
            printf("%s: Receive failed\n", route);
            return false;
        }
        const double w = std::chrono::duration<double>(clock_type::now() - t0).count();
        wall.push_back(w);
        cpu.push_back((cpu_seconds() - c0) / w);
    }
    wall_median = median(wall);
    cpu_median = median(cpu);
    return true;
}

void print_receive(const char* route, double wall, double cpu)
{
    printf("%s Receive: median wall %.3f s, wire limit %.3f s, ratio %.3f (goal <= 1.05)\n", route, wall,
           RECEIVE_LIMIT, wall / RECEIVE_LIMIT);
    printf("%s Receive CPU: %.1f%% of a core, ratio %.3f (goal < 5%%)\n", route, cpu * 100, cpu / 0.05);
}

int measure(const char* route, std::unique_ptr<pc::MidiCable> cable, int runs, bool transmit = true)
{
    pc::hw::power_on(pc::hw::Jumpers{0x220, 5}, std::move(cable));
    setenv("ULTRASND", "220,1,1,11,5", 1);
    ENABLEMIDI();
    double w = 0, cpu = 0;
    if (!receive_figures(route, runs, w, cpu))
        return 1;
    print_receive(route, w, cpu);
    if (transmit) {
        std::vector<double> wall;
        for (int i = 0; i < runs; i++) {
            const auto t0 = clock_type::now();
            PUT_MEM(buf);
            wall.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
        }
        w = median(wall);
        printf("%s Transmit: median wall %.3f s, limit %.3f s, ratio %.3f (goal <= 1.03)\n", route, w,
               TRANSMIT_LIMIT, w / TRANSMIT_LIMIT);
    }
    MIDISHUTDOWN();
    pc::hw::power_off();
    return 0;
}

int bench_sim(int runs)
{
    std::string error;
    auto cable = pc::make_cable("sim", {{pc::RouteKind::sim, instrument::sim_cable_maker(cli::read_bank)}}, error);
    if (!cable) {
        printf("sim: %s\n", error.c_str());
        return 1;
    }
    return measure("built-in", std::move(cable), runs);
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
    auto cable = pc::make_cable(ready.substr(ready.find("ORVEK_MIDI=") + 11).c_str(), {}, error);
    if (!cable) {
        printf("pty: %s\n", error.c_str());
        return 1;
    }
    int rc = measure("pty", std::move(cable), runs);
    end(synth);
    return rc;
}

// The frame of each byte that jack_midi_dump printed ("FRAME: byte byte ..."),
// until `count` or until it has been silent for some seconds.
std::vector<long> dumped_frames(int from, std::size_t count)
{
    std::vector<long> frames;
    while (frames.size() < count) {
        pollfd p{from, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        std::string line = line_with(from, ":");
        if (line.empty())
            break;
        const auto colon = line.find(':');
        std::istringstream bytes(line.substr(colon + 1));
        for (std::string hex; bytes >> hex;)
            frames.push_back(std::stol(line.substr(0, colon)));
    }
    return frames;
}

// One Receive route on JACK: orvek-instrument with `extra` arguments.
int jack_receive(const char* route, const std::vector<std::string>& extra, int runs, bool transmit)
{
    std::vector<std::string> argv = {instrument_program};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("jack");
    Started synth = spawn(argv, true);
    if (line_with(synth.out, "ready").empty()) {
        printf("%s: orvek-instrument did not start\n", route);
        return 1;
    }
    std::string error;
    auto cable = pc::make_cable("jack:orvek-instrument", {}, error);
    if (!cable) {
        printf("%s: %s\n", route, error.c_str());
        end(synth);
        return 1;
    }
    int rc = measure(route, std::move(cable), runs, transmit);
    end(synth);
    return rc;
}

// A Transmit to jack_midi_dump: the smallest byte-to-byte gap by its frames.
int jack_transmit_gaps()
{
    Started dump = spawn({"jack_midi_dump", "-a", "orvek-peer"}, true);
    std::string error;
    std::unique_ptr<pc::MidiCable> cable;
    for (int tries = 0; tries < 100 && !cable; tries++) {
        cable = pc::make_cable("jack:orvek-peer", {}, error);
        if (!cable)
            std::this_thread::sleep_for(std::chrono::milliseconds(50)); // its port has no readiness signal
    }
    if (!cable) {
        printf("JACK gaps: %s\n", error.c_str());
        end(dump);
        return 1;
    }
    pc::hw::power_on(pc::hw::Jumpers{0x220, 5}, std::move(cable));
    setenv("ULTRASND", "220,1,1,11,5", 1);
    ENABLEMIDI();
    for (std::size_t i = 0; i < sizeof buf; i++)
        buf[i] = static_cast<unsigned char>(i * 7);
    PUT_MEM(buf);
    const std::vector<long> frames = dumped_frames(dump.out, 3273);
    MIDISHUTDOWN();
    pc::hw::power_off();
    end(dump);
    if (frames.size() < 3273) {
        printf("JACK gaps: only %zu bytes reached the peer\n", frames.size());
        return 1;
    }
    long smallest = frames[1] - frames[0];
    for (std::size_t i = 1; i < frames.size(); i++)
        smallest = std::min(smallest, frames[i] - frames[i - 1]);
    const double gap_ms = double(smallest) / 48.0;
    const double span = double(frames.back() - frames.front()) / 48000;
    printf("JACK Transmit at the peer: smallest gap %.3f ms, ratio %.3f (goal >= 0.9 ms, ratio >= 1); span %.3f s "
           "(goal >= 3.27 s)\n",
           gap_ms, gap_ms / 0.9, span);
    return 0;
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
    // Each JACK figure in a process of its own: the stand-in PC is switched on once.
    int rc = 0;
    for (const char* part : {"jack-pieces", "jack-whole", "jack-gaps"}) {
        std::string command = std::string(ORVEK_PORTS_BENCH) + " " + part + " " + std::to_string(runs);
        rc |= std::system(command.c_str());
    }
    end(server);
    return rc;
}

} // namespace

int main(int argc, char** argv)
{
    std::string route = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    if (route == "sim")
        return bench_sim(runs);
    if (route == "pty")
        return bench_pty(runs);
    if (route == "jack")
        return bench_jack(runs);
    if (route == "jack-pieces")
        return jack_receive("JACK (reply byte by byte)", {}, runs, true);
    if (route == "jack-whole")
        return jack_receive("JACK (reply whole)", {"--whole"}, runs, false);
    if (route == "jack-gaps")
        return jack_transmit_gaps();
    // Each route in a process of its own: the stand-in PC is switched on once.
    int rc = 0;
    for (const char* r : {"sim", "pty", "jack"}) {
        std::string command = std::string(argv[0]) + " " + r + " " + std::to_string(runs);
        rc |= std::system(command.c_str());
    }
    return rc ? 1 : 0;
}
