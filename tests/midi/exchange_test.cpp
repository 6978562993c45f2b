// Receive and Transmit through the driver and the stand-in PC, against the
// built-in instrument and against a scripted far end.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bank/bank.h"
#include "instrument/sim_cable.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "pc/hw/board.h"
#include "pc/machine.h"
#include "tests/support/far_end.h"
#include "tests/support/dump_message.h"

namespace {

std::mutex g_messages_mutex;
std::vector<std::string> g_messages;

std::vector<std::string> messages()
{
    std::lock_guard<std::mutex> g(g_messages_mutex);
    return g_messages;
}

// The far end's threads may still be filing a message: the list is emptied
// under its lock, here and nowhere else.
void clear_messages()
{
    std::lock_guard<std::mutex> g(g_messages_mutex);
    g_messages.clear();
}

} // namespace

void WRITEMSG(const char* MsgText)
{
    std::lock_guard<std::mutex> g(g_messages_mutex);
    g_messages.emplace_back(MsgText);
}

namespace {

using namespace std::chrono_literals;
using testing_pc::clock_type;
using testing_pc::eventually;
using testing_pc::FarEnd;
using Image = std::vector<uint8_t>;

const Image REQUEST = {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7};
const char* const OK = "Data received OK";
const char* const BAD_SUM = "Data Checksum error - try again!";
const char* const NO_REPLY = "No reply from the instrument - try again!";

Image with_checksum(Image m)
{
    unsigned s = 0;
    for (std::size_t i = 0; i + 1 < m.size(); i++)
        s += m[i];
    m[IMAGESIZE - 1] = static_cast<uint8_t>(s);
    return m;
}

Image pattern(uint8_t salt)
{
    Image m(IMAGESIZE);
    for (std::size_t i = 0; i < m.size(); i++)
        m[i] = static_cast<uint8_t>(i * 31 + salt);
    return with_checksum(m);
}

Image reply_of(const Image& m)
{
    return testing_support::dump_message(m);
}

Image current_buf()
{
    return Image(buf, buf + IMAGESIZE);
}

void set_buf(const Image& m)
{
    memcpy(buf, m.data(), IMAGESIZE);
}

// The MIDI IRQ of the card unless a test picks another.
constexpr int CARD_IRQ = 5;

// The IRQ at the 8259As: its mask register, its bit there, its vector.
unsigned mask_port(int irq)
{
    return irq < 8 ? 0x21 : 0xA1;
}

uint8_t mask_bit(int irq)
{
    return static_cast<uint8_t>(1u << (irq % 8));
}

int vector_of(int irq)
{
    return irq < 8 ? 0x08 + irq : 0x68 + irq;
}

// The IRQ masked: the receiver is disarmed.
bool masked(int irq = CARD_IRQ)
{
    return (inportb(mask_port(irq)) & mask_bit(irq)) != 0;
}

// The card at 220 with its MIDI IRQ, the driver started as at program start.
template <typename Cable>
Cable* start(std::unique_ptr<Cable> cable, int irq = CARD_IRQ)
{
    Cable* c = cable.get();
    const std::string u = "220,1,1,11," + std::to_string(irq);
    pc::hw::power_on(pc::jumpers_from(u.c_str()), std::move(cable));
    setenv("ULTRASND", u.c_str(), 1);
    ENABLEMIDI();
    return c;
}

std::size_t queued()
{
    return static_cast<std::size_t>((HEAD.load() - TAIL.load() + RINGSIZE) % RINGSIZE);
}

struct Off {
    ~Off() { pc::hw::power_off(); }
};

// A far end that answers every dump request with a script of bytes, after a
// think time and once the UART has been reset and the receiver armed again,
// as an instrument would (its 20 ms cover that on an idle machine).
struct Scripted {
    FarEnd* far;
    const int irq;
    std::atomic<int> requests{0};
    std::vector<Image> replies; // one per request; the last repeats
    // The reply comes as from a stack that held it until its last byte:
    // every byte with the wire time it had, all at once.
    bool late = false;
    std::mutex mutex;
    std::vector<uint8_t> mask_at_request;
    std::vector<std::thread> answering;

    explicit Scripted(int irq_ = CARD_IRQ) : far(start(std::make_unique<FarEnd>(), irq_)), irq(irq_)
    {
        // Each test sees only its own messages, whatever ran before it.
        clear_messages();
        far->on_byte = [this](uint8_t b) {
            if (b == 0xF0) {
                const uint8_t mask = inportb(mask_port(irq));
                std::lock_guard<std::mutex> g(mutex);
                mask_at_request.push_back(mask);
            }
            if (b != 0xF7 || far->sent().size() < 6)
                return;
            const Image sent = far->sent();
            if (!std::equal(REQUEST.begin(), REQUEST.end(), sent.end() - 6))
                return;
            const int n = requests.fetch_add(1);
            if (replies.empty())
                return;
            const Image reply = replies[std::min<std::size_t>(static_cast<std::size_t>(n), replies.size() - 1)];
            // Every Receive resets the UART once, after its request.
            const unsigned long resets = static_cast<unsigned long>(n) + 1;
            std::lock_guard<std::mutex> g(mutex);
            answering.emplace_back([this, reply, resets] {
                // A ring left full by a flood has room for the reply once the
                // foreground has begun to drain it; an instrument's think
                // time gives it that, however late the foreground wakes.
                (void)eventually([this, resets, &reply] {
                    return pc::hw::uart().master_resets() >= resets && !masked(irq) &&
                           queued() + reply.size() < RINGSIZE;
                });
                if (late)
                    far->inject_late(reply);
                else
                    far->inject(reply);
            });
        };
    }
    ~Scripted()
    {
        for (std::thread& t : answering)
            t.join();
        pc::hw::power_off();
    }
    std::vector<uint8_t> masks()
    {
        std::lock_guard<std::mutex> g(mutex);
        return mask_at_request;
    }
};

TEST(Receive, TakesTheInstrumentsMemory)
{
    for (int irq : {5, 11}) {
        SCOPED_TRACE(irq);
        clear_messages();
        auto* sim = start(std::make_unique<instrument::SimCable>(), irq);
        Off off;
        const ORVEKBANK bank = RECEIVE_BANK(4);
        const instrument::Memory m = sim->instrument().memory();
        EXPECT_EQ(current_buf(), Image(m.begin(), m.end()));
        EXPECT_EQ(messages(), std::vector<std::string>{OK});
        CONVERTFROMBUF();
        EXPECT_EQ(memcmp(&bank, &TempBank, sizeof bank), 0) << "the decoding of the received image";
        // Disarmed after the Receive.
        EXPECT_TRUE(masked(irq));
        EXPECT_EQ(getvect(vector_of(irq)), OLD_ISR);
    }
}

TEST(Transmit, ThenReceiveGivesTheSameBankBack)
{
    auto* sim = start(std::make_unique<instrument::SimCable>());
    Off off;
    const Image mine = pattern(7);
    set_buf(mine);
    const auto t0 = clock_type::now();
    SEND_BANK(TempBank);
    EXPECT_GE(clock_type::now() - t0, 3273ms) << "a millisecond after every byte";
    ASSERT_TRUE(eventually([&] { return sim->instrument().dumps_taken() == 1; }));
    const instrument::Memory m = sim->instrument().memory();
    EXPECT_EQ(Image(m.begin(), m.end()), mine);
    set_buf(Image(IMAGESIZE, 0));
    EXPECT_EQ(RECEIVE_MEM(buf), 1);
    EXPECT_EQ(current_buf(), mine);
}

// The image as it stands before any load or receive (zeros, as the stores
// start): a bank held by the caller does not change what is sent.
TEST(Transmit, AZeroImageSendsTheHeaderZerosAndEnd)
{
    Scripted s;
    set_buf(Image(IMAGESIZE, 0));
    ORVEKBANK other;
    memset(&other, 1, sizeof other);
    SEND_BANK(other);
    ASSERT_TRUE(eventually([&] { return s.far->sent().size() == 3273; }));
    Image expected = {0xF0, 0x42, 0x21, 0x06};
    expected.insert(expected.end(), 3268, 0x00);
    expected.push_back(0xF7);
    EXPECT_EQ(s.far->sent(), expected);
    EXPECT_TRUE(messages().empty()) << "nothing is shown";
}

TEST(Transmit, SplitsEveryByteLowNibbleFirst)
{
    struct Case {
        uint8_t byte;
        uint8_t low;
        uint8_t high;
    };
    const std::vector<Case> cases = {{0xA5, 0x05, 0x0A}, {0x00, 0x00, 0x00}, {0xFF, 0x0F, 0x0F}, {0x80, 0x00, 0x08},
                                     {0x0F, 0x0F, 0x00}, {0x7E, 0x0E, 0x07}};
    Scripted s;
    Image m(IMAGESIZE, 0);
    for (std::size_t i = 0; i < cases.size(); i++)
        m[i * 100] = cases[i].byte;
    set_buf(m);
    PUT_MEM(buf);
    ASSERT_TRUE(eventually([&] { return s.far->sent().size() == 3273; }));
    const Image sent = s.far->sent();
    for (std::size_t i = 0; i < cases.size(); i++) {
        SCOPED_TRACE(static_cast<int>(cases[i].byte));
        EXPECT_EQ(sent[4 + 2 * i * 100], cases[i].low);
        EXPECT_EQ(sent[5 + 2 * i * 100], cases[i].high);
    }
}

TEST(Transmit, GivesUpWhenTheUartNeverTakesAByte)
{
    Scripted s;
    outportb(0x320, 0x03); // the UART held in reset
    set_buf(pattern(1));
    const auto t0 = clock_type::now();
    PUT_MEM(buf);
    EXPECT_LT(clock_type::now() - t0, 3s) << "stops at the first byte";
    EXPECT_EQ(messages(), std::vector<std::string>{"MIDI port not ready - Transmit stopped!"});
    EXPECT_TRUE(s.far->sent().empty());
}

TEST(Receive, GivesUpWhenTheRequestCannotBeSent)
{
    Scripted s;
    s.replies = {reply_of(pattern(4))};
    outportb(0x320, 0x03); // the UART held in reset
    const Image before = pattern(8);
    set_buf(before);
    EXPECT_EQ(RECEIVE_MEM(buf), 0);
    EXPECT_EQ(messages(), std::vector<std::string>{"MIDI port not ready - try again!"});
    EXPECT_EQ(current_buf(), before);
    EXPECT_TRUE(masked()) << "disarmed afterwards";
    EXPECT_TRUE(s.far->sent().empty());
}

TEST(Receive, NibbleRuleAddsTheSecondByteTimesSixteen)
{
    struct Case {
        uint8_t d1;
        uint8_t d2;
        uint8_t image;
    };
    const std::vector<Case> cases = {
        {0x05, 0x0A, 0xA5}, {0x00, 0x00, 0x00}, {0x0F, 0x0F, 0xFF},
        {0x15, 0x0A, 0xB5}, // bits 4..7 of the first byte are added in
        {0x01, 0x1F, 0xF1}, // bits 4..7 of the second fall outside the byte
        {0x7F, 0x7F, 0x6F},
    };
    Scripted s;
    Image reply = {0xF0, 0x42, 0x21, 0x06};
    unsigned sum = 0;
    for (const Case& c : cases) {
        reply.push_back(c.d1);
        reply.push_back(c.d2);
        sum += c.image;
    }
    for (std::size_t i = cases.size(); i < IMAGESIZE - 1; i++) {
        reply.push_back(0);
        reply.push_back(0);
    }
    reply.push_back(sum & 0x0F);
    reply.push_back((sum >> 4) & 0x0F);
    reply.push_back(0xF7);
    s.replies = {reply};
    ASSERT_EQ(RECEIVE_MEM(buf), 1);
    for (std::size_t i = 0; i < cases.size(); i++)
        EXPECT_EQ(buf[i], cases[i].image) << i;
}

TEST(Receive, ChecksumRule)
{
    struct Case {
        const char* name;
        unsigned sum;      // of bytes 0..1632
        uint8_t checksum;  // byte 1633
        bool passes;
    };
    const std::vector<Case> cases = {
        {"0x1234 with 0x34", 0x1234, 0x34, true},
        {"0x1234 with 0x12", 0x1234, 0x12, false},
        {"0x1234 with 0x35", 0x1234, 0x35, false},
        {"all zero", 0, 0x00, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_messages();
        Scripted s;
        Image m(IMAGESIZE, 0);
        unsigned left = c.sum;
        for (std::size_t i = 0; left > 0; i++) {
            m[i] = static_cast<uint8_t>(std::min(left, 255u));
            left -= m[i];
        }
        m[IMAGESIZE - 1] = c.checksum;
        s.replies = {reply_of(m)};
        const Image before = pattern(99);
        set_buf(before);
        EXPECT_EQ(RECEIVE_MEM(buf), c.passes ? 1 : 0);
        EXPECT_EQ(messages(), std::vector<std::string>{c.passes ? OK : BAD_SUM});
        EXPECT_EQ(current_buf(), c.passes ? m : before) << "a failed test keeps the bank";
    }
}

TEST(Receive, ARepliesPaceFollowsItsWireTimes)
{
    struct Case {
        const char* name;
        bool late;
        clock_type::duration at_least, below;
    };
    // On time: at the wire's pace, 3273 bytes at 320 us. Late: as fast as
    // the interrupt routine takes them, with room for a slow machine.
    const Case cases[] = {
        {"on time", false, 3273 * 320us, 10s},
        {"handed over late", true, 0s, 600ms},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scripted s;
        s.late = c.late;
        const Image m = pattern(9);
        s.replies = {reply_of(m)};
        const unsigned long overruns = pc::hw::uart().overruns();
        const unsigned long ring_overruns = RINGOVERRUNS.load();
        const auto t0 = clock_type::now();
        ASSERT_EQ(RECEIVE_MEM(buf), 1);
        const auto took = clock_type::now() - t0;
        EXPECT_EQ(current_buf(), m) << "every byte, in order";
        EXPECT_EQ(pc::hw::uart().overruns(), overruns);
        EXPECT_EQ(RINGOVERRUNS.load(), ring_overruns);
        EXPECT_GE(took, c.at_least);
        EXPECT_LT(took, c.below);
    }
    // The tests after this one start from the program's start state.
    set_buf(Image(IMAGESIZE, 0));
    clear_messages();
}

TEST(Receive, TwoInARowRearmOnlyForTheReply)
{
    Scripted s;
    const Image a = pattern(1);
    const Image b = pattern(2);
    s.replies = {reply_of(a), reply_of(b)};
    ASSERT_EQ(RECEIVE_MEM(buf), 1);
    EXPECT_EQ(current_buf(), a);
    ASSERT_EQ(RECEIVE_MEM(buf), 1);
    EXPECT_EQ(current_buf(), b);
    const std::vector<uint8_t> masks = s.masks();
    ASSERT_EQ(masks.size(), 2u);
    EXPECT_EQ(masks[0] & mask_bit(CARD_IRQ), 0) << "armed from start-up";
    EXPECT_NE(masks[1] & mask_bit(CARD_IRQ), 0) << "the second request goes out disarmed";
    EXPECT_TRUE(masked());
}

struct Faulty {
    const char* name;
    std::vector<uint8_t> before_request; // in the ring before the Receive
    Image reply;
    const char* message;
};

std::vector<Faulty> faulty_cases(const Image& m)
{
    const Image good = reply_of(m);
    Image with_realtime = good;
    with_realtime.insert(with_realtime.begin() + 3000, 0xF8);
    with_realtime.insert(with_realtime.begin() + 1, 0xFE);
    with_realtime.insert(with_realtime.begin() + 100, 0xFA);
    with_realtime.insert(with_realtime.begin(), 0xFF);
    Image damaged = good;
    damaged[1000] ^= 0x01;
    const Image cut(good.begin(), good.begin() + 2000);
    return {
        {"a key played before the first Receive", {0x90, 0x3C, 0x40}, good, OK},
        {"a stray end byte", {0xF7}, good, OK},
        {"real-time bytes inside the reply", {0xF8}, with_realtime, OK},
        {"silence", {}, {}, NO_REPLY},
        {"a reply that stops short", {}, cut, NO_REPLY},
        {"a damaged reply", {}, damaged, BAD_SUM},
        {"only junk, no F0", {}, Image(5000, 0x01), NO_REPLY},
    };
}

TEST(Receive, MendedFaultsKeepTheBankOrTakeTheRealReply)
{
    const Image m = pattern(5);
    for (const Faulty& c : faulty_cases(m)) {
        SCOPED_TRACE(c.name);
        clear_messages();
        Scripted s;
        if (!c.before_request.empty()) {
            // Left over from the case before, maybe: the end byte of its reply.
            const std::size_t n = queued() + c.before_request.size();
            s.far->inject(c.before_request);
            ASSERT_TRUE(eventually([&] { return queued() == n; }));
        }
        if (!c.reply.empty())
            s.replies = {c.reply};
        const Image before = pattern(77);
        set_buf(before);
        const ORVEKBANK bank = RECEIVE_BANK(4);
        const bool ok = std::string(c.message) == OK;
        EXPECT_EQ(messages(), std::vector<std::string>{c.message});
        EXPECT_EQ(current_buf(), ok ? m : before);
        CONVERTFROMBUF();
        EXPECT_EQ(memcmp(&bank, &TempBank, sizeof bank), 0);
        EXPECT_TRUE(masked()) << "disarmed afterwards";
        EXPECT_EQ(getvect(vector_of(CARD_IRQ)), OLD_ISR);
    }
}

TEST(Receive, GivesUpOnALinkThatTalksButNeverAnswers)
{
    // Active sensing and keys played keep coming, each well within the
    // driver's 2 s wait for a byte, but no reply ever does.
    Scripted s;
    std::atomic<bool> talking{true};
    std::thread chatter([&] {
        for (int n = 0; talking; n++) {
            s.far->inject(n % 3 == 0 ? Image{0x90, 0x3C, 0x40} : Image{0xFE});
            std::this_thread::sleep_for(150ms);
        }
    });
    clear_messages();
    const Image before = pattern(21);
    set_buf(before);
    const auto start = clock_type::now();
    RECEIVE_BANK(4);
    const auto took = clock_type::now() - start;
    talking = false;
    chatter.join();
    EXPECT_EQ(messages(), std::vector<std::string>{NO_REPLY});
    EXPECT_EQ(current_buf(), before);
    EXPECT_GE(took, 4s) << "gave up before the reply's time was up";
    EXPECT_LE(took, 20s);
    EXPECT_TRUE(masked()) << "disarmed afterwards";
}

TEST(Receive, AfterAFloodOfMoreThan8000Bytes)
{
    Scripted s(11);
    const Image m = pattern(3);
    s.replies = {reply_of(m)};
    const unsigned long overruns_before = RINGOVERRUNS.load();
    s.far->inject(Image(8600, 0x42));
    ASSERT_TRUE(eventually([&] { return RINGOVERRUNS.load() - overruns_before == 601; }, 60s));
    EXPECT_EQ(RECEIVE_MEM(buf), 1);
    EXPECT_EQ(current_buf(), m);
    EXPECT_EQ(messages(), std::vector<std::string>{OK});
}

} // namespace
