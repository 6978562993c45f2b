// Decoder from the dump image `buf` into the working record `TempBank`.
#include "bank/bank.h"
#include "bank/dumpmsg.h"

unsigned char buf[IMAGESIZE];
ORVEKBANK TempBank;

// Bit n-1 of the byte c: n = 1 is the least significant bit.
static int CtoBin(int c, int n)
{
    return (c >> (n - 1)) & 1;
}

// Sets eight elements from a byte, most significant bit first.
static void PUTBYTEMSB(int16_t* elements, int c)
{
    for (int k = 0; k <= 7; k++)
        elements[k] = static_cast<int16_t>(CtoBin(c, 8 - k));
}

// The steps of the decoder, each from an image into a record given.
static void DECODEINTRO(ORVEKBANK& bank)
{
    // The dump message's header, not part of the image.
    for (int m = 0; m < DUMPHEADERSIZE; m++)
        PUTBYTEMSB(&bank.Intro[8 * m], DUMPHEADER[m]);
}

static void DECODERAM(const unsigned char* image, ORVEKBANK& bank)
{
    int c = 0;
    int i = 0;
    int j = 0;

    c = image[IMAGE_MIDICH];
    PUTBYTEMSB(bank.MIDICh, c);

    for (i = 1; i <= IMAGE_SEQSIZE; i++) {
        c = image[IMAGE_SEQ - 1 + i];
        PUTBYTEMSB(&bank.SEQ[8 * (i - 1)], c);
    }

    // The bytes between the parts are not interpreted.
    for (i = 1; i <= IMAGE_CHORDSIZE; i++) {
        c = image[IMAGE_CHORD - 1 + i];
        PUTBYTEMSB(&bank.Chord[8 * (i - 1)], c);
    }

    for (j = 0; j < IMAGE_PROGCOUNT; j++)
        DECODEPROGRAM(&image[IMAGE_PROGS + IMAGE_PROGSIZE * j], bank.Prog[j]);
}

static void DECODECHKSUM(const unsigned char* image, ORVEKBANK& bank)
{
    PUTBYTEMSB(bank.ChkSum, image[IMAGE_CHKSUM]);
}

static void DECODEEOX(ORVEKBANK& bank)
{
    PUTBYTEMSB(bank.EOX, SYSEXEND);
}

void DECODEPROGRAM(const unsigned char* bytes, int16_t* prog)
{
    // Programs are least significant bit first.
    for (int i = 0; i < IMAGE_PROGSIZE; i++)
        for (int k = 0; k <= 7; k++)
            prog[8 * i + k] = static_cast<int16_t>(CtoBin(bytes[i], k + 1));

    // DCO 1 LEVEL is split over two program bytes: bring its five bits
    // together, low bits (byte 5 bits 0-1) first.
    const int16_t old37 = prog[37], old38 = prog[38], old39 = prog[39], old40 = prog[40], old41 = prog[41];
    prog[37] = old40;
    prog[38] = old41;
    prog[39] = old37;
    prog[40] = old38;
    prog[41] = old39;
}

void DECODEIMAGE(const unsigned char* image, ORVEKBANK& bank)
{
    DECODEINTRO(bank);
    DECODERAM(image, bank);
    DECODECHKSUM(image, bank);
    DECODEEOX(bank);
}

int READINTRO()
{
    DECODEINTRO(TempBank);
    return 0;
}

int READRAM()
{
    DECODERAM(buf, TempBank);
    return 0;
}

int READCHKSUM()
{
    DECODECHKSUM(buf, TempBank);
    return 0;
}

int READEOX()
{
    DECODEEOX(TempBank);
    return 0;
}

void CONVERTFROMBUF()
{
    READINTRO();
    READRAM();
    READCHKSUM();
    READEOX();
}

// The image is never rebuilt from a record: saving and sending use `buf` as it is.
void CONVERTTOBUF()
{
}
