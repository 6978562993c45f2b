// SysEx files (".syx"): the dump message as raw bytes, as MIDI tools and
// patch archives keep it.
#pragma once

#include <cstddef>

#include "bank/dumpmsg.h"

// What reading a SysEx file found.
enum {
    SYXOK,
    SYXNODUMP,   // no dump message in it
    SYXSHORT,    // the dump ends before a whole image
    SYXSTATUS,   // another status byte inside the dump
    SYXDATA,     // a data byte above 0x0F
    SYXLONG,     // more data than an image where the end byte belongs
    SYXCHECKSUM, // the image's checksum byte is wrong
};

// The dump message for `image`, DUMPSIZE bytes into `message`, exactly as
// Transmit sends it. Returns DUMPSIZE.
int SYXENCODE(const unsigned char* image, unsigned char* message);

// The image of the first dump message in `data`: other messages and bytes
// before it are skipped, real-time bytes (F8-FF) inside it dropped. Returns
// one of the results above; `image` is written only for SYXOK.
int SYXDECODE(const unsigned char* data, size_t size, unsigned char* image);

// The same from byte `*from` on: for SYXOK, `*from` is then the byte
// after the dump's end byte, where the next dump may start.
int SYXDECODEFROM(const unsigned char* data, size_t size, size_t* from, unsigned char* image);

// A short reason for the user, for any result but SYXOK.
const char* SYXREASON(int result);
