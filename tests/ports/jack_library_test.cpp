// libjack opened at run time: a library that cannot be opened is named in
// the reason, and libjack's own error output goes to the MIDI log.
#include "pc/cable/ports/jack_library.h"
#include "pc/cable/ports/library_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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

} // namespace
