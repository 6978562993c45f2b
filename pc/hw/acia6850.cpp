#include "pc/hw/acia6850.h"

namespace pc::hw {

namespace {

// Bits per character (start, data, parity, stop) for each word select.
constexpr int FRAME_BITS[8] = {11, 11, 10, 10, 11, 10, 11, 11};

} // namespace

Acia6850::Acia6850(std::mutex& bus, Pin irq, Schedule schedule, Now now)
    : bus_(bus), irq_(std::move(irq)), schedule_(std::move(schedule)), now_(std::move(now))
{
}

Acia6850::clock::duration Acia6850::character_time() const
{
    // Counter divide select, CR1/CR0: 00 divides by 1, 01 by 16, 10 by 64;
    // 11 is the master reset, which sends and receives nothing and so has no
    // character time. The divide applies to the receiver as to the transmitter.
    static constexpr long DIVIDE[4] = {1, 16, 64, 0};
    const long bits = FRAME_BITS[(cr_ & CR_WS) >> 2];
    return std::chrono::nanoseconds(1000000000L / CLOCK_HZ * DIVIDE[cr_ & CR_CDS] * bits);
}

// A byte whose character time is over has left, whether or not the clock
// has ticked for it yet: so a register access sees the transmitter as the
// wire would, and a reset cannot take back a byte already sent.
void Acia6850::transmitter(clock::time_point now)
{
    if (!tx_busy_ || now < tx_done_)
        return;
    tx_out_.push_back(Sent{tdr_, tx_done_});
    tx_busy_ = false;
    sr_ |= SR_TDRE;
    update_irq();
}

uint8_t Acia6850::read(bool rs)
{
    if (tx_busy_)
        transmitter(now_());
    if (!rs)
        return sr_;
    const uint8_t byte = rdr_;
    sr_ &= static_cast<uint8_t>(~(SR_RDRF | SR_OVRN));
    update_irq();
    if (rx_held_ || (!rx_queue_.empty() && rx_queue_.front().late))
        reschedule();
    return byte;
}

void Acia6850::write(bool rs, uint8_t value)
{
    if (tx_busy_)
        transmitter(now_());
    if (!rs) {
        cr_ = value;
        if (in_reset()) {
            // Master reset clears the status and both halves of the chip.
            resets_++;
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
        tx_done_ = now_() + character_time();
        sr_ &= static_cast<uint8_t>(~SR_TDRE);
        update_irq();
        reschedule();
    }
}

void Acia6850::rx_line(uint8_t byte, clock::time_point wire)
{
    std::lock_guard<std::mutex> guard(bus_);
    const clock::duration character = character_time();
    if (rx_wire_last_ != clock::time_point::min())
        wire = std::max(wire, rx_wire_last_ + character);
    rx_wire_last_ = wire;
    // A character time of slack: a cable's own hand-over takes a moment.
    const bool late = wire + character <= now_();
    rx_queue_.push_back(Arrival{byte, wire, late});
    reschedule();
}

unsigned long Acia6850::overruns() const
{
    std::lock_guard<std::mutex> guard(bus_);
    return overruns_;
}

unsigned long Acia6850::paced() const
{
    std::lock_guard<std::mutex> guard(bus_);
    return paced_;
}

unsigned long Acia6850::master_resets() const
{
    std::lock_guard<std::mutex> guard(bus_);
    return resets_;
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
        irq_since_ = now_();
        irq_(level);
    }
}

// When the byte at the head of the line is complete: one character time
// after the last at the soonest.
Acia6850::clock::time_point Acia6850::rx_due() const
{
    const Arrival& a = rx_queue_.front();
    if (rx_last_ == clock::time_point::min())
        return a.at;
    return std::max(a.at, rx_last_ + character_time());
}

void Acia6850::reschedule()
{
    auto next = clock::time_point::max();
    if (!tx_out_.empty())
        next = clock::time_point::min();
    else if (tx_busy_)
        next = tx_done_;
    if (!rx_queue_.empty() && rx_queue_.front().late) {
        if (!(sr_ & SR_RDRF) || in_reset())
            next = clock::time_point::min();
    } else if (!rx_queue_.empty()) {
        auto due = rx_due();
        if (rx_held_ && (sr_ & SR_RDRF))
            due = std::max(due, irq_since_ + IRQ_GRACE);
        next = std::min(next, due);
    }
    if (next != clock::time_point::max())
        schedule_(next);
}

std::optional<Acia6850::Sent> Acia6850::tick(clock::time_point now)
{
    std::optional<Sent> sent;
    transmitter(now);
    if (!tx_out_.empty()) {
        sent = tx_out_.front();
        tx_out_.pop_front();
    }

    rx_held_ = false;
    if (!rx_queue_.empty() && rx_queue_.front().late) {
        if (in_reset()) {
            rx_queue_.pop_front(); // the receiver is held in reset: lost
        } else if (!(sr_ & SR_RDRF)) {
            rdr_ = rx_queue_.front().byte;
            // The wire's pace counts from where this byte was on the wire:
            // a byte behind it whose wire time has passed is then taken at
            // once, in the same burst, instead of a character time later.
            rx_last_ = rx_queue_.front().at;
            rx_queue_.pop_front();
            sr_ |= SR_RDRF;
            update_irq();
        }
    } else if (!rx_queue_.empty()) {
        const auto due = rx_due();
        const bool waiting = (sr_ & SR_RDRF) && irq_level_ && !in_reset();
        if (now >= due && waiting && now < irq_since_ + IRQ_GRACE) {
            rx_held_ = true;
        } else if (now >= due) {
            const uint8_t byte = rx_queue_.front().byte;
            rx_queue_.pop_front();
            paced_++;
            // Wake-up jitter doesn't stretch the schedule; a stall restarts
            // it, so bytes never come faster than the wire's.
            rx_last_ = now - due > character_time() ? now : due;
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
        }
    }
    reschedule();
    return sent;
}

} // namespace pc::hw
