// The routes that ORVEK_MIDI names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "instrument/sim_cable.h"
#include "pc/midi_setting.h"

namespace {

// The routes as orvek serves them: the real ports, and the built-in
// instrument handed in from above.
const pc::CableMakers SIM{{pc::RouteKind::sim, instrument::open_sim_cable}};

std::string write_file(const std::string& name, std::size_t size, uint8_t salt)
{
    const std::string path = std::string(ORVEK_BINARY_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    for (std::size_t i = 0; i < size; i++)
        std::fputc(static_cast<int>((i * 13 + salt) & 0xFF), f);
    std::fclose(f);
    return path;
}

TEST(MakeCable, BuiltInInstrumentRoutes)
{
    const std::string bank = write_file("cable_test_bank.pch", 1700, 5);
    struct Case {
        std::string value;
        bool unset;
        bool demo;
    };
    const std::vector<Case> cases = {
        {"", true, true},
        {"", false, true},
        {"sim", false, true},
        {"sim:" + bank, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unset ? "(unset)" : c.value);
        std::string error;
        std::unique_ptr<pc::MidiCable> cable = pc::make_cable(c.unset ? nullptr : c.value.c_str(), SIM, error);
        ASSERT_NE(cable, nullptr) << error;
        auto* sim = dynamic_cast<instrument::SimCable*>(cable.get());
        ASSERT_NE(sim, nullptr);
        instrument::Memory expected = instrument::demo_bank();
        if (!c.demo)
            for (std::size_t i = 0; i < expected.size(); i++)
                expected[i] = static_cast<uint8_t>((i * 13 + 5) & 0xFF);
        EXPECT_EQ(sim->instrument().memory(), expected);
    }
}

TEST(MakeCable, AnythingElseIsRefusedWithAReason)
{
    const std::string shorter = write_file("cable_test_short.pch", 1000, 1);
    struct Case {
        std::string value;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {"bogus", "bogus"},
        {"simulator", "simulator"},
        {"sim:", "sim:"},
        {"SIM", "SIM"},
        {"sim:" + shorter, "1634"},
        {"sim:/no/such/bank.pch", "/no/such/bank.pch"},
        // Control characters of the value are written out, never passed on.
        {"two\nlines", "two\\x0Alines"},
        {"\x1b[2Jclear", "\\x1B[2Jclear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string error;
        EXPECT_EQ(pc::make_cable(c.value.c_str(), SIM, error), nullptr);
        EXPECT_NE(error.find("ORVEK_MIDI"), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        for (const unsigned char ch : error)
            EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << "control character in " << error;
    }
}

} // namespace
