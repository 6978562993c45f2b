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

#include "bank/dumpmsg.h"
#include "bank/replace.h"
#include "cli/compose.h"
#include "cli/diff.h"
#include "cli/files.h"
#include "cli/link.h"
#include "cli/progress.h"
#include "cli/show.h"
#include "cli/version.h"
#include "pc/dos.h"
#include "report/report.h"

namespace cli {

namespace {

const char USAGE[] =
    "usage: orvek                           the menu, on a terminal\n"
    "       orvek receive FILE              ask the instrument for its memory,\n"
    "                                       write it to FILE\n"
    "       orvek transmit [--verify] FILE  send FILE's bank to the instrument;\n"
    "                                       --verify asks for it back and compares\n"
    "       orvek print FILE [REPORT]       the bank report of FILE, to REPORT or\n"
    "                                       (none, or -) standard output\n"
    "       orvek convert IN OUT            a bank from one file kind to the other\n"
    "       orvek diff A B                  what differs between two banks\n"
    "       orvek show FILE [NN ...]        the parameters of programs NN, all 64\n"
    "                                       without NN (NN: 11 to 88)\n"
    "       orvek compose OUT BASE [NN=FILE:MM ...]\n"
    "                                       BASE's bank with program NN from\n"
    "                                       program MM of FILE, written to OUT;\n"
    "                                       no NN=FILE:MM: BASE, checksum mended\n"
    "       orvek --help | -h | help        this text\n"
    "       orvek --version                 the version\n";

// A format: the sizes come from the dump message and the image.
const char DETAILS[] =
    "\n"
    "File kinds, by name:\n"
    "  NAME.syx (any case)  a SysEx file: the %d-byte dump message\n"
    "                       F0 42 21 06 ... F7; read from its first dump,\n"
    "                       other messages skipped\n"
    "  any other name       a bank file: the %d-byte image that the menu's\n"
    "                       Save writes\n"
    "Every file is written whole or not at all; an old file keeps its permissions.\n"
    "Programs are numbered as in the report: 11 to 18, 21 to 28, ... 81 to 88.\n"
    "\n"
    "receive and transmit need the settings the menu needs:\n"
    "  ULTRASND    the card's settings, e.g. 220,1,1,11,5 (base port, ..., MIDI IRQ)\n"
    "  ORVEK_MIDI  where the MIDI cable leads: sim (the default), sim:FILE,\n"
    "              a device path, alsa, alsa:PORT, jack, jack:PORT;\n"
    "              orvek alone with ORVEK_MIDI=list shows the ports\n"
    "\n"
    "Exit status: 0 done, 1 failed (one line on standard error), 2 usage;\n"
    "diff: 0 same, 1 different, 2 trouble; 128 + N when ended by signal N.\n";

int usage_error(const char* what)
{
    std::fprintf(stderr, "orvek: %s\n%s", what, USAGE);
    return 2;
}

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

int report_of(const std::string& file, const std::string& report)
{
    Image image{};
    std::string error;
    if (!read_bank(file, image, error)) {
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
    if (!read_bank(in, image, error) || !write_bank(out, image, error)) {
        std::fprintf(stderr, "orvek: %s\n", error.c_str());
        return 1;
    }
    return 0;
}

int diff(const std::string& a, const std::string& b)
{
    Image ia{}, ib{};
    std::string error;
    if (!read_bank(a, ia, error) || !read_bank(b, ib, error)) {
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

int dispatch(const std::vector<std::string_view>& args)
{
    const std::string_view command = args[0];
    const std::size_t operands = args.size() - 1;
    auto arg = [&](std::size_t i) { return std::string(args[i]); };
    if (command == "--help" || command == "-h" || command == "help") {
        if (operands != 0)
            return usage_error("help takes no operands");
        std::fputs(USAGE, stdout);
        std::printf(DETAILS, DUMPSIZE, IMAGESIZE);
        return 0;
    }
    if (command == "--version") {
        if (operands != 0)
            return usage_error("--version takes no operands");
        std::printf("orvek %s\n", VERSION);
        return 0;
    }
    if (command == "receive") {
        if (operands != 1)
            return usage_error("receive takes one FILE");
        return receive(arg(1));
    }
    if (command == "transmit") {
        const bool verify = operands == 2 && args[1] == "--verify";
        if (operands != (verify ? 2u : 1u) || args.back().starts_with("--"))
            return usage_error("transmit takes [--verify] FILE");
        return transmit(arg(operands), verify);
    }
    if (command == "print") {
        if (operands != 1 && operands != 2)
            return usage_error("print takes FILE [REPORT]");
        return report_of(arg(1), operands == 2 ? arg(2) : "");
    }
    if (command == "convert") {
        if (operands != 2)
            return usage_error("convert takes IN OUT");
        return convert(arg(1), arg(2));
    }
    if (command == "diff") {
        if (operands != 2)
            return usage_error("diff takes A B");
        return diff(arg(1), arg(2));
    }
    if (command == "show") {
        std::string why;
        const std::optional<ShowRequest> request = parse_show(std::span(args).subspan(1), why);
        return request ? show(*request) : usage_error(why.c_str());
    }
    if (command == "compose") {
        std::string why;
        const std::optional<ComposeRequest> request = parse_compose(std::span(args).subspan(1), why);
        return request ? compose(*request) : usage_error(why.c_str());
    }
    return usage_error(("no command " + std::string(command)).c_str());
}

} // namespace

int run(int argc, char** argv)
{
    catch_signals();
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    const int status = dispatch(args);
    if (g_signal != 0)
        return 128 + g_signal;
    return status;
}

} // namespace cli
