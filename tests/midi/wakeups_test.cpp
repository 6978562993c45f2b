// What a Receive costs the host: the foreground's thread wakes about once
// for each hand-over of the instrument's reply, not once per byte or per
// millisecond, and the machine's interrupt thread does not wake for them at
// all. The counts come from the machine and the instrument themselves, so
// the test holds on a slow or busy machine.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <vector>

#include "bank/bank.h"
#include "instrument/instrument.h"
#include "instrument/sim_cable.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "pc/cable/cable.h"
#include "pc/hw/board.h"

void WRITEMSG(const char*) {}

namespace {

using namespace std::chrono_literals;

// The instrument on the cable, handing its reply over every `hand_over` from
// a thread of its own, as a port's stack does.
class InstrumentCable : public pc::MidiCable {
public:
    explicit InstrumentCable(std::chrono::nanoseconds hand_over)
        : instrument(instrument::demo_bank(), instrument::Timing{320us, 20ms, hand_over})
    {
    }
    void start(Receiver receive) override { instrument.start(std::move(receive)); }
    void send(uint8_t byte, clock::time_point) override { instrument.receive(byte); }
    void stop() override { instrument.stop(); }

    instrument::Instrument instrument;
};

TEST(ReceiveWakeups, TheForegroundWakesAboutOncePerHandOver)
{
    // The instrument on a thread of its own, or run by the machine's clock
    // (the built-in route); a USB interface's few milliseconds, and a stack
    // that hands over rarely: the wake-ups follow the hand-overs.
    for (const bool clocked : {false, true}) {
        for (const auto hand_over : std::vector<std::chrono::nanoseconds>{4ms, pc::HAND_OVER}) {
            SCOPED_TRACE(std::string(clocked ? "clocked " : "threaded ") + std::to_string(hand_over.count() / 1000000));
            const instrument::Timing timing{320us, 20ms, hand_over};
            std::unique_ptr<pc::MidiCable> owned;
            instrument::Instrument* synth = nullptr;
            if (clocked) {
                auto sim = std::make_unique<instrument::SimCable>(instrument::demo_bank(), timing);
                synth = &sim->instrument();
                owned = std::move(sim);
            } else {
                auto threaded = std::make_unique<InstrumentCable>(hand_over);
                synth = &threaded->instrument;
                owned = std::move(threaded);
            }
            pc::hw::power_on(pc::hw::Jumpers{0x220, 5}, std::move(owned));
            setenv("ULTRASND", "220,1,1,11,5", 1);
            ENABLEMIDI();
            for (int run = 0; run < 2; run++) {
                const unsigned long woken = pc::hw::cpu().wakeups();
                const unsigned long clock_woken = pc::hw::cpu().clock_wakeups();
                const unsigned hand_overs = synth->hand_overs();
                ASSERT_EQ(RECEIVE_MEM(buf), 1);
                const unsigned long wakeups = pc::hw::cpu().wakeups() - woken;
                const unsigned long clock_wakeups = pc::hw::cpu().clock_wakeups() - clock_woken;
                const unsigned long reply = synth->hand_overs() - hand_overs;
                // 3273 bytes at 320 us: over a second of hand-overs, fewer
                // where the host ran the instrument's thread late and it
                // handed over more at once; still many, each a burst.
                EXPECT_GE(reply, static_cast<unsigned long>(1000ms / hand_over) / 4) << "run " << run;
                EXPECT_GT(wakeups, 0u) << "run " << run;
                EXPECT_LE(wakeups, 2 * reply + 10) << "run " << run << ": " << reply << " hand-overs";
                // The halted foreground keeps the clock: the interrupt thread
                // sleeps through the hand-overs instead of waking for each.
                EXPECT_LE(clock_wakeups, reply / 2) << "run " << run << ": " << reply << " hand-overs";
            }
            MIDISHUTDOWN();
            pc::hw::power_off();
        }
    }
}

} // namespace
