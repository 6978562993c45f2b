// What a Receive from a raw device costs the host: orvek-instrument on a
// pseudo-terminal replies at the wire's pace, and while the machine's clock
// runs the cable, the cable's reader wakes for the reply's first bytes and
// once more when the device goes quiet, not once per hand-over. The counts
// come from the kernel and the machine, not from time, so the test holds on
// a slow or busy machine.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>

#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "pc/cable/ports/raw_cable.h"
#include "pc/hw/board.h"
#include "tests/ports/support.h"

void WRITEMSG(const char*) {}

namespace {

using namespace std::chrono_literals;

// Voluntary context switches (sleeps) of this process's threads named `name`.
unsigned long sleeps_of(const std::string& name)
{
    unsigned long total = 0;
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return 0;
    while (const dirent* task = readdir(tasks)) {
        const std::string dir = std::string("/proc/self/task/") + task->d_name;
        std::ifstream comm(dir + "/comm");
        std::string found;
        if (!std::getline(comm, found) || found != name)
            continue;
        std::ifstream status(dir + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                total += std::stoul(line.substr(line.find(':') + 1));
    }
    closedir(tasks);
    return total;
}

TEST(RawReceiveWakeups, TheReaderWakesPerSilenceAndTheForegroundPerHandOver)
{
    ports_test::Child child({ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument", "pty"});
    ASSERT_TRUE(child.started());
    const auto ready = child.wait_line("ORVEK_MIDI=");
    ASSERT_TRUE(ready) << child.output();
    const std::string path = ready->substr(ready->find("ORVEK_MIDI=") + 11);
    std::string error;
    auto cable = pc::ports::open_raw_cable(path, error, pc::ports::HandOver::machine_clock);
    ASSERT_TRUE(cable) << error;
    pc::hw::power_on(pc::hw::Jumpers{0x220, 5}, std::move(cable));
    setenv("ULTRASND", "220,1,1,11,5", 1);
    ENABLEMIDI();
    for (int run = 0; run < 2; run++) {
        const unsigned long slept = sleeps_of("orvek-raw-in");
        const unsigned long woken = pc::hw::cpu().wakeups();
        const unsigned long paced_before = pc::hw::uart().paced();
        ASSERT_EQ(RECEIVE_MEM(buf), 1) << "run " << run;
        const unsigned long reader = sleeps_of("orvek-raw-in") - slept;
        const unsigned long wakeups = pc::hw::cpu().wakeups() - woken;
        const unsigned long paced = pc::hw::uart().paced() - paced_before;
        // 3273 bytes at 320 us: over a second, some 65 hand-overs. A reader
        // that handed them on itself would sleep once for each; a busy
        // machine may add a few silences.
        const unsigned long hand_overs = 1000ms / pc::HAND_OVER;
        EXPECT_LE(reader, hand_overs / 4) << "run " << run;
        // The foreground wakes for each hand-over, and again for each byte
        // that the UART took at its own time on the wire's pace: bytes that
        // came closer than the wire's (the far end is a program too, and a
        // busy machine runs it in bursts). Counted by the UART, that work
        // does not depend on how the host ran the threads.
        EXPECT_GT(wakeups, 0u) << "run " << run;
        EXPECT_LE(wakeups, 4 * hand_overs + paced + 10) << "run " << run << ": " << paced << " bytes paced";
    }
    MIDISHUTDOWN();
    pc::hw::power_off();
    EXPECT_EQ(child.stop(), 0) << child.output();
}

} // namespace
