// A MIDI device file, a serial port or a pseudo-terminal: the wire's bytes
// written and read raw, one by one, each as it leaves the UART (on the
// machine's clock, a late one no closer to the one before than the wire put
// them, nor than 0.9 ms).
#pragma once

#include "pc/cable/cable.h"

#include <memory>
#include <string>

namespace pc::ports {

// Who hands the device's bytes on while they come. own_thread: the cable's
// reader, once every HAND_OVER. machine_clock: the reader hands on the first
// bytes after a silence and leaves the rest to the machine's clock, at each
// due()/run(), until a hand-over finds none: the clock wakes for its own
// work anyway, and so a hand-over costs one host thread's wake-up, not two.
enum class HandOver { own_thread, machine_clock };

// Opens `path` for reading and writing; a terminal is put into raw mode.
// Null and a reason naming the path when it cannot be opened.
std::unique_ptr<MidiCable> open_raw_cable(const std::string& path, std::string& error, HandOver hand_over);

// A new pseudo-terminal whose far end is `slave_path`: the master side as a
// cable that hands bytes on from its own thread, its slave held open in raw mode so the link outlives the peer's
// closing and reopening it.
std::unique_ptr<MidiCable> open_pty_cable(std::string& slave_path, std::string& error);

} // namespace pc::ports
