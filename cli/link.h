// The commands that talk to the instrument, over the machine the menu uses.
#pragma once

#include <string>

#include "pc/cable/make_cable.h"

namespace cli {

// The makers the commands below open routes with, handed in by the program.
void use_cable_makers(pc::CableMakers makers);

// orvek receive FILE
int receive(const std::string& file);
// orvek backup [--if-changed] [--note TEXT]: a receive kept in the
// library; with `if_changed`, nothing kept when it equals the instrument's
// newest snapshot.
int backup(const std::string& note, bool if_changed = false);
// orvek transmit [--verify] [--force] FILE: a bank whose checksum is wrong
// is refused unless forced.
int transmit(const std::string& file, bool verify, bool force);

} // namespace cli
