// Any file read as a SysEx bank: it is taken or refused without harm. A
// taken image has a right checksum, its dump (real-time bytes dropped)
// stands in the input, and it reads back from its own dump. A refused one
// leaves the image as it was. Fed in pieces, as a stream arrives, it gives
// the same result and image.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bank/syx.h"

static void require(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static unsigned char image[IMAGESIZE];
    memset(image, 0xA5, sizeof image);
    const int result = SYXDECODE(data, size, image);
    require(result >= SYXOK && result <= SYXCHECKSUM);
    require(SYXREASON(result) != nullptr);

    // Pieces of a length the input's first byte chooses.
    static SYXREADER reader;
    static unsigned char fed[IMAGESIZE];
    memset(fed, 0xA5, sizeof fed);
    SYXSTART(&reader);
    const size_t piece = size > 0 ? 1 + data[0] % 97 : 1;
    int in_pieces = SYXMORE;
    for (size_t at = 0; in_pieces == SYXMORE && at < size;) {
        const size_t n = size - at < piece ? size - at : piece;
        size_t used = 0;
        in_pieces = SYXFEED(&reader, data + at, n, &used, fed);
        require(used <= n && (in_pieces != SYXMORE || used == n));
        at += used;
    }
    if (in_pieces == SYXMORE)
        in_pieces = SYXFINISH(&reader);
    require(in_pieces == result);
    if (result == SYXOK)
        require(memcmp(fed, image, IMAGESIZE) == 0);
    if (result != SYXOK) {
        for (int i = 0; i < IMAGESIZE; i++)
            require(image[i] == 0xA5 && fed[i] == 0xA5);
        return 0;
    }

    unsigned sum = 0;
    for (int i = 0; i < IMAGESIZE - 1; i++)
        sum += image[i];
    require(image[IMAGESIZE - 1] == sum % 256);

    static unsigned char dump[DUMPSIZE];
    require(SYXENCODE(image, dump) == DUMPSIZE);
    std::vector<unsigned char> plain;
    for (size_t i = 0; i < size; i++)
        if (data[i] < 0xF8)
            plain.push_back(data[i]);
    bool found = false;
    for (size_t at = 0; !found && at + DUMPSIZE <= plain.size(); at++)
        found = memcmp(plain.data() + at, dump, DUMPSIZE) == 0;
    require(found);

    static unsigned char again[IMAGESIZE];
    require(SYXDECODE(dump, DUMPSIZE, again) == SYXOK);
    require(memcmp(again, image, IMAGESIZE) == 0);
    return 0;
}
