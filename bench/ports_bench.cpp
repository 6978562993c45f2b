// Receive from and Transmit to the instrument through the whole stand-in PC:
// the built-in one, orvek-instrument over a pseudo-terminal, and
// orvek-instrument on a private JACK server with the dummy driver, sending its
// reply byte by byte at wire pace or handed over whole once its last byte is
// out. Wall times against the wire limits; the CPU time of the whole program
// (`orvek receive`) over a Receive on each route; and, with a busy thread on
// every core but one, the span of a Transmit and its smallest byte-to-byte
// gap at the far end. The exit status says whether every goal is met.
//   ports_bench [sim|pty|jack] [runs]     (no route: all three)
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bank/bank.h"
#include "files/bank_files.h"
#include "instrument/sim_cable.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "pc/cable/ports/jack_cable.h"
#include "pc/cable/ports/jack_library.h"
#include "pc/hw/board.h"
#include "pc/midi_setting.h"
#include "tests/support/raw_pty.h"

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

constexpr double RECEIVE_LIMIT = 6 * 0.001 + 0.005 + 0.020 + 3273 * 320e-6;
constexpr double TRANSMIT_LIMIT = 3273 * 0.001;
constexpr double RECEIVE_CPU_GOAL_MS = 0.01 * 1.1 * 1000;
constexpr double TRANSMIT_GOAL = 1.003;
constexpr double GAP_GOAL_MS = 0.9;

// What a bare JACK client costs on the bench's server: two MIDI ports and a
// process callback that only clears its output buffer, open for as long as
// a Receive takes. The JACK routes' CPU figures are held against it: JACK's
// own cost is the server's and the library's, not the program's.
struct BareClient {
    double open_close_ms = 0; // loading libjack, opening, activating; closing
    double running_ms = 0;    // over RECEIVE_LIMIT, open
};

double child_cpu_ms(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// This process's CPU time (RUSAGE_SELF) or its thread's, in milliseconds.
double cpu_ms(int who)
{
    rusage u{};
    getrusage(who, &u);
    return child_cpu_ms(u);
}

// Every figure's verdict: the exit status.
bool g_met = true;

bool verdict(bool meets)
{
    g_met &= meets;
    return meets;
}

const char* said(bool meets)
{
    return meets ? "meets" : "MISSES";
}

// A busy thread on every core but one, each held to its core, for as long
// as it lives; the first core the bench may use stays free.
class Load {
public:
    Load()
    {
        cpu_set_t mine;
        CPU_ZERO(&mine);
        sched_getaffinity(0, sizeof mine, &mine);
        bool spared = false;
        for (int core = 0; core < CPU_SETSIZE; core++) {
            if (!CPU_ISSET(core, &mine))
                continue;
            if (!spared) {
                spared = true;
                continue;
            }
            threads_.emplace_back([this, core] {
                cpu_set_t one;
                CPU_ZERO(&one);
                CPU_SET(core, &one);
                pthread_setaffinity_np(pthread_self(), sizeof one, &one);
                while (!stop_.load(std::memory_order_relaxed)) {
                }
            });
        }
    }
    ~Load()
    {
        stop_ = true;
        for (std::thread& t : threads_)
            t.join();
    }
    std::size_t threads() const { return threads_.size(); }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// A cable in front of another that notes each byte's wire time: the
// built-in instrument's end of the line; given `called`, also when the
// machine's clock handed each byte on to the cable in front.
class Recording : public pc::MidiCable {
public:
    Recording(std::unique_ptr<pc::MidiCable> inner, std::vector<clock_type::time_point>& times,
              std::vector<clock_type::time_point>* called = nullptr)
        : inner_(std::move(inner)), times_(times), called_(called)
    {
    }
    void start(Receiver receive) override { inner_->start(std::move(receive)); }
    void send(uint8_t byte, clock::time_point at) override
    {
        if (called_)
            called_->push_back(clock_type::now());
        times_.push_back(at);
        inner_->send(byte, at);
    }
    void stop() override { inner_->stop(); }
    clock::time_point due() const override { return inner_->due(); }
    void run(clock::time_point now) override { inner_->run(now); }

private:
    std::unique_ptr<pc::MidiCable> inner_;
    std::vector<clock_type::time_point>& times_;
    std::vector<clock_type::time_point>* called_;
};

// Median wall time and CPU time of this process of `runs` Receives, each checked.
bool receive_figures(const char* route, int runs, double& wall_median, double& cpu_median)
{
    std::vector<double> wall, cpu;
    for (int i = 0; i < runs; i++) {
        const double c0 = cpu_ms(RUSAGE_SELF);
        const auto t0 = clock_type::now();
        if (RECEIVE_MEM(buf) != 1) {
            printf("%s: Receive failed\n", route);
            return false;
        }
        wall.push_back(std::chrono::duration<double>(clock_type::now() - t0).count());
        cpu.push_back(cpu_ms(RUSAGE_SELF) - c0);
    }
    wall_median = median(wall);
    cpu_median = median(cpu);
    return true;
}

// The smallest and largest of the gaps between times `at` (seconds).
std::pair<double, double> gaps(const std::vector<double>& at)
{
    double smallest = at[1] - at[0];
    double largest = smallest;
    for (std::size_t i = 1; i < at.size(); i++) {
        smallest = std::min(smallest, at[i] - at[i - 1]);
        largest = std::max(largest, at[i] - at[i - 1]);
    }
    return {smallest, largest};
}

// One Transmit with the machine busy: its wall time, and the far end's gaps
// from `arrived` (filled by the far end meanwhile) when it has them, held
// to the goal where the far end's times are the program's to set (`judged`).
void transmit_under_load(const char* route, const std::function<std::vector<double>()>& arrivals, bool judged = true)
{
    double wall = 0;
    std::size_t busy = 0;
    {
        Load load;
        busy = load.threads();
        const auto t0 = clock_type::now();
        PUT_MEM(buf);
        wall = std::chrono::duration<double>(clock_type::now() - t0).count();
    }
    const bool span_ok = verdict(wall <= TRANSMIT_GOAL * TRANSMIT_LIMIT);
    printf("%s Transmit, %zu cores busy: %.4f s, limit %.3f s, ratio %.4f (goal <= %.3f) %s\n", route, busy, wall,
           TRANSMIT_LIMIT, wall / TRANSMIT_LIMIT, TRANSMIT_GOAL, said(span_ok));
    const std::vector<double> at = arrivals();
    if (at.size() < 3273) {
        verdict(false);
        printf("%s Transmit at the far end: only %zu bytes arrived MISSES\n", route, at.size());
        return;
    }
    const auto [smallest, largest] = gaps(at);
    const double span = at.back() - at.front();
    if (!judged) {
        printf("%s Transmit at the far end (its delivery is the kernel's): span %.4f s; smallest gap %.3f ms; largest "
               "gap %.1f ms\n",
               route, span, smallest * 1000, largest * 1000);
        return;
    }
    const bool gap_ok = verdict(smallest * 1000 >= GAP_GOAL_MS);
    printf("%s Transmit at the far end: span %.4f s; smallest gap %.3f ms, ratio %.3f (goal >= %.1f ms, ratio >= 1) %s; "
           "largest gap %.1f ms\n",
           route, span, smallest * 1000, smallest * 1000 / GAP_GOAL_MS, GAP_GOAL_MS, said(gap_ok), largest * 1000);
}

// Our side of a raw device's line: when each byte's write returned, taken
// by wrapping write() (the bench links with --wrap=write). The cable writes
// the wire's bytes one at a time; nothing else here writes a single byte.
std::vector<clock_type::time_point> g_written(4000);
std::atomic<std::size_t> g_written_count{0};
std::atomic<bool> g_watching_writes{false};

} // namespace

extern "C" ssize_t __real_write(int fd, const void* data, size_t size);
extern "C" ssize_t __wrap_write(int fd, const void* data, size_t size)
{
    const ssize_t n = __real_write(fd, data, size);
    if (n == 1 && size == 1 && g_watching_writes.load()) {
        const std::size_t i = g_written_count.fetch_add(1);
        if (i < g_written.size())
            g_written[i] = clock_type::now();
    }
    return n;
}

namespace {

// The menu's Receive and Transmit on `cable`; on JACK (`bare`) the
// Receive's CPU time is held as its cost over a bare client's.
int measure(const char* route, std::unique_ptr<pc::MidiCable> cable, int runs,
            const std::function<std::vector<double>()>& arrivals, const BareClient* bare = nullptr)
{
    pc::hw::power_on(pc::hw::Jumpers{0x220, 5}, std::move(cable));
    setenv("ULTRASND", "220,1,1,11,5", 1);
    ENABLEMIDI();
    double w = 0, cpu = 0;
    if (!receive_figures(route, runs, w, cpu))
        return 1;
    const bool ok = verdict(w / RECEIVE_LIMIT <= 1.05);
    printf("%s Receive: median wall %.3f s, wire limit %.3f s, ratio %.3f (goal <= 1.05) %s\n", route, w,
           RECEIVE_LIMIT, w / RECEIVE_LIMIT, said(ok));
    if (bare) {
        // The bare client's cost over the same time as this Receive.
        const double over = cpu - bare->running_ms * w / RECEIVE_LIMIT;
        const bool cpu_ok = verdict(over <= RECEIVE_CPU_GOAL_MS);
        printf("%s Receive: median CPU %.1f ms, %.1f ms over a bare client, ratio %.3f (goal <= %.0f ms, 1%% of "
               "the Receive) %s\n",
               route, cpu, over, over / RECEIVE_CPU_GOAL_MS, RECEIVE_CPU_GOAL_MS, said(cpu_ok));
    }
    if (arrivals)
        transmit_under_load(route, arrivals);
    MIDISHUTDOWN();
    pc::hw::power_off();
    return 0;
}


const pc::ports::JackLibrary* g_jack = nullptr;

int bare_process(jack_nframes_t frames, void* out)
{
    g_jack->midi_clear_buffer(g_jack->port_get_buffer(static_cast<jack_port_t*>(out), frames));
    return 0;
}


// One bare client in a child process of its own (its threads' CPU time is
// the child's); the two parts of its cost, or nothing when it failed.
std::optional<BareClient> bare_client_once()
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const double start = cpu_ms(RUSAGE_SELF);
        std::string why;
        g_jack = pc::ports::jack_library(why);
        jack_status_t status{};
        jack_client_t* client =
            g_jack ? g_jack->client_open("orvek-bare", JackNoStartServer, &status) : nullptr;
        if (client == nullptr)
            _exit(1);
        g_jack->port_register(client, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
        jack_port_t* out = g_jack->port_register(client, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        if (out == nullptr || g_jack->set_process_callback(client, &bare_process, out) != 0 ||
            g_jack->activate(client) != 0)
            _exit(1);
        const double opened = cpu_ms(RUSAGE_SELF);
        std::this_thread::sleep_for(std::chrono::duration<double>(RECEIVE_LIMIT));
        const double ran = cpu_ms(RUSAGE_SELF);
        g_jack->client_close(client);
        const double closed = cpu_ms(RUSAGE_SELF);
        const BareClient cost{(opened - start) + (closed - ran), ran - opened};
        _exit(write(fds[1], &cost, sizeof cost) == sizeof cost ? 0 : 1);
    }
    close(fds[1]);
    BareClient cost;
    const bool got = pid > 0 && read(fds[0], &cost, sizeof cost) == sizeof cost;
    close(fds[0]);
    int status = 1;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (!got || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return cost;
}

// The median of `runs` bare clients, each part on its own.
std::optional<BareClient> bare_client(int runs)
{
    std::vector<double> open_close, running;
    for (int i = 0; i < runs; i++) {
        const auto cost = bare_client_once();
        if (!cost)
            return std::nullopt;
        open_close.push_back(cost->open_close_ms);
        running.push_back(cost->running_ms);
    }
    const BareClient cost{median(open_close), median(running)};
    printf("bare JACK client (two MIDI ports, a callback that clears its buffer): CPU %.1f ms open over %.3f s, "
           "%.1f ms to open and close\n",
           cost.running_ms, RECEIVE_LIMIT, cost.open_close_ms);
    return cost;
}

// The whole program's CPU time over `orvek receive` with ORVEK_MIDI set so,
// median of `runs`; a bare start and end of the program beside it. On JACK
// (`bare`), held as its cost over a bare client's, open and close allowed.
void program_receive_cpu(const char* route, const std::string& orvek_midi, int runs,
                         const BareClient* bare = nullptr)
{
    const std::string program = ORVEK_PROGRAM;
    std::vector<double> cpu;
    for (int i = 0; i < runs; i++) {
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("ULTRASND", "220,1,1,11,5", 1);
            setenv("ORVEK_MIDI", orvek_midi.c_str(), 1);
            const std::string file = "/tmp/orvek-ports-bench-" + std::to_string(getpid()) + ".syx";
            execl(program.c_str(), program.c_str(), "receive", file.c_str(), nullptr);
            _exit(127);
        }
        int status = 0;
        rusage u{};
        wait4(pid, &status, 0, &u);
        unlink(("/tmp/orvek-ports-bench-" + std::to_string(pid) + ".syx").c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            verdict(false);
            printf("%s: orvek receive failed (status %d)\n", route, status);
            return;
        }
        cpu.push_back(child_cpu_ms(u));
    }
    const double ms = median(cpu);
    if (bare) {
        const double over = ms - bare->running_ms;
        const double goal = RECEIVE_CPU_GOAL_MS + bare->open_close_ms;
        const bool ok = verdict(over <= goal);
        printf("%s orvek receive, whole program: CPU %.1f ms, %.1f ms over a bare client open as long, ratio %.3f "
               "(goal <= %.0f ms + its open and close %.1f ms) %s\n",
               route, ms, over, over / goal, RECEIVE_CPU_GOAL_MS, bare->open_close_ms, said(ok));
        return;
    }
    const bool ok = verdict(ms < RECEIVE_CPU_GOAL_MS);
    printf("%s orvek receive, whole program: CPU %.1f ms, ratio %.3f (goal < %.0f ms, 1%% of a core) %s\n", route, ms,
           ms / RECEIVE_CPU_GOAL_MS, RECEIVE_CPU_GOAL_MS, said(ok));
}

// What one wake-up of a sleeping thread costs on this machine: a Receive
// that wakes its threads once per 4 ms hand-over cannot cost less than this
// many times its hand-overs.
void wake_up_cost()
{
    rusage a{}, b{};
    getrusage(RUSAGE_THREAD, &a);
    for (int i = 0; i < 250; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
    getrusage(RUSAGE_THREAD, &b);
    const double us = (child_cpu_ms(b) - child_cpu_ms(a)) * 1000 / 250;
    printf("for comparison: one thread's 4 ms sleep and wake-up costs %.1f us of CPU here; 270 hand-overs times "
           "three threads: %.1f ms\n", us, us * 270 * 3 / 1000);
}

std::function<std::vector<double>()> seconds_of(const std::vector<clock_type::time_point>& times)
{
    return [&times] {
        std::vector<double> out;
        for (const auto t : times)
            out.push_back(std::chrono::duration<double>(t - times.front()).count());
        return out;
    };
}

int bench_sim(int runs)
{
    std::string error;
    const pc::CableMakers sim{{pc::RouteKind::sim, instrument::sim_cable_maker(files::read_start_bank)}};
    auto cable = pc::make_cable("sim", sim, error);
    if (!cable) {
        printf("sim: %s\n", error.c_str());
        return 1;
    }
    wake_up_cost();
    program_receive_cpu("built-in", "sim", runs);
    std::vector<clock_type::time_point> times;
    times.reserve(4000);
    // The Transmit's bytes are the last ones; the Receives' requests came before.
    return measure("built-in", std::make_unique<Recording>(std::move(cable), times), runs, [&] {
        if (times.size() > 3273)
            times.erase(times.begin(), times.end() - 3273);
        return seconds_of(times)();
    });
}

const std::string instrument_program = ORVEK_INSTRUMENT;

// The far end of a pseudo-terminal, read by a thread of its own that notes
// when each byte came: as truly as it can, at real-time priority where the
// system allows it (else the busy cores delay its wake-ups), with the clock
// read as soon as poll returns. Bytes that one read returns together came
// before it woke, and get its one time stamp: they are counted.
struct PtyFarEnd {
    std::string slave;
    int master = testing_support::open_raw_pty(slave);
    std::vector<clock_type::time_point> times;
    std::atomic<std::size_t> count{0}; // times' size, for the other threads
    std::atomic<bool> stop{false};
    std::atomic<bool> real_time{false};
    std::size_t joined_reads = 0; // reads that returned more than one byte
    std::thread reader;

    void start()
    {
        reader = std::thread([this] {
            sched_param priority{};
            priority.sched_priority = sched_get_priority_min(SCHED_FIFO) + 10;
            real_time = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
            while (!stop) {
                pollfd p{master, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0)
                    continue;
                const auto now = clock_type::now();
                uint8_t bytes[64];
                const ssize_t n = read(master, bytes, sizeof bytes);
                for (ssize_t i = 0; i < n; i++)
                    times.push_back(now);
                joined_reads += n > 1;
                count.store(times.size());
            }
        });
    }
    ~PtyFarEnd()
    {
        stop = true;
        if (reader.joinable())
            reader.join();
        if (master >= 0)
            close(master);
    }
};

int bench_pty(int runs)
{
    Started synth = spawn({instrument_program, "pty"}, true);
    std::string ready = line_with(synth.out, "ORVEK_MIDI=");
    if (ready.empty()) {
        printf("pty: orvek-instrument did not start\n");
        return 1;
    }
    const std::string route = ready.substr(ready.find("ORVEK_MIDI=") + 11);
    program_receive_cpu("pty", route, runs);
    std::string error;
    auto cable = pc::make_cable(route.c_str(), {}, error);
    if (!cable) {
        printf("pty: %s\n", error.c_str());
        return 1;
    }
    int rc = measure("pty", std::move(cable), runs, nullptr);
    end(synth);

    // The Transmit's gaps at a far end of the bench's own.
    PtyFarEnd far;
    if (far.master < 0) {
        printf("pty: no pseudo-terminal for the far end\n");
        return 1;
    }
    far.times.reserve(4000);
    auto to_far = pc::make_cable(far.slave.c_str(), {}, error);
    if (!to_far) {
        printf("pty: %s\n", error.c_str());
        return 1;
    }
    // Our side of the line: each byte's wire time, and when the clock sent it.
    std::vector<clock_type::time_point> wire, called;
    wire.reserve(4000);
    called.reserve(4000);
    far.start();
    pc::hw::power_on(pc::hw::Jumpers{0x220, 5}, std::make_unique<Recording>(std::move(to_far), wire, &called));
    ENABLEMIDI();
    g_written_count = 0;
    g_watching_writes = true;
    transmit_under_load(
        "pty",
        [&] {
            const auto until = clock_type::now() + std::chrono::seconds(2);
            while (far.count.load() < 3273 && clock_type::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            far.stop = true;
            far.reader.join();
            return seconds_of(far.times)();
        },
        false);
    MIDISHUTDOWN();
    pc::hw::power_off();
    g_watching_writes = false;
    // The times our side wrote the bytes: what the program sets.
    std::vector<clock_type::time_point> wrote(g_written.begin(),
                                              g_written.begin() + std::min(g_written_count.load(), g_written.size()));
    if (wrote.size() != 3273) {
        verdict(false);
        printf("pty Transmit, our side: %zu bytes written of 3273 MISSES\n", wrote.size());
    } else {
        const std::vector<double> at = seconds_of(wrote)();
        const auto [smallest, largest] = gaps(at);
        const double span = at.back();
        const bool gap_ok = verdict(smallest * 1000 >= GAP_GOAL_MS);
        const bool span_ok = verdict(span <= TRANSMIT_GOAL * TRANSMIT_LIMIT);
        printf("pty Transmit, when our side wrote the bytes: span %.4f s, ratio %.4f (goal <= %.3f) %s; smallest gap "
               "%.3f ms, ratio %.3f (goal >= %.1f ms, ratio >= 1) %s; largest gap %.1f ms\n",
               span, span / TRANSMIT_LIMIT, TRANSMIT_GOAL, said(span_ok), smallest * 1000, smallest * 1000 / GAP_GOAL_MS,
               GAP_GOAL_MS, said(gap_ok), largest * 1000);
    }
    // Where a small gap at the far end comes from: the UART's wire times,
    // or the far end's reads.
    double wire_gap = 1e9, latest = 0;
    std::size_t late = 0;
    for (std::size_t i = 1; i < wire.size(); i++)
        wire_gap = std::min(wire_gap, std::chrono::duration<double, std::milli>(wire[i] - wire[i - 1]).count());
    for (std::size_t i = 0; i < wire.size(); i++) {
        const double ms = std::chrono::duration<double, std::milli>(called[i] - wire[i]).count();
        latest = std::max(latest, ms);
        late += ms > 0.5;
    }
    double behind = 0;
    for (std::size_t i = 0; i < wire.size() && i < far.times.size(); i++)
        behind = std::max(behind, std::chrono::duration<double, std::milli>(far.times[i] - wire[i]).count());
    const double last_behind =
        wire.size() == far.times.size() && !wire.empty()
            ? std::chrono::duration<double, std::milli>(far.times.back() - wire.back()).count()
            : -1;
    printf("pty Transmit, what the gaps come from: smallest gap between wire times %.3f ms; the clock sent %zu of "
           "%zu bytes over 0.5 ms after their wire time, the latest %.1f ms after; the far end got bytes at most "
           "%.1f ms after their wire time, the last %.1f ms after; it read %s, and %zu of its reads returned two "
           "bytes or more\n",
           wire_gap, late, wire.size(), latest, behind, last_behind,
           far.real_time ? "at real-time priority" : "at normal priority (no real-time allowed)", far.joined_reads);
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
int jack_receive(const char* route, const std::vector<std::string>& extra, int runs)
{
    std::vector<std::string> argv = {instrument_program};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back("jack");
    // Before anything else here: the bare clients are forked from this process.
    const std::optional<BareClient> bare = bare_client(runs);
    if (!bare) {
        printf("%s: the bare JACK client could not run\n", route);
        return 1;
    }
    Started synth = spawn(argv, true);
    if (line_with(synth.out, "ready").empty()) {
        printf("%s: orvek-instrument did not start\n", route);
        return 1;
    }
    program_receive_cpu(route, "jack:orvek-instrument", runs, &*bare);
    std::string error;
    auto cable = pc::make_cable("jack:orvek-instrument", {}, error);
    if (!cable) {
        printf("%s: %s\n", route, error.c_str());
        end(synth);
        return 1;
    }
    int rc = measure(route, std::move(cable), runs, nullptr, &*bare);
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
    transmit_under_load("JACK", [&] {
        std::vector<double> at;
        for (const long frame : dumped_frames(dump.out, 3273))
            at.push_back(double(frame) / 48000);
        return at;
    });
    MIDISHUTDOWN();
    pc::hw::power_off();
    end(dump);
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
    return rc ? 1 : 0;
}

} // namespace

int main(int argc, char** argv)
{
    std::string route = argc > 1 ? argv[1] : "";
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    // Each part's status: 1 when it could not measure or a goal is missed.
    const auto status = [](int rc) { return rc != 0 || !g_met ? 1 : 0; };
    if (route == "sim")
        return status(bench_sim(runs));
    if (route == "pty")
        return status(bench_pty(runs));
    if (route == "jack")
        return bench_jack(runs);
    if (route == "jack-pieces")
        return status(jack_receive("JACK (reply byte by byte)", {}, runs));
    if (route == "jack-whole")
        return status(jack_receive("JACK (reply whole)", {"--whole"}, runs));
    if (route == "jack-gaps")
        return status(jack_transmit_gaps());
    // Each route in a process of its own: the stand-in PC is switched on once.
    int rc = 0;
    for (const char* r : {"sim", "pty", "jack"}) {
        std::string command = std::string(argv[0]) + " " + r + " " + std::to_string(runs);
        rc |= std::system(command.c_str());
    }
    return rc ? 1 : 0;
}
