// The built-in instrument: its demo bank, its answer to a dump request and
// its taking of a transmitted dump.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "instrument/instrument.h"
#include "tests/support/dump_message.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;
using instrument::Instrument;
using instrument::Memory;

const std::vector<uint8_t> REQUEST = {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7};

// Everything the instrument sends, with the time each byte was handed over.
struct Tap {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    std::vector<clock_type::time_point> times;
    std::vector<clock_type::time_point> wires;

    Instrument::Output output()
    {
        return [this](uint8_t b, clock_type::time_point wire) {
            std::lock_guard<std::mutex> lock(mutex);
            bytes.push_back(b);
            times.push_back(clock_type::now());
            wires.push_back(wire);
        };
    }
    std::vector<uint8_t> taken()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return bytes;
    }
};

template <typename Pred>
bool wait_for(Pred pred, std::chrono::milliseconds limit = 10s)
{
    const auto end = clock_type::now() + limit;
    while (!pred()) {
        if (clock_type::now() > end)
            return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

void send(Instrument& inst, const std::vector<uint8_t>& bytes)
{
    for (uint8_t b : bytes)
        inst.receive(b);
}

std::vector<uint8_t> dump_of(const Memory& m)
{
    return testing_support::dump_message(m);
}

std::vector<uint8_t> changed(std::vector<uint8_t> d, std::size_t at, int value)
{
    d[at] = static_cast<uint8_t>(value);
    return d;
}

std::vector<uint8_t> without(const std::vector<uint8_t>& d, std::size_t at)
{
    std::vector<uint8_t> out(d.begin(), d.begin() + static_cast<long>(at));
    out.insert(out.end(), d.begin() + static_cast<long>(at) + 1, d.end());
    return out;
}

std::vector<uint8_t> with_extra(const std::vector<uint8_t>& d, std::size_t at, uint8_t value)
{
    std::vector<uint8_t> out(d.begin(), d.begin() + static_cast<long>(at));
    out.push_back(value);
    out.insert(out.end(), d.begin() + static_cast<long>(at), d.end());
    return out;
}

Memory pattern(uint8_t salt)
{
    Memory m{};
    for (std::size_t i = 0; i < m.size(); i++)
        m[i] = static_cast<uint8_t>(i * 7 + salt);
    return m;
}

const instrument::Timing FAST{0ns, 0ns};

TEST(DemoBank, IsAWellFormedVariedBank)
{
    const Memory m = instrument::demo_bank();
    EXPECT_EQ(m[1633], instrument::checksum(m));
    EXPECT_EQ(m, instrument::demo_bank()) << "the same bank on every call";

    int mode_on = 0;
    int high_cutoff = 0;
    std::set<std::vector<uint8_t>> distinct;
    for (int p = 0; p < 64; p++) {
        const uint8_t* prog = &m[288 + 21 * p];
        mode_on += (prog[2] >> 6) & 1;
        high_cutoff += (prog[6] & 0x7F) >= 100;
        distinct.insert(std::vector<uint8_t>(prog, prog + 21));
    }
    EXPECT_GT(mode_on, 0);
    EXPECT_LT(mode_on, 64);
    EXPECT_GT(high_cutoff, 0);
    EXPECT_LT(high_cutoff, 64);
    EXPECT_EQ(distinct.size(), 64u);
}

TEST(Checksum, SumsAllButTheLastByte)
{
    Memory m{};
    EXPECT_EQ(instrument::checksum(m), 0);
    m[0] = 0xFF;
    m[1632] = 0x02;
    m[1633] = 0x77; // not counted
    EXPECT_EQ(instrument::checksum(m), 0x01);
}

TEST(Reply, IsTheMemoryAsNibblePairsAtWirePace)
{
    Tap tap;
    const Memory m = instrument::demo_bank();
    Instrument inst(m);
    inst.start(tap.output());
    send(inst, {0xF0, 0x42, 0x21, 0x06, 0x10});
    const auto asked = clock_type::now();
    inst.receive(0xF7);
    ASSERT_TRUE(wait_for([&] { return inst.replies_sent() == 1; }));
    inst.stop();

    EXPECT_EQ(tap.bytes, dump_of(m));
    ASSERT_EQ(tap.times.size(), 3273u);
    // Think time, then one byte per 320 us, each handed over after its wire time.
    // The wire times that come with the bytes are that schedule exactly.
    for (std::size_t i = 0; i < tap.times.size(); i++) {
        ASSERT_GE(tap.times[i] - asked, 20ms + 320us * static_cast<long>(i + 1)) << i;
        ASSERT_EQ(tap.wires[i] - tap.wires[0], 320us * static_cast<long>(i)) << i;
        ASSERT_GE(tap.times[i], tap.wires[i]) << i;
    }
    EXPECT_LT(tap.times.back() - asked, 10s) << "generous bound";
}

// Without a thread, run by a clock of the test's own: on time, the reply
// comes in hand-overs no closer than the hand-over time, each with the bytes
// whose wire time has passed; a late pump hands over all of those at once.
TEST(Reply, PumpedByAClockComesInHandOversAtWirePace)
{
    for (const auto hand_over : {std::chrono::nanoseconds(0), std::chrono::nanoseconds(4ms)}) {
        SCOPED_TRACE(hand_over.count());
        Tap tap;
        const Memory m = instrument::demo_bank();
        Instrument inst(m, instrument::Timing{320us, 20ms, hand_over});
        inst.attach(tap.output());
        EXPECT_EQ(inst.due(), clock_type::time_point::max()) << "nothing to send";
        send(inst, {0xF0, 0x42, 0x21, 0x06, 0x10});
        const auto asked = clock_type::now();
        inst.receive(0xF7);

        auto t = inst.due();
        ASSERT_GE(t - asked, 20ms + 320us);
        inst.pump(t - 1ns);
        EXPECT_TRUE(tap.taken().empty()) << "pumped before its time";

        unsigned pumps = 0;
        bool late_done = false;
        for (std::size_t had = 0; t != clock_type::time_point::max(); t = inst.due()) {
            ASSERT_LT(pumps, 4000u);
            // Once, a clock 10 ms late: 31 bytes' wire times have passed.
            const bool late = !late_done && had > 1000;
            const auto at = late ? t + 10ms : t;
            late_done = late_done || late;
            inst.pump(at);
            pumps++;
            const std::size_t now_had = tap.taken().size();
            ASSERT_GT(now_had, had) << "a pump at its due time sent nothing";
            for (std::size_t i = had; i < now_had; i++)
                ASSERT_LE(tap.wires[i], at) << i;
            if (late) {
                EXPECT_GE(now_had - had, 31u);
            }
            const auto next = inst.due();
            if (next != clock_type::time_point::max()) {
                EXPECT_GT(next, at) << "a byte whose time had passed was left behind";
                if (!late) {
                    EXPECT_GE(next - t, std::max<clock_type::duration>(hand_over, 320us)) << now_had;
                }
            }
            had = now_had;
        }
        EXPECT_TRUE(late_done);
        EXPECT_EQ(tap.bytes, dump_of(m));
        for (std::size_t i = 0; i < tap.wires.size(); i++)
            ASSERT_EQ(tap.wires[i] - tap.wires[0], 320us * static_cast<long>(i)) << i;
        EXPECT_EQ(inst.replies_sent(), 1u);
        EXPECT_EQ(inst.hand_overs(), pumps);
        // 3273 bytes at 320 us in 4 ms hand-overs, or one byte each.
        EXPECT_LE(pumps, hand_over > 0ns ? 3273u / 12 + 2 : 3273u);
    }
}

TEST(Dump, BecomesTheMemoryAndComesBackOnRequest)
{
    Tap tap;
    Instrument inst(instrument::demo_bank(), FAST);
    inst.start(tap.output());
    const Memory m = pattern(3);
    // Real-time bytes may stand anywhere inside a message.
    const std::vector<uint8_t> dump = with_extra(with_extra(dump_of(m), 100, 0xF8), 2000, 0xFE);
    send(inst, dump);
    EXPECT_EQ(inst.dumps_taken(), 1u);
    EXPECT_EQ(inst.memory(), m);

    send(inst, {0xF0, 0x42, 0xFA, 0x21, 0x06, 0x10, 0xF7});
    ASSERT_TRUE(wait_for([&] { return inst.replies_sent() == 1; }));
    EXPECT_EQ(tap.taken(), dump_of(m));
}

TEST(Dump, ZeroImageIsTaken)
{
    Instrument inst(instrument::demo_bank(), FAST);
    send(inst, dump_of(Memory{}));
    EXPECT_EQ(inst.memory(), Memory{});
}

struct Ignored {
    const char* name;
    std::vector<uint8_t> bytes;
};

std::vector<Ignored> ignored_cases()
{
    const std::vector<uint8_t> good = dump_of(pattern(9));
    return {
        {"short dump", without(good, 10)},
        {"long dump", with_extra(good, 10, 0x01)},
        {"no end byte", without(good, good.size() - 1)},
        {"wrong maker", changed(good, 1, 0x41)},
        {"wrong format", changed(good, 2, 0x22)},
        {"wrong fourth byte", changed(good, 3, 0x07)},
        {"nibble above 0x0F", changed(good, 500, 0x10)},
        {"cut by a note-on", changed(good, 500, 0x90)},
        {"without its F0", without(good, 0)},
        {"request with another code", {0xF0, 0x42, 0x21, 0x06, 0x11, 0xF7}},
        {"request with an extra byte", {0xF0, 0x42, 0x21, 0x06, 0x10, 0x00, 0xF7}},
        {"request cut short", {0xF0, 0x42, 0x21, 0x06, 0xF7}},
        {"note messages", {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00}},
    };
}

TEST(Input, AnythingElseIsIgnored)
{
    const Memory before = instrument::demo_bank();
    for (const Ignored& c : ignored_cases()) {
        SCOPED_TRACE(c.name);
        Tap tap;
        Instrument inst(before, FAST);
        inst.start(tap.output());
        send(inst, c.bytes);
        // A request after the junk is still answered, so nothing was taken.
        send(inst, REQUEST);
        ASSERT_TRUE(wait_for([&] { return inst.replies_sent() == 1; }));
        inst.stop();
        EXPECT_EQ(inst.dumps_taken(), 0u);
        EXPECT_EQ(inst.memory(), before);
        EXPECT_EQ(tap.taken(), dump_of(before));
    }
}

TEST(Reply, StopCutsItOff)
{
    Tap tap;
    Instrument inst(instrument::demo_bank());
    inst.start(tap.output());
    send(inst, REQUEST);
    ASSERT_TRUE(wait_for([&] { return !tap.taken().empty(); }));
    inst.stop();
    const std::size_t n = tap.taken().size();
    EXPECT_LT(n, 3273u);
    EXPECT_EQ(inst.replies_sent(), 0u);
}

} // namespace
