// Key decoding: the bytes a terminal sends, as the PC keyboard's codes.
#pragma once

#include <cstddef>

namespace pc::console {

// Key codes that the PC keyboard gives for control keys.
enum Code : int {
    KeyCtrlC = 3,
    KeyCtrlD = 4,
    KeyBackspace = 8,
    KeyEnter = 13,
    KeyEscape = 27,
};

// PC scan codes of the extended keys.
enum Scan : int {
    ScanF1 = 59, // F1 to F10 are 59 to 68
    ScanHome = 71,
    ScanUp = 72,
    ScanPageUp = 73,
    ScanLeft = 75,
    ScanCentre = 76,
    ScanRight = 77,
    ScanEnd = 79,
    ScanDown = 80,
    ScanPageDown = 81,
    ScanInsert = 82,
    ScanDelete = 83,
    ScanCtrlAt = 3,
    ScanShiftTab = 15,
    ScanF11 = 133,
    ScanF12 = 134,
};

struct Key {
    // Bytes used from the start of the input; 0 when they may be the start
    // of a sequence that is not complete yet.
    size_t length = 0;
    // The key's code; 0 for an extended key (then `scan` holds its scan
    // code); -1 for bytes that make no key (an unknown sequence).
    int code = -1;
    int scan = 0;
};

// Decodes the key at the start of `bytes`. With `complete`, no more bytes
// will come for now (the short wait after an Escape is over), so an Escape
// that starts no finished sequence is the Escape key itself.
Key decode_key(const unsigned char* bytes, size_t n, bool complete);

} // namespace pc::console
