// Any dump image decodes into a record of bits, with the constant header and
// end byte, and decoding it again changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bank/bank.h"

static void require(bool ok)
{
    if (!ok)
        abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    memset(buf, 0, sizeof buf);
    memcpy(buf, data, size < sizeof buf ? size : sizeof buf);
    CONVERTFROMBUF();
    static ORVEKBANK first;
    first = TempBank;
    const int16_t* e = reinterpret_cast<const int16_t*>(&TempBank);
    for (size_t i = 0; i < sizeof(ORVEKBANK) / sizeof(int16_t); i++)
        require(e[i] == 0 || e[i] == 1);
    static const unsigned char intro[4] = {0xF0, 0x42, 0x21, 0x06};
    for (int m = 0; m < 4; m++)
        for (int k = 0; k < 8; k++)
            require(TempBank.Intro[8 * m + k] == ((intro[m] >> (7 - k)) & 1));
    for (int k = 0; k < 8; k++) {
        require(TempBank.EOX[k] == ((0xF7 >> (7 - k)) & 1));
        require(TempBank.ChkSum[k] == ((buf[1633] >> (7 - k)) & 1));
        require(TempBank.MIDICh[k] == ((buf[0] >> (7 - k)) & 1));
    }
    // DCO 1 LEVEL of every program, gathered from its two bytes.
    for (int p = 0; p < 64; p++) {
        const int b4 = buf[288 + 21 * p + 4], b5 = buf[288 + 21 * p + 5];
        int level = 0;
        for (int i = 0; i < 5; i++)
            level |= TempBank.Prog[p][37 + i] << i;
        require(level == (b5 & 3) + 4 * (b4 >> 5));
    }
    unsigned char image[IMAGESIZE];
    memcpy(image, buf, sizeof image);
    CONVERTTOBUF();
    require(memcmp(image, buf, sizeof image) == 0);
    CONVERTFROMBUF();
    require(memcmp(&first, &TempBank, sizeof first) == 0);
    return 0;
}
