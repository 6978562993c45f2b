// The library's figures, each against its goal as a ratio (below 1.00
// meets it): importing 10,000 banks and the cost per bank against 1,000,
// the file's size against what it keeps, and, over a library of ten years
// of nightly backups and a large import (134,000 programs in 444,000
// slots), programs --where and --name, similar, snapshots and history from
// process start to exit, and what backup costs beyond receive. The exit
// status is 0 when every goal is met.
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

#include "library/core.h"
#include "library/refs.h"
#include "library/sql.h"
#include "program/image.h"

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

struct Built {
    int programs = 0;
    int slots = 0;
    std::string named;   // the name of a program, for similar
};

// Ten years of nightly backups, one slot changed a night, then a large
// import of banks that each bring about 40 programs new and repeat 24 seen
// before: 134,000 programs in 444,000 slots. Written through the library's
// own code in one transaction, as import and backup would write it.
bool build(const std::string& path, Built& built)
{
    using namespace library;
    std::string error;
    std::unique_ptr<Library> lib = Library::open(path, Access::write, error);
    if (!lib || !lib->begin()) {
        std::printf("%s\n", error.c_str());
        return false;
    }
    std::mt19937 gen(7);
    auto program = [&](Image& image, int p) {
        for (unsigned char& b : program::program_at(image, p))
            b = static_cast<unsigned char>(gen());
    };
    Image image{};
    for (int p = 0; p < IMAGE_PROGCOUNT; p++)
        program(image, p);
    constexpr int NIGHTS = 3650;
    constexpr int BANKS = 3288;
    const int64_t start = 1480000000;
    Added added;
    for (int night = 0; night < NIGHTS; night++) {
        if (night > 0)
            program(image, night % IMAGE_PROGCOUNT);
        if (!add_snapshot(*lib, image, {Source::Kind::instrument, "/dev/snd/midiC1D0", std::nullopt},
                          start + 86400 * int64_t{night}, "", added, error))
            break;
        built.programs += added.new_programs;
    }
    std::vector<Image> seen;
    for (int b = 0; b < BANKS && error.empty(); b++) {
        Image bank{};
        const int fresh = b % 5 < 3 ? 40 : 39;
        for (int p = 0; p < IMAGE_PROGCOUNT; p++) {
            if (p < fresh || seen.empty()) {
                program(bank, p);
            } else {
                const Image& other = seen[gen() % seen.size()];
                const auto from = program::program_at(other, static_cast<int>(gen() % IMAGE_PROGCOUNT));
                std::copy(from.begin(), from.end(), program::program_at(bank, p).begin());
            }
        }
        if (b % 16 == 0)
            seen.push_back(bank);
        Digest sha{};
        sha[0] = static_cast<unsigned char>(b);
        sha[1] = static_cast<unsigned char>(b >> 8);
        if (!add_snapshot(*lib, bank, {Source::Kind::file, "import/" + std::to_string(b) + ".syx", sha},
                          start + 86400 * int64_t{NIGHTS}, "", added, error))
            break;
        built.programs += added.new_programs;
    }
    built.slots = (NIGHTS + BANKS) * IMAGE_PROGCOUNT;
    // A thousand named programs, "pad 0" to "pad 999", and a few tagged.
    {
        Statement ids = lib->prepare(sql::PROGRAM_IDS);
        std::vector<int64_t> all;
        while (ids.step())
            all.push_back(ids.integer(0));
        for (int n = 0; n < 1000 && error.empty(); n++) {
            const int64_t id = all[static_cast<std::size_t>(n) * all.size() / 1000];
            Statement name = lib->prepare(sql::SET_NAME);
            name.bind(1, id).bind(2, "pad " + std::to_string(n));
            name.step();
            Statement tag = lib->prepare(sql::ADD_TAG);
            tag.bind(1, id).bind(2, n % 2 ? "warm" : "bright");
            tag.step();
            if (name.failed() || tag.failed())
                error = lib->error();
        }
        built.named = "#pad 500";
    }
    if (!error.empty() || !lib->commit()) {
        std::printf("building the library failed: %s\n", error.empty() ? lib->error().c_str() : error.c_str());
        return false;
    }
    return true;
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
    Built built;
    if (!build(wide, built)) {
        fs::remove_all(work);
        return 1;
    }
    std::printf("a library of %d programs in %d slots\n", built.programs, built.slots);
    figure("programs --where", median_ms(wide, {"programs", "--where", "vcf cutoff>100"}, 9), "ms", 100);
    figure("programs --name", median_ms(wide, {"programs", "--name", "pad 1*"}, 9), "ms", 100);
    figure("similar", median_ms(wide, {"similar", built.named}, 9), "ms", 100);
    figure("snapshots", median_ms(wide, {"snapshots"}, 9), "ms", 50);
    figure("history", median_ms(wide, {"history", "23"}, 9), "ms", 50);
    const double receive = median_ms(wide, {"receive", (work / "got.pch").string()}, 7);
    const double backup = median_ms(wide, {"backup"}, 7);
    figure("backup beyond receive, over that library", backup - receive, "ms", 20);
    // ORVEK_BENCH_KEEP=1 keeps the libraries, for a profiler.
    if (const char* keep = std::getenv("ORVEK_BENCH_KEEP"); keep && *keep == '1')
        std::printf("kept in %s\n", work.c_str());
    else
        fs::remove_all(work);
    return g_met ? 0 : 1;
}
