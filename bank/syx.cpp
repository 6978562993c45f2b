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

// Where the reader stands, real-time bytes (F8-FF) never counted: looking
// for an F0; inside a header; after the header, where the request's code
// may follow instead of the first data byte; after that code, where an end
// byte makes it the request, not a dump; inside the dump's data; decided.
enum { SCAN, HEADER, CODE, REQUEST, BODY, DONE };

void SYXSTART(SYXREADER* reader)
{
    reader->state = SCAN;
    reader->result = SYXMORE;
    reader->matched = 0;
    reader->nibbles = 0;
}

static int DECIDE(SYXREADER* reader, int result)
{
    reader->state = DONE;
    reader->result = result;
    return result;
}

// One data byte of the dump, or the byte where its end byte belongs.
static int BODYBYTE(SYXREADER* reader, unsigned char byte, unsigned char* image)
{
    if (reader->nibbles == 2 * IMAGESIZE) {
        if (byte != SYSEXEND)
            return DECIDE(reader, byte >= 0x80 ? SYXSTATUS : SYXLONG);
        if (reader->image[IMAGE_CHKSUM] != IMAGECHECKSUM(reader->image))
            return DECIDE(reader, SYXCHECKSUM);
        memcpy(image, reader->image, IMAGESIZE);
        return DECIDE(reader, SYXOK);
    }
    if (byte == SYSEXEND)
        return DECIDE(reader, SYXSHORT);
    if (byte >= 0x80)
        return DECIDE(reader, SYXSTATUS);
    if (byte > 0x0F)
        return DECIDE(reader, SYXDATA);
    int at = reader->nibbles / 2;
    if (reader->nibbles % 2 == 0)
        reader->image[at] = byte;
    else
        reader->image[at] = (unsigned char)(reader->image[at] | byte << 4);
    reader->nibbles++;
    return SYXMORE;
}

static int STEP(SYXREADER* reader, unsigned char byte, unsigned char* image)
{
    switch (reader->state) {
    case SCAN:
        if (byte == DUMPHEADER[0]) {
            reader->state = HEADER;
            reader->matched = 1;
        }
        return SYXMORE;
    case HEADER:
        if (byte == DUMPHEADER[reader->matched]) {
            if (++reader->matched == DUMPHEADERSIZE)
                reader->state = CODE;
        } else if (byte == DUMPHEADER[0]) {
            reader->matched = 1;
        } else {
            reader->state = SCAN;
        }
        return SYXMORE;
    case CODE:
        if (byte == DUMPREQUEST) {
            reader->state = REQUEST;
            return SYXMORE;
        }
        reader->state = BODY;
        return BODYBYTE(reader, byte, image);
    case REQUEST:
        // Not the request's end: a dump whose first data byte is 0x10.
        if (byte == SYSEXEND) {
            reader->state = SCAN;
            return SYXMORE;
        }
        return DECIDE(reader, SYXDATA);
    case BODY:
        return BODYBYTE(reader, byte, image);
    default:
        return reader->result;
    }
}

int SYXFEED(SYXREADER* reader, const unsigned char* data, size_t size, size_t* used, unsigned char* image)
{
    size_t at = 0;
    int result = reader->state == DONE ? reader->result : SYXMORE;
    while (result == SYXMORE && at < size) {
        unsigned char byte = data[at++];
        if (byte < 0xF8)
            result = STEP(reader, byte, image);
    }
    *used = at;
    return result;
}

int SYXFINISH(const SYXREADER* reader)
{
    switch (reader->state) {
    case SCAN:
    case HEADER:
        return SYXNODUMP;
    case REQUEST:
        return SYXDATA;
    case DONE:
        return reader->result;
    default:
        return SYXSHORT;
    }
}

int SYXDECODE(const unsigned char* data, size_t size, unsigned char* image)
{
    size_t at = 0;
    return SYXDECODEFROM(data, size, &at, image);
}

int SYXDECODEFROM(const unsigned char* data, size_t size, size_t* from, unsigned char* image)
{
    if (*from > size)
        return SYXNODUMP;
    SYXREADER reader;
    size_t used = 0;
    SYXSTART(&reader);
    int result = SYXFEED(&reader, data + *from, size - *from, &used, image);
    if (result == SYXOK)
        *from += used;
    return result == SYXMORE ? SYXFINISH(&reader) : result;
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
    case SYXMORE:
        return "more of the file is wanted";
    default:
        return "the dump's checksum is wrong";
    }
}
