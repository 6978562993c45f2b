// The cable that the value of ORVEK_MIDI names.
#pragma once

#include <memory>
#include <string>

#include "pc/cable/cable.h"

namespace pc {

// Null or empty: the built-in instrument. On a value that names no usable
// cable (the list among them, which is no cable) returns null and puts a
// one-line reason for the user into `error`.
std::unique_ptr<MidiCable> make_cable(const char* orvek_midi, std::string& error);

} // namespace pc
