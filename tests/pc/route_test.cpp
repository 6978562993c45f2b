// The route grammar that ORVEK_MIDI and orvek-instrument share.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "files/bank_files.h"
#include "instrument/sim_cable.h"
#include "pc/cable/route.h"
#include "pc/midi_setting.h"

namespace {

using pc::RouteKind;

TEST(ParseRoute, EveryFormAndWhatIsNoRoute)
{
    struct Case {
        std::string value;
        std::optional<RouteKind> kind;
        std::string argument;
    };
    const std::vector<Case> cases = {
        {"", RouteKind::sim, ""},
        {"sim", RouteKind::sim, ""},
        {"sim:bank.pch", RouteKind::sim, "bank.pch"},
        {"sim:a:b", RouteKind::sim, "a:b"},
        {"alsa", RouteKind::alsa, ""},
        {"alsa:KORG", RouteKind::alsa, "KORG"},
        {"alsa:24:0", RouteKind::alsa, "24:0"}, // a sequencer address
        {"jack", RouteKind::jack, ""},
        {"jack:orvek-instrument", RouteKind::jack, "orvek-instrument"},
        {"/dev/snd/midiC1D0", RouteKind::device, "/dev/snd/midiC1D0"},
        {"./pty", RouteKind::device, "./pty"},
        {"list", RouteKind::list, ""},
        {"pty", RouteKind::pty, ""},
        {"sim:", std::nullopt, ""},
        {"alsa:", std::nullopt, ""},
        {"jackd", std::nullopt, ""},
        {"SIM", std::nullopt, ""},
        {"list:x", std::nullopt, ""},
        {"pty:1", std::nullopt, ""},
        {"dev/midi", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const std::optional<pc::Route> route = pc::parse_route(c.value);
        ASSERT_EQ(route.has_value(), c.kind.has_value());
        if (!route)
            continue;
        EXPECT_EQ(route->kind, *c.kind);
        EXPECT_EQ(route->argument, c.argument);
    }
}

// The list and a new pseudo-terminal are routes, but no cable of the
// program's: each is refused with its reason instead of ending anything.
TEST(ParseRoute, RoutesThatAreNoCableOfTheProgramAreRefused)
{
    for (const char* value : {"list", "pty"}) {
        SCOPED_TRACE(value);
        std::string error;
        EXPECT_EQ(pc::make_cable(value, {{pc::RouteKind::sim, instrument::sim_cable_maker(files::read_bank)}}, error),
                  nullptr);
        EXPECT_NE(error.find(std::string("ORVEK_MIDI=") + value), std::string::npos) << error;
    }
}

} // namespace
