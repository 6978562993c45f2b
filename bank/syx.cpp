#include "bank/syx.h"

#include <cstring>

int SYXENCODE(const unsigned char* image, unsigned char* message)
{
    int n = 0;
    for (int i = 0; i < DUMPHEADERSIZE; i++)
        message[n++] = DUMPHEADER[i];
    for (int i = 0; i < IMAGESIZE; i++) {
        message[n++] = image[i] & 0x0F;
        message[n++] = (unsigned char)((image[i] & 0xF0) >> 4);
    }
    message[n++] = SYSEXEND;
    return n;
}

static bool REALTIME(unsigned char byte)
{
    return byte >= 0xF8;
}

// The next byte at or after `at` that is not a real-time byte; `size` when
// none is left.
static size_t NEXTAT(const unsigned char* data, size_t size, size_t at)
{
    while (at < size && REALTIME(data[at]))
        at++;
    return at;
}

// Whether a dump message starts at `at` (an F0): the header follows, and it
// is not the request, which starts the same way.
static bool DUMPAT(const unsigned char* data, size_t size, size_t at, size_t* body)
{
    for (int i = 1; i < DUMPHEADERSIZE; i++) {
        at = NEXTAT(data, size, at + 1);
        if (at == size || data[at] != DUMPHEADER[i])
            return false;
    }
    size_t code = NEXTAT(data, size, at + 1);
    size_t end = code < size ? NEXTAT(data, size, code + 1) : size;
    if (code < size && data[code] == DUMPREQUEST && end < size && data[end] == SYSEXEND)
        return false;
    *body = at + 1;
    return true;
}

int SYXDECODE(const unsigned char* data, size_t size, unsigned char* image)
{
    size_t at = 0;
    return SYXDECODEFROM(data, size, &at, image);
}

int SYXDECODEFROM(const unsigned char* data, size_t size, size_t* from, unsigned char* image)
{
    unsigned char nibbles[2 * IMAGESIZE];
    size_t at = *from;
    size_t body = 0;

    while (at < size && !(data[at] == DUMPHEADER[0] && DUMPAT(data, size, at, &body)))
        at++;
    if (at == size)
        return SYXNODUMP;

    at = body;
    for (int n = 0; n < 2 * IMAGESIZE; n++) {
        at = NEXTAT(data, size, at);
        if (at == size || data[at] == SYSEXEND)
            return SYXSHORT;
        if (data[at] >= 0x80)
            return SYXSTATUS;
        if (data[at] > 0x0F)
            return SYXDATA;
        nibbles[n] = data[at++];
    }
    at = NEXTAT(data, size, at);
    if (at == size)
        return SYXSHORT;
    if (data[at] != SYSEXEND)
        return data[at] >= 0x80 ? SYXSTATUS : SYXLONG;

    unsigned char decoded[IMAGESIZE];
    for (int i = 0; i < IMAGESIZE; i++)
        decoded[i] = (unsigned char)(nibbles[2 * i] | nibbles[2 * i + 1] << 4);
    if (decoded[IMAGE_CHKSUM] != IMAGECHECKSUM(decoded))
        return SYXCHECKSUM;
    memcpy(image, decoded, IMAGESIZE);
    *from = at + 1;
    return SYXOK;
}

const char* SYXREASON(int result)
{
    switch (result) {
    case SYXOK:
        return "a whole dump";
    case SYXNODUMP:
        return "no ORVEK dump (F0 42 21 06 ...) in the file";
    case SYXSHORT:
        return "the dump is cut short";
    case SYXSTATUS:
        return "a status byte inside the dump";
    case SYXDATA:
        return "a data byte above 0x0F inside the dump";
    case SYXLONG:
        return "the dump holds more data than a bank";
    default:
        return "the dump's checksum is wrong";
    }
}
