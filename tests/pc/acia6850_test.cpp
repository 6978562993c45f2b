// The 6850 ACIA against its datasheet: reset, status bits, receive interrupt,
// overrun and the serial timing, run by explicit ticks of the machine clock.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <vector>

#include "pc/hw/acia6850.h"

namespace {

using namespace std::chrono_literals;
using pc::hw::Acia6850;
using clock_type = Acia6850::clock;

constexpr uint8_t RDRF = Acia6850::SR_RDRF;
constexpr uint8_t TDRE = Acia6850::SR_TDRE;
constexpr uint8_t OVRN = Acia6850::SR_OVRN;
constexpr uint8_t IRQ = Acia6850::SR_IRQ;

struct Fixture {
    std::mutex bus;
    std::vector<bool> irq_changes;
    std::vector<clock_type::time_point> asked;
    Acia6850 acia{bus, [this](bool level) { irq_changes.push_back(level); },
                  [this](clock_type::time_point t) { asked.push_back(t); }};

    uint8_t status()
    {
        std::lock_guard<std::mutex> g(bus);
        return acia.read(false);
    }
    uint8_t data()
    {
        std::lock_guard<std::mutex> g(bus);
        return acia.read(true);
    }
    void control(uint8_t v)
    {
        std::lock_guard<std::mutex> g(bus);
        acia.write(false, v);
    }
    void send(uint8_t v)
    {
        std::lock_guard<std::mutex> g(bus);
        acia.write(true, v);
    }
    std::optional<uint8_t> tick(clock_type::time_point t)
    {
        std::lock_guard<std::mutex> g(bus);
        return acia.tick(t);
    }
    bool irq() const { return !irq_changes.empty() && irq_changes.back(); }
};

// Far in the future, so that every byte handed over is due.
clock_type::time_point later(int n = 1)
{
    return clock_type::now() + 1s * n;
}

TEST(Acia6850, HeldInResetFromPowerOnUntilControlIsWritten)
{
    Fixture f;
    EXPECT_EQ(f.status(), 0x00) << "no TDRE while in master reset";
    f.acia.rx_line(0x42);
    EXPECT_FALSE(f.tick(later()));
    EXPECT_EQ(f.status() & RDRF, 0) << "a byte reaching a chip in reset is lost";
    f.send(0x11);
    EXPECT_FALSE(f.tick(later())) << "nothing leaves a chip in reset";
    f.control(0x15);
    EXPECT_EQ(f.status(), TDRE);
}

TEST(Acia6850, MasterResetClearsStatusAndAbortsTheTransmitter)
{
    Fixture f;
    f.control(0x95);
    f.acia.rx_line(0x01);
    f.acia.rx_line(0x02);
    f.tick(later());
    f.tick(later(2));
    f.send(0x33);
    EXPECT_EQ(f.status(), RDRF | OVRN | IRQ);
    f.control(0x03);
    EXPECT_EQ(f.status(), 0x00);
    EXPECT_FALSE(f.irq());
    EXPECT_FALSE(f.tick(later(3))) << "the byte in the transmitter is dropped";
    f.control(0x00);
    EXPECT_EQ(f.status(), TDRE);
}

TEST(Acia6850, ResetCannotTakeBackAByteWhoseTimeHasPassed)
{
    Fixture f;
    f.control(0x15);
    f.send(0x77);
    const auto due = f.asked.back();
    while (clock_type::now() < due) {
    }
    f.control(0x03); // before the clock has ticked for the byte
    EXPECT_EQ(f.tick(clock_type::now()), 0x77);
}

TEST(Acia6850, ReceiveInterruptFollowsRdrfAndRie)
{
    struct Case {
        const char* name;
        uint8_t control;
        bool irq;
    };
    const std::vector<Case> cases = {
        {"0x95: receive interrupt on", 0x95, true},
        {"0x15: receive interrupt off", 0x15, false},
        {"0xB5: transmit interrupt too", 0xB5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.control(c.control);
        if (c.control == 0xB5) {
            EXPECT_TRUE(f.irq()) << "TDRE with the transmit interrupt on";
            continue;
        }
        EXPECT_FALSE(f.irq());
        f.acia.rx_line(0xA5);
        f.tick(later());
        EXPECT_EQ(f.status() & RDRF, RDRF);
        EXPECT_EQ(f.irq(), c.irq);
        EXPECT_EQ((f.status() & IRQ) != 0, c.irq);
        EXPECT_EQ(f.data(), 0xA5);
        EXPECT_EQ(f.status() & (RDRF | IRQ), 0) << "reading RDR clears RDRF and the IRQ";
        EXPECT_FALSE(f.irq());
    }
}

TEST(Acia6850, ByteArrivingWhileRdrfIsSetOverruns)
{
    Fixture f;
    f.control(0x15); // no interrupt: nothing holds the line back
    f.acia.rx_line(0x10);
    f.acia.rx_line(0x20);
    f.acia.rx_line(0x30);
    f.tick(later());
    f.tick(later(2));
    EXPECT_EQ(f.status() & (RDRF | OVRN), RDRF | OVRN);
    EXPECT_EQ(f.data(), 0x10) << "the earlier byte stays, the new one is lost";
    EXPECT_EQ(f.status() & (RDRF | OVRN), 0);
    f.tick(later(3));
    EXPECT_EQ(f.data(), 0x30);
    EXPECT_EQ(f.acia.overruns(), 1u);
}

TEST(Acia6850, UnservedInterruptHoldsTheLineForItsGraceThenOverruns)
{
    Fixture f;
    f.control(0x95);
    const auto t0 = clock_type::now();
    f.acia.rx_line(0x10);
    f.acia.rx_line(0x20);
    f.tick(t0 + 1ms);
    ASSERT_TRUE(f.irq());
    f.tick(t0 + 2ms);
    EXPECT_EQ(f.status() & OVRN, 0) << "held while the interrupt is on its way";
    EXPECT_EQ(f.data(), 0x10);
    f.tick(t0 + 3ms);
    EXPECT_EQ(f.data(), 0x20);

    f.acia.rx_line(0x30);
    f.acia.rx_line(0x40);
    f.tick(later());
    f.tick(later() + Acia6850::IRQ_GRACE);
    EXPECT_EQ(f.status() & OVRN, OVRN) << "an interrupt nobody serves";
    EXPECT_EQ(f.acia.overruns(), 1u);
}

TEST(Acia6850, ReceivedBytesComeNoFasterThanOnePerCharacterTime)
{
    Fixture f;
    f.control(0x15);
    const auto t0 = clock_type::now();
    f.acia.rx_line(0x01);
    f.acia.rx_line(0x02);
    const auto first = t0 + 1ms;
    f.tick(first);
    EXPECT_EQ(f.data(), 0x01);
    f.tick(first + 319us);
    EXPECT_EQ(f.status() & RDRF, 0) << "the second is still on the wire";
    ASSERT_FALSE(f.asked.empty());
    EXPECT_GE(f.asked.back(), first + 320us);
    f.tick(first + 320us);
    EXPECT_EQ(f.data(), 0x02);
}

TEST(Acia6850, TransmittedByteLeavesOneCharacterTimeLater)
{
    struct Case {
        const char* name;
        uint8_t control;
        std::chrono::microseconds character;
    };
    const std::vector<Case> cases = {
        {"8N1 at 31250 baud", 0x15, 320us},
        {"8N2", 0x11, 352us},
        {"7E1", 0x09, 320us},
        {"divide by 64", 0x16, 1280us},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.control(c.control);
        const auto before = clock_type::now();
        f.send(0x5A);
        const auto after = clock_type::now();
        EXPECT_EQ(f.status() & TDRE, 0);
        ASSERT_FALSE(f.asked.empty());
        EXPECT_GE(f.asked.back() - before, c.character);
        EXPECT_LE(f.asked.back() - after, c.character);
        EXPECT_FALSE(f.tick(before + c.character - 1us));
        EXPECT_EQ(f.status() & TDRE, 0);
        EXPECT_EQ(f.tick(after + c.character), 0x5A);
        EXPECT_EQ(f.status() & TDRE, TDRE);
    }
}

} // namespace
