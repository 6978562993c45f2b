// The raw device route through pseudo-terminal pairs made here, and
// orvek-instrument on one.
#include "instrument/instrument.h"
#include "pc/cable/ports/library_log.h"
#include "pc/cable/ports/ports.h"
#include "pc/cable/ports/raw_cable.h"
#include "tests/ports/support.h"
#include "tests/support/raw_pty.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ports_test;
using Clock = std::chrono::steady_clock;

struct Pty {
    int master = -1;
    std::string slave;
    Pty() { master = testing_support::open_raw_pty(slave); }
    ~Pty() { close_master(); }
    void close_master()
    {
        if (master >= 0)
            close(master);
        master = -1;
    }
    // Reads `count` bytes, each with the time it arrived.
    std::vector<std::pair<uint8_t, Clock::time_point>> read_timed(std::size_t count) const
    {
        std::vector<std::pair<uint8_t, Clock::time_point>> got;
        auto end = Clock::now() + kTimeout;
        while (got.size() < count && Clock::now() < end) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                continue;
            uint8_t chunk[512];
            ssize_t n = read(master, chunk, std::min(sizeof chunk, count - got.size()));
            auto now = Clock::now();
            for (ssize_t i = 0; i < n; ++i)
                got.emplace_back(chunk[i], now);
        }
        return got;
    }
    std::vector<uint8_t> read_bytes(std::size_t count) const
    {
        std::vector<uint8_t> bytes;
        for (auto& [b, t] : read_timed(count))
            bytes.push_back(b);
        return bytes;
    }
};

// The receiving side of a cable: bytes with their arrival times.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<uint8_t> bytes;
    std::vector<Clock::time_point> times;

    pc::MidiCable::Receiver receiver()
    {
        return [this](uint8_t b, pc::MidiCable::clock::time_point) {
            std::lock_guard lock(mutex);
            bytes.push_back(b);
            times.push_back(Clock::now());
            changed.notify_all();
        };
    }
    bool wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kTimeout, [&] { return bytes.size() >= count; });
    }
    std::vector<uint8_t> snapshot()
    {
        std::lock_guard lock(mutex);
        return bytes;
    }
};

std::vector<uint8_t> all_byte_values()
{
    std::vector<uint8_t> v(256);
    for (int i = 0; i < 256; ++i)
        v[i] = uint8_t(i);
    return v;
}

TEST(RawRoute, EveryByteValueCrossesBothWaysUnchangedAndUnechoed)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty()) << "cannot make a pseudo-terminal";
    std::string error;
    bool handled = false;
    auto cable = port_cable(pty.slave, error, handled);
    ASSERT_TRUE(handled);
    ASSERT_TRUE(cable) << error;
    Received got;
    cable->start(got.receiver());

    // Carriage return, Ctrl-C, XON/XOFF and DEL among them: a terminal left
    // cooked would translate, signal, stop or eat these.
    std::vector<uint8_t> values = all_byte_values();
    for (uint8_t b : values)
        cable->send(b, pc::MidiCable::clock::now());
    EXPECT_EQ(pty.read_bytes(values.size()), values);

    ASSERT_EQ(write(pty.master, values.data(), values.size()), ssize_t(values.size()));
    ASSERT_TRUE(got.wait_for(values.size()));
    EXPECT_EQ(got.snapshot(), values);

    // Had the line echoed, the echo of what came in would arrive first.
    cable->send(0x55, pc::MidiCable::clock::now());
    EXPECT_EQ(pty.read_bytes(1), std::vector<uint8_t>{0x55});
    cable->stop();
}

TEST(RawRoute, EachByteLeavesWhenItIsSent)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    std::string error;
    auto cable = pc::ports::open_raw_cable(pty.slave, error);
    ASSERT_TRUE(cable) << error;
    cable->start([](uint8_t, pc::MidiCable::clock::time_point) {});

    constexpr std::size_t count = 1000;
    std::vector<Clock::time_point> sent(count);
    std::thread sender([&] {
        auto start = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + i * 1ms); // the UART's pace of one byte a millisecond
            sent[i] = Clock::now();
            cable->send(uint8_t(i & 0x7F), pc::MidiCable::clock::now());
        }
    });
    auto got = pty.read_timed(count);
    sender.join();
    ASSERT_EQ(got.size(), count);
    auto worst = 0ms;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(got[i].first, uint8_t(i & 0x7F));
        worst = std::max(worst, std::chrono::duration_cast<std::chrono::milliseconds>(got[i].second - sent[i]));
    }
    // A cable that gathered bytes would hold the first ones back for the
    // length of the whole run.
    EXPECT_LT(worst, 250ms);
    EXPECT_GE(got.back().second - got.front().second, (count - 1) * 1ms * 9 / 10);
    cable->stop();
}

TEST(RawRoute, PathsThatCannotBeOpenedAreNamedWithTheReason)
{
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {"/nonexistent-dir/midi0", "No such file or directory"},
        {"/", "Is a directory"},
        {"./no-such-device", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string error;
        bool handled = false;
        StderrWatch watch;
        auto cable = port_cable(c.path, error, handled);
        EXPECT_TRUE(handled);
        EXPECT_FALSE(cable);
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(watch.text(), "");
    }
}

TEST(RawRoute, FarEndHangingUpNeitherHangsNorSpins)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    std::string error;
    auto cable = pc::ports::open_raw_cable(pty.slave, error);
    ASSERT_TRUE(cable) << error;
    Received got;
    cable->start(got.receiver());
    pty.close_master();

    auto until = Clock::now() + kTimeout;
    while (pc::ports::last_midi_log().find("hung up") == std::string::npos &&
           pc::ports::last_midi_log().find("Input/output error") == std::string::npos && Clock::now() < until)
        std::this_thread::sleep_for(10ms); // the reader notices on its own thread
    ASSERT_LT(Clock::now(), until) << "the hang-up was not noticed";

    auto cpu = [] {
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
    };
    auto cpu_before = cpu();
    auto wall_before = Clock::now();
    for (int i = 0; i < 100; ++i)
        cable->send(0xF8, pc::MidiCable::clock::now());
    std::this_thread::sleep_for(500ms); // an interval for the reader to spin in, if it did
    auto wall = Clock::now() - wall_before;
    EXPECT_LT(wall, 10s) << "sending to a hung-up device waited";
    EXPECT_LT(cpu() - cpu_before, std::chrono::duration_cast<std::chrono::microseconds>(wall) / 2);
    cable->stop();
}

std::vector<uint8_t> other_bank()
{
    instrument::Memory m = instrument::demo_bank();
    for (std::size_t i = 0; i < 1633; ++i)
        m[i] = uint8_t(m[i] ^ 0x5A);
    m[1633] = instrument::checksum(m);
    return {m.begin(), m.end()};
}

std::vector<uint8_t> file_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

TEST(OrvekInstrumentOnPty, AnswersAtWirePaceAndSavesATransmittedDump)
{
    std::string saved = temp_dir() + "/pty-saved.pch";
    Child child({ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument", "--save", saved, "pty"});
    ASSERT_TRUE(child.started());
    auto ready = child.wait_line("ORVEK_MIDI=");
    ASSERT_TRUE(ready) << child.output();
    std::string path = ready->substr(ready->find("ORVEK_MIDI=") + 11);

    std::string error;
    auto cable = pc::ports::open_raw_cable(path, error);
    ASSERT_TRUE(cable) << error;
    Received got;
    cable->start(got.receiver());

    instrument::Memory demo = instrument::demo_bank();
    std::vector<uint8_t> reply = dump_bytes({demo.begin(), demo.end()});
    for (uint8_t b : {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7})
        cable->send(b, pc::MidiCable::clock::now());
    ASSERT_TRUE(got.wait_for(reply.size())) << child.output();
    EXPECT_EQ(got.snapshot(), reply);
    {
        std::lock_guard lock(got.mutex);
        EXPECT_GE(got.times.back() - got.times.front(), (reply.size() - 1) * 320us * 99 / 100)
            << "the reply came faster than a 31250-baud line carries it";
    }
    EXPECT_TRUE(child.wait_line("received dump request")) << child.output();

    std::vector<uint8_t> bank = other_bank();
    for (uint8_t b : dump_bytes(bank))
        cable->send(b, pc::MidiCable::clock::now());
    ASSERT_TRUE(child.wait_line("saved to")) << child.output();
    EXPECT_EQ(file_bytes(saved), bank);

    {
        std::lock_guard lock(got.mutex);
        got.bytes.clear();
        got.times.clear();
    }
    for (uint8_t b : {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7})
        cable->send(b, pc::MidiCable::clock::now());
    ASSERT_TRUE(got.wait_for(reply.size())) << child.output();
    EXPECT_EQ(got.snapshot(), dump_bytes(bank)) << "the instrument's memory is the dump it took";

    cable->stop();
    EXPECT_EQ(child.stop(), 0) << child.output();
}

} // namespace
