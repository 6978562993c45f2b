// Intel 8259A programmable interrupt controller, as the PC/AT uses it:
// fixed priority (IR0 highest), edge or level triggered, cascadable.
// Rotation, poll, special mask and buffered modes are not modelled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace pc::hw {

class Pic8259 {
public:
    // ICW1
    static constexpr uint8_t ICW1_IC4 = 0x01;  // ICW4 follows
    static constexpr uint8_t ICW1_SNGL = 0x02; // single, no ICW3
    static constexpr uint8_t ICW1_LTIM = 0x08; // level triggered
    static constexpr uint8_t ICW1_INIT = 0x10;
    // ICW4
    static constexpr uint8_t ICW4_AEOI = 0x02; // automatic end of interrupt
    // OCW2
    static constexpr uint8_t OCW2_EOI = 0x20;
    static constexpr uint8_t OCW2_SL = 0x40; // specific level in L2..L0
    static constexpr uint8_t OCW2_LEVEL = 0x07;
    // OCW3
    static constexpr uint8_t OCW3_SELECT = 0x08; // D4 = 0, D3 = 1: this is OCW3
    static constexpr uint8_t OCW3_RR = 0x02;     // read register command
    static constexpr uint8_t OCW3_RIS = 0x01;    // with RR: ISR, else IRR

    // The INT output, called whenever it changes.
    using IntPin = std::function<void(bool)>;

    explicit Pic8259(IntPin int_pin);

    // A0 = 0: command port (ICW1, OCW2, OCW3; reads IRR or ISR).
    // A0 = 1: data port (ICW2..ICW4 during initialisation, then OCW1 = IMR).
    uint8_t read(bool a0) const;
    void write(bool a0, uint8_t value);

    // Level of input IR0..IR7.
    void set_ir(int ir, bool level);

    // Master side of the cascade: a slave's INT drives input `ir`, and the
    // slave supplies the vector when that input is acknowledged.
    void attach_slave(int ir, Pic8259& slave);

    bool int_pin() const { return int_; }

    // The INTA sequence: the highest request that may interrupt goes in
    // service and its vector comes back. With no such request the chip
    // answers as for IR7 (a spurious interrupt) and sets nothing in service.
    uint8_t acknowledge();

private:
    std::optional<int> highest_request() const;
    void update();

    IntPin int_pin_;
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t imr_ = 0xFF;
    uint8_t levels_ = 0;
    uint8_t vector_base_ = 0;
    uint8_t icw1_ = 0;
    uint8_t icw4_ = 0;
    int init_step_ = 0; // next ICW expected on the data port; 0: initialised
    bool read_isr_ = false;
    bool int_ = false;
    Pic8259* slaves_[8] = {};
};

} // namespace pc::hw
