// The Ultrasound MIDI driver on the stand-in PC, its far end scripted.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "midi/orvekmidi.h"
#include "pc/dos.h"
#include "pc/hw/board.h"
#include "pc/machine.h"
#include "tests/support/far_end.h"

// The driver shows nothing itself; the exchange does.
void WRITEMSG(const char*) {}

namespace {

using namespace std::chrono_literals;
using testing_pc::clock_type;
using testing_pc::eventually;
using testing_pc::FarEnd;

struct Machine {
    FarEnd* far = nullptr;
    explicit Machine(const char* ultrasnd)
    {
        auto cable = std::make_unique<FarEnd>();
        far = cable.get();
        pc::hw::power_on(pc::jumpers_from(ultrasnd), std::move(cable));
        setenv("ULTRASND", ultrasnd, 1);
    }
    ~Machine() { pc::hw::power_off(); }
};

uint8_t in_service(unsigned command_port)
{
    outportb(command_port, 0x0B);
    return inportb(command_port);
}

std::size_t queued()
{
    return static_cast<std::size_t>((HEAD.load() - TAIL.load() + RINGSIZE) % RINGSIZE);
}

TEST(EnableMidi, HooksTheCardsIrqAsUltrasndSays)
{
    struct Case {
        const char* ultrasnd;
        unsigned base;
        unsigned irq;
        int vector;
        unsigned mask_port;
        uint8_t bit;
        unsigned other_port;
    };
    const std::vector<Case> cases = {
        {"220,1,1,11,5", 0x220, 5, 0x0D, 0x21, 0x20, 0xA1},
        {"240,1,1,11,11", 0x240, 11, 0x73, 0xA1, 0x08, 0x21},
        {"260,1,1,11,7", 0x260, 7, 0x0F, 0x21, 0x80, 0xA1},
        {"220,3,3,5,12", 0x220, 12, 0x74, 0xA1, 0x10, 0x21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ultrasnd);
        Machine m(c.ultrasnd);
        const INTERRUPT_ROUTINE before = getvect(c.vector);
        const uint8_t mask_before = inportb(c.mask_port);
        const uint8_t other_before = inportb(c.other_port);
        ASSERT_NE(mask_before & c.bit, 0) << "masked at power-on";
        ENABLEMIDI();
        EXPECT_EQ(BASE, c.base);
        EXPECT_EQ(MIDI_IRQ, c.irq);
        EXPECT_EQ(getvect(c.vector), MIDI_ISR);
        EXPECT_EQ(OLD_ISR, before);
        EXPECT_EQ(inportb(c.mask_port), mask_before & ~c.bit) << "only the IRQ's bit is cleared";
        EXPECT_EQ(inportb(c.other_port), other_before) << "the other controller untouched";
        EXPECT_EQ(inportb(c.base + 0x100) & 0x02, 0x02) << "the UART at BASE + 0x100 is out of reset";

        // A byte on the wire reaches the ring through the card's IRQ.
        m.far->inject({0x3C});
        ASSERT_TRUE(eventually([] { return queued() == 1; }));
        EXPECT_EQ(MIDIRECV(), 0x3C);
        EXPECT_EQ(in_service(0x20), 0x00);
        EXPECT_EQ(in_service(0xA0), 0x00) << "end of interrupt reached both controllers";

        MIDISHUTDOWN();
        EXPECT_EQ(getvect(c.vector), before);
        EXPECT_EQ(inportb(c.mask_port), mask_before);
        MIDISHUTDOWN();
        EXPECT_EQ(getvect(c.vector), before) << "unhook after unhook changes nothing";
        EXPECT_EQ(inportb(c.mask_port), mask_before);
    }
}

TEST(EnableMidi, BadOrMissingUltrasndEndsWithTheTwoLines)
{
    const std::vector<const char*> values = {
        nullptr, "", "220", "220,1,1,11", "220,1,1,11,16", "220,1,1,11,-1", "junk", "220;1;1;11;5",
    };
    for (const char* v : values) {
        SCOPED_TRACE(v ? v : "(unset)");
        EXPECT_EXIT(
            {
                if (v)
                    setenv("ULTRASND", v, 1);
                else
                    unsetenv("ULTRASND");
                dup2(2, 1); // the lines go to standard output
                ENABLEMIDI();
                fprintf(stderr, "came back\n");
            },
            testing::ExitedWithCode(0),
            "^ULTRASND environment string not found\nCheck your Ultrasound setup\n$");
    }
}

TEST(Ring, WrapsFromIndex7999To0AndKeepsOrder)
{
    Machine m("220,1,1,11,5");
    ENABLEMIDI();
    // 7999 bytes queued before any is taken: the most the ring holds.
    std::vector<uint8_t> first(RINGSIZE - 1);
    for (std::size_t i = 0; i < first.size(); i++)
        first[i] = static_cast<uint8_t>(i % 251);
    m.far->inject(first);
    ASSERT_TRUE(eventually([] { return queued() == RINGSIZE - 1; }, 60s));
    EXPECT_EQ(HEAD.load(), BUFFER + RINGSIZE - 1);
    for (std::size_t i = 0; i < first.size(); i++)
        ASSERT_EQ(MIDIRECV(), first[i]) << i;
    EXPECT_EQ(RINGOVERRUNS.load(), 0u);

    // The next byte is stored at index 7999, the one after at index 0.
    m.far->inject({0xA1, 0xA2});
    ASSERT_TRUE(eventually([] { return HEAD.load() == BUFFER + 1; }));
    EXPECT_EQ(BUFFER[RINGSIZE - 1], 0xA1);
    EXPECT_EQ(BUFFER[0], 0xA2);
    EXPECT_EQ(MIDIRECV(), 0xA1);
    EXPECT_EQ(TAIL.load(), BUFFER);
    EXPECT_EQ(MIDIRECV(), 0xA2);
    EXPECT_EQ(TAIL.load(), BUFFER + 1);
}

TEST(Ring, FullRingDropsTheNewestBytesAndCountsThem)
{
    Machine m("220,1,1,11,11");
    ENABLEMIDI();
    std::vector<uint8_t> flood(RINGSIZE + 500);
    for (std::size_t i = 0; i < flood.size(); i++)
        flood[i] = static_cast<uint8_t>(i * 7);
    m.far->inject(flood);
    ASSERT_TRUE(eventually([] { return RINGOVERRUNS.load() == 501; }, 60s));
    EXPECT_EQ(queued(), static_cast<std::size_t>(RINGSIZE - 1));
    for (std::size_t i = 0; i < RINGSIZE - 1; i++)
        ASSERT_EQ(MIDIRECV(), flood[i]) << "nothing already in the ring is lost, at " << i;
    EXPECT_EQ(HEAD.load(), TAIL.load());
    EXPECT_EQ(pc::hw::uart().overruns(), 0u) << "the routine kept up with the wire";
}

TEST(Ring, BytesWhileDisarmedNeverReachIt)
{
    Machine m("220,1,1,11,5");
    ENABLEMIDI();
    MIDIRDISABLE();
    m.far->inject({0x11, 0x22});
    // The first byte waits in the UART, the second overruns it.
    ASSERT_TRUE(eventually([] { return pc::hw::uart().overruns() == 1; }));
    EXPECT_EQ(queued(), 0u);
    MIDIRENABLE();
    m.far->inject({0x33});
    EXPECT_EQ(MIDIRECV(), 0x33) << "the reset dropped the byte held in the UART";
}

TEST(Midirecv, GivesUpAfterTwoSecondsOfSilence)
{
    Machine m("220,1,1,11,5");
    ENABLEMIDI();
    RECVTIMEOUT = 0;
    const auto t0 = clock_type::now();
    EXPECT_EQ(MIDIRECV(), 0);
    const auto waited = clock_type::now() - t0;
    EXPECT_EQ(RECVTIMEOUT, 1);
    EXPECT_GE(waited, 2s);
    EXPECT_LT(waited, 10s);
}

std::atomic<int> g_breaks{0};
int count_break()
{
    g_breaks++;
    return 1;
}

TEST(Midirecv, ServesCtrlBreakWhileWaiting)
{
    Machine m("220,1,1,11,5");
    ENABLEMIDI();
    ctrlbrk(count_break);
    // The break is pending when the wait starts; the byte comes only once
    // the handler has run, so the wait must have served it.
    pc::dos::raise_break();
    std::thread later([&] {
        if (eventually([] { return g_breaks == 1; }, 10s))
            m.far->inject({0x5A});
    });
    RECVTIMEOUT = 0;
    EXPECT_EQ(MIDIRECV(), 0x5A);
    later.join();
    EXPECT_EQ(g_breaks, 1);
    EXPECT_EQ(RECVTIMEOUT, 0);
}

TEST(Midixmit, SendsThroughTheUartWithAMillisecondAfterEachByte)
{
    Machine m("240,1,1,11,5");
    ENABLEMIDI();
    const std::vector<uint8_t> bytes = {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7};
    const auto t0 = clock_type::now();
    for (uint8_t b : bytes)
        MIDIXMIT(b);
    EXPECT_GE(clock_type::now() - t0, 6ms);
    ASSERT_TRUE(eventually([&] { return m.far->sent().size() == bytes.size(); }));
    EXPECT_EQ(m.far->sent(), bytes);
    // The last byte was written after five pauses and took its character time.
    EXPECT_GE(m.far->times().back() - t0, 5ms + 320us);
    // Each byte comes with the time its stop bit ended, not the time the
    // machine's clock got round to handing it on: as written, each on the
    // millisecond timeline from the first and never closer than 0.925 ms to
    // the one before (the delays' floor), and never after it was handed on.
    const auto wire = m.far->wire_times();
    const auto handed = m.far->times();
    for (std::size_t i = 0; i < wire.size(); i++) {
        EXPECT_LE(wire[i], handed[i]) << i;
        EXPECT_GE(wire[i] - t0, 1ms * static_cast<long>(i) + 320us) << i;
        if (i > 0) {
            EXPECT_GE(wire[i] - wire[i - 1], 925us) << i;
        }
    }
}

TEST(MpuPutByte, GivesUpAfter100msWhenTheTransmitterNeverEmpties)
{
    Machine m("220,1,1,11,5");
    ENABLEMIDI();
    outportb(0x320, 0x03); // held in reset: TDRE stays clear
    XMITTIMEOUT = 0;
    const auto t0 = clock_type::now();
    MPU_PUT_BYTE(0x90);
    const auto waited = clock_type::now() - t0;
    EXPECT_EQ(XMITTIMEOUT, 1);
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, 5s);
    outportb(0x320, 0x95);
    XMITTIMEOUT = 0;
    MPU_PUT_BYTE(0x91);
    EXPECT_EQ(XMITTIMEOUT, 0);
    ASSERT_TRUE(eventually([&] { return m.far->sent().size() == 1; }));
    EXPECT_EQ(m.far->sent()[0], 0x91) << "the byte that timed out was not sent";
}

} // namespace
