// show of all 64 programs and compose with 64 moves, each as the command
// runs it once its words are parsed: files read, the text or the new bank
// made, written. Wall time per command against the goal; for compose also
// its CPU time, since syncing the new file waits on the disk, not on work.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "cli/compose.h"
#include "cli/files.h"
#include "cli/show.h"

namespace {

constexpr double GOAL_US = 2000.0;

double cpu_us()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

struct Figure {
    double wall_us;
    double cpu_us;
};

template <typename F> Figure measure(F&& f, int rounds)
{
    f();   // warm up: files exist, caches are filled
    const double cpu0 = cpu_us();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++)
        f();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double, std::micro>(end - start).count() / rounds, (cpu_us() - cpu0) / rounds};
}

void line(const char* what, double us)
{
    std::printf("%-58s %8.1f us  ratio %.3f of goal  %s\n", what, us, us / GOAL_US, us < GOAL_US ? "meets" : "MISSES");
}

bool ok(int status, const char* what)
{
    if (status != 0)
        std::fprintf(stderr, "%s failed\n", what);
    return status == 0;
}

} // namespace

int main()
{
    char folder[] = "/tmp/orvek-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) {
        std::perror("bench folder");
        return 1;
    }
    // Three banks with every kind of program: MODE on and off, wide CUTOFFs.
    std::string error;
    const char* const files[] = {"base.pch", "a.syx", "b.pch"};
    for (int f = 0; f < 3; f++) {
        cli::Image image{};
        for (int i = 0; i < IMAGESIZE; i++)
            image[i] = static_cast<unsigned char>(i * (37 + 2 * f) + 11);
        unsigned sum = 0;
        for (int i = 0; i < IMAGESIZE - 1; i++)
            sum += image[i];
        image[IMAGESIZE - 1] = static_cast<unsigned char>(sum);
        if (!cli::write_bank(files[f], image, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
    }
    FILE* devnull = std::fopen("/dev/null", "w");

    std::printf("show and compose, goal %.0f us of work per command\n", GOAL_US);
    bool good = true;
    for (const char* file : {"base.pch", "a.syx"}) {
        const std::vector<std::string_view> words = {file};
        std::string why;
        const cli::ShowRequest request = *cli::parse_show(words, why);
        const Figure f = measure([&] { good &= ok(cli::show(request, devnull), "show"); }, 2000);
        line(("show " + std::string(file) + " (all 64 programs)").c_str(), f.wall_us);
    }

    // 64 moves, from all three banks, BASE among them.
    std::vector<std::string> moves;
    for (int p = 0; p < 64; p++) {
        const int to = 10 * (p / 8 + 1) + p % 8 + 1;
        const int from = 10 * ((63 - p) / 8 + 1) + (63 - p) % 8 + 1;
        moves.push_back(std::to_string(to) + "=" + files[p % 3] + ":" + std::to_string(from));
    }
    for (const char* out : {"out.pch", "out.syx"}) {
        std::vector<std::string_view> words = {out, "base.pch"};
        words.insert(words.end(), moves.begin(), moves.end());
        std::string why;
        const cli::ComposeRequest request = *cli::parse_compose(words, why);
        const Figure f = measure([&] { good &= ok(cli::compose(request, devnull), "compose"); }, 300);
        const std::string name = "compose " + std::string(out) + " base.pch + 64 moves";
        line((name + ", CPU time").c_str(), f.cpu_us);
        std::printf("%-58s %8.1f us  (with the file synced to disk)\n", (name + ", wall time").c_str(), f.wall_us);
    }

    // The same without the write: the banks read and the new one made.
    {
        std::vector<std::string_view> words = {"out.pch", "base.pch"};
        words.insert(words.end(), moves.begin(), moves.end());
        std::string why;
        const cli::ComposeRequest request = *cli::parse_compose(words, why);
        const Figure f = measure(
            [&] {
                cli::Image banks[3];
                for (int b = 0; b < 3; b++)
                    good &= cli::read_bank(files[b], banks[b], error);
                std::vector<const cli::Image*> sources;
                for (int p = 0; p < 64; p++)
                    sources.push_back(&banks[p % 3]);
                const cli::Image made = cli::composed(banks[0], request.moves, sources);
                good &= made[0] == banks[0][0];
            },
            2000);
        line("compose, 64 moves: banks read and the new one made", f.wall_us);
    }

    std::fclose(devnull);
    for (const char* f : {"base.pch", "a.syx", "b.pch", "out.pch", "out.syx"})
        unlink(f);
    rmdir(folder);
    return good ? 0 : 1;
}
