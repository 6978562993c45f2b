// The explorer's figures, each against its goal as a ratio (below 1.00
// meets it): one generation of 56 children with --distance, in the process,
// for each method; and orvek explore from process start to exit over a
// library of 100,000 distinct programs. The exit status is 0 when every
// goal is met.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "explore/breed.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int IMAGE = 1634;

bool g_met = true;

void figure(const char* what, double value, const char* unit, double goal)
{
    std::printf("%-58s %9.2f %-2s goal %7.1f  ratio %.2f%s\n", what, value, unit, goal, value / goal,
                value <= goal ? "" : "  MISSED");
    g_met = g_met && value <= goal;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

explore::Bytes random_program(std::mt19937& gen)
{
    explore::Bytes b{};
    for (unsigned char& c : b)
        c = static_cast<unsigned char>(gen());
    return b;
}

// The slowest method's median time for one generation with --distance.
double generation_ms()
{
    std::mt19937 gen(5);
    double slowest = 0;
    for (const explore::Method method : {explore::Method::mutate, explore::Method::pick, explore::Method::drop}) {
        std::vector<double> ms;
        for (int run = 0; run < 21; run++) {
            explore::Request r;
            r.method = method;
            for (int i = 0; i < 4; i++)
                r.parents.push_back(random_program(gen));
            r.bred_from.assign(4, random_program(gen));
            for (unsigned char& c : r.base)
                c = static_cast<unsigned char>(gen());
            if (method == explore::Method::drop)
                for (int p = 8; p < 64; p++)
                    r.drops.push_back(p);
            r.settings.distance = 1.0 + run % 5;
            r.seed = static_cast<uint64_t>(run);
            std::string why;
            const auto start = Clock::now();
            const auto g = explore::breed(r, why);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            if (!g) {
                std::printf("no generation: %s\n", why.c_str());
                g_met = false;
            }
        }
        slowest = std::max(slowest, median(ms));
    }
    return slowest;
}

std::string bank(unsigned seed)
{
    std::mt19937 gen(seed);
    std::string image(IMAGE, '\0');
    for (char& c : image)
        c = static_cast<char>(gen());
    unsigned sum = 0;
    for (int i = 0; i < IMAGE - 1; i++)
        sum += static_cast<unsigned char>(image[i]);
    image[IMAGE - 1] = static_cast<char>(sum & 0xFF);
    return image;
}

// Runs orvek with `args` on library `lib`, output dropped; the milliseconds it took.
double timed_ms(const std::string& lib, std::vector<std::string> args, int& status)
{
    setenv("ORVEK_LIBRARY", lib.c_str(), 1);
    args.insert(args.begin(), ORVEK_BINARY_DIR "/app/orvek");
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    int s = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0)
        waitpid(pid, &s, 0);
    const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return took;
}

} // namespace

int main()
{
    figure("one generation of 56 children with --distance (work)", generation_ms(), "ms", 20);

    const fs::path work = fs::temp_directory_path() / ("orvek-explore-bench-" + std::to_string(getpid()));
    fs::create_directories(work / "wide");
    // 1,563 banks of 64 random programs: 100,032 distinct programs.
    for (int i = 0; i < 1563; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.pch", i);
        FILE* f = std::fopen((work / "wide" / name).c_str(), "wb");
        const std::string b = bank(500000 + static_cast<unsigned>(i));
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
    const std::string lib = (work / "wide.sqlite").string();
    int status = 0;
    timed_ms(lib, {"import", (work / "wide").string()}, status);
    std::vector<double> ms;
    for (int run = 0; run < 9 && status == 0; run++)
        ms.push_back(timed_ms(lib,
                              {"explore", "@1:11", "@700:45", "--distance", "2", "--seed", std::to_string(run)},
                              status));
    if (status != 0) {
        std::printf("orvek explore failed with status %d\n", status);
        g_met = false;
    } else {
        figure("orvek explore over 100,000 programs (start to exit)", median(ms), "ms", 50);
        // What any writing command pays there (its open checks the whole
        // file), beside it for reading the figure above; no goal of its own.
        std::vector<double> tag;
        for (int run = 0; run < 9; run++)
            tag.push_back(timed_ms(lib, {"tag", "@1:11", "bench"}, status));
        std::printf("%-58s %9.2f ms (a writing command's floor, no goal)\n", "orvek tag over 100,000 programs",
                    median(tag));
    }
    fs::remove_all(work);
    return g_met ? 0 : 1;
}
