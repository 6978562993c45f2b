#include "pc/cable/ports/raw_cable.h"

#include "pc/cable/ports/library_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace pc::ports {

namespace {

// How long a byte may wait for room in the device before it is dropped: a
// far end that stops reading must not stall the UART.
constexpr int write_wait_ms = 100;
// Pause before looking again at a device that has hung up.
constexpr int hangup_pause_ms = 200;
// Bytes are gathered for this long before they are handed on: a wake-up
// for each byte would cost more than the rest of the machine together.
constexpr int gather_ms = 4;

void make_raw(int fd)
{
    termios tio{};
    if (tcgetattr(fd, &tio) != 0)
        return;
    cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &tio);
}

class RawCable final : public MidiCable {
public:
    RawCable(int fd, std::string name, int held_fd = -1)
        : fd_(fd), held_fd_(held_fd), stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), name_(std::move(name))
    {
    }

    ~RawCable() override
    {
        stop();
        if (had_termios_)
            tcsetattr(fd_, TCSANOW, &saved_termios_);
        close(fd_);
        if (held_fd_ >= 0)
            close(held_fd_);
        close(stop_fd_);
    }

    void keep_termios(const termios& saved)
    {
        saved_termios_ = saved;
        had_termios_ = true;
    }

    void start(Receiver receive) override
    {
        stop();
        uint64_t drain;
        while (read(stop_fd_, &drain, sizeof drain) > 0) {
        }
        receive_ = std::move(receive);
        reader_ = std::thread([this] { read_loop(); });
    }

    void send(uint8_t byte, clock::time_point) override
    {
        for (int tries = 0; tries < 2; ++tries) {
            ssize_t n = write(fd_, &byte, 1);
            if (n == 1)
                return;
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, write_wait_ms);
                continue;
            }
            break;
        }
        std::lock_guard lock(report_mutex_);
        if (!write_failed_) {
            write_failed_ = true;
            log_midi(name_, std::string("bytes to the device are lost: ") +
                                (errno ? std::strerror(errno) : "no room"));
        }
    }

    void stop() override
    {
        if (!reader_.joinable())
            return;
        uint64_t one = 1;
        (void)!write(stop_fd_, &one, sizeof one);
        reader_.join();
        receive_ = nullptr;
    }

private:
    void read_loop()
    {
        bool hung_up = false;
        bool gathered = false; // bytes came during the pause after a read
        for (;;) {
            // A hung-up device reports POLLHUP at once, whatever is asked:
            // while it is hung up, only the stop is watched, for a pause.
            pollfd p[2] = {{stop_fd_, POLLIN, 0}, {fd_, POLLIN, 0}};
            int n = poll(p, hung_up ? 1 : 2, hung_up ? hangup_pause_ms : -1);
            if (n < 0 && errno != EINTR)
                return;
            if (p[0].revents)
                return;
            if (hung_up) {
                hung_up = false; // look again: the far end may be back
                continue;
            }
            if (!p[1].revents)
                continue;
            uint8_t bytes[256];
            ssize_t got = (p[1].revents & POLLIN) ? read(fd_, bytes, sizeof bytes) : 0;
            if (got > 0) {
                // The last byte came now at the latest, the ones before it
                // at least a character apart; after a pause the last came
                // during it, a character ago at the latest by the line's
                // pace, so that bytes gathered are all handed over late.
                const clock::time_point now = clock::now() - (gathered ? MIDI_CHARACTER : clock::duration::zero());
                for (ssize_t i = 0; i < got; ++i)
                    receive_(bytes[i], now - MIDI_CHARACTER * static_cast<long>(got - 1 - i));
                // A byte that comes meanwhile waits in the device; a stop
                // ends the pause.
                if (poll(p, 1, gather_ms) > 0 && p[0].revents)
                    return;
                pollfd more{fd_, POLLIN, 0};
                gathered = poll(&more, 1, 0) > 0;
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EINTR))
                continue;
            // End of file, a hang-up or a device that went away: wait and
            // look again instead of spinning on it.
            std::lock_guard lock(report_mutex_);
            if (!read_failed_) {
                read_failed_ = true;
                log_midi(name_, got == 0 ? "the far end hung up" : std::strerror(errno));
            }
            hung_up = true;
        }
    }

    int fd_;
    int held_fd_;
    int stop_fd_;
    std::string name_;
    termios saved_termios_{};
    bool had_termios_ = false;
    Receiver receive_;
    std::thread reader_;
    std::mutex report_mutex_;
    bool write_failed_ = false;
    bool read_failed_ = false;
};

} // namespace

std::unique_ptr<MidiCable> open_raw_cable(const std::string& path, std::string& error)
{
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = "cannot open " + path + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    auto cable = std::make_unique<RawCable>(fd, path);
    termios saved{};
    if (isatty(fd) && tcgetattr(fd, &saved) == 0) {
        cable->keep_termios(saved);
        make_raw(fd);
    }
    return cable;
}

std::unique_ptr<MidiCable> open_pty_cable(std::string& slave_path, std::string& error)
{
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        error = std::string("Cannot make a pseudo-terminal: ") + std::strerror(errno);
        if (master >= 0)
            close(master);
        return nullptr;
    }
    char name[128];
    if (ptsname_r(master, name, sizeof name) != 0) {
        error = std::string("Cannot name the pseudo-terminal: ") + std::strerror(errno);
        close(master);
        return nullptr;
    }
    int slave = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0) {
        error = std::string("Cannot open ") + name + ": " + std::strerror(errno);
        close(master);
        return nullptr;
    }
    make_raw(slave);
    make_raw(master);
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    slave_path = name;
    return std::make_unique<RawCable>(master, name, slave);
}

} // namespace pc::ports
