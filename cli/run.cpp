#include "cli/cli.h"

#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/commands.h"
#include "cli/link.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "files/bank_files.h"
#include "library/store.h"
#include "pc/dos.h"
#include "text/quote.h"

namespace cli {

namespace {

// The signal that ends the command (Ctrl-C, SIGTERM, SIGHUP): its waits are broken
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
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // A write over a file size limit then fails like any other write.
    std::signal(SIGXFSZ, SIG_IGN);
    ctrlbrk(end_on_signal);
}

} // namespace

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
    library::stop_when(interrupted);
    end_output_when(interrupted, end_on_signal);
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
