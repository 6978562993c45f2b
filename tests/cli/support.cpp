#include "tests/cli/support.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>

#include "tests/support/raw_pty.h"
#include "tests/support/dump_message.h"

namespace cli_test {

namespace {

void append_from(int fd, std::string& into)
{
    char chunk[4096];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n > 0)
        into.append(chunk, static_cast<std::size_t>(n));
}

} // namespace

Result run(const std::vector<std::string>& args, const Options& options)
{
    Result result;
    int out[2], err[2] = {-1, -1}, master = -1;
    if (pipe(out) != 0)
        return result;
    if (options.stderr_terminal) {
        int slave = -1;
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return result;
        err[0] = master;
        err[1] = slave;
    } else if (pipe(err) != 0) {
        return result;
    }
    std::vector<std::string> argv_text = {ORVEK_BINARY_DIR "/app/orvek"};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("ULTRASND", "220,1,1,11,5", 1);
        for (const auto& [name, value] : options.env) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        if (options.file_size_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.file_size_limit), static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        if (options.address_space_limit >= 0) {
            rlimit limit{static_cast<rlim_t>(options.address_space_limit),
                         static_cast<rlim_t>(options.address_space_limit)};
            setrlimit(RLIMIT_AS, &limit);
        }
        const int in = open(options.stdin_path.empty() ? "/dev/null" : options.stdin_path.c_str(), O_RDONLY);
        const int to = options.stdout_path.empty() ? out[1] : open(options.stdout_path.c_str(), O_WRONLY);
        if (in < 0 || to < 0)
            _exit(126);
        dup2(in, 0);
        dup2(to, 1);
        dup2(err[1], 2);
        std::vector<char*> argv;
        for (std::string& a : argv_text)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    bool signalled = options.signal == 0;
    const auto until = Clock::now() + kTimeout;
    bool out_open = true, err_open = true;
    while ((out_open || err_open) && Clock::now() < until) {
        pollfd p[2] = {{out_open ? out[0] : -1, POLLIN, 0}, {err_open ? err[0] : -1, POLLIN, 0}};
        if (poll(p, 2, 50) < 0)
            break;
        if (p[0].revents) {
            const std::size_t before = result.out.size();
            append_from(out[0], result.out);
            out_open = result.out.size() != before;
        }
        if (p[1].revents) {
            const std::size_t before = result.err.size();
            append_from(err[0], result.err);
            err_open = result.err.size() != before;
        }
        if (!signalled && options.signal_when && options.signal_when(result.err)) {
            kill(pid, options.signal);
            signalled = true;
        }
    }
    int status = 0;
    if (out_open || err_open)
        kill(pid, SIGKILL);
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    result.peak_kib = usage.ru_maxrss;
    close(out[0]);
    close(err[0]);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

Bytes with_checksum(Bytes image)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < image.size(); i++)
        sum += image[i];
    image.back() = static_cast<uint8_t>(sum % 256);
    return image;
}

Bytes random_image(unsigned seed)
{
    std::mt19937 rng(seed);
    Bytes image(1634);
    for (uint8_t& b : image)
        b = static_cast<uint8_t>(rng());
    return with_checksum(image);
}

Bytes dump_of(const Bytes& image)
{
    return testing_support::dump_message(image);
}

PtyFarEnd::PtyFarEnd(Bytes memory, Behaviour behaviour) : behaviour_(std::move(behaviour)), memory_(std::move(memory))
{
    master_ = testing_support::open_raw_pty(slave_);
    if (master_ < 0)
        return;
    thread_ = std::thread([this] { serve(); });
}

PtyFarEnd::~PtyFarEnd()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    if (master_ >= 0)
        close(master_);
}

Bytes PtyFarEnd::received() const
{
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<Clock::time_point> PtyFarEnd::times() const
{
    std::lock_guard lock(mutex_);
    return times_;
}

Bytes PtyFarEnd::memory() const
{
    std::lock_guard lock(mutex_);
    return memory_;
}

void PtyFarEnd::serve()
{
    const Bytes request = {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7};
    Bytes message;
    while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0 || !(p.revents & POLLIN))
            continue;
        uint8_t chunk[512];
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n <= 0)
            continue;
        const auto now = Clock::now();
        Bytes reply;
        {
            std::lock_guard lock(mutex_);
            for (ssize_t i = 0; i < n; i++) {
                received_.push_back(chunk[i]);
                times_.push_back(now);
                if (chunk[i] == 0xF0)
                    message.clear();
                message.push_back(chunk[i]);
                if (chunk[i] != 0xF7)
                    continue;
                if (message == request && behaviour_.answers)
                    reply = dump_of(memory_);
                else if (message.size() == 3273 && behaviour_.takes_dumps)
                    for (std::size_t k = 0; k < memory_.size(); k++)
                        memory_[k] = static_cast<uint8_t>(message[4 + 2 * k] | message[5 + 2 * k] << 4);
                message.clear();
            }
        }
        if (!reply.empty()) {
            if (behaviour_.damage)
                behaviour_.damage(reply);
            std::this_thread::sleep_for(20ms);
            for (std::size_t done = 0; done < reply.size();) {
                const ssize_t w = ::write(master_, reply.data() + done, reply.size() - done);
                if (w > 0)
                    done += static_cast<std::size_t>(w);
            }
        }
    }
}

} // namespace cli_test
