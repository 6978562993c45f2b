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

int READINTRO()
{
    // The dump message's header, not part of the image.
    for (int m = 0; m < DUMPHEADERSIZE; m++)
        PUTBYTEMSB(&TempBank.Intro[8 * m], DUMPHEADER[m]);
    return 0;
}

int READRAM()
{
    int c = 0;
    int i = 0;
    int j = 0;

    c = buf[IMAGE_MIDICH];
    PUTBYTEMSB(TempBank.MIDICh, c);

    for (i = 1; i <= IMAGE_SEQSIZE; i++) {
        c = buf[IMAGE_SEQ - 1 + i];
        PUTBYTEMSB(&TempBank.SEQ[8 * (i - 1)], c);
    }

    // The bytes between the parts are not interpreted.
    for (i = 1; i <= IMAGE_CHORDSIZE; i++) {
        c = buf[IMAGE_CHORD - 1 + i];
        PUTBYTEMSB(&TempBank.Chord[8 * (i - 1)], c);
    }

    // Programs are least significant bit first.
    for (j = 0; j < IMAGE_PROGCOUNT; j++) {
        for (i = 1; i <= IMAGE_PROGSIZE; i++) {
            c = buf[IMAGE_PROGS - 1 + IMAGE_PROGSIZE * j + i];
            for (int k = 0; k <= 7; k++)
                TempBank.Prog[j][8 * (i - 1) + k] = static_cast<int16_t>(CtoBin(c, k + 1));
        }
    }

    // DCO 1 LEVEL is split over two program bytes: bring its five bits
    // together, low bits (byte 5 bits 0-1) first.
    for (j = 0; j < IMAGE_PROGCOUNT; j++) {
        int16_t* p = TempBank.Prog[j];
        const int16_t old37 = p[37], old38 = p[38], old39 = p[39], old40 = p[40], old41 = p[41];
        p[37] = old40;
        p[38] = old41;
        p[39] = old37;
        p[40] = old38;
        p[41] = old39;
    }
    return 0;
}

int READCHKSUM()
{
    PUTBYTEMSB(TempBank.ChkSum, buf[IMAGE_CHKSUM]);
    return 0;
}

int READEOX()
{
    PUTBYTEMSB(TempBank.EOX, SYSEXEND);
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
