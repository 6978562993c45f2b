// The 8259A against its datasheet: initialisation, mask, request and
// in-service registers, fixed priority, OCW3 reads, end of interrupt, cascade.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pc/hw/pic8259.h"

namespace {

using pc::hw::Pic8259;

// A master with a slave on IR2, initialised as the PC BIOS does.
struct Pair {
    std::vector<bool> int_changes;
    Pic8259 master{[this](bool level) { int_changes.push_back(level); }};
    Pic8259 slave{[this](bool level) { master.set_ir(2, level); }};

    Pair()
    {
        master.attach_slave(2, slave);
        init(master, 0x08, 0x04);
        init(slave, 0x70, 0x02);
    }
    static void init(Pic8259& p, uint8_t base, uint8_t icw3)
    {
        p.write(false, 0x11);
        p.write(true, base);
        p.write(true, icw3);
        p.write(true, 0x01);
    }
    // Raises an IRQ 0..15 with a rising edge.
    void irq(int n, bool level)
    {
        if (n < 8)
            master.set_ir(n, level);
        else
            slave.set_ir(n - 8, level);
    }
    uint8_t isr(Pic8259& p)
    {
        p.write(false, 0x0B);
        return p.read(false);
    }
    uint8_t irr(Pic8259& p)
    {
        p.write(false, 0x0A);
        return p.read(false);
    }
};

TEST(Pic8259, InitialisationLeavesEverythingOpenAndVectorsFromIcw2)
{
    Pair p;
    EXPECT_EQ(p.master.acknowledge(), 0x0F) << "no request: spurious IR7";
    EXPECT_EQ(p.master.read(true), 0x00) << "ICW1 clears the mask";
    EXPECT_EQ(p.isr(p.master), 0x00);
    EXPECT_EQ(p.irr(p.master), 0x00);
    p.irq(3, true);
    EXPECT_TRUE(p.master.int_pin());
    EXPECT_EQ(p.master.acknowledge(), 0x0B);
    p.irq(12, true);
    EXPECT_EQ(p.master.acknowledge(), 0x74) << "the slave's IR4 through IR2, above IR3 in service";
}

TEST(Pic8259, MaskRegisterReadsBackAndHoldsRequests)
{
    Pair p;
    for (int v : {0x00, 0xFF, 0xB8, 0x5A}) {
        p.master.write(true, static_cast<uint8_t>(v));
        EXPECT_EQ(p.master.read(true), v);
    }
    p.master.write(true, 0xFF);
    p.irq(5, true);
    EXPECT_EQ(p.irr(p.master), 0x20) << "a masked request stays in IRR";
    EXPECT_FALSE(p.master.int_pin());
    p.master.write(true, 0xDF);
    EXPECT_TRUE(p.master.int_pin()) << "unmasking lets it through";
    EXPECT_EQ(p.master.acknowledge(), 0x0D);
    EXPECT_EQ(p.isr(p.master), 0x20);
    EXPECT_EQ(p.irr(p.master), 0x00);
}

TEST(Pic8259, EdgeTriggeredRequests)
{
    Pair p;
    p.irq(5, true);
    p.irq(5, false);
    EXPECT_EQ(p.irr(p.master), 0x00) << "a request withdrawn before INTA is gone";
    p.irq(5, true);
    EXPECT_EQ(p.master.acknowledge(), 0x0D);
    p.master.write(false, 0x20);
    EXPECT_FALSE(p.master.int_pin()) << "a level held high requests once";
    p.irq(5, false);
    p.irq(5, true);
    EXPECT_TRUE(p.master.int_pin()) << "the next rising edge requests again";
}

struct PriorityCase {
    const char* name;
    std::vector<int> raised;   // IRQs raised before any acknowledge
    std::vector<int> vectors;  // vectors delivered, an EOI after each
};

TEST(Pic8259, FixedPriorityLowestNumberFirst)
{
    const std::vector<PriorityCase> cases = {
        {"master order", {7, 3, 5}, {0x0B, 0x0D, 0x0F}},
        {"slave behind IR2 before IR3", {3, 11, 1}, {0x09, 0x73, 0x0B}},
        {"slave order", {15, 8, 11}, {0x70, 0x73, 0x77}},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        for (int irq : c.raised)
            p.irq(irq, true);
        for (int v : c.vectors) {
            ASSERT_TRUE(p.master.int_pin());
            const uint8_t got = p.master.acknowledge();
            EXPECT_EQ(got, v);
            if (got >= 0x70)
                p.slave.write(false, 0x20);
            p.master.write(false, 0x20);
        }
        EXPECT_FALSE(p.master.int_pin());
    }
}

TEST(Pic8259, InServiceBlocksItsLevelAndLowerUntilEndOfInterrupt)
{
    Pair p;
    p.irq(5, true);
    ASSERT_EQ(p.master.acknowledge(), 0x0D);
    p.irq(6, true);
    p.irq(5, false);
    p.irq(5, true);
    EXPECT_FALSE(p.master.int_pin()) << "IR5 in service holds IR5 and IR6";
    p.irq(3, true);
    EXPECT_TRUE(p.master.int_pin()) << "a higher level nests";
    EXPECT_EQ(p.master.acknowledge(), 0x0B);
    EXPECT_EQ(p.isr(p.master), 0x28);
    p.master.write(false, 0x20); // ends IR3, the highest in service
    EXPECT_EQ(p.isr(p.master), 0x20);
    EXPECT_FALSE(p.master.int_pin());
    p.master.write(false, 0x20);
    EXPECT_EQ(p.isr(p.master), 0x00);
    EXPECT_EQ(p.master.acknowledge(), 0x0D);
    p.master.write(false, 0x65); // specific EOI for IR5
    EXPECT_EQ(p.master.acknowledge(), 0x0E);
}

TEST(Pic8259, Ocw3SelectsTheRegisterThatTheCommandPortReads)
{
    Pair p;
    p.master.write(true, 0xFF);
    p.irq(1, true);
    p.master.write(true, 0x00);
    p.irq(4, true);
    ASSERT_EQ(p.master.acknowledge(), 0x09);
    EXPECT_EQ(p.irr(p.master), 0x10);
    EXPECT_EQ(p.isr(p.master), 0x02);
    EXPECT_EQ(p.master.read(false), 0x02) << "the selection stays until changed";
    p.master.write(false, 0x08); // OCW3 without RR: no change
    EXPECT_EQ(p.master.read(false), 0x02);
}

TEST(Pic8259, CascadeNeedsEndOfInterruptOnBothControllers)
{
    struct Case {
        const char* name;
        bool slave_eoi;
        bool master_eoi;
        bool next_delivered;
    };
    const std::vector<Case> cases = {
        {"both", true, true, true},
        {"master only", false, true, false},
        {"slave only", true, false, false},
        {"none", false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        p.irq(11, true);
        ASSERT_EQ(p.master.acknowledge(), 0x73);
        EXPECT_EQ(p.isr(p.master), 0x04);
        EXPECT_EQ(p.isr(p.slave), 0x08);
        if (c.slave_eoi)
            p.slave.write(false, 0x20);
        if (c.master_eoi)
            p.master.write(false, 0x20);
        p.irq(11, false);
        p.irq(11, true);
        EXPECT_EQ(p.master.int_pin(), c.next_delivered);
    }
}

} // namespace
