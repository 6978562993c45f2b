// The commands that talk to the instrument, over the machine the menu uses.
#pragma once

#include <string>

#include "pc/cable/make_cable.h"
#include "pc/cable/tap_cable.h"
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

// For a screen that keeps the machine on while it runs, so that the
// built-in instrument keeps its memory: the machine switched on once from
// the settings, `tap` told of every byte on the cable; then dumps sent and
// received through it. Failures are told as one line in `error`.
bool open_link(pc::TapCable::Observer tap, std::string& error);
// The route the link leads to, as a backup names its source.
std::string link_route();
bool send_image(const program::Image& image, std::string& error);
bool receive_into(program::Image& image, std::string& error);
void close_link();

} // namespace cli
