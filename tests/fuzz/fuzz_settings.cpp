// Any ULTRASND and ORVEK_MIDI value: the cable factory gives a cable or a
// one-line reason, and the card's settings either arm the receiver on an
// IRQ from 0 to 15 with the MIDI routine in its vector, or end the program
// with the two lines and exit status 0. Nothing else happens.
//
// Input: the ULTRASND value, a NUL, the ORVEK_MIDI value.
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "files/bank_files.h"
#include "instrument/sim_cable.h"
#include "midi/orvekmidi.h"
#include "pc/hw/board.h"
#include "pc/machine.h"
#include "pc/midi_setting.h"

// ENABLEMIDI ends the program on a bad value, so it runs in a child.
static constexpr int ARMED = 42;
static bool g_child = false;

// The child ends as the program would, without the fuzzer's own exit
// handlers, which take any exit for a finding.
extern "C" void exit(int status) noexcept
{
    if (g_child) {
        fflush(nullptr);
        _exit(status);
    }
    using Exit = void (*)(int);
    static const Exit real = reinterpret_cast<Exit>(dlsym(RTLD_NEXT, "exit"));
    real(status);
    _exit(status);
}

static void require(bool ok, const char* what = "")
{
    if (!ok) {
        fprintf(stderr, "broken: %s\n", what);
        abort();
    }
}

static const pc::CableMakers SIM{{pc::RouteKind::sim, instrument::sim_cable_maker(files::read_start_bank)}};

static void check_cable(const std::string& value)
{
    // Routes that would reach outside the sandbox: a device anywhere on the
    // machine.
    if (value.find("..") != std::string::npos || (!value.empty() && value[0] == '/'))
        return;
    std::string error;
    std::unique_ptr<pc::MidiCable> cable = pc::make_cable(value.c_str(), SIM, error);
    if (cable)
        return;
    require(!error.empty());
    require(error.find('\n') == std::string::npos);
}

static void check_ultrasnd(const std::string& value)
{
    int out[2];
    require(pipe(out) == 0);
    fflush(stdout);
    const pid_t child = fork();
    require(child >= 0);
    if (child == 0) {
        g_child = true;
        dup2(out[1], 1);
        close(out[0]);
        setenv("ULTRASND", value.c_str(), 1);
        std::string error;
        pc::hw::power_on(pc::jumpers_from(value.c_str()), pc::make_cable("sim", SIM, error));
        ENABLEMIDI();
        const unsigned irq = MIDI_IRQ;
        const int vector = irq < 8 ? static_cast<int>(irq) + 0x08 : static_cast<int>(irq) + 0x68;
        const bool hooked = irq <= 15 && getvect(vector) == MIDI_ISR;
        MIDISHUTDOWN();
        const bool restored = getvect(vector) == OLD_ISR;
        pc::hw::power_off();
        _exit(hooked && restored ? ARMED : 1);
    }
    close(out[1]);
    std::string printed;
    char chunk[256];
    ssize_t n = 0;
    // The fuzzer's own timer signal may break into either wait.
    while ((n = read(out[0], chunk, sizeof chunk)) != 0) {
        if (n > 0)
            printed.append(chunk, static_cast<size_t>(n));
        else
            require(errno == EINTR, "reading what the child printed");
    }
    close(out[0]);
    int status = 0;
    pid_t waited = 0;
    while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
    }
    require(waited == child, "waiting for the child");
    if (!WIFEXITED(status))
        fprintf(stderr, "child ended by signal %d\n", WTERMSIG(status));
    require(WIFEXITED(status), "the child ended normally");
    if (WEXITSTATUS(status) == ARMED) {
        require(printed.empty(), "nothing printed when armed");
        return;
    }
    if (WEXITSTATUS(status) != 0)
        fprintf(stderr, "child status %d, printed \"%s\"\n", WEXITSTATUS(status), printed.c_str());
    require(WEXITSTATUS(status) == 0, "status 0 when refused");
    require(printed == "ULTRASND environment string not found\nCheck your Ultrasound setup\n", "the two lines");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool sandboxed = false;
    if (!sandboxed) {
        char dir[] = "/tmp/orvek-fuzz-settings-XXXXXX";
        require(mkdtemp(dir) != nullptr && chdir(dir) == 0);
        // No JACK server is started for a jack route, and none is found.
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_DEFAULT_SERVER", "orvek-fuzz-none", 1);
        sandboxed = true;
    }
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t nul = input.find('\0');
    const std::string ultrasnd = input.substr(0, nul);
    const std::string orvek_midi = nul == std::string::npos ? "" : input.substr(nul + 1);
    if (orvek_midi.find('\0') != std::string::npos)
        return 0;
    check_cable(orvek_midi);
    check_ultrasnd(ultrasnd);
    return 0;
}
