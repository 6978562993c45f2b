// The board: the BIOS start-up state, port decoding, interrupt delivery on
// its own thread, CLI excluding it, end of interrupt, HLT.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "pc/dos.h"
#include "pc/hw/board.h"
#include "pc/machine.h"
#include "pc/platform.h"
#include "tests/support/far_end.h"

namespace {

using namespace std::chrono_literals;
using testing_pc::eventually;
using testing_pc::FarEnd;

FarEnd* power(pc::hw::Jumpers j = {})
{
    auto far = std::make_unique<FarEnd>();
    FarEnd* f = far.get();
    pc::hw::power_on(j, std::move(far));
    return f;
}

struct Off {
    ~Off() { pc::hw::power_off(); }
};

uint8_t in_service(unsigned command_port)
{
    outportb(command_port, 0x0B);
    return inportb(command_port);
}

TEST(Board, BiosLeavesDefaultVectorsAndTheCardsIrqMasked)
{
    struct Case {
        int irq;
        uint8_t master_mask;
        uint8_t slave_mask;
    };
    // IRQ 9 is open for the BIOS's redirect of IRQ 2; the card's IRQ 2 is
    // the cascade, which stays open.
    const std::vector<Case> cases = {{5, 0xB8, 0xBC},  {6, 0xF8, 0xBC}, {14, 0xB8, 0xFC},
                                     {0, 0xB9, 0xBC},  {2, 0xB8, 0xBC}, {9, 0xB8, 0xBE}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irq);
        power({0x220, c.irq});
        Off off;
        EXPECT_EQ(inportb(0x21), c.master_mask);
        EXPECT_EQ(inportb(0xA1), c.slave_mask);
        EXPECT_EQ(inportb(0x21) & 0x04, 0) << "cascade open";
        // Hardware IRQ vectors hold routines of their own; the rest share one.
        const INTERRUPT_ROUTINE plain = getvect(0x00);
        for (int v = 0x08; v <= 0x0F; v++)
            EXPECT_NE(getvect(v), plain) << v;
        for (int v = 0x70; v <= 0x77; v++)
            EXPECT_NE(getvect(v), plain) << v;
        EXPECT_EQ(getvect(0x21), plain);
        EXPECT_NE(getvect(0x0D), getvect(0x0E));
    }
}

TEST(Board, PortsDecodeTheUartAtTheBaseAndFloatElsewhere)
{
    for (uint16_t base : {0x220, 0x240}) {
        SCOPED_TRACE(base);
        power({base, 5});
        Off off;
        const unsigned uart = base + 0x100u;
        EXPECT_EQ(inportb(uart), 0x00) << "status: the UART held in reset";
        outportb(uart, 0x15);
        EXPECT_EQ(inportb(uart), 0x02) << "TDRE once out of reset";
        const unsigned other = base == 0x220 ? 0x340 : 0x320;
        EXPECT_EQ(inportb(other), 0xFF);
        outportb(other, 0x00);
        EXPECT_EQ(inportb(other), 0xFF);
        EXPECT_EQ(inportb(0x1234), 0xFF);
    }
}

TEST(Board, PlatformCallsWithNoMachineAreHarmless)
{
    ASSERT_FALSE(pc::hw::powered());
    EXPECT_EQ(inportb(0x21), 0xFF);
    outportb(0x21, 0x00);
    disable();
    enable();
    EXPECT_EQ(getvect(0x0D), nullptr);
    EXPECT_EQ(halt(1000), 0u);
}

// A receive routine for IRQ 5: files the byte, ends the interrupt.
std::atomic<int> g_count{0};
std::atomic<int> g_last{-1};
std::atomic<bool> g_flag_inside{true};
std::atomic<bool> g_on_foreground{false};
std::thread::id g_foreground;
bool g_send_eoi = true;

void test_isr()
{
    g_flag_inside.store(pc::hw::cpu().interrupt_flag());
    g_on_foreground.store(std::this_thread::get_id() == g_foreground);
    g_last.store(inportb(0x321));
    if (g_send_eoi)
        outportb(0x20, 0x20);
    g_count.fetch_add(1);
}

void arm_irq5()
{
    setvect(0x0D, test_isr);
    outportb(0x320, 0x95);
    outportb(0x21, inportb(0x21) & ~0x20);
}

TEST(Board, InterruptRunsTheVectorsRoutineOnItsOwnThreadWithTheFlagClear)
{
    FarEnd* far = power();
    Off off;
    g_foreground = std::this_thread::get_id();
    arm_irq5();
    far->inject({0x42});
    ASSERT_TRUE(eventually([] { return g_count.load() == 1; }));
    EXPECT_EQ(g_last.load(), 0x42);
    EXPECT_FALSE(g_flag_inside.load());
    EXPECT_FALSE(g_on_foreground.load());
    EXPECT_TRUE(pc::hw::cpu().interrupt_flag()) << "the foreground's flag is its own";
    EXPECT_EQ(in_service(0x20), 0x00);
}

TEST(Board, DisableKeepsInterruptsOutUntilEnable)
{
    FarEnd* far = power();
    Off off;
    g_count.store(0);
    arm_irq5();
    disable();
    far->inject({0x01});
    // The request reaches the controller, and the processor leaves it there.
    outportb(0x20, 0x0A);
    ASSERT_TRUE(eventually([] { return (inportb(0x20) & 0x20) != 0; }));
    EXPECT_EQ(g_count.load(), 0);
    enable();
    ASSERT_TRUE(eventually([] { return g_count.load() == 1; }));
}

std::atomic<bool> g_entered{false};
std::atomic<bool> g_release{false};
std::atomic<bool> g_left{false};

void slow_isr()
{
    g_entered.store(true);
    (void)eventually([] { return g_release.load(); });
    inportb(0x321);
    outportb(0x20, 0x20);
    g_left.store(true);
}

TEST(Board, DisableWaitsForARoutineUnderWay)
{
    FarEnd* far = power();
    Off off;
    setvect(0x0D, slow_isr);
    outportb(0x320, 0x95);
    outportb(0x21, inportb(0x21) & ~0x20);
    far->inject({0x01});
    ASSERT_TRUE(eventually([] { return g_entered.load(); }));
    std::atomic<bool> disabled{false};
    std::atomic<bool> left_first{false};
    std::thread fg([&] {
        disable();
        left_first.store(g_left.load());
        disabled.store(true);
        enable();
    });
    EXPECT_FALSE(disabled.load());
    g_release.store(true);
    fg.join();
    EXPECT_TRUE(disabled.load());
    EXPECT_TRUE(left_first.load()) << "CLI returned while the routine was still running";
}

TEST(Board, EndOfInterruptDecidesWhetherReceptionGoesOn)
{
    struct Case {
        const char* name;
        bool eoi;
        int delivered;
    };
    for (const Case& c : std::vector<Case>{{"with end of interrupt", true, 3}, {"without", false, 1}}) {
        SCOPED_TRACE(c.name);
        FarEnd* far = power();
        Off off;
        g_count.store(0);
        g_send_eoi = c.eoi;
        arm_irq5();
        // Ahead on the wire: a test thread that a busy machine holds up must
        // not make them late, as late bytes never overrun.
        far->inject_ahead({0x01, 0x02, 0x03}, std::chrono::milliseconds(50));
        // Every byte is complete within a few milliseconds; the third one
        // has overrun or been read once this holds.
        ASSERT_TRUE(eventually([&] { return g_count.load() == c.delivered && (inportb(0x320) & 0x01) == (c.eoi ? 0 : 1); }));
        if (!c.eoi) {
            EXPECT_EQ(in_service(0x20), 0x20) << "IRQ 5 stays in service";
            ASSERT_TRUE(eventually([] { return pc::hw::uart().overruns() == 1; }));
            EXPECT_EQ(g_count.load(), 1);
        }
        g_send_eoi = true;
    }
}

TEST(Board, DefaultRoutinesEndTheirInterrupt)
{
    for (int irq : {5, 11, 2}) {
        SCOPED_TRACE(irq);
        FarEnd* far = power({0x220, irq});
        Off off;
        const unsigned long before = pc::hw::cpu().delivered();
        outportb(0x320, 0x95);
        if (irq < 8)
            outportb(0x21, inportb(0x21) & ~(1 << irq));
        else
            outportb(0xA1, inportb(0xA1) & ~(1 << (irq - 8)));
        far->inject({0x01});
        ASSERT_TRUE(eventually([&] { return pc::hw::cpu().delivered() == before + 1; }));
        EXPECT_EQ(in_service(0x20), 0x00);
        EXPECT_EQ(in_service(0xA0), 0x00);
    }
}

// The card's IRQ 2 pin reaches the slave's IR1 on the AT bus; the BIOS's
// routine for IRQ 9 ends the slave's interrupt and runs vector 0x0A, whose
// routine ends the master's, as a driver written for IRQ 2 does.
TEST(Board, IrqTwoRunsVector0AThroughTheBiosRedirect)
{
    FarEnd* far = power({0x220, 2});
    Off off;
    g_count.store(0);
    g_send_eoi = true;
    EXPECT_NE(getvect(0x71), getvect(0x72)) << "IRQ 9 has a routine of its own";
    setvect(0x0A, test_isr);
    outportb(0x320, 0x95);
    outportb(0x21, inportb(0x21) & ~0x04);
    far->inject({0x21, 0x22, 0x23});
    ASSERT_TRUE(eventually([] { return g_count.load() == 3; })) << "every byte, so both ends of interrupt were sent";
    EXPECT_EQ(g_last.load(), 0x23);
    EXPECT_EQ(in_service(0x20), 0x00);
    EXPECT_EQ(in_service(0xA0), 0x00);
    EXPECT_EQ(pc::hw::uart().overruns(), 0u);

    // Masked at the master, as the driver masks IRQ 2, nothing comes in.
    outportb(0x21, inportb(0x21) | 0x04);
    const unsigned long before = pc::hw::cpu().delivered();
    far->inject({0x24});
    ASSERT_TRUE(eventually([] { return (inportb(0x320) & 0x01) != 0; })) << "the byte is in RDR";
    EXPECT_EQ(pc::hw::cpu().delivered(), before);
    EXPECT_EQ(g_count.load(), 3);
}

int g_breaks = 0;
int count_break()
{
    g_breaks++;
    return 1;
}

TEST(Board, HaltWakesOnAnInterruptOnABreakOrAtItsTimeout)
{
    FarEnd* far = power();
    Off off;
    g_count.store(0);
    arm_irq5();

    auto t0 = testing_pc::clock_type::now();
    EXPECT_EQ(halt(20000), 0u);
    EXPECT_GE(testing_pc::clock_type::now() - t0, 20ms);

    std::thread poke([far] { far->inject({0x07}); });
    const unsigned long left = halt(10000000);
    poke.join();
    EXPECT_GT(left, 0u);
    ASSERT_TRUE(eventually([] { return g_count.load() == 1; }));

    ctrlbrk(count_break);
    pc::dos::raise_break();
    t0 = testing_pc::clock_type::now();
    EXPECT_GT(halt(10000000), 0u);
    EXPECT_LT(testing_pc::clock_type::now() - t0, 5s);
    EXPECT_EQ(g_breaks, 1) << "the break is served inside the wait";
}

TEST(Board, JumpersFromUltrasnd)
{
    struct Case {
        const char* value;
        uint16_t base;
        int irq;
    };
    const std::vector<Case> cases = {
        {"220,1,1,11,5", 0x220, 5}, {"240,1,1,11,11", 0x240, 11}, {"260,1,1,11,15", 0x260, 15},
        {"240,1,1,11", 0x240, 5},   {"240,1,1,11,16", 0x240, 5},   {"junk", 0x220, 5},
        {"", 0x220, 5},             {nullptr, 0x220, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const pc::hw::Jumpers j = pc::jumpers_from(c.value);
        EXPECT_EQ(j.base, c.base);
        EXPECT_EQ(j.midi_irq, c.irq);
    }
}

} // namespace
