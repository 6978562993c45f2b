// alsa-lib opened at run time: a library that cannot be opened, or is not
// alsa-lib, is named in the reason, and alsa-lib's own error output goes to
// the MIDI log.
#include "pc/cable/ports/alsa_library.h"
#include "pc/cable/ports/library_log.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

TEST(AlsaLibrary, ThatCannotBeOpenedOrIsAnotherIsNamedInTheReason)
{
    std::string why;
    EXPECT_FALSE(pc::ports::load_alsa_library("libasound-absent.so.2", why));
    EXPECT_EQ(why.rfind("the ALSA library libasound-absent.so.2 cannot be loaded (", 0), 0u) << why;

    why.clear();
    EXPECT_FALSE(pc::ports::load_alsa_library("libm.so.6", why));
    EXPECT_EQ(why, "the ALSA library libm.so.6 has no snd_strerror");
}

TEST(AlsaLibrary, SpeaksIntoTheMidiLog)
{
    std::string why;
    const pc::ports::AlsaLibrary* alsa = pc::ports::alsa_library(why);
    ASSERT_TRUE(alsa) << why;

    const std::string log = testing::TempDir() + "orvek-alsa-library-" + std::to_string(getpid()) + ".log";
    std::remove(log.c_str());
    pc::ports::log_midi_to(log);
    // A sequencer of a name no configuration defines: alsa-lib reports it.
    snd_seq_t* seq = nullptr;
    const int err = alsa->seq_open(&seq, "orvek-no-such-sequencer", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK);
    pc::ports::log_midi_to("");
    EXPECT_LT(err, 0);
    if (err >= 0)
        alsa->seq_close(seq);

    std::ifstream in(log);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    std::remove(log.c_str());
    EXPECT_NE(text.find(" alsa: "), std::string::npos) << "the MIDI log holds: " << text;
    EXPECT_NE(text.find("orvek-no-such-sequencer"), std::string::npos) << "the MIDI log holds: " << text;
}

} // namespace
