// The commands' figures against their goals:
//   convert, diff: the work on one bank (reading, decoding, comparing,
//                  encoding), under 1 ms each; the write with its syncs is
//                  shown beside for comparison;
//   receive:       orvek receive from the built-in instrument, end to end as
//                  a process, within 1.05 times the wire's own time;
//   transmit:      orvek transmit to it, within 1.01 times 3.273 s;
//   show, compose: show of all 64 programs and compose with 64 moves, the
//                  work of each command once its words are parsed, under
//                  2 ms each; compose's write with its syncs waits on the
//                  disk, so its CPU time is what is held to the goal;
//   refusals:      orvek receive of a file it cannot write, refused before
//                  the instrument is asked, as a process, under 10 ms.
#include <sys/resource.h>
#include <sys/stat.h>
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
#include "cli/compose.h"
#include "cli/diff.h"
#include "cli/show.h"
#include "files/bank_files.h"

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

// CPU microseconds per call of `work`, this process's user and system time.
double cpu_micros(const std::function<void()>& work, int rounds)
{
    auto now = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    const double start = now();
    for (int i = 0; i < rounds; i++)
        work();
    return (now() - start) / rounds;
}

// Seconds of a run of the program, the median of three; it must end with
// `expected`.
double seconds(const std::vector<std::string>& args, int expected = 0)
{
    std::vector<double> runs;
    for (int r = 0; r < 3; r++) {
        const auto start = Clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("ULTRASND", "220,1,1,11,5", 1);
            unsetenv("ORVEK_MIDI");
            if (expected != 0 && !std::freopen("/dev/null", "w", stderr))
                _exit(126);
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
        if (!WIFEXITED(status) || WEXITSTATUS(status) != expected) {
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
    program::Image a{}, b{};
    for (int i = 0; i < IMAGE_CHKSUM; i++)
        a[i] = static_cast<unsigned char>(rng());
    a[IMAGE_CHKSUM] = IMAGECHECKSUM(a.data());
    b = a;
    b[300] ^= 0x1F;
    std::string error;
    if (!files::write_bank("a.syx", a, error) || !files::write_bank("a.pch", a, error) ||
        !files::write_bank("b.pch", b, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }

    bool ok = true;
    std::printf("commands on one bank\n");
    program::Image in{};
    std::string out;
    ok &= report("convert a.syx to .pch, the work (read, decode, encode)", micros([&] {
                     files::read_bank("a.syx", in, error);
                     out = files::encode(files::FileKind::bank, in);
                 }, 200), 1000.0, "us");
    ok &= report("diff a.syx b.pch, the work (read both, decode, compare)", micros([&] {
                     program::Image x{}, y{};
                     files::read_bank("a.syx", x, error);
                     files::read_bank("b.pch", y, error);
                     if (cli::differences(x, y).empty())
                         std::abort();
                 }, 200), 1000.0, "us");
    std::printf("for comparison: convert's write of c.pch (beside, fsync, read back, rename): %.1f us\n",
                micros([&] { files::write_bank("c.pch", in, error); }, 20));

    std::printf("programs of banks\n");
    FILE* devnull = std::fopen("/dev/null", "w");
    for (const char* file : {"a.pch", "a.syx"}) {
        const std::vector<std::string_view> words = {file};
        std::string why;
        const cli::ShowRequest request = *cli::parse_show(words, why);
        ok &= report(("show " + std::string(file) + ", all 64 programs, the work").c_str(),
                     micros([&] { ok &= cli::show(request, devnull) == 0; }, 200), 2000.0, "us");
    }
    // 64 moves from three banks of both kinds, BASE among them.
    const char* const sources[] = {"a.pch", "a.syx", "b.pch"};
    std::vector<std::string> moves;
    for (int p = 0; p < 64; p++) {
        const int to = 10 * (p / 8 + 1) + p % 8 + 1;
        const int from = 10 * ((63 - p) / 8 + 1) + (63 - p) % 8 + 1;
        moves.push_back(std::to_string(to) + "=" + sources[p % 3] + ":" + std::to_string(from));
    }
    for (const char* made : {"m.pch", "m.syx"}) {
        std::vector<std::string_view> words = {made, "a.pch"};
        words.insert(words.end(), moves.begin(), moves.end());
        std::string why;
        const cli::ComposeRequest request = *cli::parse_compose(words, why);
        const auto run = [&] { ok &= cli::compose(request, devnull) == 0; };
        const std::string what = "compose " + std::string(made) + " a.pch with 64 moves";
        ok &= report((what + ", CPU time").c_str(), cpu_micros(run, 50), 2000.0, "us");
        std::printf("  (its wall time, the file synced to disk: %.1f us)\n", micros(run, 10));
    }
    std::fclose(devnull);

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

    std::printf("refused before the instrument is asked\n");
    if (mkdir("folder", 0755) != 0)
        return 1;
    for (const char* out : {"", "folder", "missing/x.pch", "/sys/x.pch"})
        ok &= report(("orvek receive '" + std::string(out) + "', refused").c_str(), 1000 * seconds({"receive", out}, 1),
                     10.0, "ms");

    for (const char* f : {"a.syx", "a.pch", "b.pch", "c.pch", "r.syx", "m.pch", "m.syx"})
        unlink(f);
    rmdir("folder");
    if (chdir("/") != 0 || rmdir(folder) != 0)
        return 1;
    return ok ? 0 : 1;
}
