// The commands that talk to the instrument, over the machine the menu uses.
#pragma once

#include <string>

namespace cli {

// orvek receive FILE
int receive(const std::string& file);
// orvek transmit [--verify] FILE
int transmit(const std::string& file, bool verify);

} // namespace cli
