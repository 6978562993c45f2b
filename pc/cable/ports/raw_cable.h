// A MIDI device file, a serial port or a pseudo-terminal: the wire's bytes
// written and read raw, one by one, each as it leaves the UART.
#pragma once

#include "pc/cable/cable.h"

#include <memory>
#include <string>

namespace pc::ports {

// Opens `path` for reading and writing; a terminal is put into raw mode.
// Null and a reason naming the path when it cannot be opened.
std::unique_ptr<MidiCable> open_raw_cable(const std::string& path, std::string& error);

// A new pseudo-terminal whose far end is `slave_path`: the master side as a
// cable, its slave held open in raw mode so the link outlives the peer's
// closing and reopening it.
std::unique_ptr<MidiCable> open_pty_cable(std::string& slave_path, std::string& error);

} // namespace pc::ports
