// The command line: orvek with a command runs it without a screen and ends.
#pragma once

#include "pc/cable/make_cable.h"

namespace cli {

// Runs the command that `argv` names. Returns the exit status: 0 done, 1
// failed, 2 a usage error (diff: 0 same, 1 different, 2 trouble). The
// commands that open a MIDI cable open routes with `makers`.
int run(int argc, char** argv, pc::CableMakers makers);

// Whether a signal has asked the command to end, for commands that stop
// between steps.
bool interrupted();

} // namespace cli
