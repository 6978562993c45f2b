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
    SYXMORE,     // a reading in pieces: no result yet, more bytes wanted
};

// The dump message for `image`, DUMPSIZE bytes into `message`, exactly as
// Transmit sends it. Returns DUMPSIZE.
int SYXENCODE(const unsigned char* image, unsigned char* message);

// The image of the first dump message in `data`: other messages and bytes
// before it are skipped, real-time bytes (F8-FF) inside it dropped. Returns
// one of the results above but SYXMORE; `image` is written only for SYXOK.
int SYXDECODE(const unsigned char* data, size_t size, unsigned char* image);

// The same reading, fed in pieces as they arrive, so that a stream is read
// only up to the end of its first dump.
struct SYXREADER {
    int state;
    int result;                         // once decided
    int matched;                        // header bytes matched so far
    int nibbles;                        // data bytes of the dump taken
    unsigned char image[IMAGESIZE];     // the image being built
};
void SYXSTART(SYXREADER* reader);
// Takes the bytes of `data` up to the one that decides: SYXMORE when all of
// them were taken and more are wanted, else the result, `image` written only
// for SYXOK. `*used` is how many bytes were taken (the deciding one among
// them). Once decided, the reader gives the same result again.
int SYXFEED(SYXREADER* reader, const unsigned char* data, size_t size, size_t* used, unsigned char* image);
// The result at the end of the input: the one decided, or what the bytes so
// far make of a file that ends there (never SYXMORE).
int SYXFINISH(const SYXREADER* reader);

// The same as SYXDECODE from byte `*from` on: for SYXOK, `*from` is then
// the byte after the dump's end byte, where the next dump may start.
int SYXDECODEFROM(const unsigned char* data, size_t size, size_t* from, unsigned char* image);

// A short reason for the user, for any result but SYXOK and SYXMORE.
const char* SYXREASON(int result);
