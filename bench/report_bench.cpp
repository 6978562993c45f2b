// Decoding a bank and writing its whole report to a file: time per report
// against the goal, and heap allocations on that path.
//
// Three paths are measured:
//   writers:  CONVERTFROMBUF and the eight section writers on a stream that is
//             already open and whose buffer is a static array;
//   new file: the same with fopen/fclose of a new report file around it (the
//             print command always writes a new file beside the old one);
//   old file: the same, fopen truncating last round's report in place;
//   print:    PRINT_BANK whole, with its answers given at once: existence
//             test, the file beside, fsync of file and folder, rename.
// The last two wait on the disk: each is held against the same bytes
// written bare in the same run, so that the figure is the program's share.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "bank/bank.h"
#include "report/report.h"
#include "ui/menu.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
bool counting = false;
long allocations = 0;
size_t sizes[8];   // the first few sizes asked for, to tell what they are

void count(size_t n)
{
    if (counting) {
        if (allocations < 8)
            sizes[allocations] = n;
        allocations++;
    }
}
} // namespace

// Every heap allocation of the process passes here, stdio's and operator
// new's included.
extern "C" void* malloc(size_t n)
{
    count(n);
    return __libc_malloc(n);
}

extern "C" void* calloc(size_t n, size_t size)
{
    count(n * size);
    return __libc_calloc(n, size);
}

extern "C" void* realloc(void* p, size_t n)
{
    count(n);
    return __libc_realloc(p, n);
}

extern "C" void free(void* p)
{
    __libc_free(p);
}

// The dialogue answers at once: name "bench", yes to every question.
void WRITEMSG(const char*) {}
void GETPROMPT(const char*, char* OutText) { strcpy(OutText, "bench"); }
int GETCONFIRMATION(const char*) { return 1; }

namespace {

void writers(FILE* f)
{
    CONVERTFROMBUF();
    PRINTSECTIONS(f);
}

char streambuf[BUFSIZ];

void path_writers()
{
    static FILE* f = nullptr;
    if (!f) {
        f = fopen("writers.out", "w");
        setvbuf(f, streambuf, _IOFBF, sizeof streambuf);
    }
    rewind(f);
    writers(f);
    fflush(f);
}

void path_new_file()
{
    unlink("new.out");
    FILE* f = fopen("new.out", "w");
    writers(f);
    fclose(f);
}

void path_old_file()
{
    FILE* f = fopen("old.out", "w");
    writers(f);
    fclose(f);
}

void path_print()
{
    CONVERTFROMBUF();
    PRINT_BANK(TempBank);
}

// The report's bytes, for the bare writes.
static char report_bytes[65536];
size_t report_size = 0;

constexpr double DISK_GOAL = 1.5;

void bare_over_old()
{
    int fd = open("bare.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, report_bytes, report_size) < 0)
        perror("bare.out");
    close(fd);
}

void bare_beside()
{
    int fd = open("bare-beside.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || write(fd, report_bytes, report_size) < 0 || fsync(fd) != 0)
        perror("bare-beside.out");
    close(fd);
    if (rename("bare-beside.out", "bare.out") != 0)
        perror("bare.out");
    int dir = open(".", O_RDONLY | O_DIRECTORY);
    fsync(dir);
    close(dir);
}

struct Result {
    double micros;
    long allocations;
    size_t sizes[8];
};

Result measure(void (*path)(), int rounds)
{
    path();   // warm up: files exist, caches are filled
    allocations = 0;
    counting = true;
    path();
    counting = false;
    Result r{};
    r.allocations = allocations;
    std::memcpy(r.sizes, sizes, sizeof sizes);

    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++)
        path();
    auto end = std::chrono::steady_clock::now();
    r.micros = std::chrono::duration<double, std::micro>(end - start).count() / rounds;
    return r;
}

} // namespace

int main()
{
    char folder[] = "/tmp/orvek-bench-XXXXXX";
    if (!mkdtemp(folder) || chdir(folder) != 0) {
        perror("bench folder");
        return 1;
    }
    // A bank with every kind of row: MODE on and off, three-digit CUTOFF.
    for (int i = 0; i < IMAGESIZE; i++)
        buf[i] = (unsigned char)(i * 37 + 11);

    const double goal = 200.0;
    struct Path {
        const char* name;
        void (*run)();
        int rounds;
    };
    const Path paths[] = {
        {"writers (decode + 8 section writers, stream open)", path_writers, 20000},
        {"new file (decode + fopen + writers + fclose)", path_new_file, 5000},
        {"old file (the same over last round's report)", path_old_file, 2000},
        {"print   (PRINT_BANK: beside, fsync, rename)", path_print, 300},
    };
    Result results[4];
    printf("report of one bank, goal %.0f us per report; where the disk is in it, goal <= %.1f times the same bytes "
           "written bare\n",
           goal, DISK_GOAL);
    bool met = true;
    for (int i = 0; i < 4; i++) {
        results[i] = measure(paths[i].run, paths[i].rounds);
        if (i >= 2)
            continue;
        const Result& r = results[i];
        met &= r.micros < goal;
        printf("%-50s %7.1f us  ratio %.3f of goal  %-6s  heap allocations per report: %ld", paths[i].name, r.micros,
               r.micros / goal, r.micros < goal ? "meets" : "MISSES", r.allocations);
        for (long k = 0; k < r.allocations && k < 8; k++)
            printf("%s%zu", k == 0 ? " (bytes: " : ", ", r.sizes[k]);
        printf("%s\n", r.allocations > 0 ? ")" : "");
    }
    // The disk's share, measured in the same run: the report's bytes written
    // bare over the old file (a truncation the file system flushes on close),
    // and with the print command's own steps (beside, fsync, rename, fsync
    // of the folder), so that a slow or shared disk shows in both alike.
    // The two take turns, round by round, so that both meet the same disk.
    FILE* made = fopen("bench.out", "rb");
    report_size = made ? fread(report_bytes, 1, sizeof report_bytes, made) : 0;
    if (made)
        fclose(made);
    double bare[2] = {0, 0};
    void (*const bare_runs[2])() = {bare_over_old, bare_beside};
    for (int i = 2; i < 4; i++) {
        const int rounds = paths[i].rounds;
        double own = 0, plain = 0;
        for (int k = 0; k < rounds; k++) {
            const auto t0 = std::chrono::steady_clock::now();
            paths[i].run();
            const auto t1 = std::chrono::steady_clock::now();
            bare_runs[i - 2]();
            const auto t2 = std::chrono::steady_clock::now();
            own += std::chrono::duration<double, std::micro>(t1 - t0).count();
            plain += std::chrono::duration<double, std::micro>(t2 - t1).count();
        }
        results[i].micros = own / rounds;
        bare[i - 2] = plain / rounds;
    }
    const char* bare_names[2] = {"truncate, write, close", "write beside, fsync, rename, fsync folder"};
    for (int i = 2; i < 4; i++) {
        const Result& r = results[i];
        const double ratio = r.micros / bare[i - 2];
        met &= ratio <= DISK_GOAL;
        printf("%-50s %7.1f us  bare %s: %.1f us; ratio %.3f (goal <= %.1f) %-6s  heap allocations per report: %ld\n",
               paths[i].name, r.micros, bare_names[i - 2], bare[i - 2], ratio, DISK_GOAL,
               ratio <= DISK_GOAL ? "meets" : "MISSES", r.allocations);
    }
    for (const char* n : {"writers.out", "new.out", "old.out", "bench.out", "bare.out", "bare-beside.out"})
        unlink(n);
    rmdir(folder);
    return met ? 0 : 1;
}
