#include "pc/hw/cpu.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>

namespace pc::hw {

namespace {

void iret() {}

// The flag of the routine running on this thread (interrupt thread only).
thread_local bool t_routine_if = false;
thread_local int t_depth = 0;
// While this thread runs the clock or a routine for step(), the events that
// the devices ask for are kept here and handed in when step() takes the lock
// again: no one else keeps the clock meanwhile, so no one needs them sooner.
thread_local bool t_stepping = false;
thread_local std::chrono::steady_clock::time_point t_asked = std::chrono::steady_clock::time_point::max();

} // namespace

Cpu::Cpu()
{
    for (auto& v : vectors_)
        v.store(&iret);
    delivered_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    poke_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    alarm_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    gather_fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
}

Cpu::~Cpu()
{
    halt_forever();
    close(delivered_fd_);
    close(poke_fd_);
    close(alarm_fd_);
    close(gather_fd_);
}

void Cpu::connect(Acknowledge inta, Clock clock)
{
    inta_ = std::move(inta);
    clock_ = std::move(clock);
    thread_ = std::thread([this] { run(); });
}

void Cpu::halt_forever()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        stopping_ = true;
        set_alarm(std::chrono::steady_clock::time_point::min());
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void Cpu::poke_foreground()
{
    const uint64_t one = 1;
    ssize_t n = write(poke_fd_, &one, sizeof one);
    (void)n;
}

namespace {

// steady_clock is CLOCK_MONOTONIC; a time already past rings at once.
void set_timer(int fd, std::chrono::steady_clock::time_point when)
{
    using namespace std::chrono;
    itimerspec setting{};
    if (when != steady_clock::time_point::max()) {
        const auto ns = std::max(duration_cast<nanoseconds>(when.time_since_epoch()).count(), 1L);
        setting.it_value = {static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    }
    timerfd_settime(fd, TFD_TIMER_ABSTIME, &setting, nullptr);
}

} // namespace

void Cpu::set_alarm(std::chrono::steady_clock::time_point when)
{
    if (when == alarm_)
        return;
    alarm_ = when;
    set_timer(alarm_fd_, when);
}

void Cpu::set_gather(std::chrono::steady_clock::time_point when)
{
    if (when >= gather_)
        return;
    gather_ = when;
    set_timer(gather_fd_, when);
}

// Work due at `when` goes to whoever keeps the clock: the halted foreground,
// unless it is at work already and looks again when done; else the
// interrupt thread, by its alarm, unless it is at work. Work due now is
// gathered.
void Cpu::call_keeper(std::chrono::steady_clock::time_point when, bool& poke)
{
    if (clocking_ || in_routine_)
        return;
    const auto now = std::chrono::steady_clock::now();
    const bool gathered = when <= now;
    if (gathered)
        when = now + GATHER;
    if (halted_ && gathered)
        set_gather(when);
    else if (halted_)
        poke = true;
    else if (when < alarm_)
        set_alarm(when);
}

void Cpu::schedule(std::chrono::steady_clock::time_point when)
{
    if (t_stepping) {
        t_asked = std::min(t_asked, when);
        return;
    }
    bool poke = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (when < next_event_) {
            next_event_ = when;
            call_keeper(when, poke);
        }
    }
    if (poke)
        poke_foreground();
}

bool Cpu::on_interrupt_thread() const
{
    return t_depth > 0;
}

void Cpu::set_intr(bool level)
{
    bool poke = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        intr_ = level;
        if (level && if_)
            call_keeper(std::chrono::steady_clock::time_point::min(), poke);
    }
    if (poke)
        poke_foreground();
}

void Cpu::cli()
{
    if (on_interrupt_thread()) {
        t_routine_if = false;
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    cli_waiting_++;
    wake_.wait(lock, [this] { return !in_routine_; });
    cli_waiting_--;
    if_ = false;
}

void Cpu::sti()
{
    if (on_interrupt_thread()) {
        t_routine_if = true;
        nest();
        return;
    }
    bool poke = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if_ = true;
        if (intr_)
            call_keeper(std::chrono::steady_clock::time_point::min(), poke);
    }
    if (poke)
        poke_foreground();
}

bool Cpu::interrupt_flag() const
{
    if (on_interrupt_thread())
        return t_routine_if;
    std::lock_guard<std::mutex> guard(mutex_);
    return if_;
}

void Cpu::nest()
{
    for (;;) {
        // The routine's STI: most often nothing is pending, and the pin says so without the lock.
        if (!intr_.load())
            return;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (!intr_ || stopping_)
                return;
        }
        deliver();
        t_routine_if = true;
    }
}

void Cpu::deliver()
{
    const std::optional<uint8_t> number = inta_();
    if (!number)
        return;
    const Routine routine = vectors_[*number].load();
    t_routine_if = false;
    t_depth++;
    routine();
    t_depth--;
    delivered_.fetch_add(1);
    std::lock_guard<std::mutex> guard(mutex_);
    if (!untold_) {
        untold_ = true;
        untold_since_ = std::chrono::steady_clock::now();
    }
}

template <typename Work>
void Cpu::run_unlocked(std::unique_lock<std::mutex>& lock, bool& busy, Work&& work)
{
    busy = true;
    lock.unlock();
    t_stepping = true;
    work();
    t_stepping = false;
    lock.lock();
    busy = false;
    next_event_ = std::min(next_event_, t_asked);
    t_asked = std::chrono::steady_clock::time_point::max();
}

bool Cpu::step(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point now)
{
    if (clocking_ || in_routine_ || stopping_)
        return false;
    if (now >= next_event_) {
        next_event_ = std::chrono::steady_clock::time_point::max();
        run_unlocked(lock, clocking_, [this] { clock_(); });
        return true;
    }
    if (!intr_ || !if_)
        return false;
    run_unlocked(lock, in_routine_, [this] { deliver(); });
    if (cli_waiting_ > 0)
        wake_.notify_all();
    return true;
}

bool Cpu::tell_now(std::chrono::steady_clock::time_point now) const
{
    return untold_ && (next_event_ > now + HLT_BATCH || now >= untold_since_ + HLT_BATCH);
}

void Cpu::run()
{
    using clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (!halted_) {
            if (step(lock, clock::now())) {
                // The foreground halted meanwhile and may have waited for this.
                if (halted_)
                    poke_foreground();
                continue;
            }
            if (tell_now(clock::now())) {
                const uint64_t one = 1;
                ssize_t n = write(delivered_fd_, &one, sizeof one);
                (void)n;
                untold_ = false;
            }
            auto until = next_event_;
            if (untold_)
                until = std::min(until, untold_since_ + HLT_BATCH);
            set_alarm(until);
        }
        // While the foreground is halted the alarm stays off: hlt() sets it when it returns.
        lock.unlock();
        pollfd p{alarm_fd_, POLLIN, 0};
        poll(&p, 1, -1);
        uint64_t expired = 0;
        ssize_t n = read(alarm_fd_, &expired, sizeof expired);
        (void)n;
        clock_wakeups_.fetch_add(1);
        lock.lock();
        alarm_ = clock::time_point::max();
    }
}

std::chrono::nanoseconds Cpu::hlt(std::chrono::nanoseconds timeout, int fd)
{
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + timeout;
    pollfd p[4] = {{delivered_fd_, POLLIN, 0}, {poke_fd_, POLLIN, 0}, {gather_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    std::unique_lock<std::mutex> lock(mutex_);
    halted_ = true;
    set_alarm(clock::time_point::max());
    bool told = false;
    for (;;) {
        // A long run of work (a whole reply handed over at once) still
        // returns to the program by the batch's deadline and the timeout's.
        auto now = clock::now();
        while (!(untold_ && now >= untold_since_ + HLT_BATCH) && now < end && step(lock, now))
            now = clock::now();
        if (tell_now(now)) {
            untold_ = false;
            told = true;
        }
        if (told || now >= end)
            break;
        auto until = end;
        if (!clocking_ && !in_routine_)
            until = std::min(until, next_event_);
        if (untold_)
            until = std::min(until, untold_since_ + HLT_BATCH);
        lock.unlock();
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(until - now);
        timespec ts{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
        const int r = ppoll(p, fd < 0 ? 3 : 4, &ts, nullptr);
        bool rang = false;
        wakeups_.fetch_add(1);
        if (r > 0) {
            uint64_t count = 0;
            if (p[0].revents & POLLIN) {
                ssize_t n = read(delivered_fd_, &count, sizeof count);
                (void)n;
                told = true;
            }
            if (p[1].revents & POLLIN) {
                ssize_t n = read(poke_fd_, &count, sizeof count);
                (void)n;
            }
            if (p[2].revents & POLLIN) {
                ssize_t n = read(gather_fd_, &count, sizeof count);
                (void)n;
                rang = true;
            }
            if (fd >= 0 && (p[3].revents & POLLIN))
                told = true;
        } else if (r < 0 && errno != EINTR) {
            told = true;
        }
        lock.lock();
        if (rang)
            gather_ = clock::time_point::max();
    }
    halted_ = false;
    if (gather_ != clock::time_point::max()) {
        gather_ = clock::time_point::max();
        set_timer(gather_fd_, gather_);
    }
    auto until = (intr_ && if_) ? clock::time_point::min() : next_event_;
    if (untold_)
        until = std::min(until, untold_since_ + HLT_BATCH);
    // Work left for now (a long run cut at the batch's deadline) is the
    // interrupt thread's only if the program does not halt again soon.
    const auto now = clock::now();
    if (until <= now)
        until = now + GATHER;
    set_alarm(until);
    lock.unlock();
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(end - clock::now());
    return std::max(rest, std::chrono::nanoseconds::zero());
}

} // namespace pc::hw
