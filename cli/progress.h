// The one progress line of receive and transmit on a terminal: bytes done of
// a dump and a bar, updated in place on standard error, cleared at the end.
// Without a terminal on standard error there is none.
#pragma once

#include <string>

#include "pc/cable/tap_cable.h"

namespace cli::progress {

// Counts the cable's bytes of the phase under way.
void count(pc::Direction direction);

// Starts a phase that carries one dump in `direction`, shown as `what`.
void begin(const std::string& what, pc::Direction direction);

// Ends the phase and clears the line. Harmless when none is under way.
void end();

// Bytes the cable has carried in `direction` since the last phase began.
int carried(pc::Direction direction);

} // namespace cli::progress
