// The cable that the value of ORVEK_MIDI names.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "instrument/instrument.h"
#include "pc/cable/cable.h"

namespace pc {

// Reads the bank in a file into a dump image, whatever kind of bank file it
// is: false, with a one-line reason naming the file, when it holds none.
using BankReader = std::function<bool(const std::string& path, instrument::Memory& image, std::string& error)>;

// Null or empty: the built-in instrument. sim:FILE starts it from the bank
// that `read_bank` finds in FILE. On a value that names no usable cable (the
// list among them, which is no cable) returns null and puts a one-line
// reason for the user into `error`.
std::unique_ptr<MidiCable> make_cable(const char* orvek_midi, const BankReader& read_bank, std::string& error);

} // namespace pc
