// The program as a job of an interactive shell on a pseudo-terminal: Ctrl-Z
// and SIGTSTP give the terminal back and stop it, fg takes the terminal
// again, draws the whole screen and goes on where the program was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/harness/harness.h"
#include "tests/ui/e2e_util.h"
#include "tests/support/raw_pty.h"
#include "tests/support/dump_message.h"

namespace {

using namespace std::chrono_literals;
using harness::keys::CtrlZ;
using harness::keys::Enter;
const char kPrompt[] = "job$ ";

// Every cell with its colours, and the cursor: the screen as the eye sees it.
std::string picture(const harness::Session& s)
{
    std::string out;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            const harness::Cell c = s.cell(col, row);
            out += c.ch + char('A' + c.fg + 1) + char('A' + c.bg + 1);
        }
    return out + " cursor " + std::to_string(s.cursor_col()) + "," + std::to_string(s.cursor_row());
}

struct Shell {
    harness::Session s;

    explicit Shell(std::map<std::string, std::optional<std::string>> env = {}, harness::Emulation emulation = {})
        : s(options(std::move(env), emulation))
    {
    }

    static harness::Options options(std::map<std::string, std::optional<std::string>> env,
                                    harness::Emulation emulation)
    {
        harness::Options o;
        o.emulation = emulation;
        // Room below the program's 25 rows for what the shell prints.
        o.rows = 60;
        o.program = "/bin/bash";
        o.args = {"--norc", "--noprofile", "-i"};
        o.env = std::move(env);
        o.env["PS1"] = kPrompt;
        o.env["HISTFILE"] = "/dev/null";
        o.env["PROMPT_COMMAND"] = std::nullopt;
        return o;
    }

    // The shell waits at its prompt, nothing typed yet.
    bool at_prompt()
    {
        return s.wait_until([&] {
            return !s.alt_screen() && s.cursor_col() == 6 && s.text(1, s.cursor_row(), 5) == kPrompt;
        });
    }

    // Runs a command and waits for the prompt after it; the rows it printed.
    std::string run(const std::string& command)
    {
        if (!at_prompt())
            return "no prompt\n" + s.screen_text();
        s.type_line(command);
        const int row = s.cursor_row();
        s.wait_until([&] { return s.cursor_row() > row && s.text(1, s.cursor_row(), 5) == kPrompt; });
        std::string out;
        for (int r = row + 1; r < s.cursor_row(); ++r)
            out += s.row_text(r).substr(0, s.row_text(r).find_last_not_of(' ') + 1) + "\n";
        return out;
    }

    // The terminal's modes as the shell's commands find them.
    std::string modes() { return run("stty -g | cksum"); }

    ::testing::AssertionResult start_orvek()
    {
        if (!at_prompt())
            return ::testing::AssertionFailure() << "no prompt\n" << s.screen_text();
        s.type_line(ORVEK_BINARY_DIR "/app/orvek");
        if (!e2e::wait_menu(s))
            return ::testing::AssertionFailure() << "no menu\n" << s.screen_text();
        return ::testing::AssertionSuccess();
    }

    // Sends what stops the job; then the shell says so, and the terminal is
    // back as before the program ran: modes (checked by the caller),
    // colours, cursor shown, the shell's screen.
    ::testing::AssertionResult stop(const std::function<void()>& send)
    {
        const size_t from = s.output().size();
        send();
        if (!s.wait_until([&] { return s.output().find("Stopped", from) != std::string::npos; }) || !at_prompt())
            return ::testing::AssertionFailure() << "the job did not stop\n" << s.screen_text();
        const std::string& restore = e2e::kXtermRestore;
        const size_t left = s.output().find(restore, from);
        if (left == std::string::npos || left > s.output().find("Stopped", from))
            return ::testing::AssertionFailure() << "the terminal was not put back before the stop";
        if (!s.cursor_visible() || s.alt_screen())
            return ::testing::AssertionFailure() << "the cursor or the alternate screen stayed";
        return ::testing::AssertionSuccess();
    }

    // fg: the program's screen comes back whole, as `before` was.
    ::testing::AssertionResult continued(const std::string& before)
    {
        s.type_line("fg");
        if (s.wait_until([&] { return s.alt_screen() && picture(s) == before; }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the screen did not come back\n" << s.screen_text();
    }

    // The program that runs as the shell's foreground job.
    pid_t job()
    {
        std::ifstream children("/proc/" + std::to_string(s.pid()) + "/task/" + std::to_string(s.pid()) + "/children");
        pid_t pid = -1;
        children >> pid;
        return pid;
    }
};

TEST(JobControlE2E, CtrlZAtTheMenuGivesTheTerminalBackAndFgTheScreen)
{
    Shell sh;
    ASSERT_TRUE(sh.s.started()) << sh.s.error();
    const std::string modes = sh.modes();
    ASSERT_FALSE(modes.empty());
    ASSERT_TRUE(sh.start_orvek());
    sh.s.send(harness::keys::Down);
    sh.s.send(harness::keys::Down);
    ASSERT_TRUE(e2e::wait_marked(sh.s, 10));
    const std::string menu = picture(sh.s);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(sh.stop([&] { sh.s.send(CtrlZ); }));
        EXPECT_EQ(sh.modes(), modes);
        ASSERT_TRUE(sh.continued(menu));
    }
    // It goes on at the menu, the mark where it was.
    sh.s.send(harness::keys::Down);
    EXPECT_TRUE(e2e::wait_marked(sh.s, 11));
    sh.s.send("x");
    ASSERT_TRUE(sh.at_prompt());
    EXPECT_EQ(sh.run("echo status $?"), "status 0\n");
    EXPECT_EQ(sh.modes(), modes);
}

// A VT100 in the C locale has no alternate screen: the shell's prompt after
// the stop shows whether its character set and pen were put back.
TEST(JobControlE2E, OnAVt100TheStopPutsBackItsCharacterSetAndPen)
{
    Shell sh({{"TERM", "vt100"}, {"LC_ALL", "C"}}, {false, false});
    ASSERT_TRUE(sh.s.started()) << sh.s.error();
    ASSERT_TRUE(sh.start_orvek());
    sh.s.send(harness::keys::Down);
    ASSERT_TRUE(e2e::wait_marked(sh.s, 9));
    ASSERT_TRUE(sh.s.cell(28, 9).reverse);
    const auto plain_prompt = [&] {
        if (!sh.at_prompt())
            return false;
        const int row = sh.s.cursor_row();
        for (int col = 1; col <= 5; ++col)
            if (sh.s.cell(col, row).reverse || sh.s.cell(col, row).ch != std::string(1, kPrompt[col - 1]))
                return false;
        return true;
    };
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const size_t from = sh.s.output().size();
        sh.s.send(CtrlZ);
        ASSERT_TRUE(sh.s.wait_until([&] { return sh.s.output().find("Stopped", from) != std::string::npos; }))
            << sh.s.screen_text();
        EXPECT_TRUE(plain_prompt()) << sh.s.screen_text();
        // Drawn anew over what the shell printed on the same screen.
        sh.s.type_line("fg");
        ASSERT_TRUE(sh.s.wait_until([&] {
            return sh.s.has_text(10, "Save ORVEK Bank", 30) && sh.s.has_text(11, "Print ORVEK Bank", 30) &&
                   e2e::marked_row(sh.s) == 9 && sh.s.cursor_col() == 52 && sh.s.cursor_row() == 9 &&
                   sh.s.cell(28, 9).reverse && sh.s.text(1, 1, 2) == "┌─";
        })) << sh.s.screen_text();
    }
    sh.s.send("x");
    EXPECT_TRUE(plain_prompt()) << sh.s.screen_text();
    EXPECT_TRUE(sh.s.cursor_visible());
}

TEST(JobControlE2E, SigtstpAtAPromptKeepsWhatWasTyped)
{
    Shell sh;
    ASSERT_TRUE(sh.s.started()) << sh.s.error();
    ASSERT_TRUE(sh.start_orvek());
    sh.s.send("s");
    sh.s.send(Enter);
    ASSERT_TRUE(sh.s.wait_text(22, "Please enter a filename"));
    sh.s.send("ba");
    ASSERT_TRUE(sh.s.wait_until([&] { return sh.s.row_text(22).find("ba") != std::string::npos; }));
    const std::string prompt = picture(sh.s);

    const pid_t job = sh.job();
    ASSERT_GT(job, 0);
    ASSERT_TRUE(sh.stop([&] { kill(job, SIGTSTP); }));
    ASSERT_TRUE(sh.continued(prompt));

    // The rest of the name joins what was typed before the stop.
    sh.s.type_line("nk");
    ASSERT_TRUE(sh.s.wait_passing_text(22, "OK? (y/n)"));
    sh.s.type_line("y");
    ASSERT_TRUE(sh.s.wait_passing_text(22, "...Data Ok."));
    EXPECT_TRUE(std::filesystem::exists(sh.s.dir() + "/bank.pch"));
    ASSERT_TRUE(e2e::wait_menu(sh.s));
    sh.s.send("x");
    ASSERT_TRUE(sh.at_prompt());
    EXPECT_EQ(sh.run("echo status $?"), "status 0\n");
}

// The far end of the MIDI cable: a pseudo-terminal read here.
struct FarEnd {
    int master = -1;
    std::string path;
    FarEnd() { master = testing_support::open_raw_pty(path); }
    ~FarEnd()
    {
        if (master >= 0)
            close(master);
    }
    // Reads what has come within `wait`.
    void read_into(std::vector<uint8_t>& got, std::chrono::milliseconds wait)
    {
        pollfd f{master, POLLIN, 0};
        if (poll(&f, 1, static_cast<int>(wait.count())) <= 0)
            return;
        uint8_t chunk[512];
        const ssize_t n = read(master, chunk, sizeof chunk);
        if (n > 0)
            got.insert(got.end(), chunk, chunk + n);
    }
};

TEST(JobControlE2E, AStopDuringTransmitOnlyDelaysTheBytes)
{
    FarEnd far;
    ASSERT_FALSE(far.path.empty());
    Shell sh({{"ORVEK_MIDI", far.path}});
    ASSERT_TRUE(sh.s.started()) << sh.s.error();
    std::vector<uint8_t> bank(1634);
    for (size_t i = 0; i < bank.size(); ++i)
        bank[i] = static_cast<uint8_t>(i * 37 + 5);
    std::ofstream(sh.s.dir() + "/bank.pch", std::ios::binary)
        .write(reinterpret_cast<const char*>(bank.data()), static_cast<std::streamsize>(bank.size()));
    const std::vector<uint8_t> want = testing_support::dump_message(bank);

    ASSERT_TRUE(sh.start_orvek());
    sh.s.send("l");
    sh.s.send(Enter);
    ASSERT_TRUE(sh.s.wait_text(22, "Please enter a filename"));
    sh.s.type_line("bank");
    ASSERT_TRUE(sh.s.wait_passing_text(22, "? (y/n)"));
    sh.s.type_line("y");
    ASSERT_TRUE(sh.s.wait_passing_text(22, "1634 bytes loaded."));
    ASSERT_TRUE(e2e::wait_menu(sh.s));
    sh.s.send("t");
    sh.s.send(Enter);

    std::vector<uint8_t> got;
    const auto end = std::chrono::steady_clock::now() + harness::kTimeout;
    while (got.size() < 1000 && std::chrono::steady_clock::now() < end)
        far.read_into(got, 20ms);
    sh.s.settle(0ms);
    const std::string transmitting = picture(sh.s);
    ASSERT_TRUE(sh.stop([&] { sh.s.send(CtrlZ); }));
    far.read_into(got, 0ms);
    const size_t at_stop = got.size();
    EXPECT_LT(at_stop, want.size()) << "the Transmit had ended before the stop";
    ASSERT_TRUE(sh.continued(transmitting));

    while (got.size() < want.size() && std::chrono::steady_clock::now() < end) {
        far.read_into(got, 20ms);
        sh.s.settle(0ms);
    }
    far.read_into(got, 100ms);
    EXPECT_EQ(got, want) << at_stop << " bytes had come at the stop";
    ASSERT_TRUE(e2e::wait_menu(sh.s));
    EXPECT_EQ(sh.s.output().find("not ready"), std::string::npos);
    sh.s.send("x");
    ASSERT_TRUE(sh.at_prompt());
}

TEST(JobControlE2E, AStopDuringReceiveGoesOnWithTheReply)
{
    FarEnd far;
    ASSERT_FALSE(far.path.empty());
    Shell sh({{"ORVEK_MIDI", far.path}});
    ASSERT_TRUE(sh.s.started()) << sh.s.error();
    std::vector<uint8_t> bank(1634);
    unsigned sum = 0;
    for (size_t i = 0; i + 1 < bank.size(); ++i)
        sum += bank[i] = static_cast<uint8_t>(i * 53 + 9);
    bank[1633] = static_cast<uint8_t>(sum);
    const std::vector<uint8_t> reply = testing_support::dump_message(bank);

    ASSERT_TRUE(sh.start_orvek());
    sh.s.send("r");
    sh.s.send(Enter);
    std::vector<uint8_t> request;
    const auto end = std::chrono::steady_clock::now() + harness::kTimeout;
    while (request.size() < 6 && std::chrono::steady_clock::now() < end)
        far.read_into(request, 20ms);
    ASSERT_EQ(request, (std::vector<uint8_t>{0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7}));
    // The instrument answers after its think time, once the receiver has
    // been reset and armed again.
    std::this_thread::sleep_for(20ms);
    const size_t half = reply.size() / 2;
    ASSERT_EQ(write(far.master, reply.data(), half), static_cast<ssize_t>(half));
    sh.s.settle(0ms);
    const std::string receiving = picture(sh.s);
    ASSERT_TRUE(sh.stop([&] { sh.s.send(CtrlZ); }));
    ASSERT_TRUE(sh.continued(receiving));
    ASSERT_EQ(write(far.master, reply.data() + half, reply.size() - half), static_cast<ssize_t>(reply.size() - half));
    EXPECT_TRUE(sh.s.wait_passing_text(22, "Data received OK")) << sh.s.output().substr(sh.s.output().size() > 3000 ? sh.s.output().size() - 3000 : 0);
    ASSERT_TRUE(e2e::wait_menu(sh.s));
    sh.s.send("x");
    ASSERT_TRUE(sh.at_prompt());
}

// Whether the program has read everything typed: its terminal's input
// queue is empty.
bool input_taken(const harness::Session& s)
{
    const int fd = open(("/proc/" + std::to_string(s.pid()) + "/fd/0").c_str(), O_RDONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int queued = -1;
    ioctl(fd, FIONREAD, &queued);
    close(fd);
    return queued == 0;
}

// Waits until the program has read what was typed. The typed bytes reach
// the terminal's queue before a later resize does, and the message for that
// size shows once the resize was taken.
bool wait_input_taken(harness::Session& s)
{
    s.resize(70, 21);
    if (!s.wait_text(1, "70 x 21"))
        return false;
    const auto end = std::chrono::steady_clock::now() + harness::kTimeout;
    while (!input_taken(s))
        if (std::chrono::steady_clock::now() > end)
            return false;
        else
            s.settle(5ms);
    return true;
}

TEST(JobControlE2E, KeysDoNothingWhileTheWindowIsTooSmall)
{
    harness::Session s;
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(e2e::wait_menu(s));
    s.resize(60, 20);
    ASSERT_TRUE(s.wait_text(2, "needs at least 80 x 24"));
    // Each of these, seen, would end the program or move the mark.
    s.send("e");
    s.send(harness::keys::Down);
    s.send(Enter);
    s.send("x");
    ASSERT_TRUE(wait_input_taken(s));
    s.resize(80, 25);
    ASSERT_TRUE(e2e::wait_menu(s));
    EXPECT_EQ(e2e::marked_row(s), 0) << s.screen_text();
    EXPECT_FALSE(s.exited());
    s.send(harness::keys::Down);
    EXPECT_TRUE(e2e::wait_marked(s, 9));
    // Ctrl-C still ends it while the window is too small.
    s.resize(60, 20);
    ASSERT_TRUE(s.wait_text(2, "needs at least 80 x 24"));
    s.send(harness::keys::CtrlC);
    EXPECT_EQ(s.wait_exit(), 0);
}

} // namespace
