#include "pc/hw/cpu.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace pc::hw {

namespace {

void iret() {}

// The flag of the routine running on this thread (interrupt thread only).
thread_local bool t_routine_if = false;
thread_local int t_depth = 0;

} // namespace

Cpu::Cpu()
{
    for (auto& v : vectors_)
        v.store(&iret);
    delivered_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    poke_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

Cpu::~Cpu()
{
    halt_forever();
    close(delivered_fd_);
    close(poke_fd_);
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

// Work that falls due goes to whoever keeps the clock: the halted foreground,
// unless it is at work already and looks again when done, or else the
// interrupt thread. Called with the lock held; the caller wakes it after.
Cpu::Keeper Cpu::keeper() const
{
    if (!halted_)
        return Keeper::interrupt_thread;
    return clocking_ || in_routine_ ? Keeper::none : Keeper::foreground;
}

void Cpu::wake(Keeper keeper)
{
    if (keeper == Keeper::foreground)
        poke_foreground();
    else if (keeper == Keeper::interrupt_thread)
        wake_.notify_all();
}

void Cpu::schedule(std::chrono::steady_clock::time_point when)
{
    Keeper to_wake = Keeper::none;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (when < next_event_) {
            next_event_ = when;
            to_wake = keeper();
        }
    }
    wake(to_wake);
}

bool Cpu::on_interrupt_thread() const
{
    return t_depth > 0;
}

void Cpu::set_intr(bool level)
{
    Keeper to_wake = Keeper::none;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        intr_ = level;
        if (level && if_ && !in_routine_)
            to_wake = keeper();
    }
    wake(to_wake);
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
    Keeper to_wake = Keeper::none;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if_ = true;
        if (intr_ && !in_routine_)
            to_wake = keeper();
    }
    wake(to_wake);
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

bool Cpu::step(std::unique_lock<std::mutex>& lock)
{
    if (clocking_ || in_routine_ || stopping_)
        return false;
    if (std::chrono::steady_clock::now() >= next_event_) {
        next_event_ = std::chrono::steady_clock::time_point::max();
        clocking_ = true;
        lock.unlock();
        clock_();
        lock.lock();
        clocking_ = false;
        return true;
    }
    if (!intr_ || !if_)
        return false;
    in_routine_ = true;
    lock.unlock();
    deliver();
    lock.lock();
    in_routine_ = false;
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
        if (halted_) {
            // The foreground keeps the clock; hlt() wakes this thread when it returns.
            wake_.wait(lock);
            clock_wakeups_.fetch_add(1);
            continue;
        }
        if (step(lock)) {
            // The foreground halted meanwhile and may have waited for this.
            if (halted_)
                poke_foreground();
            continue;
        }
        const auto now = clock::now();
        if (tell_now(now)) {
            const uint64_t one = 1;
            ssize_t n = write(delivered_fd_, &one, sizeof one);
            (void)n;
            untold_ = false;
        }
        auto until = next_event_;
        if (untold_)
            until = std::min(until, untold_since_ + HLT_BATCH);
        if (until == clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, until);
        clock_wakeups_.fetch_add(1);
    }
}

std::chrono::nanoseconds Cpu::hlt(std::chrono::nanoseconds timeout, int fd)
{
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + timeout;
    pollfd p[3] = {{delivered_fd_, POLLIN, 0}, {poke_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    std::unique_lock<std::mutex> lock(mutex_);
    halted_ = true;
    bool told = false;
    for (;;) {
        while (step(lock)) {
        }
        const auto now = clock::now();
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
        const int r = ppoll(p, fd < 0 ? 2 : 3, &ts, nullptr);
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
            if (fd >= 0 && (p[2].revents & POLLIN))
                told = true;
        } else if (r < 0 && errno != EINTR) {
            told = true;
        }
        lock.lock();
    }
    halted_ = false;
    const bool resume = next_event_ != clock::time_point::max() || (intr_ && if_) || untold_;
    lock.unlock();
    if (resume)
        wake_.notify_all();
    const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(end - clock::now());
    return std::max(rest, std::chrono::nanoseconds::zero());
}

} // namespace pc::hw
