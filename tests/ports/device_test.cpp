// The device route's two ends: a far end that goes away during a Transmit,
// and two programs on one device.
#include "tests/harness/harness.h"
#include "tests/ports/support.h"
#include "tests/support/dump_message.h"
#include "tests/support/raw_pty.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ports_test;
using Bytes = std::vector<uint8_t>;

const std::string orvek = ORVEK_BINARY_DIR "/app/orvek";
const char IN_USE[] = "is in use by another program";

std::string file_text(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

void write_file(const std::string& path, const Bytes& data)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes a_bank()
{
    Bytes m(1634);
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < m.size(); ++i)
        sum += m[i] = uint8_t(i * 5 + 1);
    m.back() = uint8_t(sum);
    return m;
}

// The instrument's end of a pseudo-terminal that reads what the program
// sends and goes away (its end closed, as when its program dies) once it has
// read `keep` bytes.
class GoingFarEnd {
public:
    explicit GoingFarEnd(std::size_t keep) : master_(testing_support::open_raw_pty(slave_))
    {
        if (master_ < 0)
            return;
        thread_ = std::thread([this, keep] {
            std::size_t got = 0;
            while (got < keep && !stop_) {
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 100) <= 0)
                    continue;
                uint8_t chunk[256];
                const ssize_t n = read(master_, chunk, std::min(sizeof chunk, keep - got));
                if (n > 0)
                    got += std::size_t(n);
            }
            read_ = got;
            close(master_);
            gone_ = true;
        });
    }
    ~GoingFarEnd()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return slave_; }
    bool gone() const { return gone_; }
    std::size_t read_bytes() const { return read_; }

private:
    std::string slave_;
    int master_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> gone_{false};
    std::atomic<std::size_t> read_{0};
    std::thread thread_;
};

TEST(DeviceGone, TransmitEndsWithStatusOneNamingThePortWhenBytesAreLost)
{
    const std::string bank = temp_dir() + "/sent.pch";
    write_file(bank, a_bank());
    struct Case {
        std::size_t keep; // bytes the far end reads before it goes
        int status;
    };
    // Gone in the middle, and gone only once the whole dump (3273 bytes)
    // was taken: nothing was lost then.
    for (const Case& c : {Case{1600, 1}, Case{3273, 0}}) {
        SCOPED_TRACE(c.keep);
        GoingFarEnd far(c.keep);
        ASSERT_TRUE(far.ok());
        setenv("ULTRASND", "220,1,1,11,5", 1);
        setenv("ORVEK_MIDI", far.path().c_str(), 1);
        Child transmit({orvek, "transmit", bank});
        ASSERT_TRUE(transmit.started());
        EXPECT_EQ(transmit.wait_exit(), c.status) << transmit.output();
        EXPECT_TRUE(far.gone());
        EXPECT_EQ(far.read_bytes(), c.keep);
        if (c.status != 0) {
            EXPECT_NE(transmit.output().find("ORVEK_MIDI=" + far.path()), std::string::npos) << transmit.output();
            EXPECT_NE(transmit.output().find("lost"), std::string::npos) << transmit.output();
        } else {
            EXPECT_EQ(transmit.output(), "");
        }
    }
    unsetenv("ORVEK_MIDI");
}

// The message line inside the frame.
bool message_line_blank(const harness::Session& s)
{
    return s.text(2, 22, 78).find_first_not_of(' ') == std::string::npos;
}

// The menu's Transmit shows nothing, as ever; the MIDI log tells the loss.
TEST(DeviceGone, MenuTransmitStaysSilentAndTheMidiLogTellsIt)
{
    GoingFarEnd far(1600);
    ASSERT_TRUE(far.ok());
    const std::string log = temp_dir() + "/midi.log";
    harness::Options o;
    o.env["ORVEK_MIDI"] = far.path();
    o.env["ORVEK_MIDI_LOG"] = log;
    harness::Session s(o);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_text(16, "Exit")) << s.screen_text();
    s.send("t");
    s.send(harness::keys::Enter);
    ASSERT_TRUE(s.wait_until([&] { return file_text(log).find("lost") != std::string::npos; }))
        << file_text(log) << s.screen_text();
    EXPECT_NE(file_text(log).find(far.path()), std::string::npos) << file_text(log);
    // Taken once the Transmit is over.
    s.send("x");
    s.send(harness::keys::Enter);
    // Every moment of the output until the end: the message line stays blank.
    EXPECT_FALSE(s.wait_passing([&] { return !message_line_blank(s); })) << "shown: " << s.row_text(22);
    EXPECT_EQ(s.wait_exit(), 0);
}

// A device's path on which another program may be started: a
// pseudo-terminal whose far end the test holds, or a FIFO.
struct Device {
    int master = -1;
    std::string path;
    explicit Device(bool terminal)
    {
        if (terminal) {
            master = testing_support::open_raw_pty(path);
            return;
        }
        path = temp_dir() + "/line.fifo";
        unlink(path.c_str());
        if (mkfifo(path.c_str(), 0600) != 0)
            path.clear();
    }
    ~Device()
    {
        if (master >= 0)
            close(master);
    }
    // Bytes some program sent down the line so far (a terminal only).
    std::size_t sent_down()
    {
        std::size_t n = 0;
        uint8_t chunk[256];
        for (ssize_t got; master >= 0 && (got = read(master, chunk, sizeof chunk)) > 0;)
            n += std::size_t(got);
        return n;
    }
    // Whether a program may take the device now.
    bool free_now() const
    {
        const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return false;
        const bool locked = flock(fd, LOCK_EX | LOCK_NB) == 0;
        close(fd);
        return locked;
    }
};

TEST(DeviceLock, ASecondProgramOnTheDeviceIsRefusedAtOnce)
{
    for (bool terminal : {true, false}) {
        SCOPED_TRACE(terminal ? "pseudo-terminal" : "FIFO");
        Device device(terminal);
        ASSERT_FALSE(device.path.empty());
        if (terminal)
            fcntl(device.master, F_SETFL, O_NONBLOCK);
        harness::Options o;
        o.env["ORVEK_MIDI"] = device.path;
        harness::Session first(o);
        ASSERT_TRUE(first.started()) << first.error();
        ASSERT_TRUE(first.wait_text(16, "Exit")) << first.screen_text();
        EXPECT_FALSE(device.free_now());

        // A command: status 1 and the line, before it sends anything.
        setenv("ULTRASND", "220,1,1,11,5", 1);
        setenv("ORVEK_MIDI", device.path.c_str(), 1);
        Child command({orvek, "receive", temp_dir() + "/never.pch"});
        ASSERT_TRUE(command.started());
        EXPECT_EQ(command.wait_exit(), 1) << command.output();
        EXPECT_NE(command.output().find(device.path + " " + IN_USE), std::string::npos) << command.output();
        unsetenv("ORVEK_MIDI");
        EXPECT_EQ(device.sent_down(), 0u) << "the second program asked the instrument";

        // The menu: the refusal before the screen, as for any unusable port.
        harness::Session second(o);
        ASSERT_TRUE(second.started()) << second.error();
        EXPECT_EQ(second.wait_exit(), 0);
        EXPECT_NE(second.output().find(IN_USE), std::string::npos) << second.output();
        EXPECT_FALSE(second.alt_screen());

        // The first one works on, and leaves the device free at its end.
        first.send("x");
        first.send(harness::keys::Enter);
        EXPECT_EQ(first.wait_exit(), 0);
        EXPECT_TRUE(device.free_now());
        EXPECT_EQ(device.sent_down(), 0u);
    }
}

} // namespace
