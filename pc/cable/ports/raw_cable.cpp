#include "pc/cable/ports/raw_cable.h"

#include "pc/cable/ports/library_log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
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
constexpr int gather_ms = static_cast<int>(HAND_OVER.count());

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
    RawCable(int fd, std::string name, int held_fd = -1, bool exclusive = false)
        : fd_(fd), held_fd_(held_fd), stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), name_(std::move(name)),
          exclusive_(exclusive)
    {
    }

    ~RawCable() override
    {
        stop();
        if (had_termios_)
            tcsetattr(fd_, TCSANOW, &saved_termios_);
        // The terminal may outlive us (a pseudo-terminal whose other end is
        // held open): the next program must be able to open it.
        if (exclusive_)
            ioctl(fd_, TIOCNXCL);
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
        int err = 0;
        for (int tries = 0; tries < 2; ++tries) {
            ssize_t n = write(fd_, &byte, 1);
            if (n == 1)
                return;
            err = n < 0 ? errno : 0;
            if (err == EINTR)
                continue;
            if (err == EAGAIN) {
                pollfd p{fd_, POLLOUT, 0};
                poll(&p, 1, write_wait_ms);
                continue;
            }
            break;
        }
        // A device that went away (EIO, ENODEV, a hang-up) or that takes
        // nothing: told once in the log, and kept for lost().
        std::lock_guard lock(report_mutex_);
        if (lost_.empty()) {
            lost_ = std::string("bytes to the device are lost: ") +
                    (err != 0 && err != EAGAIN ? std::strerror(err) : "it takes no more");
            log_midi(name_, lost_);
        }
    }

    std::string lost() const override
    {
        std::lock_guard lock(report_mutex_);
        return lost_;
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
    bool exclusive_;
    termios saved_termios_{};
    bool had_termios_ = false;
    Receiver receive_;
    std::thread reader_;
    mutable std::mutex report_mutex_;
    std::string lost_;
    bool read_failed_ = false;
};

} // namespace

std::unique_ptr<MidiCable> open_raw_cable(const std::string& path, std::string& error)
{
    const std::string in_use = path + " is in use by another program";
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // EBUSY: a terminal that another program opened exclusively.
        error = errno == EBUSY ? in_use : "cannot open " + path + " (" + std::strerror(errno) + ")";
        return nullptr;
    }
    // One program at a time on a device, or both see the other's bytes: a
    // terminal is opened exclusively, as terminal programs do, and every
    // device is locked besides, which holds against root too. A device that
    // takes no lock is used unlocked.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        close(fd);
        error = in_use;
        return nullptr;
    }
    const bool exclusive = isatty(fd) && ioctl(fd, TIOCEXCL) == 0;
    auto cable = std::make_unique<RawCable>(fd, path, -1, exclusive);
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
