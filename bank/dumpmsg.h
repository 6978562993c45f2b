// The instrument's System Exclusive messages as the program sends and
// expects them: the dump request, and the dump (header, the image as
// low/high nibble pairs, end). The instrument model keeps a copy of its own.
#pragma once

#include "bank/image.h"

// Korg's System Exclusive status and ID, the instrument's format ID, and the
// dump's own status byte.
constexpr int DUMPHEADERSIZE = 4;
constexpr unsigned char DUMPHEADER[DUMPHEADERSIZE] = {0xF0, 0x42, 0x21, 0x06};
// The code that follows the header in a request for the whole memory.
constexpr unsigned char DUMPREQUEST = 0x10;
constexpr unsigned char SYSEXEND = 0xF7;
// The request: header, code, end.
constexpr int REQUESTSIZE = DUMPHEADERSIZE + 2;
// Bytes of a whole dump message on the wire: 3273.
constexpr int DUMPSIZE = DUMPHEADERSIZE + 2 * IMAGESIZE + 1;
