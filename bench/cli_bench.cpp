// The commands' figures against their goals:
//   convert, diff: the work on one bank (reading, decoding, comparing,
//                  encoding), under 1 ms each; the write with its syncs is
//                  shown beside for comparison;
//   receive:       orvek receive from the built-in instrument, end to end as
//                  a process, within 1.05 times the wire's own time;
//   transmit:      orvek transmit to it, within 1.01 times 3.273 s.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bank/dumpmsg.h"
#include "cli/diff.h"
#include "cli/files.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Microseconds per call of `work`, the median of several batches.
double micros(const std::function<void()>& work, int rounds)
{
    std::vector<double> batches;
    for (int b = 0; b < 7; b++) {
        const auto start = Clock::now();
        for (int i = 0; i < rounds; i++)
            work();
        batches.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count() / rounds);
    }
    return median(batches);
}

// Seconds of a run of the program, the median of three.
double seconds(const std::vector<std::string>& args)
{
    std::vector<double> runs;
    for (int r = 0; r < 3; r++) {
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("ULTRASND", "220,1,1,11,5", 1);
            unsetenv("ORVEK_MIDI");
            std::vector<char*> argv = {const_cast<char*>(ORVEK_PROGRAM)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::printf("orvek %s failed\n", args[0].c_str());
            std::exit(1);
        }
    }
    return median(runs);
}

bool report(const char* what, double value, double goal, const char* unit)
{
    const bool meets = value <= goal;
    std::printf("%-58s %9.3f %s  goal %9.3f  ratio %.3f  %s\n", what, value, unit, goal, value / goal,
                meets ? "meets" : "MISSES");
    return meets;
}

} // namespace

int main()
{
    char folder[] = "/tmp/orvek-cli-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0)
        return 1;
    std::mt19937 rng(7);
    cli::Image a{}, b{};
    unsigned sum = 0;
    for (int i = 0; i < IMAGESIZE - 1; i++)
        sum += a[i] = static_cast<unsigned char>(rng());
    a[IMAGESIZE - 1] = static_cast<unsigned char>(sum);
    b = a;
    b[300] ^= 0x1F;
    std::string error;
    if (!cli::write_bank("a.syx", a, error) || !cli::write_bank("a.pch", a, error) ||
        !cli::write_bank("b.pch", b, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }

    bool ok = true;
    std::printf("commands on one bank\n");
    cli::Image in{};
    std::string out;
    ok &= report("convert a.syx to .pch, the work (read, decode, encode)", micros([&] {
                     cli::read_bank("a.syx", in, error);
                     out = cli::encode(cli::FileKind::bank, in);
                 }, 200), 1000.0, "us");
    ok &= report("diff a.syx b.pch, the work (read both, decode, compare)", micros([&] {
                     cli::Image x{}, y{};
                     cli::read_bank("a.syx", x, error);
                     cli::read_bank("b.pch", y, error);
                     if (cli::differences(x, y).empty())
                         std::abort();
                 }, 200), 1000.0, "us");
    std::printf("for comparison: convert's write of c.pch (beside, fsync, read back, rename): %.1f us\n",
                micros([&] { cli::write_bank("c.pch", in, error); }, 20));

    // The wire's own time of a Receive: the request's six bytes 1 ms apart,
    // its last byte's 320 us, the instrument's 20 ms, then the whole reply
    // at 31250 baud.
    const double byte_time = 10.0 / 31250.0;
    const double floor = (REQUESTSIZE - 1) * 0.001 + byte_time + 0.020 + DUMPSIZE * byte_time;
    ok &= report("orvek receive from the built-in instrument, end to end", seconds({"receive", "r.syx"}),
                 1.05 * floor, "s ");
    std::printf("  (the wire floor: %.4f s; the goal is 1.05 times it)\n", floor);
    ok &= report("orvek transmit to the built-in instrument, end to end", seconds({"transmit", "a.pch"}),
                 1.01 * 3.273, "s ");

    for (const char* f : {"a.syx", "a.pch", "b.pch", "c.pch", "r.syx"})
        unlink(f);
    if (chdir("/") != 0 || rmdir(folder) != 0)
        return 1;
    return ok ? 0 : 1;
}
