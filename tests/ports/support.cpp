#include "tests/ports/support.h"

#include <jack/jack.h>

#include <csignal>
#include <filesystem>
#include <sstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "pc/cable/ports/ports.h"
#include "pc/cable/route.h"
#include "pc/midi_setting.h"
#include "tests/support/dump_message.h"

namespace ports_test {

using Clock = std::chrono::steady_clock;

Child::Child(const std::vector<std::string>& argv)
{
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0)
        return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(pipe_fds[1], 1);
        dup2(pipe_fds[1], 2);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        std::fprintf(stderr, "cannot run %s: %s\n", args[0], std::strerror(errno));
        _exit(127);
    }
    close(pipe_fds[1]);
    out_ = pipe_fds[0];
}

Child::~Child()
{
    stop();
    if (out_ >= 0)
        close(out_);
}

bool Child::read_some(std::chrono::milliseconds timeout)
{
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, int(timeout.count())) <= 0)
        return false;
    char chunk[4096];
    ssize_t n = read(out_, chunk, sizeof chunk);
    if (n <= 0)
        return false;
    output_.append(chunk, std::size_t(n));
    return true;
}

bool Child::wait_output(const std::function<bool(const std::string&)>& done, std::chrono::milliseconds timeout)
{
    auto end = Clock::now() + timeout;
    while (!done(output_)) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
        if (left <= 0ms || out_ < 0)
            return false;
        if (!read_some(left) && Clock::now() >= end)
            return false;
    }
    return true;
}

std::optional<std::string> Child::wait_line(const std::string& text, std::chrono::milliseconds timeout)
{
    std::optional<std::string> found;
    wait_output(
        [&](const std::string& out) {
            for (std::size_t end; (end = out.find('\n', scanned_)) != std::string::npos; scanned_ = end + 1) {
                std::string line = out.substr(scanned_, end - scanned_);
                if (line.find(text) != std::string::npos) {
                    scanned_ = end + 1;
                    found = line;
                    return true;
                }
            }
            return false;
        },
        timeout);
    return found;
}

std::optional<int> Child::wait_exit(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return std::nullopt;
    int status = 0;
    auto end = Clock::now() + timeout;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > end)
            return std::nullopt;
        read_some(10ms);
    }
    while (read_some(0ms)) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Child::stop()
{
    if (pid_ <= 0)
        return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    auto end = Clock::now() + kTimeout;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > end) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
        read_some(10ms);
    }
    while (read_some(0ms)) {
    }
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

namespace {

// JACK runs at most 8 servers on a machine, and libjack names each client's
// socket after the client alone, so the same client name on two servers at
// once collides: the tests take turns with one server at a time.
int take_server_slot()
{
    constexpr int slots = 1;
    std::string base = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/orvek-jack-slot-");
    std::vector<int> fds;
    for (int i = 0; i < slots; ++i)
        fds.push_back(open((base + std::to_string(i)).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    int taken = -1;
    for (int i = 0; i < slots && taken < 0; ++i)
        if (fds[i] >= 0 && flock(fds[i], LOCK_EX | LOCK_NB) == 0)
            taken = i;
    if (taken < 0) {
        taken = getpid() % slots;
        flock(fds[taken], LOCK_EX); // waits for that slot's test to end
    }
    for (int i = 0; i < slots; ++i)
        if (i != taken && fds[i] >= 0)
            close(fds[i]);
    return fds[taken];
}

} // namespace

JackServer::JackServer() : slot_(take_server_slot())
{
    static std::atomic<int> count{0};
    name_ = "orvek-test-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
    setenv("JACK_NO_START_SERVER", "1", 1);
    setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
    std::string log = temp_dir() + "/jackd.log";
    pid_ = fork();
    if (pid_ == 0) {
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        // A period of 21 ms: a test on two busy cores, under a sanitizer,
        // misses a 5 ms cycle on most tries and the far end's frames then
        // tell the server's stall, not the program's pacing.
        execlp("jackd", "jackd", "-n", name_.c_str(), "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "1024",
               nullptr);
        _exit(127);
    }
    auto end = Clock::now() + kTimeout;
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
    while (Clock::now() < end) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            error_ = "jackd ended at start-up (see " + log + ")";
            return;
        }
        jack_status_t st{};
        if (jack_client_t* client = jack_client_open(("orvek-test-watch-" + std::to_string(getpid())).c_str(), JackNoStartServer, &st)) {
            monitor_ = client;
            jack_set_xrun_callback(
                client,
                [](void* self) {
                    ++static_cast<JackServer*>(self)->xruns_;
                    return 0;
                },
                this);
            if (jack_activate(client) != 0) {
                error_ = "cannot watch the JACK server";
                return;
            }
            ok_ = true;
            return;
        }
        std::this_thread::sleep_for(50ms); // polling a server that has no readiness signal
    }
    error_ = "jackd did not come up within the time bound (see " + log + ")";
}

void JackServer::stop()
{
    if (monitor_) {
        jack_client_close(static_cast<jack_client_t*>(monitor_));
        monitor_ = nullptr;
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status;
        auto end = Clock::now() + kTimeout;
        while (waitpid(pid_, &status, WNOHANG) == 0) {
            if (Clock::now() > end) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
    }
}

JackServer::~JackServer()
{
    stop();
    if (slot_ >= 0)
        close(slot_);
}

testing::AssertionResult retry_on_xrun(JackServer& server, const std::function<testing::AssertionResult()>& attempt)
{
    std::string failures;
    for (int attempt_no = 1; attempt_no <= 5; ++attempt_no) {
        unsigned before = server.xruns();
        testing::AssertionResult result = attempt();
        if (result)
            return result;
        bool xrun = server.xruns() != before;
        failures += "\ntry " + std::to_string(attempt_no) + (xrun ? " (met an xrun): " : ": ") + result.message();
        if (!xrun)
            return testing::AssertionFailure() << failures;
    }
    return testing::AssertionFailure() << failures << "\nan xrun on every try";
}

StderrWatch::StderrWatch()
{
    std::fflush(stderr);
    std::string path = temp_dir() + "/stderr-XXXXXX";
    file_ = mkstemp(path.data());
    unlink(path.c_str());
    saved_ = dup(2);
    dup2(file_, 2);
}

std::string StderrWatch::text()
{
    std::fflush(stderr);
    if (saved_ >= 0) {
        dup2(saved_, 2);
        close(saved_);
        saved_ = -1;
    }
    std::string out;
    char chunk[4096];
    lseek(file_, 0, SEEK_SET);
    for (ssize_t n; (n = read(file_, chunk, sizeof chunk)) > 0;)
        out.append(chunk, std::size_t(n));
    return out;
}

StderrWatch::~StderrWatch()
{
    text();
    close(file_);
}

bool wait_port(const std::string& text)
{
    auto end = Clock::now() + kTimeout;
    while (Clock::now() < end) {
        if (port_list().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(50ms); // a client registering its port has no signal to wait on
    }
    return false;
}

void parse_dump(const std::string& out, std::vector<uint8_t>& bytes, std::vector<long>& frames)
{
    bytes.clear();
    frames.clear();
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::istringstream fields(line.substr(colon + 1));
        for (std::string hex; fields >> hex;) {
            bytes.push_back(uint8_t(std::stoul(hex, nullptr, 16)));
            frames.push_back(std::stol(line.substr(0, colon)));
        }
    }
}

std::vector<uint8_t> dump_bytes(const std::vector<uint8_t>& memory)
{
    return testing_support::dump_message(memory);
}

std::string temp_dir()
{
    static std::string dir = [] {
        std::string t = (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + std::string("/orvek-ports-XXXXXX");
        std::string made = mkdtemp(t.data());
        // Removed at the end of the test process (its children _exit or exec).
        static char made_path[4096];
        std::snprintf(made_path, sizeof made_path, "%s", made.c_str());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(made_path, ec);
        });
        return made;
    }();
    return dir;
}

std::unique_ptr<pc::MidiCable> port_cable(std::string_view value, std::string& error, bool& handled)
{
    const std::optional<pc::Route> route = pc::parse_route(value);
    handled = route && pc::ports::is_port_route(*route);
    if (!handled)
        return nullptr;
    return pc::make_cable(std::string(value).c_str(), {}, error);
}

std::string port_list()
{
    return pc::port_list(pc::ports::survey_ports());
}

} // namespace ports_test
