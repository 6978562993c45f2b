#include "pc/hw/pic8259.h"

namespace pc::hw {

Pic8259::Pic8259(IntPin int_pin) : int_pin_(std::move(int_pin)) {}

uint8_t Pic8259::read(bool a0) const
{
    if (a0)
        return imr_;
    return read_isr_ ? isr_ : irr_;
}

void Pic8259::write(bool a0, uint8_t value)
{
    if (!a0) {
        if (value & ICW1_INIT) {
            // ICW1 starts the initialisation sequence.
            icw1_ = value;
            icw4_ = 0;
            imr_ = 0;
            isr_ = 0;
            irr_ = (icw1_ & ICW1_LTIM) ? levels_ : 0;
            read_isr_ = false;
            init_step_ = 2;
        } else if (value & OCW3_SELECT) {
            if (value & OCW3_RR)
                read_isr_ = value & OCW3_RIS;
        } else if (value & OCW2_EOI) {
            if (value & OCW2_SL) {
                isr_ &= static_cast<uint8_t>(~(1u << (value & OCW2_LEVEL)));
            } else {
                // Non-specific: the highest level in service ends.
                for (int ir = 0; ir < 8; ir++)
                    if (isr_ & (1u << ir)) {
                        isr_ &= static_cast<uint8_t>(~(1u << ir));
                        break;
                    }
            }
        }
        update();
        return;
    }
    switch (init_step_) {
    case 2:
        vector_base_ = value & 0xF8;
        init_step_ = (icw1_ & ICW1_SNGL) ? ((icw1_ & ICW1_IC4) ? 4 : 0) : 3;
        break;
    case 3:
        // ICW3: the cascade lines are wired by attach_slave.
        init_step_ = (icw1_ & ICW1_IC4) ? 4 : 0;
        break;
    case 4:
        icw4_ = value;
        init_step_ = 0;
        break;
    default:
        imr_ = value; // OCW1
        break;
    }
    update();
}

void Pic8259::set_ir(int ir, bool level)
{
    const uint8_t bit = static_cast<uint8_t>(1u << ir);
    const bool was = levels_ & bit;
    if (level)
        levels_ |= bit;
    else
        levels_ &= static_cast<uint8_t>(~bit);
    // Edge triggered: a rising edge requests, and a request withdrawn
    // before it is acknowledged is gone.
    if (level && (!was || (icw1_ & ICW1_LTIM)))
        irr_ |= bit;
    else if (!level)
        irr_ &= static_cast<uint8_t>(~bit);
    update();
}

void Pic8259::attach_slave(int ir, Pic8259& slave)
{
    slaves_[ir] = &slave;
}

std::optional<int> Pic8259::highest_request() const
{
    const uint8_t pending = irr_ & static_cast<uint8_t>(~imr_);
    for (int ir = 0; ir < 8; ir++) {
        const uint8_t bit = static_cast<uint8_t>(1u << ir);
        if (isr_ & bit)
            return std::nullopt; // this level and lower ones wait for its end of interrupt
        if (pending & bit)
            return ir;
    }
    return std::nullopt;
}

uint8_t Pic8259::acknowledge()
{
    const std::optional<int> ir = highest_request();
    if (!ir)
        return static_cast<uint8_t>(vector_base_ + 7);
    const uint8_t bit = static_cast<uint8_t>(1u << *ir);
    if (!(icw1_ & ICW1_LTIM))
        irr_ &= static_cast<uint8_t>(~bit);
    if (!(icw4_ & ICW4_AEOI))
        isr_ |= bit;
    update();
    if (slaves_[*ir])
        return slaves_[*ir]->acknowledge();
    return static_cast<uint8_t>(vector_base_ + *ir);
}

void Pic8259::update()
{
    const bool level = highest_request().has_value();
    if (level == int_)
        return;
    int_ = level;
    if (int_pin_)
        int_pin_(level);
}

} // namespace pc::hw
