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

void Cpu::connect(Acknowledge inta)
{
    inta_ = std::move(inta);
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

bool Cpu::on_interrupt_thread() const
{
    return t_depth > 0;
}

void Cpu::set_intr(bool level)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        intr_ = level;
    }
    if (level)
        wake_.notify_all();
}

void Cpu::cli()
{
    if (on_interrupt_thread()) {
        t_routine_if = false;
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return !in_routine_; });
    if_ = false;
}

void Cpu::sti()
{
    if (on_interrupt_thread()) {
        t_routine_if = true;
        nest();
        return;
    }
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if_ = true;
    }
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
    const uint64_t one = 1;
    ssize_t n = write(delivered_fd_, &one, sizeof one);
    (void)n;
}

void Cpu::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || (intr_ && if_ && !in_routine_); });
        if (stopping_)
            return;
        in_routine_ = true;
        lock.unlock();
        deliver();
        lock.lock();
        in_routine_ = false;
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
        if (r < 0 && errno == EINTR)
            continue;
        if (r > 0 && (p[0].revents & POLLIN)) {
            uint64_t count = 0;
            ssize_t n = read(delivered_fd_, &count, sizeof count);
            (void)n;
        }
        if (r != 0) {
            const auto rest = std::chrono::duration_cast<std::chrono::nanoseconds>(end - clock::now());
            return std::max(rest, std::chrono::nanoseconds::zero());
        }
    }
}

} // namespace pc::hw
