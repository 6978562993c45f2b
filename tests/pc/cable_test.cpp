// The routes that ORVEK_MIDI names.
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "files/bank_files.h"
#include "instrument/sim_cable.h"
#include "pc/cable/make_cable.h"
#include "pc/midi_setting.h"
#include "tests/support/dump_message.h"

namespace {

// The routes as orvek serves them: the real ports, and the built-in
// instrument handed in from above with the program's own reader of bank
// files.
const pc::CableMakers SIM{{pc::RouteKind::sim, instrument::sim_cable_maker(files::read_start_bank)}};

std::string write_file(const std::string& name, std::size_t size, uint8_t salt)
{
    const std::string path = std::string(ORVEK_BINARY_DIR) + "/" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    for (std::size_t i = 0; i < size; i++)
        std::fputc(static_cast<int>((i * 13 + salt) & 0xFF), f);
    std::fclose(f);
    return path;
}

// A cable that carries nothing: what a maker hands back.
class NoCable : public pc::MidiCable {
public:
    void start(Receiver) override {}
    void send(uint8_t, clock::time_point) override {}
    void stop() override {}
};

// The route goes to the maker of its kind, parsed; each way of getting no
// cable is told apart, and only the maker's own refusal carries its reason.
TEST(OpenRoute, TheMakerOfTheRoutesKindOpensIt)
{
    std::vector<pc::Route> asked;
    auto maker = [&asked](bool opens) {
        return [&asked, opens](const pc::Route& route, std::string& error) -> std::unique_ptr<pc::MidiCable> {
            asked.push_back(route);
            if (opens)
                return std::make_unique<NoCable>();
            error = "busy";
            return nullptr;
        };
    };
    const pc::CableMakers makers{{pc::RouteKind::sim, maker(true)}, {pc::RouteKind::jack, maker(false)}};
    struct Case {
        std::string value;
        pc::CableRefusal why;
        std::string error;
        int asked; // the route's kind that reached a maker, -1 for none
    };
    const std::vector<Case> cases = {
        {"", pc::CableRefusal::none, "", static_cast<int>(pc::RouteKind::sim)},
        {"sim:bank.pch", pc::CableRefusal::none, "", static_cast<int>(pc::RouteKind::sim)},
        {"jack:synth", pc::CableRefusal::failed, "busy", static_cast<int>(pc::RouteKind::jack)},
        {"alsa", pc::CableRefusal::not_served, "", -1},
        {"list", pc::CableRefusal::not_served, "", -1},
        {"jackd", pc::CableRefusal::no_route, "", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        asked.clear();
        pc::CableRefusal why = pc::CableRefusal::failed;
        std::string error;
        const std::unique_ptr<pc::MidiCable> cable = pc::open_route(c.value, makers, why, error);
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(cable != nullptr, c.why == pc::CableRefusal::none);
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(asked.size(), c.asked < 0 ? 0u : 1u);
        if (c.asked >= 0) {
            EXPECT_EQ(static_cast<int>(asked[0].kind), c.asked);
            EXPECT_EQ(asked[0].argument, pc::parse_route(c.value)->argument);
        }
    }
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
        // A bank file's first 1634 bytes, as the menu's Load takes them, and
        // the dump in a SysEx file.
        {"sim:" + bank, false, pattern_image(5)},
        {"sim:" + syx, false, right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unset ? "(unset)" : c.value);
        std::string error;
        std::unique_ptr<pc::MidiCable> cable = pc::make_cable(c.unset ? nullptr : c.value.c_str(), SIM, error);
        ASSERT_NE(cable, nullptr) << error;
        auto* sim = dynamic_cast<instrument::SimCable*>(cable.get());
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
        EXPECT_EQ(pc::make_cable(c.value.c_str(), SIM, error), nullptr);
        EXPECT_NE(error.find("ORVEK_MIDI"), std::string::npos) << error;
        EXPECT_NE(error.find(c.mentions), std::string::npos) << error;
        for (const unsigned char ch : error)
            EXPECT_TRUE(ch >= 0x20 && ch != 0x7F) << "control character in " << error;
    }
}

} // namespace
