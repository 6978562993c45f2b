// The raw device route through pseudo-terminal pairs made here, and
// orvek-instrument on one.
#include "instrument/instrument.h"
#include "pc/cable/ports/library_log.h"
#include "pc/cable/ports/ports.h"
#include "pc/cable/ports/raw_cable.h"
#include "tests/ports/support.h"
#include "tests/support/raw_pty.h"

#include <gtest/gtest.h>

#include <atomic>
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

// A raw cable on the pseudo-terminal's slave; null, with the failure told,
// where either cannot be made.
std::unique_ptr<pc::MidiCable> open_on(const Pty& pty,
                                       pc::ports::HandOver how = pc::ports::HandOver::machine_clock)
{
    if (pty.slave.empty()) {
        ADD_FAILURE() << "cannot make a pseudo-terminal";
        return nullptr;
    }
    std::string error;
    auto cable = pc::ports::open_raw_cable(pty.slave, error, how);
    if (!cable)
        ADD_FAILURE() << error;
    return cable;
}

// Keeps a cable's clock as the machine does: runs it once due() has come,
// and looks at due() again after each run, each send() and each byte handed
// on from elsewhere. Stops the cable before it goes, so no byte reaches it late.
class ClockKeeper {
public:
    explicit ClockKeeper(pc::MidiCable& cable) : cable_(cable), thread_([this] { loop(); }) {}
    ~ClockKeeper()
    {
        cable_.stop();
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        poke_.notify_all();
        thread_.join();
    }
    // `inner` for the cable's start(), with a look at due() after each byte.
    pc::MidiCable::Receiver receiver(pc::MidiCable::Receiver inner)
    {
        return [this, inner](uint8_t b, pc::MidiCable::clock::time_point wire) {
            inner(b, wire);
            if (on_keeper())
                return;
            std::lock_guard lock(mutex_);
            poked_ = true;
            poke_.notify_all();
        };
    }
    // A byte that leaves the UART, sent as the clock sends it.
    void send(uint8_t byte, pc::MidiCable::clock::time_point at)
    {
        cable_.send(byte, at);
        std::lock_guard lock(mutex_);
        poked_ = true;
        poke_.notify_all();
    }
    bool on_keeper() const { return std::this_thread::get_id() == thread_.get_id(); }
    // Runs begun so far: on the keeper's thread, the run under way.
    unsigned runs() const { return runs_.load(); }

private:
    void loop()
    {
        std::unique_lock lock(mutex_);
        while (!stop_) {
            const auto due = cable_.due();
            if (due <= Clock::now()) {
                runs_++;
                lock.unlock();
                cable_.run(Clock::now());
                lock.lock();
                continue;
            }
            const auto looked = [this] { return stop_ || poked_; };
            if (due == Clock::time_point::max())
                poke_.wait(lock, looked);
            else
                poke_.wait_until(lock, due, looked);
            poked_ = false;
        }
    }

    pc::MidiCable& cable_;
    std::mutex mutex_;
    std::condition_variable poke_;
    bool poked_ = false;
    bool stop_ = false;
    std::atomic<unsigned> runs_{0};
    std::thread thread_;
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
    ClockKeeper keeper(*cable);
    cable->start(keeper.receiver(got.receiver()));

    // Carriage return, Ctrl-C, XON/XOFF and DEL among them: a terminal left
    // cooked would translate, signal, stop or eat these.
    std::vector<uint8_t> values = all_byte_values();
    for (uint8_t b : values)
        keeper.send(b, pc::MidiCable::clock::now());
    EXPECT_EQ(pty.read_bytes(values.size()), values);

    ASSERT_EQ(write(pty.master, values.data(), values.size()), ssize_t(values.size()));
    ASSERT_TRUE(got.wait_for(values.size()));
    EXPECT_EQ(got.snapshot(), values);

    // Had the line echoed, the echo of what came in would arrive first.
    keeper.send(0x55, pc::MidiCable::clock::now());
    EXPECT_EQ(pty.read_bytes(1), std::vector<uint8_t>{0x55});
    cable->stop();
}

TEST(RawRoute, EachByteLeavesWhenItIsSent)
{
    Pty pty;
    auto cable = open_on(pty);
    ASSERT_TRUE(cable);
    ClockKeeper keeper(*cable);
    cable->start(keeper.receiver([](uint8_t, pc::MidiCable::clock::time_point) {}));

    constexpr std::size_t count = 1000;
    std::vector<Clock::time_point> sent(count);
    std::thread sender([&] {
        auto start = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            std::this_thread::sleep_until(start + i * 1ms); // the UART's pace of one byte a millisecond
            sent[i] = Clock::now();
            keeper.send(uint8_t(i & 0x7F), pc::MidiCable::clock::now());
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
    // On the machine's clock the far end hangs up while the clock has the
    // device: bytes came just before.
    for (const auto how : {pc::ports::HandOver::own_thread, pc::ports::HandOver::machine_clock}) {
        SCOPED_TRACE(how == pc::ports::HandOver::own_thread ? "own thread" : "machine's clock");
        pc::ports::log_midi("raw_route_test", "a new far end"); // the last line is no hang-up
        Pty pty;
        auto cable = open_on(pty, how);
        ASSERT_TRUE(cable);
        Received got;
        ClockKeeper keeper(*cable);
        cable->start(keeper.receiver(got.receiver()));
        const uint8_t some[] = {0x90, 0x40, 0x7F};
        ASSERT_EQ(write(pty.master, some, sizeof some), ssize_t(sizeof some));
        ASSERT_TRUE(got.wait_for(sizeof some));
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
            keeper.send(0xF8, pc::MidiCable::clock::now());
        std::this_thread::sleep_for(500ms); // an interval for the reader or the clock to spin in, if they did
        auto wall = Clock::now() - wall_before;
        EXPECT_LT(wall, 10s) << "sending to a hung-up device waited";
        EXPECT_LT(cpu() - cpu_before, std::chrono::duration_cast<std::chrono::microseconds>(wall) / 2);
        EXPECT_EQ(cable->due(), Clock::time_point::max()) << "the clock kept a device that hung up";
        cable->stop();
    }
}

// Bytes as the cable handed them on: who, in which of the clock's runs, and
// their wire times.
struct HandedOn {
    uint8_t byte;
    bool by_clock;
    unsigned run;
    Clock::time_point wire;
    Clock::time_point at;
};

TEST(RawRoute, OnTheMachinesClockTheReaderHandsOnOnlyTheFirstBytesAfterASilence)
{
    Pty pty;
    auto cable = open_on(pty);
    ASSERT_TRUE(cable);
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<HandedOn> handed;
    ClockKeeper keeper(*cable);
    const auto record = [&](uint8_t b, pc::MidiCable::clock::time_point wire) {
        std::lock_guard lock(mutex);
        handed.push_back({b, keeper.on_keeper(), keeper.runs(), wire, Clock::now()});
        changed.notify_all();
    };
    const auto wait_for = [&](std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, kTimeout, [&] { return handed.size() >= count; });
    };
    cable->start(keeper.receiver(record));

    // A stream: each piece is written as soon as the one before has been
    // handed on, and so is in the device before the next hand-over.
    constexpr std::size_t pieces = 20, piece = 40;
    std::vector<uint8_t> sent;
    for (std::size_t p = 0; p < pieces; ++p) {
        std::vector<uint8_t> bytes;
        for (std::size_t i = 0; i < piece; ++i)
            bytes.push_back(uint8_t((p * piece + i) & 0x7F));
        ASSERT_EQ(write(pty.master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        sent.insert(sent.end(), bytes.begin(), bytes.end());
        ASSERT_TRUE(wait_for(sent.size())) << "piece " << p;
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(handed.size(), sent.size());
    std::size_t by_reader = 0;
    for (std::size_t i = 0; i < handed.size(); ++i) {
        EXPECT_EQ(handed[i].byte, sent[i]) << i;
        if (i % piece == 0 && !handed[i].by_clock)
            by_reader++;
        if (!handed[i].by_clock)
            continue;
        // Gathered over a pause: on the wire a character before it was
        // handed on at the latest, and the ones before it a character apart.
        EXPECT_LE(handed[i].wire, handed[i].at - pc::MIDI_CHARACTER) << i;
        if (i > 0 && handed[i - 1].by_clock && handed[i - 1].run == handed[i].run) {
            EXPECT_EQ(handed[i].wire - handed[i - 1].wire, pc::MIDI_CHARACTER) << i;
        }
    }
    // The first piece, and any that a busy machine held up for a whole
    // hand-over; a reader that handed on everything would take all twenty.
    EXPECT_GE(by_reader, 1U);
    EXPECT_LE(by_reader, pieces / 2);
}

TEST(RawRoute, OnTheMachinesClockAQuietDeviceGoesBackToTheReaderAndAStopEndsTheHandOvers)
{
    Pty pty;
    auto cable = open_on(pty);
    ASSERT_TRUE(cable);
    Received got;
    ClockKeeper keeper(*cable);
    cable->start(keeper.receiver(got.receiver()));
    const auto quiet = [&] {
        const auto until = Clock::now() + kTimeout;
        while (cable->due() != Clock::time_point::max() && Clock::now() < until)
            std::this_thread::sleep_for(5ms); // the clock's hand-over that finds nothing
        return cable->due() == Clock::time_point::max();
    };

    const std::vector<uint8_t> first = {0xF0, 0x42, 0x21}, second = {0x06, 0x10, 0xF7};
    ASSERT_EQ(write(pty.master, first.data(), first.size()), ssize_t(first.size()));
    ASSERT_TRUE(got.wait_for(first.size()));
    EXPECT_NE(cable->due(), Clock::time_point::max()) << "the clock has the device while bytes come";
    ASSERT_TRUE(quiet()) << "the clock kept a quiet device";
    ASSERT_EQ(write(pty.master, second.data(), second.size()), ssize_t(second.size()));
    ASSERT_TRUE(got.wait_for(first.size() + second.size())) << "nobody watched the device after it went quiet";

    // Stopped while the clock has the device: a run hands on nothing.
    const uint8_t third[] = {0x80, 0x40, 0x00};
    ASSERT_EQ(write(pty.master, third, 1), 1);
    ASSERT_TRUE(got.wait_for(7));
    cable->stop();
    ASSERT_EQ(write(pty.master, third + 1, 2), 2);
    EXPECT_EQ(cable->due(), Clock::time_point::max());
    cable->run(Clock::now() + 1h);
    EXPECT_EQ(got.snapshot().size(), 7U) << "a byte was handed on after the stop";

    // Started again, the bytes that waited in the device come first.
    cable->start(keeper.receiver(got.receiver()));
    ASSERT_TRUE(got.wait_for(9));
    std::vector<uint8_t> all = first;
    all.insert(all.end(), second.begin(), second.end());
    all.insert(all.end(), std::begin(third), std::end(third));
    EXPECT_EQ(got.snapshot(), all);
}

TEST(RawRoute, OnTheMachinesClockBytesSentLateLeaveNoCloserThanTheWirePutThemNorThan0_9Ms)
{
    struct Case {
        const char* what;
        std::chrono::microseconds wire_gap; // between the bytes' wire times
        std::chrono::microseconds least;    // between their writes, at least
    };
    const Case cases[] = {
        {"a Transmit's bytes, 1 ms apart on the wire", 1000us, 900us},
        {"a Transmit catching up, 0.925 ms apart", 925us, 900us},
        {"a stream at the line's pace", 320us, 280us},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Pty pty;
        auto cable = open_on(pty);
        ASSERT_TRUE(cable);
        ClockKeeper keeper(*cable);
        cable->start(keeper.receiver([](uint8_t, pc::MidiCable::clock::time_point) {}));

        // The clock was held up: ten bytes whose wire times have all passed
        // are sent at once.
        constexpr std::size_t count = 10;
        const auto first_wire = Clock::now() - 50ms;
        const auto before = Clock::now();
        for (std::size_t i = 0; i < count; ++i) {
            keeper.send(uint8_t(0x30 + i), first_wire + c.wire_gap * i);
            if (i == 1) {
                // The second waits for its time (the clock is asked to come
                // up to 0.1 ms early), and no longer than the wire's gap.
                EXPECT_GE(cable->due(), before + c.least - 100us);
                EXPECT_LE(cable->due(), Clock::now() + c.wire_gap);
            }
        }
        const auto got = pty.read_timed(count);
        ASSERT_EQ(got.size(), count);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(got[i].first, uint8_t(0x30 + i));
        // Delays on the way only stretch this.
        EXPECT_GE(got.back().second - before, c.least * (count - 1));
    }
}

TEST(RawRoute, OnTheMachinesClockAStopSendsWhatTheClockHeldBack)
{
    Pty pty;
    auto cable = open_on(pty);
    ASSERT_TRUE(cable);
    cable->start([](uint8_t, pc::MidiCable::clock::time_point) {});
    // No clock runs the cable: only the stop can send what waits.
    constexpr std::size_t count = 8;
    const auto first_wire = Clock::now() - 50ms;
    const auto before = Clock::now();
    for (std::size_t i = 0; i < count; ++i)
        cable->send(uint8_t(0x40 + i), first_wire + 1ms * i);
    cable->stop();
    EXPECT_GE(Clock::now() - before, 900us * (count - 1)) << "the held bytes left at once";
    EXPECT_EQ(cable->due(), Clock::time_point::max());
    const auto got = pty.read_bytes(count);
    std::vector<uint8_t> sent;
    for (std::size_t i = 0; i < count; ++i)
        sent.push_back(uint8_t(0x40 + i));
    EXPECT_EQ(got, sent);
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
    auto cable = pc::ports::open_raw_cable(path, error, pc::ports::HandOver::own_thread);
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
