// The stand-in PC as the program finds it at start: built from the settings
// that the program read (from its environment), with the card's jumpers set
// and its MIDI cable plugged in where the settings lead.
#pragma once

#include <optional>
#include <string>

#include "pc/cable/make_cable.h"
#include "pc/cable/tap_cable.h"
#include "pc/hw/board.h"

namespace pc {

struct Settings {
    // The card's settings as DOS set them; none when not set.
    std::optional<std::string> ultrasnd;
    // Where the MIDI cable leads (pc/cable/route.h); none when not set.
    std::optional<std::string> orvek_midi;
    // The file that gets what the MIDI libraries report; none: nowhere.
    std::optional<std::string> midi_log;
    // Who opens the routes that the real ports don't serve (sim).
    CableMakers makers;
    // Told of every byte on the cable, when set.
    TapCable::Observer tap;
};

// The jumpers that an ULTRASND value describes ("%x,%d,%d,%d,%d": base port
// first, MIDI IRQ fifth); the factory settings where the value is missing
// or does not say.
hw::Jumpers jumpers_from(const char* ultrasnd);

enum class SwitchOn {
    on,
    // No usable cable: `message` holds the one-line reason.
    refused,
    // ORVEK_MIDI=list: `message` holds the port list.
    listed,
};

// Builds the machine and powers it, to be switched off again when the
// process ends. Unless the result is `on` the machine stays off, and the
// caller tells the message as it sees fit.
SwitchOn switch_on(const Settings& settings, std::string& message);

} // namespace pc
