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
}

Cpu::~Cpu()
{
    halt_forever();
    close(delivered_fd_);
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

void Cpu::schedule(std::chrono::steady_clock::time_point when)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (when < next_event_) {
            next_event_ = when;
            wake = true;
        }
    }
    if (wake)
        wake_.notify_all();
}

bool Cpu::on_interrupt_thread() const
{
    return t_depth > 0;
}

void Cpu::set_intr(bool level)
{
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        intr_ = level;
        wake = level && if_ && !in_routine_;
    }
    if (wake)
        wake_.notify_all();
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
    bool wake = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if_ = true;
        wake = intr_ && !in_routine_;
    }
    if (wake)
        wake_.notify_all();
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
    if (!untold_) {
        untold_ = true;
        untold_since_ = std::chrono::steady_clock::now();
    }
}

void Cpu::run()
{
    using clock = std::chrono::steady_clock;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        const auto deliverable = [this] { return intr_ && if_ && !in_routine_; };
        for (auto now = clock::now(); !stopping_ && !deliverable() && now < next_event_; now = clock::now()) {
            auto until = next_event_;
            if (untold_) {
                const auto tell_by = untold_since_ + HLT_BATCH;
                if (next_event_ > now + HLT_BATCH || now >= tell_by) {
                    const uint64_t one = 1;
                    ssize_t n = write(delivered_fd_, &one, sizeof one);
                    (void)n;
                    untold_ = false;
                } else {
                    until = std::min(until, tell_by);
                }
            }
            if (until == clock::time_point::max())
                wake_.wait(lock);
            else
                wake_.wait_until(lock, until);
        }
        if (stopping_)
            return;
        if (clock::now() >= next_event_) {
            next_event_ = clock::time_point::max();
            lock.unlock();
            clock_();
            lock.lock();
            continue;
        }
        in_routine_ = true;
        lock.unlock();
        deliver();
        lock.lock();
        in_routine_ = false;
        if (cli_waiting_ > 0)
            wake_.notify_all();
    }
}

std::chrono::nanoseconds Cpu::hlt(std::chrono::nanoseconds timeout, int fd)
{
    using clock = std::chrono::steady_clock;
    const auto end = clock::now() + timeout;
    pollfd p[2] = {{delivered_fd_, POLLIN, 0}, {fd, POLLIN, 0}};
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::nanoseconds>(end - clock::now());
        if (left <= std::chrono::nanoseconds::zero())
            return std::chrono::nanoseconds::zero();
        timespec ts{static_cast<time_t>(left.count() / 1000000000), static_cast<long>(left.count() % 1000000000)};
        const int r = ppoll(p, fd < 0 ? 1 : 2, &ts, nullptr);
        wakeups_.fetch_add(1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            continue;
        if (r > 0 && (p[0].revents & POLLIN)) {
            uint64_t count = 0;
            ssize_t n = read(delivered_fd_, &count, sizeof count);
            (void)n;
        }
        const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(end - clock::now());
        return std::max(rest, std::chrono::nanoseconds::zero());
    }
}

} // namespace pc::hw
