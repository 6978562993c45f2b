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
    printf("report of one bank, goal %.0f us per report\n", goal);
    for (const Path& p : paths) {
        Result r = measure(p.run, p.rounds);
        printf("%-50s %7.1f us  ratio %.3f of goal  %-6s  heap allocations per report: %ld",
               p.name, r.micros, r.micros / goal, r.micros < goal ? "meets" : "MISSES", r.allocations);
        for (long i = 0; i < r.allocations && i < 8; i++)
            printf("%s%zu", i == 0 ? " (bytes: " : ", ", r.sizes[i]);
        printf("%s\n", r.allocations > 0 ? ")" : "");
    }
    // For comparison: what syncing alone costs here, a report-sized file
    // and its folder, as the print command does before it renames.
    static char text[16384];
    auto start = std::chrono::steady_clock::now();
    const int rounds = 300;
    for (int i = 0; i < rounds; i++) {
        int fd = open("sync.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || write(fd, text, sizeof text) < 0 || fsync(fd) != 0)
            perror("sync.out");
        close(fd);
        int dir = open(".", O_RDONLY | O_DIRECTORY);
        fsync(dir);
        close(dir);
    }
    auto end = std::chrono::steady_clock::now();
    printf("for comparison: write + fsync of a 16 KB file and fsync of its folder: %.1f us\n",
           std::chrono::duration<double, std::micro>(end - start).count() / rounds);
    unlink("sync.out");
    for (const char* n : {"writers.out", "new.out", "old.out", "bench.out"})
        unlink(n);
    rmdir(folder);
    return 0;
}
