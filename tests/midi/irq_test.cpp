// Every MIDI IRQ from 0 to 15 reaches the driver's routine, on the built-in
// instrument and on the device route over a pseudo-terminal: IRQ 2 through
// the BIOS's redirect of IRQ 9 as on an AT, the others straight. The driver
// takes the start of a reply and gives the IRQ back.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instrument/sim_cable.h"
#include "midi/orvekmidi.h"
#include "pc/hw/board.h"
#include "pc/machine.h"
#include "pc/midi_setting.h"
#include "tests/support/dump_message.h"
#include "tests/support/raw_pty.h"

namespace {

std::mutex g_shown_mutex;
std::vector<std::string> g_shown;

} // namespace

void WRITEMSG(const char* MsgText)
{
    std::lock_guard<std::mutex> g(g_shown_mutex);
    g_shown.emplace_back(MsgText);
}

namespace {

using Bytes = std::vector<uint8_t>;

// The reply's header and the first pairs: enough interrupts that a missing
// end of interrupt on either controller stops them.
constexpr std::size_t TAKEN = 4 + 2 * 24;

bool masked(int irq)
{
    const unsigned port = irq < 8 ? 0x21 : 0xA1;
    return (inportb(port) & (1u << (irq % 8))) != 0;
}

int vector_of(int irq)
{
    return irq < 8 ? 0x08 + irq : 0x68 + irq;
}

const Bytes REQUEST = {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7};

// An instrument at the far end of a pseudo-terminal that answers the dump
// request with the start of its reply, at once.
class PtyInstrument {
public:
    explicit PtyInstrument(Bytes reply_start) : master_(testing_support::open_raw_pty(slave_))
    {
        if (master_ < 0)
            return;
        thread_ = std::thread([this, reply_start] {
            Bytes heard;
            while (!stop_) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 20) <= 0)
                    continue;
                uint8_t chunk[64];
                const ssize_t n = read(master_, chunk, sizeof chunk);
                if (n > 0)
                    heard.insert(heard.end(), chunk, chunk + n);
                if (heard.size() >= REQUEST.size() && std::equal(REQUEST.begin(), REQUEST.end(), heard.end() - 6)) {
                    heard.clear();
                    if (write(master_, reply_start.data(), reply_start.size()) != ssize_t(reply_start.size()))
                        return;
                }
            }
        });
    }
    ~PtyInstrument()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        if (master_ >= 0)
            close(master_);
    }
    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return slave_; }

private:
    std::string slave_;
    int master_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST(EveryIrq, TheReplyReachesTheDriverOnEachRoute)
{
    const instrument::Memory memory = instrument::demo_bank();
    const Bytes reply = testing_support::dump_message(memory);
    const Bytes start(reply.begin(), reply.begin() + TAKEN);
    for (const bool pty : {false, true}) {
        for (int irq = 0; irq <= 15; irq++) {
            SCOPED_TRACE(std::string(pty ? "pseudo-terminal" : "built-in instrument") + ", IRQ " +
                         std::to_string(irq));
            PtyInstrument far(start);
            std::unique_ptr<pc::MidiCable> cable;
            if (pty) {
                ASSERT_TRUE(far.ok());
                std::string error;
                cable = pc::make_cable(far.path().c_str(), {}, error);
                ASSERT_TRUE(cable) << error;
            } else {
                cable = std::make_unique<instrument::SimCable>(memory);
            }
            const std::string u = "220,1,1,11," + std::to_string(irq);
            pc::hw::power_on(pc::jumpers_from(u.c_str()), std::move(cable));
            setenv("ULTRASND", u.c_str(), 1);
            ENABLEMIDI();
            EXPECT_FALSE(masked(irq));
            EXPECT_EQ(getvect(vector_of(irq)), MIDI_ISR);

            RECVTIMEOUT = 0;
            for (const uint8_t b : REQUEST)
                MIDIXMIT(b);
            Bytes got;
            for (std::size_t i = 0; i < TAKEN && !RECVTIMEOUT; i++)
                got.push_back(MIDIRECV());
            EXPECT_EQ(RECVTIMEOUT, 0) << "no byte came for 2 s";
            EXPECT_EQ(got, start);
            EXPECT_EQ(pc::hw::uart().overruns(), 0u);

            MIDISHUTDOWN();
            EXPECT_TRUE(masked(irq));
            EXPECT_EQ(getvect(vector_of(irq)), OLD_ISR);
            // What came after the bytes taken stays in the ring: the next
            // run starts from an empty one.
            while (HEAD.load() != TAIL.load())
                MIDIRECV();
            pc::hw::power_off();
        }
    }
    EXPECT_TRUE(g_shown.empty()) << "the driver shows nothing";
}

} // namespace
