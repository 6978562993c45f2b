#include "cli/cli.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/diff.h"
#include "cli/link.h"
#include "cli/program_diff.h"
#include "cli/progress.h"
#include "cli/verbs.h"
#include "files/bank_files.h"
#include "library/refs.h"
#include "pc/dos.h"
#include "report/report.h"
#include "text/quote.h"

namespace cli {

namespace {

// The signal that ends the command (Ctrl-C, SIGTERM): its waits are broken
// through the machine's Ctrl-Break, which ends the process cleanly.
volatile std::sig_atomic_t g_signal = 0;

void on_signal(int sig)
{
    g_signal = sig;
    files::end_reads_with(sig);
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

// Refuses to write `out` when it is the file `in` was read from and the
// write would put something else there: one line, as cp says it.
bool refused_as_same(const std::string& in, const std::string& out)
{
    if (!files::same_file(in, out))
        return false;
    std::fprintf(stderr, "orvek: %s and %s are the same file\n", text::shown_name(in).c_str(),
                 text::shown_name(out, true).c_str());
    return true;
}

int report_of(const std::string& file, const std::string& report)
{
    const std::string out = report.empty() ? std::string(files::STANDARD) : report;
    if (refused_as_same(file, out))
        return 1;
    program::Image image{};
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
    if (!files::write_file(out, std::string_view(text, size), error)) {
        std::fprintf(stderr, "orvek: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int convert(const std::string& in, const std::string& out)
{
    program::Image image{};
    files::FileKind kind{};
    std::string error;
    if (!library::read_bank_ref(in, image, kind, error)) {
        std::fprintf(stderr, "orvek: %s\n", error.c_str());
        return 1;
    }
    // Standard output, which no name gives a kind, gets the other one.
    const files::FileKind other = kind == files::FileKind::bank ? files::FileKind::syx : files::FileKind::bank;
    if (files::kind_to_write(out, other) != kind && refused_as_same(in, out))
        return 1;
    if (!files::write_bank(out, image, error, other)) {
        std::fprintf(stderr, "orvek: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int diff(const std::string& a, const std::string& b)
{
    std::string error;
    std::vector<std::string> lines;
    const bool program_a = library::is_program_ref(a), program_b = library::is_program_ref(b);
    if (program_a != program_b) {
        std::fprintf(stderr, "orvek: diff compares two banks or two programs; %s is a program and %s a bank\n",
                     text::listed(program_a ? a : b).c_str(), text::listed(program_a ? b : a).c_str());
        return 2;
    }
    if (program_a) {
        library::ProgramRef pa, pb;
        if (!library::read_program_ref(a, pa, error) || !library::read_program_ref(b, pb, error)) {
            std::fprintf(stderr, "orvek: %s\n", error.c_str());
            return 2;
        }
        lines = program_differences(pa.bytes, pb.bytes);
    } else {
        program::Image ia{}, ib{};
        if (!library::read_bank_ref(a, ia, error) || !library::read_bank_ref(b, ib, error)) {
            std::fprintf(stderr, "orvek: %s\n", error.c_str());
            return 2;
        }
        lines = differences(ia, ib);
    }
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

int run(int argc, char** argv, pc::CableMakers makers)
{
    // Names in messages are shown as the locale's characters.
    std::setlocale(LC_CTYPE, "");
    catch_signals();
    use_cable_makers(std::move(makers));
    int status = 0;
    if (argc < 2) {
        status = usage_error("no command");
    } else if (const Command* command = find_command(argv[1])) {
        status = invoke(*command, std::span(argv + 1, argv + argc));
    } else {
        status = usage_error("no command " + text::quoted(argv[1]));
    }
    if (g_signal != 0)
        return 128 + g_signal;
    return status;
}

} // namespace cli
