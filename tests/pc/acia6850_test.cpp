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

// The chip on a clock of the test's own: time moves only when a tick says.
struct Fixture {
    std::mutex bus;
    clock_type::time_point now = clock_type::time_point{} + 1h;
    std::vector<bool> irq_changes;
    std::vector<clock_type::time_point> asked;
    Acia6850 acia{bus, [this](bool level) { irq_changes.push_back(level); },
                  [this](clock_type::time_point t) { asked.push_back(t); }, [this] { return now; }};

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
    // A byte arriving now, its wire time now.
    void rx(uint8_t v) { acia.rx_line(v, now); }
    std::optional<uint8_t> tick(clock_type::time_point t)
    {
        now = std::max(now, t);
        std::lock_guard<std::mutex> g(bus);
        const auto sent = acia.tick(t);
        if (sent)
            sent_at.push_back(sent->at);
        return sent ? std::optional<uint8_t>(sent->byte) : std::nullopt;
    }
    bool irq() const { return !irq_changes.empty() && irq_changes.back(); }
    std::vector<clock_type::time_point> sent_at;
};

// Well after now, so that every byte handed over is due.
clock_type::time_point later(const Fixture& f, int n = 1)
{
    return f.now + 1s * n;
}

TEST(Acia6850, HeldInResetFromPowerOnUntilControlIsWritten)
{
    Fixture f;
    EXPECT_EQ(f.status(), 0x00) << "no TDRE while in master reset";
    f.rx(0x42);
    EXPECT_FALSE(f.tick(later(f)));
    EXPECT_EQ(f.status() & RDRF, 0) << "a byte reaching a chip in reset is lost";
    f.send(0x11);
    EXPECT_FALSE(f.tick(later(f))) << "nothing leaves a chip in reset";
    f.control(0x15);
    EXPECT_EQ(f.status(), TDRE);
}

TEST(Acia6850, MasterResetClearsStatusAndAbortsTheTransmitter)
{
    Fixture f;
    f.control(0x95);
    f.rx(0x01);
    f.rx(0x02);
    f.tick(later(f));
    f.tick(later(f, 2));
    f.send(0x33);
    EXPECT_EQ(f.status(), RDRF | OVRN | IRQ);
    f.control(0x03);
    EXPECT_EQ(f.status(), 0x00);
    EXPECT_FALSE(f.irq());
    EXPECT_FALSE(f.tick(later(f, 3))) << "the byte in the transmitter is dropped";
    f.control(0x00);
    EXPECT_EQ(f.status(), TDRE);
}

TEST(Acia6850, ResetCannotTakeBackAByteWhoseTimeHasPassed)
{
    Fixture f;
    f.control(0x15);
    f.send(0x77);
    f.now = f.asked.back();
    f.control(0x03); // before the clock has ticked for the byte
    EXPECT_EQ(f.tick(f.now), 0x77);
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
        f.rx(0xA5);
        f.tick(later(f));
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
    f.rx(0x10);
    f.rx(0x20);
    f.rx(0x30);
    f.tick(later(f));
    f.tick(later(f, 2));
    EXPECT_EQ(f.status() & (RDRF | OVRN), RDRF | OVRN);
    EXPECT_EQ(f.data(), 0x10) << "the earlier byte stays, the new one is lost";
    EXPECT_EQ(f.status() & (RDRF | OVRN), 0);
    f.tick(later(f, 3));
    EXPECT_EQ(f.data(), 0x30);
    EXPECT_EQ(f.acia.overruns(), 1u);
}

TEST(Acia6850, UnservedInterruptHoldsTheLineForItsGraceThenOverruns)
{
    Fixture f;
    f.control(0x95);
    const auto t0 = f.now;
    f.rx(0x10);
    f.rx(0x20);
    f.tick(t0 + 1ms);
    ASSERT_TRUE(f.irq());
    f.tick(t0 + 2ms);
    EXPECT_EQ(f.status() & OVRN, 0) << "held while the interrupt is on its way";
    EXPECT_EQ(f.data(), 0x10);
    f.tick(t0 + 3ms);
    EXPECT_EQ(f.data(), 0x20);

    f.rx(0x30);
    f.rx(0x40);
    f.tick(later(f));
    f.tick(later(f) + Acia6850::IRQ_GRACE);
    EXPECT_EQ(f.status() & OVRN, OVRN) << "an interrupt nobody serves";
    EXPECT_EQ(f.acia.overruns(), 1u);
}

TEST(Acia6850, ReceivedBytesComeNoFasterThanOnePerCharacterTime)
{
    Fixture f;
    f.control(0x15);
    const auto t0 = f.now;
    f.rx(0x01);
    f.rx(0x02);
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

// Control register settings and the character time each selects, for both
// halves of the chip.
struct CharacterCase {
    const char* name;
    uint8_t control;
    std::chrono::microseconds character;
};
const std::vector<CharacterCase> CHARACTER_CASES = {
    {"8N1 at 31250 baud", 0x15, 320us},
    {"8N2", 0x11, 352us},
    {"7E1", 0x09, 320us},
    {"divide by 64", 0x16, 1280us},
    {"divide by 1", 0x14, 20us},
};

// The receive side paces by the control register's divide and word, as the
// transmit side does.
TEST(Acia6850, ReceivePaceFollowsTheControlRegister)
{
    for (const CharacterCase& c : CHARACTER_CASES) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.control(c.control);
        const auto t0 = f.now;
        f.rx(0x01);
        f.rx(0x02);
        f.rx(0x03);
        f.tick(t0);
        EXPECT_EQ(f.data(), 0x01);
        // The far end's line spaces the second a character after the first.
        f.tick(t0 + c.character - 1us);
        EXPECT_EQ(f.status() & RDRF, 0) << "the second is still on the wire";
        ASSERT_FALSE(f.asked.empty());
        EXPECT_EQ(f.asked.back(), t0 + c.character);
        f.tick(t0 + c.character);
        EXPECT_EQ(f.data(), 0x02);
        f.tick(t0 + 2 * c.character - 1us);
        EXPECT_EQ(f.status() & RDRF, 0) << "the third a character after the second";
        f.tick(t0 + 2 * c.character);
        EXPECT_EQ(f.data(), 0x03);
        EXPECT_EQ(f.acia.overruns(), 0u);
    }
}

TEST(Acia6850, TransmittedByteLeavesOneCharacterTimeLater)
{
    for (const CharacterCase& c : CHARACTER_CASES) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.control(c.control);
        const auto start = f.now;
        f.send(0x5A);
        EXPECT_EQ(f.status() & TDRE, 0);
        ASSERT_FALSE(f.asked.empty());
        EXPECT_EQ(f.asked.back() - start, c.character);
        EXPECT_FALSE(f.tick(start + c.character - 1us));
        EXPECT_EQ(f.status() & TDRE, 0);
        EXPECT_EQ(f.tick(start + c.character + 150us), 0x5A) << "the clock ticks late";
        ASSERT_EQ(f.sent_at.size(), 1u);
        EXPECT_EQ(f.sent_at[0], start + c.character) << "the byte's own time goes with it, not the tick's";
        EXPECT_EQ(f.status() & TDRE, TDRE);
    }
}

} // namespace

namespace {

// What a stack hands over once a message is complete: bytes that were on
// the wire one character apart, the last one `ago` before now.
void hand_over_late(Fixture& f, const std::vector<uint8_t>& bytes, clock_type::duration ago)
{
    const auto last = f.now - ago;
    for (std::size_t i = 0; i < bytes.size(); i++)
        f.acia.rx_line(bytes[i], last - 320us * static_cast<long>(bytes.size() - 1 - i));
}

TEST(Acia6850, LateBytesAreOfferedAsFastAsTheyAreReadWithoutOverrunInOrder)
{
    Fixture f;
    f.control(0x95);
    std::vector<uint8_t> burst;
    for (int i = 0; i < 40; i++)
        burst.push_back(uint8_t(i));
    hand_over_late(f, burst, 5ms);
    ASSERT_FALSE(f.asked.empty());
    EXPECT_LE(f.asked.back(), f.now) << "a late byte is due at once";

    std::vector<uint8_t> got;
    for (std::size_t i = 0; i < burst.size(); i++) {
        f.tick(f.now);
        // However long the driver takes, even past the interrupt's grace,
        // the next byte waits for this one to be read.
        f.tick(f.now + (i % 2 ? 1us : Acia6850::IRQ_GRACE * 2));
        EXPECT_EQ(f.status() & (RDRF | OVRN), RDRF) << i;
        EXPECT_TRUE(f.irq()) << i;
        f.asked.clear();
        got.push_back(f.data());
        ASSERT_EQ(f.asked.empty(), i + 1 == burst.size()) << "the read asks for the next at once: " << i;
        if (!f.asked.empty()) {
            EXPECT_LE(f.asked.back(), f.now);
        }
    }
    EXPECT_EQ(got, burst);
    EXPECT_EQ(f.acia.overruns(), 0u);
}

TEST(Acia6850, BytesOnTimeKeepTheWirePaceAfterLateOnes)
{
    Fixture f;
    f.control(0x95);
    hand_over_late(f, {0x01, 0x02}, 2ms);
    // Then the far end's next bytes, on time: one now, two later on its line.
    const auto t0 = f.now;
    f.acia.rx_line(0x03, t0 + 1ms);
    f.acia.rx_line(0x04, t0 + 1ms);
    f.tick(f.now);
    EXPECT_EQ(f.data(), 0x01);
    f.tick(f.now);
    EXPECT_EQ(f.data(), 0x02);
    f.tick(t0 + 1ms - 1us);
    EXPECT_EQ(f.status() & RDRF, 0) << "an on-time byte waits for its wire time";
    f.tick(t0 + 1ms);
    EXPECT_EQ(f.data(), 0x03);
    f.tick(t0 + 1ms + 319us);
    EXPECT_EQ(f.status() & RDRF, 0) << "the next a character time after";
    f.tick(t0 + 1ms + 320us);
    EXPECT_EQ(f.data(), 0x04);
    EXPECT_EQ(f.acia.paced(), 2u) << "the on-time bytes took a tick each; the late ones came behind each other";

    // On-time bytes still overrun an interrupt nobody serves.
    f.rx(0x05);
    f.rx(0x06);
    f.tick(later(f));
    f.tick(later(f) + Acia6850::IRQ_GRACE);
    EXPECT_EQ(f.status() & OVRN, OVRN);
}

TEST(Acia6850, LateBytesReachingAChipInResetAreLost)
{
    Fixture f;
    f.control(0x95);
    hand_over_late(f, {0x01, 0x02, 0x03}, 1ms);
    f.control(0x03);
    for (int i = 0; i < 3; i++)
        f.tick(f.now);
    f.control(0x95);
    f.tick(later(f));
    EXPECT_EQ(f.status() & RDRF, 0);
}

} // namespace
