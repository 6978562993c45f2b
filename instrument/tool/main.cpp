// orvek-instrument: the simulated instrument as a program of its own, on a
// real MIDI port, so that orvek can be tried against it across processes.
#include "bank/replace.h"
#include "files/bank_files.h"
#include "instrument/instrument.h"
#include "pc/cable/ports/library_log.h"
#include "pc/cable/ports/midi_stream.h"
#include "pc/cable/ports/ports.h"
#include "pc/cable/ports/raw_cable.h"
#include "pc/cable/route.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace {

// The routes this program serves: the real ports, and a new pseudo-terminal.
constexpr pc::RouteKind SERVED[] = {pc::RouteKind::device, pc::RouteKind::alsa, pc::RouteKind::jack,
                                    pc::RouteKind::pty};

bool serves(pc::RouteKind kind)
{
    return std::find(std::begin(SERVED), std::end(SERVED), kind) != std::end(SERVED);
}

std::string usage_text()
{
    std::string text = "usage: orvek-instrument [--bank FILE] [--save FILE] [--whole] ROUTE\n";
    const char* lead = "  ROUTE   ";
    for (const pc::RouteKindInfo& k : pc::ROUTE_KINDS) {
        if (!serves(k.kind))
            continue;
        text += lead + pc::forms(k.kind) + ": " + std::string(k.what) + (k.raw ? ", bytes raw" : "") + "\n";
        lead = "          ";
    }
    return text +
           "          (its ports are named orvek-instrument; a new pseudo-terminal's path\n"
           "          is printed for ORVEK_MIDI)\n"
           "  --bank FILE  start from the bank in FILE instead of the demo bank\n"
           "               (a bank file or a SysEx file, read as orvek reads them)\n"
           "  --save FILE  write the memory to FILE each time a transmitted dump changes it\n"
           "  --whole      on JACK or ALSA, hand the reply over as one event once its last byte\n"
           "               is out, as a stack does that joins System Exclusive\n"
           "               (default: each byte at its own time)\n"
           "Logs what it receives on standard output; ends on Ctrl-C or SIGTERM.\n";
}

// A usage error: its reason, and where the usage is, as GNU tools say it.
int usage_error(const std::string& reason)
{
    std::fprintf(stderr, "orvek-instrument: %s\nTry 'orvek-instrument --help'.\n", reason.c_str());
    return 2;
}

// Whether a dump could be saved to `file` at all, tried now, so that a name
// that can never be written is refused at start, not at the first dump.
bool can_save_to(const std::string& file, std::string& error)
{
    if (file.empty()) {
        error = "--save: the file name is empty";
        return false;
    }
    if (!CANREPLACE(file.c_str())) {
        error = "cannot write " + file + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

std::mutex log_mutex;

void log_line(const std::string& text)
{
    std::lock_guard lock(log_mutex);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
    std::printf("%s.%03ld %s\n", stamp, now.tv_nsec / 1000000, text.c_str());
    std::fflush(stdout);
}

std::string describe(std::span<const uint8_t> message)
{
    static const uint8_t request[] = {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7};
    if (std::equal(message.begin(), message.end(), std::begin(request), std::end(request)))
        return "dump request";
    if (message.size() == instrument::DUMP_LENGTH && message[0] == 0xF0 && message[1] == 0x42 && message[2] == 0x21 &&
        message[3] == 0x06)
        return "dump (" + std::to_string(instrument::DUMP_LENGTH) + " bytes)";
    std::string text = message[0] == 0xF0 ? "System Exclusive" : "message";
    char hex[8];
    for (std::size_t i = 0; i < message.size() && i < 8; ++i) {
        std::snprintf(hex, sizeof hex, " %02X", message[i]);
        text += hex;
    }
    if (message.size() > 8)
        text += " ... (" + std::to_string(message.size()) + " bytes)";
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    // Blocked before any thread exists (the MIDI libraries start their own),
    // so that Ctrl-C and SIGTERM reach the wait below and nothing else.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);

    std::optional<std::string> bank_file, save_file;
    std::string route;
    bool whole = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--whole") {
            whole = true;
        } else if ((arg == "--bank" || arg == "--save") && i + 1 < argc) {
            (arg == "--bank" ? bank_file : save_file) = argv[++i];
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(usage_text().c_str(), stdout);
            return 0;
        } else if (arg == "--bank" || arg == "--save") {
            return usage_error(std::string(arg) + " needs a FILE");
        } else if (route.empty() && !arg.starts_with("--")) {
            route = arg;
        } else {
            return usage_error(arg.starts_with("--") ? "unknown option: " + std::string(arg)
                                                     : "one ROUTE only: " + std::string(arg));
        }
    }
    if (route.empty())
        return usage_error("no ROUTE given");
    const std::optional<pc::Route> parsed = pc::parse_route(route);
    if (!parsed || !serves(parsed->kind))
        return usage_error("not a route: " + route);

    // What the MIDI libraries report goes where orvek's own would.
    const char* midi_log = std::getenv("ORVEK_MIDI_LOG");
    pc::ports::log_midi_to(midi_log ? midi_log : "");

    // Read as orvek reads a bank: a SysEx file or a bank file.
    instrument::Memory memory = instrument::demo_bank();
    std::string error;
    if (bank_file && !files::read_bank(*bank_file, memory, error)) {
        std::fprintf(stderr, "orvek-instrument: %s\n", error.c_str());
        return 1;
    }
    if (save_file && !can_save_to(*save_file, error)) {
        std::fprintf(stderr, "orvek-instrument: %s\n", error.c_str());
        return 1;
    }

    // Every route carries each byte at its wire time, as a real instrument
    // behind an interface sends it.
    const bool raw = pc::info(parsed->kind).raw;
    instrument::Timing timing;

    std::unique_ptr<pc::MidiCable> cable;
    std::string orvek_midi;
    if (parsed->kind == pc::RouteKind::pty) {
        cable = pc::ports::open_pty_cable(orvek_midi, error);
    } else {
        // No machine's clock here: the cable's own thread hands bytes on.
        cable = pc::ports::open_port(*parsed, error,
                                     {"orvek-instrument", whole, "ORVEK_MIDI=list shows the ports",
                                      pc::ports::HandOver::own_thread});
        if (!raw)
            orvek_midi = std::string(pc::info(parsed->kind).name) + ":orvek-instrument";
    }
    if (!cable) {
        std::fprintf(stderr, "orvek-instrument: %s: %s\n", route.c_str(), error.c_str());
        return 1;
    }

    instrument::Instrument synth(memory, timing);
    std::mutex parse_mutex;
    pc::ports::MidiStreamParser parser(pc::ports::MidiStreamParser::Sysex::whole,
                                       [](std::span<const uint8_t> message) {
                                           if (message[0] == 0xF8 || message[0] == 0xFE)
                                               return; // clock and active sensing: too many to log
                                           log_line("received " + describe(message));
                                       });
    synth.start([&](uint8_t byte, pc::MidiCable::clock::time_point wire) { cable->send(byte, wire); });
    cable->start([&](uint8_t byte, pc::MidiCable::clock::time_point) {
        synth.receive(byte);
        std::lock_guard lock(parse_mutex);
        parser.feed(byte);
    });

    log_line("ready on " + route + " with " + (bank_file ? *bank_file : "the demo bank") +
             (instrument::checksum(memory) == memory[instrument::CHECKSUM_AT] ? "" : " (its checksum is wrong)") +
             (orvek_midi.empty() ? "" : "; for orvek: ORVEK_MIDI=" + orvek_midi));

    unsigned replies = 0, dumps = 0;
    timespec tick{0, 50'000'000};
    for (;;) {
        int sig = sigtimedwait(&ending, nullptr, &tick);
        if (synth.replies_sent() != replies) {
            replies = synth.replies_sent();
            log_line("sent its memory (reply " + std::to_string(replies) + ")");
        }
        if (synth.dumps_taken() != dumps) {
            dumps = synth.dumps_taken();
            instrument::Memory now = synth.memory();
            std::string text = "took a dump into memory";
            if (save_file && now != memory) {
                // Written as orvek writes a bank: a SysEx file for a .syx name.
                std::string why;
                if (files::write_bank(*save_file, now, why))
                    text += "; saved to " + *save_file;
                else
                    text += "; " + why;
            }
            memory = now;
            log_line(text);
        }
        if (sig == SIGINT || sig == SIGTERM)
            break;
    }
    cable->stop();
    synth.stop();
    log_line("stopped");
    return 0;
}
