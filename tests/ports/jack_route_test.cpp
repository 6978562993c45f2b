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
    pc::MidiCable::Receiver receiver()
    {
        return [this](uint8_t b, pc::MidiCable::clock::time_point) {
            std::lock_guard lock(mutex);
            bytes.push_back(b);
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
        return std::exchange(bytes, {});
    }
};

const std::vector<uint8_t> request = {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7};

std::vector<uint8_t> demo_dump()
{
    instrument::Memory m = instrument::demo_bank();
    return dump_bytes({m.begin(), m.end()});
}

// Sends as the UART does: one byte a `gap`, on an absolute schedule.
void send_paced(pc::MidiCable& cable, const std::vector<uint8_t>& bytes, std::chrono::microseconds gap)
{
    auto start = Clock::now();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::this_thread::sleep_until(start + i * gap);
        cable.send(bytes[i], pc::MidiCable::clock::now());
    }
}

// Waits until a port whose name contains `text` is on offer.
bool wait_port(const std::string& text)
{
    auto end = Clock::now() + kTimeout;
    while (Clock::now() < end) {
        if (pc::ports::port_list().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms); // a client registering its port has no signal to wait on
    }
    return false;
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
    auto cable = pc::ports::make_port_cable("jack:orvek-dump", error, handled);
    ASSERT_TRUE(cable) << error;
    cable->start([](uint8_t, pc::MidiCable::clock::time_point) {});

    std::vector<uint8_t> dump_wire = demo_dump();
    EXPECT_TRUE(retry_on_xrun(server, [&]() -> testing::AssertionResult {
        std::size_t from = dump.output().size();
        send_paced(*cable, dump_wire, 1000us);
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
        // Pieces sent as the bytes leave keep their pace to within a period.
        double span = double(frames.back() - frames.front()) / 48000;
        if (span < 3.2)
            return testing::AssertionFailure() << "the dump spanned only " << span << " s at the far end";
        return testing::AssertionSuccess();
    }));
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
    auto cable = pc::ports::make_port_cable("jack:orvek-instrument", error, handled);
    ASSERT_TRUE(cable) << error;
    Received got;
    cable->start(got.receiver());

    EXPECT_TRUE(retry_on_xrun(server, [&]() -> testing::AssertionResult {
        got.take();
        send_paced(*cable, request, 320us);
        if (!got.wait_for(3273))
            return testing::AssertionFailure() << "no whole reply: " << got.take().size() << " bytes";
        if (got.take() != demo_dump())
            return testing::AssertionFailure() << "the reply is not the demo bank's dump";
        return testing::AssertionSuccess();
    })) << synth.output();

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

TEST_F(JackRoute, ValuesThatCannotConnectAreRefusedQuietly)
{
    struct Case {
        const char* value;
        const char* message;
    };
    const Case cases[] = {
        {"jack:no-such-port", "ORVEK_MIDI=jack:no-such-port: no MIDI port matches \"no-such-port\""},
        {"jackd", nullptr}, // not a route of these ports at all
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string error;
        bool handled = false;
        StderrWatch watch;
        auto cable = pc::ports::make_port_cable(c.value, error, handled);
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
    std::string list = pc::ports::port_list();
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
    auto cable = pc::ports::make_port_cable("jack:orvek-instrument", error, handled);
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
        auto cable = pc::ports::make_port_cable(value, error, handled);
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
        auto cable = pc::ports::make_port_cable("alsa", error, handled);
        EXPECT_TRUE(cable) << error;
        return;
    }
    for (const char* value : {"alsa", "alsa:orvek-instrument"}) {
        SCOPED_TRACE(value);
        std::string error;
        bool handled = false;
        StderrWatch watch;
        auto cable = pc::ports::make_port_cable(value, error, handled);
        EXPECT_TRUE(handled);
        EXPECT_FALSE(cable);
        EXPECT_NE(error.find("ORVEK_MIDI=" + std::string(value) + ": no ALSA sequencer"), std::string::npos)
            << error;
        EXPECT_EQ(watch.text(), "");
    }
    EXPECT_NE(pc::ports::port_list().find("ALSA sequencer:\n  (no ALSA sequencer"), std::string::npos);
}

} // namespace
