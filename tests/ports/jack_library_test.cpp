// libjack opened at run time: a library that cannot be opened is named in
// the reason, and libjack's own error output goes to the MIDI log; JACK's
// clock against the steady clock, with a reading held up.
#include "pc/cable/ports/jack_library.h"
#include "pc/cable/ports/library_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>
#include <thread>
#include <unistd.h>

namespace {

TEST(JackLibrary, ThatCannotBeOpenedIsNamedInTheReason)
{
    std::string why;
    EXPECT_FALSE(pc::ports::load_jack_library("libjack-absent.so.0", why));
    EXPECT_NE(why.find("the JACK library libjack-absent.so.0 cannot be loaded ("), std::string::npos) << why;

    // A library that is there but is not libjack lacks its functions.
    why.clear();
    EXPECT_FALSE(pc::ports::load_jack_library("libm.so.6", why));
    EXPECT_EQ(why, "the JACK library libm.so.6 has no jack_client_open");
}

TEST(JackLibrary, SpeaksIntoTheMidiLog)
{
    std::string why;
    const pc::ports::JackLibrary* jack = pc::ports::jack_library(why);
    ASSERT_TRUE(jack) << why;
    EXPECT_EQ(why, "");

    const std::string log = testing::TempDir() + "orvek-jack-library-" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    pc::ports::log_midi_to(log);
    pc::ports::quiet_midi_libraries();
    const std::string server = "orvek-nobody-" + std::to_string(getpid());
    jack_status_t status{};
    jack_client_t* client = jack->client_open("orvek-library-test",
                                              jack_options_t(JackNoStartServer | JackServerName), &status,
                                              server.c_str());
    pc::ports::log_midi_to("");
    EXPECT_EQ(client, nullptr);
    EXPECT_TRUE(status & JackServerFailed);

    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::remove(log.c_str());
    EXPECT_NE(text.find(" jack: "), std::string::npos) << "the MIDI log holds: " << text;
}

// A JACK clock that is the steady clock plus a second, whose reading is
// held up (as a descheduled thread is) on the calls marked.
std::vector<bool> held_up;
std::size_t readings = 0;

jack_time_t held_up_clock()
{
    if (readings < held_up.size() && held_up[readings])
        std::this_thread::sleep_for(std::chrono::milliseconds(8));
    ++readings;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return jack_time_t(std::chrono::duration_cast<std::chrono::microseconds>(now).count() + 1000000);
}

TEST(JackClock, AHeldUpReadingIsTakenAgain)
{
    pc::ports::JackLibrary fake{};
    fake.get_time = held_up_clock;
    const struct {
        std::vector<bool> held_up;
        std::size_t readings;
    } cases[] = { // the readings it takes at least
        {{}, 1},
        {{true}, 2},
        {{true, true}, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held_up.size());
        held_up = c.held_up;
        readings = 0;
        // The true difference is a second; a held-up reading alone would be
        // 8 ms off, halved by the bracket.
        EXPECT_NEAR(double(pc::ports::jack_minus_steady_us(fake)), 1e6, 1000);
        EXPECT_GE(readings, c.readings); // more where the machine held up one too
    }
}

} // namespace
