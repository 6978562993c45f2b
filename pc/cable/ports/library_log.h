// What the MIDI libraries (JACK, alsa-lib) would print on standard error
// comes here instead, so that it never scrolls over the program's screen. It
// goes to the file that ORVEK_MIDI_LOG names, or nowhere when that is unset.
#pragma once

#include <string>
#include <string_view>

namespace pc::ports {

// Takes over the error and info output of libjack and alsa-lib, and keeps
// libjack from starting a server of its own. Safe to call more than once.
void quiet_midi_libraries();

// One line into the log, from any thread.
void log_midi(std::string_view source, std::string_view text);

// The last line logged (for a message before the screen is up).
std::string last_midi_log();

} // namespace pc::ports
