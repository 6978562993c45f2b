// What the MIDI libraries (JACK, alsa-lib) would print on standard error
// comes here instead, so that it never scrolls over the program's screen. It
// goes to the file the program names (its ORVEK_MIDI_LOG), or nowhere.
#pragma once

#include <string>
#include <string_view>

namespace pc::ports {

// Keeps libjack from starting a server of its own. The libraries' own
// output is taken over as each is loaded (alsa_library.cpp,
// jack_library.cpp). Safe to call more than once.
void quiet_midi_libraries();

// Where the lines go from now on: a file they are appended to, or nowhere
// for an empty path.
void log_midi_to(std::string path);

// One line into the log, from any thread.
void log_midi(std::string_view source, std::string_view text);

// The last line logged (for a message before the screen is up).
std::string last_midi_log();

} // namespace pc::ports
