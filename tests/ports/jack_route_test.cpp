// The JACK route against a private JACK server with the dummy driver, with
// jack_midi_dump and orvek-instrument as the far ends; the ALSA route's
// refusal where this machine has no sequencer.
#include "instrument/instrument.h"
#include "pc/cable/ports/ports.h"
#include "tests/ports/support.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace ports_test;
using Clock = std::chrono::steady_clock;

struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> bytes;
    std::vector<Clock::time_point> arrived, wire;
    pc::MidiCable::Receiver receiver()
    {
        return [this](uint8_t b, pc::MidiCable::clock::time_point at) {
            std::lock_guard lock(mutex);
            bytes.push_back(b);
            arrived.push_back(Clock::now());
            wire.push_back(at);
            changed.notify_all();
        };
    }
    bool wait_for(std::size_t count, std::chrono::milliseconds timeout = kTimeout)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return bytes.size() >= count; });
    }
    std::vector<uint8_t> take()
    {
        std::lock_guard lock(mutex);
        arrived.clear();
        wire.clear();
        return std::exchange(bytes, {});
    }
};

const std::vector<uint8_t> request = {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7};

std::vector<uint8_t> demo_dump()
{
    instrument::Memory m = instrument::demo_bank();
    return dump_bytes({m.begin(), m.end()});
}

// Sends as the UART does: one byte a `gap`, on an absolute schedule, each
// with the time it was due. Returns how late the latest byte was sent.
Clock::duration send_paced(pc::MidiCable& cable, const std::vector<uint8_t>& bytes, std::chrono::microseconds gap)
{
    auto start = Clock::now();
    Clock::duration worst{};
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::this_thread::sleep_until(start + i * gap);
        worst = std::max<Clock::duration>(worst, Clock::now() - (start + i * gap));
        cable.send(bytes[i], start + i * gap);
    }
    return worst;
}

// Asks orvek-instrument for its memory, as the UART sends the request, and
// waits for the whole reply, which must be the demo bank's dump. What came
// stays in `got` for the caller to look at.
testing::AssertionResult demo_reply(pc::MidiCable& cable, Received& got)
{
    got.take();
    send_paced(cable, request, 320us);
    if (!got.wait_for(3273))
        return testing::AssertionFailure() << "no whole reply: " << got.take().size() << " bytes";
    std::lock_guard lock(got.mutex);
    if (got.bytes != demo_dump())
        return testing::AssertionFailure() << "the reply is not the demo bank's dump";
    return testing::AssertionSuccess();
}

class JackRoute : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }
    JackServer server;
};

TEST_F(JackRoute, TransmittedDumpArrivesAtJackMidiDumpExactlyAndPaced)
{
    Child dump({"jack_midi_dump", "-a", "orvek-dump"});
    ASSERT_TRUE(dump.started());
    ASSERT_TRUE(wait_port("orvek-dump")) << dump.output();

    std::string error;
    bool handled = false;
    auto cable = port_cable("jack:orvek-dump", error, handled);
    ASSERT_TRUE(cable) << error;
    cable->start([](uint8_t, pc::MidiCable::clock::time_point) {});

    std::vector<uint8_t> dump_wire = demo_dump();
    // A byte handed over later than the cable's latency (two periods) goes
    // out late: a run in which this test's own thread ran that late, like
    // one that met an xrun, may be made again.
    Clock::duration late{};
    const auto attempt = [&]() -> testing::AssertionResult {
        std::size_t from = dump.output().size();
        late = send_paced(*cable, dump_wire, 1000us);
        // Each line: "FRAME: byte byte ...".
        std::vector<uint8_t> got;
        std::vector<long> frames;
        dump.wait_output([&](const std::string& out) {
            got.clear();
            frames.clear();
            std::istringstream lines(out.substr(from));
            for (std::string line; std::getline(lines, line);) {
                auto colon = line.find(':');
                if (colon == std::string::npos || line.back() == '\r')
                    continue;
                std::istringstream fields(line.substr(colon + 1));
                for (std::string hex; fields >> hex;) {
                    got.push_back(uint8_t(std::stoul(hex, nullptr, 16)));
                    frames.push_back(std::stol(line.substr(0, colon)));
                }
            }
            return got.size() >= dump_wire.size();
        });
        if (got != dump_wire)
            return testing::AssertionFailure() << got.size() << " bytes arrived, not the 3273 of the dump";
        // Each byte at its own frame, a millisecond after the last.
        double span = double(frames.back() - frames.front()) / 48000;
        if (span < 3.27)
            return testing::AssertionFailure() << "the dump spanned only " << span << " s at the far end";
        long smallest = frames[1] - frames[0];
        for (std::size_t i = 1; i < frames.size(); ++i)
            smallest = std::min(smallest, frames[i] - frames[i - 1]);
        if (double(smallest) / 48 < 0.9)
            return testing::AssertionFailure() << "two bytes only " << double(smallest) / 48 << " ms apart (sent up to "
                                               << std::chrono::duration<double, std::milli>(late).count()
                                               << " ms late)";
        return testing::AssertionSuccess();
    };
    testing::AssertionResult result = testing::AssertionFailure();
    for (int run = 0; run < 3; ++run) {
        result = retry_on_xrun(server, attempt);
        if (result || late < 10ms)
            break;
    }
    EXPECT_TRUE(result);
    cable->stop();
}

TEST_F(JackRoute, OrvekInstrumentAnswersAndTakesADump)
{
    std::string saved = temp_dir() + "/jack-saved.pch";
    std::filesystem::remove(saved);
    Child synth({ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument", "--save", saved, "jack"});
    ASSERT_TRUE(synth.wait_line("ORVEK_MIDI=jack:orvek-instrument")) << synth.output();

    std::string error;
    bool handled = false;
    auto cable = port_cable("jack:orvek-instrument", error, handled);
    ASSERT_TRUE(cable) << error;
    Received got;
    cable->start(got.receiver());

    EXPECT_TRUE(retry_on_xrun(server, [&] { return demo_reply(*cable, got); })) << synth.output();

    instrument::Memory other = instrument::demo_bank();
    other[0] = uint8_t(other[0] + 1);
    other[1633] = instrument::checksum(other);
    std::vector<uint8_t> bank(other.begin(), other.end());
    EXPECT_TRUE(retry_on_xrun(server, [&]() -> testing::AssertionResult {
        send_paced(*cable, dump_bytes(bank), 1000us);
        if (!synth.wait_line("received dump (3273 bytes)"))
            return testing::AssertionFailure() << "the instrument got no whole dump:\n" << synth.output();
        if (!synth.wait_line("saved to"))
            return testing::AssertionFailure() << "the instrument saved nothing:\n" << synth.output();
        std::ifstream f(saved, std::ios::binary);
        std::vector<uint8_t> file{std::istreambuf_iterator<char>(f), {}};
        if (file != bank)
            return testing::AssertionFailure() << "the saved bank differs from the dump";
        return testing::AssertionSuccess();
    }));
    cable->stop();
    EXPECT_EQ(synth.stop(), 0) << synth.output();
}

// orvek-instrument sends its reply at wire pace, each byte at its own frame,
// or, like a stack that joins System Exclusive, whole at its last byte's
// frame. Either way every byte comes with the time it was on the wire; the
// pieces come as they are sent, the whole reply at once.
TEST_F(JackRoute, ReplyBytesComeWithTheirWireTimes)
{
    struct Case {
        const char* name;
        std::vector<std::string> argv;
        bool pieces;
    };
    const Case cases[] = {
        {"byte by byte", {ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument", "jack"}, true},
        {"whole", {ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument", "--whole", "jack"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Child synth(c.argv);
        ASSERT_TRUE(synth.wait_line("ready")) << synth.output();
        std::string error;
        bool handled = false;
        auto cable = port_cable("jack:orvek-instrument", error, handled);
        ASSERT_TRUE(cable) << error;
        Received got;
        cable->start(got.receiver());
        EXPECT_TRUE(retry_on_xrun(server, [&]() -> testing::AssertionResult {
            if (testing::AssertionResult r = demo_reply(*cable, got); !r)
                return r;
            std::lock_guard lock(got.mutex);
            const double wire_span = std::chrono::duration<double>(got.wire.back() - got.wire.front()).count();
            const double arrival_span =
                std::chrono::duration<double>(got.arrived.back() - got.arrived.front()).count();
            if (wire_span < 1.0 || wire_span > 1.2)
                return testing::AssertionFailure() << "the wire times span " << wire_span << " s, not 1.05";
            for (std::size_t i = 0; i < got.wire.size(); ++i) {
                if (i > 0 && got.wire[i] < got.wire[i - 1])
                    return testing::AssertionFailure() << "wire time " << i << " runs backwards";
                if (got.wire[i] > got.arrived[i] + 20ms)
                    return testing::AssertionFailure() << "byte " << i << " came well before its wire time";
            }
            if (c.pieces && arrival_span < 1.0)
                return testing::AssertionFailure() << "the pieces came within " << arrival_span << " s";
            if (!c.pieces && arrival_span > 0.2)
                return testing::AssertionFailure() << "the whole reply came over " << arrival_span << " s";
            return testing::AssertionSuccess();
        })) << synth.output();
        cable->stop();
    }
}

TEST_F(JackRoute, ValuesThatCannotConnectAreRefusedQuietly)
{
    struct Case {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"jack:no-such-port", "ORVEK_MIDI=jack:no-such-port: no MIDI port matches \"no-such-port\""},
        // The whole line, with how orvek's user lists the ports.
        {"jack:nothing-here",
         "ORVEK_MIDI=jack:nothing-here: no MIDI port matches \"nothing-here\" (ORVEK_MIDI=list shows the ports)."},
        {"jackd", nullptr}, // not a route of these ports at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string error;
        bool handled = false;
        StderrWatch watch;
        auto cable = port_cable(c.value, error, handled);
        EXPECT_FALSE(cable);
        EXPECT_EQ(handled, c.message != nullptr);
        if (c.message) {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
        EXPECT_EQ(watch.text(), "");
    }
}

TEST_F(JackRoute, ListShowsEachPortWithItsValue)
{
    Child synth({ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument", "jack"});
    ASSERT_TRUE(synth.wait_line("ready")) << synth.output();
    std::string list = port_list();
    for (const char* text : {"ORVEK_MIDI=jack:orvek-instrument\n", "orvek-instrument:out  (sends to orvek)",
                             "orvek-instrument:in  (orvek sends to it)", "ORVEK_MIDI=sim"})
        EXPECT_NE(list.find(text), std::string::npos) << text << " missing from:\n" << list;
}

TEST_F(JackRoute, ServerGoingAwayLeavesTheCableWorkingAndTheTerminalClean)
{
    Child synth({ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument", "jack"});
    ASSERT_TRUE(synth.wait_line("ready")) << synth.output();
    std::string error;
    bool handled = false;
    auto cable = port_cable("jack:orvek-instrument", error, handled);
    ASSERT_TRUE(cable) << error;
    Received got;
    cable->start(got.receiver());

    StderrWatch watch;
    server.stop();
    auto done = std::async(std::launch::async, [&] {
        send_paced(*cable, request, 320us);
        send_paced(*cable, demo_dump(), 10us);
        cable->stop();
        cable.reset();
    });
    ASSERT_EQ(done.wait_for(kTimeout), std::future_status::ready) << "the cable hung after the server went away";
    EXPECT_EQ(watch.text(), "");
}

TEST(JackRouteWithoutServer, IsRefusedWithAMessageAndNothingOnStandardError)
{
    const char* saved = std::getenv("JACK_DEFAULT_SERVER");
    std::string before = saved ? saved : "";
    setenv("JACK_DEFAULT_SERVER", ("orvek-nobody-" + std::to_string(getpid())).c_str(), 1);
    for (const char* value : {"jack", "jack:orvek-instrument"}) {
        SCOPED_TRACE(value);
        std::string error;
        bool handled = false;
        StderrWatch watch;
        auto cable = port_cable(value, error, handled);
        EXPECT_TRUE(handled);
        EXPECT_FALSE(cable);
        EXPECT_EQ(error, "ORVEK_MIDI=" + std::string(value) +
                             ": no JACK server is running - start one first (jackd, qjackctl).");
        EXPECT_EQ(watch.text(), "");
    }
    if (saved)
        setenv("JACK_DEFAULT_SERVER", before.c_str(), 1);
    else
        unsetenv("JACK_DEFAULT_SERVER");
}

// This route needs /dev/snd/seq; where the machine has none, its refusal is
// what there is to test.
TEST(AlsaRoute, WithoutASequencerIsRefusedWithAMessage)
{
    if (std::filesystem::exists("/dev/snd/seq")) {
        std::string error;
        bool handled = false;
        auto cable = port_cable("alsa", error, handled);
        EXPECT_TRUE(cable) << error;
        return;
    }
    for (const char* value : {"alsa", "alsa:orvek-instrument"}) {
        SCOPED_TRACE(value);
        std::string error;
        bool handled = false;
        StderrWatch watch;
        auto cable = port_cable(value, error, handled);
        EXPECT_TRUE(handled);
        EXPECT_FALSE(cable);
        EXPECT_NE(error.find("ORVEK_MIDI=" + std::string(value) + ": no ALSA sequencer"), std::string::npos)
            << error;
        EXPECT_EQ(watch.text(), "");
    }
    EXPECT_NE(port_list().find("ALSA sequencer:\n  (no ALSA sequencer"), std::string::npos);
}

} // namespace
