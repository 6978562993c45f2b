// A long run: Receive, Transmit, Save and Load again and again against an
// instrument on a pseudo-terminal whose link fails now and then (silence, a
// damaged reply, a stale byte before the reply). Afterwards nothing has
// leaked, every saved file was complete and right, and the screen is the
// main menu as it was at the start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "instrument/instrument.h"
#include "tests/harness/harness.h"

namespace {

using namespace std::chrono_literals;

enum class Fault { none, silence, damage, stale };

// The far end of the link: the simulated instrument on the master side of a
// pseudo-terminal pair, with faults put in between.
class FaultyFarEnd {
public:
    FaultyFarEnd()
    {
        int slave = -1;
        char name[128] = {};
        if (openpty(&master_, &slave, name, nullptr, nullptr) != 0)
            return;
        path_ = name;
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        // The slave stays open here so the pair survives between the
        // program's opens and closes.
        slave_ = slave;
        instrument_.start([this](uint8_t byte, std::chrono::steady_clock::time_point) { out(byte); });
        reader_ = std::thread([this] { read_loop(); });
    }

    ~FaultyFarEnd()
    {
        running_ = false;
        if (reader_.joinable())
            reader_.join();
        instrument_.stop();
        if (master_ >= 0)
            close(master_);
        if (slave_ >= 0)
            close(slave_);
    }

    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return path_; }
    void next_reply(Fault f)
    {
        std::lock_guard lock(mutex_);
        fault_ = f;
        reply_bytes_ = 0;
    }
    instrument::Instrument& instrument() { return instrument_; }

private:
    void out(uint8_t byte)
    {
        std::vector<uint8_t> bytes;
        {
            std::lock_guard lock(mutex_);
            const size_t n = reply_bytes_++;
            switch (fault_) {
            case Fault::silence:
                return;
            case Fault::damage:
                if (n == 1000)
                    byte ^= 0x01;
                break;
            case Fault::stale:
                if (n == 0)
                    bytes.push_back(0x90);
                break;
            case Fault::none:
                break;
            }
        }
        bytes.push_back(byte);
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t w = write(master_, bytes.data() + done, bytes.size() - done);
            if (w <= 0)
                return;
            done += static_cast<size_t>(w);
        }
    }

    void read_loop()
    {
        while (running_) {
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            uint8_t chunk[256];
            const ssize_t n = read(master_, chunk, sizeof chunk);
            for (ssize_t i = 0; i < n; i++)
                instrument_.receive(chunk[i]);
        }
    }

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    instrument::Instrument instrument_;
    std::thread reader_;
    std::atomic<bool> running_{true};
    std::mutex mutex_;
    Fault fault_ = Fault::none;
    size_t reply_bytes_ = 0;
};

size_t count_entries(const std::string& dir)
{
    size_t n = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

long rss_kib(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    return -1;
}

std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<harness::Cell> screen_cells(const harness::Session& s)
{
    std::vector<harness::Cell> cells;
    for (int row = 1; row <= 25; row++)
        for (int col = 1; col <= 80; col++)
            cells.push_back(s.cell(col, row));
    return cells;
}

bool same_screen(const std::vector<harness::Cell>& a, const std::vector<harness::Cell>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
        if (a[i].ch != b[i].ch || a[i].fg != b[i].fg || a[i].bg != b[i].bg)
            return false;
    return true;
}

bool at_menu(const harness::Session& s)
{
    return s.has_text(23, "[ MAKE CHOICE BY CHOOSING HIGHLIGHTED LETTER ]", 17) && s.cursor_col() == 1 &&
           s.cursor_row() == 1 && s.text(10, 22, 69) == std::string(69, ' ');
}

const char NO_REPLY[] = "No reply from the instrument - try again!";
const char CHECKSUM_ERROR[] = "Data Checksum error - try again!";
const char RECEIVED[] = "Data received OK";

// Chooses Receive and returns the message it showed, once the menu is back.
std::string receive(harness::Session& s)
{
    s.send("r");
    s.send(harness::keys::Enter);
    std::string shown;
    const bool seen = s.wait_passing([&] {
        for (const char* m : {NO_REPLY, CHECKSUM_ERROR, RECEIVED})
            if (s.has_text(22, m)) {
                shown = m;
                return true;
            }
        return false;
    });
    if (!seen || !s.wait_until([&] { return at_menu(s); }))
        return "(nothing shown)";
    return shown;
}

TEST(Soak, CyclesWithAFailingLinkLeakNothing)
{
    FaultyFarEnd far;
    ASSERT_TRUE(far.ok()) << "no pseudo-terminal pair";
    harness::Options options;
    options.env["ORVEK_MIDI"] = far.path();
    // In a sanitizer build freed memory is held back for a while to catch
    // late uses, which grows the resident size without any leak; held back
    // nothing, the size shows what the program really keeps.
    const char* asan = getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] =
        std::string(asan ? asan : "") + ":quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    harness::Session s(options);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_until([&] { return at_menu(s); })) << s.screen_text();
    const std::vector<harness::Cell> menu = screen_cells(s);

    const std::string bank_file = s.dir() + "/soak.pch";
    std::string expected(1634, '\0');
    int retries = 0;
    size_t fds = 0, threads = 0;
    long rss = 0;
    // Every ten cycles run every path once: a good reply, silence, a
    // damaged reply, a stale byte, each with Transmit, Save over the file
    // and Load. The first round warms up; the rounds after it repeat the
    // same work. Handles and threads are counted exactly, so one round
    // shows a leak of them; LeakSanitizer finds unreachable memory at the
    // end whatever the count; the resident size is held per cycle, so more
    // rounds only show a slower growth. Three counted rounds (40 cycles,
    // the build's default) run each fault path three times.
    const int cycles = ORVEK_SOAK_CYCLES;
    const int WARMUP = cycles > 20 ? 10 : 0;

    for (int cycle = 0; cycle < cycles; cycle++) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        const Fault fault = cycle % 10 == 3 ? Fault::silence
                            : cycle % 10 == 6 ? Fault::damage
                            : cycle % 10 == 8 ? Fault::stale
                                              : Fault::none;
        far.next_reply(fault);

        const char* message = fault == Fault::silence ? NO_REPLY
                              : fault == Fault::damage ? CHECKSUM_ERROR
                                                       : RECEIVED;
        std::string shown = receive(s);
        // A machine loaded by the other tests can stall the simulated wire
        // past what the UART holds; such a Receive fails like a bad link and
        // is tried again. Only a few may, and only on a cycle without a fault.
        while (fault != Fault::silence && fault != Fault::damage && shown != RECEIVED && retries < cycles / 20) {
            retries++;
            far.next_reply(fault);
            shown = receive(s);
        }
        ASSERT_EQ(shown, message) << s.screen_text();
        if (fault == Fault::none || fault == Fault::stale) {
            const instrument::Memory m = far.instrument().memory();
            expected.assign(m.begin(), m.end());
        }

        const size_t dumps = far.instrument().dumps_taken();
        s.send("t");
        s.send(harness::keys::Enter);
        ASSERT_TRUE(s.wait_until([&] { return far.instrument().dumps_taken() == dumps + 1; }, 30s))
            << s.screen_text();
        ASSERT_TRUE(s.wait_until([&] { return at_menu(s); })) << s.screen_text();
        {
            const instrument::Memory m = far.instrument().memory();
            ASSERT_EQ(std::string(m.begin(), m.end()), expected);
        }

        s.send("s");
        s.send(harness::keys::Enter);
        ASSERT_TRUE(s.wait_text(22, "Please enter a filename")) << s.screen_text();
        s.type_line("soak");
        ASSERT_TRUE(s.wait_text(22, "Saving as soak.pch ... OK? (y/n)")) << s.screen_text();
        s.type_line("y");
        if (cycle > 0) {
            ASSERT_TRUE(s.wait_text(22, "File exists! Overwrite? (y/n)")) << s.screen_text();
            s.type_line("y");
        }
        ASSERT_TRUE(s.wait_passing_text(22, "...Data Ok.")) << s.screen_text();
        ASSERT_TRUE(s.wait_until([&] { return at_menu(s); })) << s.screen_text();
        ASSERT_EQ(read_file(bank_file), expected);

        s.send("l");
        s.send(harness::keys::Enter);
        ASSERT_TRUE(s.wait_text(22, "Please enter a filename")) << s.screen_text();
        s.type_line("soak");
        ASSERT_TRUE(s.wait_text(22, "Load soak.pch ? (y/n)")) << s.screen_text();
        s.type_line("y");
        ASSERT_TRUE(s.wait_passing_text(22, "1634 bytes loaded.")) << s.screen_text();
        ASSERT_TRUE(s.wait_until([&] { return at_menu(s); })) << s.screen_text();

        const std::string proc = "/proc/" + std::to_string(s.pid());
        // Counted from a cycle after the first few, once every path (each
        // fault, the overwrite question) has run and its buffers exist.
        if (cycle == WARMUP) {
            fds = count_entries(proc + "/fd");
            threads = count_entries(proc + "/task");
            rss = rss_kib(s.pid());
        } else if (cycle == cycles - 1) {
            EXPECT_EQ(count_entries(proc + "/fd"), fds);
            EXPECT_EQ(count_entries(proc + "/task"), threads);
            const long grown = rss_kib(s.pid()) - rss;
            RecordProperty("resident_growth_kib", static_cast<int>(grown));
            // Under 20 KiB a cycle over the allocator's own stir: a program
            // that keeps a copy of what each cycle moved shows.
            EXPECT_LT(grown, 20L * (cycles - 1 - WARMUP) + 256) << "resident memory grew";
        }
    }

    RecordProperty("receive_retries", retries);
    EXPECT_TRUE(same_screen(screen_cells(s), menu)) << s.screen_text();
    s.send("x");
    // Under LeakSanitizer a leak at the end turns the exit status non-zero.
    EXPECT_EQ(s.wait_exit(), 0);
}

} // namespace
