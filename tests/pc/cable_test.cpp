// The routes that ORVEK_MIDI names.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "instrument/sim_cable.h"
#include "pc/cable/make_cable.h"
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
