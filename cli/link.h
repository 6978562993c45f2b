// The commands that talk to the instrument, over the machine the menu uses.
#pragma once

#include <string>

#include "pc/cable/make_cable.h"
#include "program/image.h"

namespace cli {

// The makers the commands below open routes with, handed in by the program.
void use_cable_makers(pc::CableMakers makers);

// orvek receive FILE
int receive(const std::string& file);
// One Receive with the machine on only for it, what receive and backup
// share: false, with the reason told, when no bank came. `route` is where
// the cable leads, as a snapshot's source.
bool receive_bank(program::Image& image, const std::string& what, std::string& route);
// orvek transmit [--verify] [--force] FILE: a bank whose checksum is wrong
// is refused unless forced.
int transmit(const std::string& file, bool verify, bool force);

} // namespace cli
