// The routes that ORVEK_MIDI names.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/files.h"
#include "pc/cable/make_cable.h"
#include "pc/cable/sim_cable.h"
#include "tests/support/dump_message.h"

namespace {

std::string write_file(const std::string& name, std::size_t size, uint8_t salt)
{
    const std::string path = std::string(ORVEK_BINARY_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    for (std::size_t i = 0; i < size; i++)
        std::fputc(static_cast<int>((i * 13 + salt) & 0xFF), f);
    std::fclose(f);
    return path;
}

// The image that write_file's pattern with `salt` begins with.
instrument::Memory pattern_image(uint8_t salt)
{
    instrument::Memory m{};
    for (std::size_t i = 0; i < m.size(); i++)
        m[i] = static_cast<uint8_t>((i * 13 + salt) & 0xFF);
    return m;
}

std::string write_syx(const std::string& name, const instrument::Memory& image)
{
    const std::string path = std::string(ORVEK_BINARY_DIR) + "/" + name;
    const std::vector<uint8_t> message = testing_support::dump_message(image);
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(message.data(), 1, message.size(), f);
    std::fclose(f);
    return path;
}

TEST(MakeCable, BuiltInInstrumentRoutes)
{
    const std::string bank = write_file("cable_test_bank.pch", 1700, 5);
    instrument::Memory right = pattern_image(9);
    right[1633] = instrument::checksum(right);
    const std::string syx = write_syx("cable_test_bank.syx", right);
    struct Case {
        std::string value;
        bool unset;
        std::optional<instrument::Memory> memory; // the demo bank when none
    };
    const std::vector<Case> cases = {
        {"", true, {}},
        {"", false, {}},
        {"sim", false, {}},
        // A bank file's first 1634 bytes, and the dump in a SysEx file, as
        // the program's own commands read them.
        {"sim:" + bank, false, pattern_image(5)},
        {"sim:" + syx, false, right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unset ? "(unset)" : c.value);
        std::string error;
        std::unique_ptr<pc::MidiCable> cable =
            pc::make_cable(c.unset ? nullptr : c.value.c_str(), cli::read_bank, error);
        ASSERT_NE(cable, nullptr) << error;
        auto* sim = dynamic_cast<pc::SimCable*>(cable.get());
        ASSERT_NE(sim, nullptr);
        EXPECT_EQ(sim->instrument().memory(), c.memory.value_or(instrument::demo_bank()));
    }
}

TEST(MakeCable, AnythingElseIsRefusedWithAReason)
{
    const std::string shorter = write_file("cable_test_short.pch", 1000, 1);
    instrument::Memory wrong = pattern_image(3);
    wrong[1633] = static_cast<uint8_t>(instrument::checksum(wrong) + 1);
    const std::string bad_syx = write_syx("cable_test_wrong.syx", wrong);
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
        // Refused as the commands refuse it, not taken as a raw image.
        {"sim:" + bad_syx, "checksum"},
        // Control characters of the value are written out, never passed on.
        {"two\nlines", "two\\x0Alines"},
        {"\x1b[2Jclear", "\\x1B[2Jclear"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        std::string error;
        EXPECT_EQ(pc::make_cable(c.value.c_str(), cli::read_bank, error), nullptr);
        EXPECT_NE(error.find("ORVEK_MIDI"), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        for (const unsigned char ch : error)
            EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << "control character in " << error;
    }
}

} // namespace
