// The library's figures, each against its goal as a ratio (below 1.00
// meets it): importing 10,000 banks and the cost per bank against 1,000,
// the file's size against what it keeps, and, over a library of 100,000
// distinct programs, programs --where, similar and snapshots from process
// start to exit, and what backup costs beyond receive. The exit status is 0
// when every goal is met.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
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

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int IMAGE = 1634;

// A bank of 64 random programs, checksum right, different for every seed.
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

void write_banks(const fs::path& folder, int count, unsigned seed)
{
    fs::create_directories(folder);
    for (int i = 0; i < count; i++) {
        char name[32];
        std::snprintf(name, sizeof name, "%05d.pch", i);
        FILE* f = std::fopen((folder / name).c_str(), "wb");
        const std::string b = bank(seed + static_cast<unsigned>(i));
        std::fwrite(b.data(), 1, b.size(), f);
        std::fclose(f);
    }
}

// Runs orvek with `args` on library `lib`, output dropped; the seconds it took.
double timed(const std::string& lib, std::vector<std::string> args, int* status = nullptr)
{
    setenv("ORVEK_LIBRARY", lib.c_str(), 1);
    setenv("ULTRASND", "220,1,1,11,5", 1);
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
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    if (status)
        *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return took;
}

double median_ms(const std::string& lib, const std::vector<std::string>& args, int runs)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; i++)
        ms.push_back(1000 * timed(lib, args));
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

long long size_of(const std::string& path)
{
    long long total = 0;
    for (const char* suffix : {"", "-wal"}) {
        struct stat st {};
        if (stat((path + suffix).c_str(), &st) == 0)
            total += st.st_size;
    }
    return total;
}

// Whether every figure so far met its goal.
bool g_met = true;

void figure(const char* what, double value, const char* unit, double goal)
{
    std::printf("%-58s %9.1f %-2s goal %7.1f  ratio %.2f%s\n", what, value, unit, goal, value / goal,
                value <= goal ? "" : "  MISSED");
    g_met = g_met && value <= goal;
}

} // namespace

int main()
{
    const fs::path work = fs::temp_directory_path() / ("orvek-library-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    write_banks(work / "small", 1000, 1);
    write_banks(work / "large", 10000, 100000);
    write_banks(work / "wide", 1563, 500000);   // 100,032 distinct programs

    // Each import into a library of its own; the median of several.
    int status = 0;
    auto import = [&](const char* name, int runs) {
        std::vector<double> s;
        for (int i = 0; i < runs; i++) {
            const std::string lib = (work / (std::string(name) + std::to_string(i) + ".sqlite")).string();
            int one = 0;
            s.push_back(timed(lib, {"import", (work / name).string()}, &one));
            status |= one;
            if (i + 1 < runs)
                for (const char* suffix : {"", "-wal", "-shm"})
                    fs::remove(lib + suffix);
        }
        std::sort(s.begin(), s.end());
        return s[s.size() / 2];
    };
    const double small = import("small", 7);
    const double large = import("large", 3);
    if (status != 0) {
        std::printf("the import failed (status %d)\n", status);
        fs::remove_all(work);
        return 1;
    }
    figure("import of 10,000 banks", large, "s", 10.0);
    figure("cost per bank at 10,000 against 1,000 (times)", (large / 10000) / (small / 1000), "x", 1.5);
    // A distinct image, a distinct program, a few bytes a slot.
    const double kept = 10000.0 * 1634 + 640000.0 * 21 + 640000.0 * 4;
    figure("library file against what it keeps (times)", size_of((work / "large2.sqlite").string()) / kept, "x", 2.0);

    const std::string wide = (work / "wide.sqlite").string();
    timed(wide, {"import", (work / "wide").string()}, &status);
    if (status != 0) {
        std::printf("the import failed (status %d)\n", status);
        fs::remove_all(work);
        return 1;
    }
    figure("programs --where over 100,000 programs", median_ms(wide, {"programs", "--where", "vcf cutoff>100"}, 9),
           "ms", 100);
    figure("similar over 100,000 programs", median_ms(wide, {"similar", (work / "wide/00000.pch:11").string()}, 9),
           "ms", 100);
    figure("snapshots over 1,563 snapshots", median_ms(wide, {"snapshots"}, 9), "ms", 50);
    const double receive = median_ms(wide, {"receive", (work / "got.pch").string()}, 7);
    const double backup = median_ms(wide, {"backup"}, 7);
    figure("backup beyond receive, over that library", backup - receive, "ms", 20);
    fs::remove_all(work);
    return g_met ? 0 : 1;
}
