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
        const pc::CableMakers sim{{pc::RouteKind::sim, instrument::sim_cable_maker(files::read_start_bank)}};
        EXPECT_EQ(pc::make_cable(value, sim, error), nullptr);
        EXPECT_NE(error.find(std::string("ORVEK_MIDI=") + value), std::string::npos) << error;
    }
}

// The one table of route kinds gives every form the help texts show, and
// each of those forms parses back to its kind.
TEST(RouteKinds, EveryFormShownParsesToItsKind)
{
    const struct {
        RouteKind kind;
        const char* forms;
    } cases[] = {
        {RouteKind::sim, "sim, sim:FILE"},   {RouteKind::device, "a device path"},
        {RouteKind::alsa, "alsa, alsa:PORT"}, {RouteKind::jack, "jack, jack:PORT"},
        {RouteKind::list, "list"},            {RouteKind::pty, "pty"},
    };
    ASSERT_EQ(std::size(pc::ROUTE_KINDS), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.forms);
        EXPECT_EQ(pc::forms(c.kind), c.forms);
        std::string rest = c.forms;
        while (!rest.empty()) {
            const std::size_t comma = rest.find(", ");
            const std::string form = rest.substr(0, comma);
            rest = comma == std::string::npos ? "" : rest.substr(comma + 2);
            const std::string value = form == "a device path" ? "/dev/midi1" : form;
            const std::optional<pc::Route> route = pc::parse_route(value);
            ASSERT_TRUE(route) << value;
            EXPECT_EQ(route->kind, c.kind) << value;
            // What follows the colon, or the device's path.
            const std::size_t colon = form.find(':');
            const std::string argument = colon != std::string::npos ? form.substr(colon + 1)
                                         : form != value                ? value
                                                                        : "";
            EXPECT_EQ(route->argument, argument);
        }
    }
    // Several kinds in the table's order, whatever the order asked.
    EXPECT_EQ(pc::forms({RouteKind::list, RouteKind::sim}), "sim, sim:FILE or list");
    EXPECT_EQ(pc::forms({RouteKind::pty}), "pty");

    // The refusal offers the routes that are served: the ports', and the
    // built-in instrument's when its maker is handed in.
    const pc::CableMakers sim{{RouteKind::sim, instrument::sim_cable_maker(files::read_start_bank)}};
    std::string error;
    EXPECT_EQ(pc::make_cable("nowhere", sim, error), nullptr);
    EXPECT_EQ(error, "ORVEK_MIDI=nowhere names no MIDI connection (use sim, sim:FILE, a device path, alsa, "
                     "alsa:PORT, jack, jack:PORT or list)");
    EXPECT_EQ(pc::make_cable("nowhere", {}, error), nullptr);
    EXPECT_EQ(error, "ORVEK_MIDI=nowhere names no MIDI connection (use a device path, alsa, alsa:PORT, jack, "
                     "jack:PORT or list)");
}

// The port listing: each stack under its heading, in the ports' order, then
// the devices and the built-in instrument.
TEST(RouteKinds, ThePortListingTakesItsHeadingsFromTheTable)
{
    pc::ports::PortSurvey survey;
    survey.stacks.push_back({RouteKind::alsa, pc::ports::PortNames{{"KORG:out"}, {"KORG:in", "Synth:in"}}, ""});
    survey.stacks.push_back({RouteKind::jack, std::nullopt, "no JACK server is running"});
    survey.devices = {"/dev/midi1"};
    EXPECT_EQ(pc::port_list(survey), "MIDI ports for ORVEK_MIDI:\n"
                                     "ALSA sequencer:\n"
                                     "  ORVEK_MIDI=alsa:KORG\n"
                                     "    KORG:out  (sends to orvek)\n"
                                     "    KORG:in  (orvek sends to it)\n"
                                     "  ORVEK_MIDI=alsa:Synth\n"
                                     "    Synth:in  (orvek sends to it)\n"
                                     "JACK:\n"
                                     "  (no JACK server is running)\n"
                                     "Raw MIDI devices (bytes at the wire's own pace):\n"
                                     "  ORVEK_MIDI=/dev/midi1\n"
                                     "Built-in instrument:\n"
                                     "  ORVEK_MIDI=sim (or unset), ORVEK_MIDI=sim:FILE to start it from a bank file\n");
    // Every stack the ports survey is a route kind with a heading and a name.
    for (const pc::ports::StackPorts& stack : pc::ports::survey_ports().stacks) {
        EXPECT_FALSE(pc::info(stack.kind).heading.empty());
        EXPECT_FALSE(pc::info(stack.kind).name.empty());
    }
}

} // namespace
