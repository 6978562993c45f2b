#include "pc/cable/ports/raw_cable.h"

#include "pc/cable/ports/library_log.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <pthread.h>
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
// How much earlier than the wire's gap the clock may send a byte after the
// one before without its being held: its wake-ups vary by about this much.
constexpr std::chrono::microseconds clock_jitter{20};
// How late a busy host's wake-up may come: a held byte's last stretch.
constexpr std::chrono::microseconds wake_early{100};
// Pause before looking again at a device that has hung up.
constexpr int hangup_pause_ms = 200;
// A reader that hands bytes on itself gathers them for this long: a wake-up
// for each byte would cost more than the rest of the program together. It
// is the far end's (orvek-instrument's) reader, which answers a request as
// an instrument does, so a few milliseconds, not the machine's HAND_OVER.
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
    RawCable(int fd, std::string name, HandOver hand_over, int held_fd = -1, bool exclusive = false)
        : fd_(fd), held_fd_(held_fd), stop_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          back_fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), name_(std::move(name)), exclusive_(exclusive),
          hand_over_(hand_over)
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
        close(back_fd_);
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
        while (read(back_fd_, &drain, sizeof drain) > 0) {
        }
        {
            std::lock_guard lock(hand_mutex_);
            receive_ = std::move(receive);
            stopped_ = false;
            clock_has_ = false;
        }
        reader_ = std::thread([this] { read_loop(); });
        pthread_setname_np(reader_.native_handle(), "orvek-raw-in"); // for top, perf and the tests
    }

    // On the machine's clock, a byte that the host held up goes as soon as
    // it can, but never closer to the one before than the wire put them, nor
    // than LATE_GAP: two bytes the clock sends late in one run would reach
    // the far end at once, which no line does.
    void send(uint8_t byte, clock::time_point at) override
    {
        if (hand_over_ == HandOver::own_thread) {
            put(byte);
            return;
        }
        std::lock_guard lock(send_mutex_);
        held_.push_back(Held{byte, at});
        send_held(clock::now());
    }

    std::string lost() const override
    {
        std::lock_guard lock(report_mutex_);
        return lost_;
    }

    void stop() override
    {
        // What the clock held back goes now, at its pace.
        {
            std::lock_guard lock(send_mutex_);
            while (!held_.empty()) {
                std::this_thread::sleep_until(clock::time_point(clock::duration(tx_due_.load())));
                send_held(clock::now());
            }
        }
        if (!reader_.joinable())
            return;
        uint64_t one = 1;
        (void)!write(stop_fd_, &one, sizeof one);
        reader_.join();
        std::lock_guard lock(hand_mutex_);
        stopped_ = true;
        clock_has_ = false;
        rx_due_.store(never);
        receive_ = nullptr;
    }

    clock::time_point due() const override
    {
        return clock::time_point(clock::duration(std::min(rx_due_.load(), tx_due_.load())));
    }

    void run(clock::time_point now) override
    {
        {
            std::lock_guard lock(send_mutex_);
            send_held(now);
        }
        hand_on_gathered(now);
    }

private:
    static constexpr clock::rep never = clock::time_point::max().time_since_epoch().count();

    // The bytes that came since the last hand-over; none: the device is
    // quiet, and the reader watches it again.
    void hand_on_gathered(clock::time_point now)
    {
        std::lock_guard lock(hand_mutex_);
        if (!clock_has_ || stopped_ || now < clock::time_point(clock::duration(rx_due_.load())))
            return;
        // One read takes all that waits, up to a line's worth for many
        // hand-overs; more is for the next.
        const ssize_t n = read(fd_, bytes_, sizeof bytes_);
        const std::size_t got = n > 0 ? static_cast<std::size_t>(n) : 0;
        if (got > 0) {
            // They came during the pause: the last a character ago at the
            // latest, by the line's pace.
            rx_due_.store((now + HAND_OVER).time_since_epoch().count());
            hand_on(got, clock::now() - MIDI_CHARACTER);
            return;
        }
        // Quiet, hung up or gone: the reader tells which.
        clock_has_ = false;
        rx_due_.store(never);
        uint64_t one = 1;
        (void)!write(back_fd_, &one, sizeof one);
    }

    // Writes the held bytes whose time has come, by `now`; send_mutex_ held.
    void send_held(clock::time_point now)
    {
        while (!held_.empty()) {
            const Held next = held_.front();
            if (written_any_) {
                // No closer than the wire put them, less the clock's own
                // jitter: a wire gap below LATE_GAP (a Transmit catching up,
                // a stream at the line's pace) is kept, so that the device
                // falls behind the wire only by the clock's late wake-ups.
                const clock::duration wire_gap = next.at - last_at_;
                const clock::duration least =
                    wire_gap >= LATE_GAP ? LATE_GAP : std::max(wire_gap - clock_jitter, clock::duration::zero());
                // The clock is asked to come a little early, and the rest is
                // waited out here: a wake-up that came late would otherwise
                // add to every held byte's lateness after it.
                const clock::time_point soonest = last_written_ + least;
                if (now < soonest - wake_early) {
                    tx_due_.store((soonest - wake_early).time_since_epoch().count());
                    return;
                }
                while (now < soonest)
                    now = clock::now();
            }
            held_.pop_front();
            put(next.byte);
            // From the write's return: by then the byte is in the device,
            // however long the host held the write up.
            now = last_written_ = clock::now();
            last_at_ = next.at;
            written_any_ = true;
        }
        tx_due_.store(never);
    }

    void put(uint8_t byte)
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

    // The first `count` bytes of bytes_, the last on the wire at `last`,
    // the ones before it a character apart; hand_mutex_ held.
    void hand_on(std::size_t count, clock::time_point last)
    {
        for (std::size_t i = 0; i < count; ++i)
            receive_(bytes_[i], last - MIDI_CHARACTER * static_cast<long>(count - 1 - i));
    }

    void read_loop()
    {
        bool hung_up = false;
        bool gathered = false; // bytes came during the pause after a read
        bool clock_has = false; // the machine's clock hands the bytes on
        for (;;) {
            // A hung-up device reports POLLHUP at once, whatever is asked:
            // while it is hung up, only the stop is watched, for a pause.
            // While the clock has the device, the reader waits for it back.
            const bool watch = !hung_up && !clock_has;
            pollfd p[3] = {{stop_fd_, POLLIN, 0}, {back_fd_, POLLIN, 0}, {watch ? fd_ : -1, POLLIN, 0}};
            int n = poll(p, 3, hung_up ? hangup_pause_ms : -1);
            if (n < 0 && errno != EINTR)
                return;
            if (p[0].revents)
                return;
            if (p[1].revents) {
                uint64_t drain;
                while (read(back_fd_, &drain, sizeof drain) > 0) {
                }
                clock_has = false;
                gathered = false;
                continue;
            }
            if (hung_up) {
                hung_up = false; // look again: the far end may be back
                continue;
            }
            if (!p[2].revents)
                continue;
            std::unique_lock lock(hand_mutex_);
            ssize_t got = (p[2].revents & POLLIN) ? read(fd_, bytes_, own_read) : 0;
            if (got > 0) {
                // The last byte came now at the latest, the ones before it
                // at least a character apart; after a pause the last came
                // during it, a character ago at the latest by the line's
                // pace, so that bytes gathered are all handed over late.
                const clock::time_point now = clock::now();
                if (hand_over_ == HandOver::machine_clock) {
                    // Set before the bytes go: the clock that they start
                    // asks due() when it has taken them.
                    clock_has = clock_has_ = true;
                    rx_due_.store((now + HAND_OVER).time_since_epoch().count());
                }
                hand_on(static_cast<std::size_t>(got), now - (gathered ? MIDI_CHARACTER : clock::duration::zero()));
                lock.unlock();
                if (clock_has)
                    continue;
                // A byte that comes meanwhile waits in the device; a stop
                // ends the pause.
                if (poll(p, 1, gather_ms) > 0 && p[0].revents)
                    return;
                pollfd more{fd_, POLLIN, 0};
                gathered = poll(&more, 1, 0) > 0;
                continue;
            }
            const int err = errno;
            lock.unlock();
            if (got < 0 && (err == EAGAIN || err == EINTR))
                continue;
            // End of file, a hang-up or a device that went away: wait and
            // look again instead of spinning on it.
            std::lock_guard report(report_mutex_);
            if (!read_failed_) {
                read_failed_ = true;
                log_midi(name_, got == 0 ? "the far end hung up" : std::strerror(err));
            }
            hung_up = true;
        }
    }

    // The reader's read: what one hand-over of its own takes at most.
    static constexpr std::size_t own_read = 256;

    int fd_;
    int held_fd_;
    int stop_fd_;
    int back_fd_; // readable when the clock hands the device back to the reader
    std::string name_;
    bool exclusive_;
    HandOver hand_over_;
    termios saved_termios_{};
    bool had_termios_ = false;
    std::thread reader_;
    // Whoever hands bytes on holds this: the reader or the clock's run().
    std::mutex hand_mutex_;
    Receiver receive_;
    bool stopped_ = false;
    bool clock_has_ = false;
    std::atomic<clock::rep> rx_due_{never};
    // Bytes the clock sent, held until their time at the device.
    struct Held {
        uint8_t byte;
        clock::time_point at;
    };
    std::mutex send_mutex_;
    std::deque<Held> held_;
    std::atomic<clock::rep> tx_due_{never};
    clock::time_point last_written_{};
    clock::time_point last_at_{};
    bool written_any_ = false;
    // A hand-over's bytes: room for many hand-overs' worth, so that a far
    // end that writes faster than the wire does not fall behind.
    uint8_t bytes_[4096];
    mutable std::mutex report_mutex_;
    std::string lost_;
    bool read_failed_ = false;
};

} // namespace

std::unique_ptr<MidiCable> open_raw_cable(const std::string& path, std::string& error, HandOver hand_over)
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
    auto cable = std::make_unique<RawCable>(fd, path, hand_over, -1, exclusive);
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
    return std::make_unique<RawCable>(master, name, HandOver::own_thread, slave);
}

} // namespace pc::ports
