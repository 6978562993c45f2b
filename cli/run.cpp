#include "cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bank/replace.h"
#include "cli/commands.h"
#include "cli/diff.h"
#include "cli/files.h"
#include "cli/progress.h"
#include "cli/verbs.h"
#include "library/refs.h"
#include "pc/dos.h"
#include "report/report.h"

namespace cli {

namespace {

// The signal that ends the command (Ctrl-C, SIGTERM): its waits are broken
// through the machine's Ctrl-Break, which ends the process cleanly.
volatile std::sig_atomic_t g_signal = 0;

void on_signal(int sig)
{
    g_signal = sig;
    pc::dos::raise_break();
}

// The break's handler: the port is closed and a file being written removed
// by the exit handlers.
int end_on_signal()
{
    progress::end();
    std::exit(128 + g_signal);
}

void catch_signals()
{
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM})
        sigaction(sig, &sa, nullptr);
    // A write over a file size limit then fails like any other write.
    std::signal(SIGXFSZ, SIG_IGN);
    ctrlbrk(end_on_signal);
}

} // namespace

int report_of(const std::string& file, const std::string& report)
{
    Image image{};
    std::string error;
    if (!library::read_bank_ref(file, image, error)) {
        std::fprintf(stderr, "orvek: %s\n", error.c_str());
        return 1;
    }
    // As the menu's Print: the current bank decoded from the image. The
    // report is made whole in memory, so a file gets it through the same
    // replacement as every other file the program writes.
    std::copy(image.begin(), image.end(), buf);
    CONVERTFROMBUF();
    char* text = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&text, &size);
    if (!memory) {
        std::fprintf(stderr, "orvek: %s\n", std::strerror(errno));
        return 1;
    }
    PRINTSECTIONS(memory);
    std::fclose(memory);
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (report.empty() || report == "-") {
        if (std::fwrite(text, 1, size, stdout) != size || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "orvek: standard output: %s\n", std::strerror(errno));
            return 1;
        }
        return 0;
    }
    if (!REPLACEFILE(report.c_str(), reinterpret_cast<const unsigned char*>(text), size)) {
        std::fprintf(stderr, "orvek: %s: not written: %s\n", report.c_str(),
                     errno ? std::strerror(errno) : "it did not read back as written");
        return 1;
    }
    return 0;
}

int convert(const std::string& in, const std::string& out)
{
    Image image{};
    std::string error;
    if (!library::read_bank_ref(in, image, error) || !write_bank(out, image, error)) {
        std::fprintf(stderr, "orvek: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int diff(const std::string& a, const std::string& b)
{
    Image ia{}, ib{};
    std::string error;
    if (!library::read_bank_ref(a, ia, error) || !library::read_bank_ref(b, ib, error)) {
        std::fprintf(stderr, "orvek: %s\n", error.c_str());
        return 2;
    }
    const std::vector<std::string> lines = differences(ia, ib);
    for (const std::string& line : lines)
        std::printf("%s\n", line.c_str());
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orvek: standard output: %s\n", std::strerror(errno));
        return 2;
    }
    return lines.empty() ? 0 : 1;
}

bool interrupted()
{
    return g_signal != 0;
}

int run(int argc, char** argv)
{
    catch_signals();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    int status = 0;
    if (args.empty()) {
        status = usage_error("no command");
    } else if (const Command* command = find_command(args[0])) {
        status = command->handler(std::span(args).subspan(1));
    } else {
        status = usage_error("no command " + std::string(args[0]));
    }
    if (g_signal != 0)
        return 128 + g_signal;
    return status;
}

} // namespace cli
