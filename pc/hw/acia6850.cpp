#include "pc/hw/acia6850.h"

namespace pc::hw {

namespace {

// Bits per character (start, data, parity, stop) for each word select.
constexpr int FRAME_BITS[8] = {11, 11, 10, 10, 11, 10, 11, 11};

} // namespace

Acia6850::Acia6850(std::mutex& bus, Pin irq, Line tx_line)
    : bus_(bus), irq_(std::move(irq)), tx_line_(std::move(tx_line))
{
    thread_ = std::thread([this] { run(); });
}

Acia6850::~Acia6850()
{
    {
        std::lock_guard<std::mutex> guard(bus_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

Acia6850::clock::duration Acia6850::character_time() const
{
    static constexpr long DIVIDE[3] = {1, 16, 64};
    const long bits = FRAME_BITS[(cr_ & CR_WS) >> 2];
    return std::chrono::nanoseconds(1000000000L / CLOCK_HZ * DIVIDE[cr_ & CR_CDS] * bits);
}

uint8_t Acia6850::read(bool rs)
{
    if (!rs)
        return sr_;
    const uint8_t byte = rdr_;
    sr_ &= static_cast<uint8_t>(~(SR_RDRF | SR_OVRN));
    update_irq();
    wake_.notify_all();
    return byte;
}

void Acia6850::write(bool rs, uint8_t value)
{
    if (!rs) {
        cr_ = value;
        if (in_reset()) {
            // Master reset clears the status and both halves of the chip.
            sr_ = 0;
            tx_busy_ = false;
        } else if (!tx_busy_) {
            sr_ |= SR_TDRE;
        }
        update_irq();
        return;
    }
    if (in_reset())
        return;
    tdr_ = value;
    if (!tx_busy_) {
        tx_busy_ = true;
        tx_done_ = clock::now() + character_time();
        sr_ &= static_cast<uint8_t>(~SR_TDRE);
        update_irq();
        wake_.notify_all();
    }
}

void Acia6850::rx_line(uint8_t byte)
{
    {
        std::lock_guard<std::mutex> guard(bus_);
        rx_queue_.push_back(Arrival{byte, clock::now()});
    }
    wake_.notify_all();
}

unsigned long Acia6850::overruns() const
{
    std::lock_guard<std::mutex> guard(bus_);
    return overruns_;
}

void Acia6850::update_irq()
{
    const bool rx = (cr_ & CR_RIE) && (sr_ & (SR_RDRF | SR_OVRN));
    const bool tx = (cr_ & CR_TC) == TC_RTS_LOW_TIE && (sr_ & SR_TDRE);
    const bool level = !in_reset() && (rx || tx);
    if (level)
        sr_ |= SR_IRQ;
    else
        sr_ &= static_cast<uint8_t>(~SR_IRQ);
    if (level != irq_level_) {
        irq_level_ = level;
        irq_since_ = clock::now();
        irq_(level);
    }
}

void Acia6850::run()
{
    std::unique_lock<std::mutex> lock(bus_);
    while (!stopping_) {
        const auto now = clock::now();
        auto next = clock::time_point::max();

        if (tx_busy_) {
            if (now >= tx_done_) {
                const uint8_t byte = tdr_;
                tx_busy_ = false;
                sr_ |= SR_TDRE;
                update_irq();
                lock.unlock();
                tx_line_(byte);
                lock.lock();
                continue;
            }
            next = tx_done_;
        }

        if (!rx_queue_.empty()) {
            // The wire carries one character per character time at most.
            const auto earliest = rx_last_ == clock::time_point::min() ? rx_queue_.front().at
                                                                        : rx_last_ + WIRE_CHARACTER;
            auto done = std::max(rx_queue_.front().at, earliest);
            if ((sr_ & SR_RDRF) && irq_level_ && !in_reset())
                done = std::max(done, irq_since_ + IRQ_GRACE);
            if (now >= done) {
                const uint8_t byte = rx_queue_.front().byte;
                rx_queue_.pop_front();
                // Wake-up jitter doesn't stretch the schedule; a stall
                // restarts it, so bytes never come faster than the wire's.
                rx_last_ = now - done > WIRE_CHARACTER ? now : done;
                if (in_reset()) {
                    // The receiver is held in reset: the byte is lost.
                } else if (sr_ & SR_RDRF) {
                    sr_ |= SR_OVRN;
                    overruns_++;
                } else {
                    rdr_ = byte;
                    sr_ |= SR_RDRF;
                }
                update_irq();
                continue;
            }
            next = std::min(next, done);
        }

        if (next == clock::time_point::max())
            wake_.wait(lock);
        else
            wake_.wait_until(lock, next);
    }
}

} // namespace pc::hw
