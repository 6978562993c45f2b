// orvek receive with the card's MIDI IRQ set to 2, the one an AT serves
// through its BIOS, on the built-in instrument and over a pseudo-terminal
// (every IRQ is in tests/midi/irq_test.cpp).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "instrument/instrument.h"
#include "tests/cli/support.h"
#include "tests/support/files.h"

namespace {

using namespace cli_test;

Options with_irq(int irq, std::optional<std::string> orvek_midi)
{
    Options o;
    o.env["ULTRASND"] = "220,1,1,11," + std::to_string(irq);
    o.env["ORVEK_MIDI"] = std::move(orvek_midi);
    return o;
}

Bytes file_bytes(const std::string& name)
{
    const std::string s = files::read(name);
    return Bytes(s.begin(), s.end());
}

TEST(ReceiveOnIrqTwo, OnTheBuiltInInstrumentAndOverAPseudoTerminal)
{
    files::Folder f;
    const instrument::Memory demo = instrument::demo_bank();
    const Bytes image = random_image(2);
    PtyFarEnd far(image, PtyFarEnd::Behaviour{});
    ASSERT_TRUE(far.ok());
    struct Case {
        std::optional<std::string> orvek_midi;
        Bytes bank;
    };
    const Case cases[] = {{std::nullopt, Bytes(demo.begin(), demo.end())}, {far.path(), image}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orvek_midi.value_or("built-in"));
        std::remove("two.pch");
        const Result r = run({"receive", "two.pch"}, with_irq(2, c.orvek_midi));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(file_bytes("two.pch"), c.bank);
    }
}

} // namespace
