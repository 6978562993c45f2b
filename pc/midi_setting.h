// What the user is told of the ORVEK_MIDI setting: why a value gives no
// cable, and the ports on offer. The cable layer below returns its reasons
// as data and never names the setting.
#pragma once

#include <memory>
#include <string>

#include "pc/cable/make_cable.h"
#include "pc/cable/ports/ports.h"

namespace pc {

// How ORVEK_MIDI's user lists the ports, for a port route that matches none.
constexpr char HOW_TO_LIST[] = "ORVEK_MIDI=list shows the ports";

// The cable that ORVEK_MIDI's value names (null or empty: the built-in
// instrument): a real port's, or one by the `makers` handed in for the
// routes the ports don't serve (the built-in instrument). On a value that names no usable cable (the list
// among them, which is no cable) returns null and puts a one-line reason for
// the user into `error`, naming the value with its control characters
// written out.
std::unique_ptr<MidiCable> make_cable(const char* orvek_midi, const CableMakers& makers, std::string& error);

// The text that ORVEK_MIDI=list prints: every port on offer with the value
// of ORVEK_MIDI that reaches it.
std::string port_list(const ports::PortSurvey& survey);

} // namespace pc
