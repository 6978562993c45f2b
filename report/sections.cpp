// The report's section writers: each writes its lines of TempBank, in the
// order the report has them.
#include "report/report.h"

#include <cstring>

#include "report/lines.h"

const char* const COLUMNHEADING[COLUMNHEADINGLINES] = {
    "                                                                             C",
    "                                                        N                    H",
    "                          M                             O                    O",
    "                          O                             I                    R",
    "PROG                      D                             S                    U",
    " No          DCO 1        E           DCO 2             E        VCF         S           DEG 1             DEG 2            DEG 3         MG",
    " ",
    "                                                              R  K",
    "        W                       W                 I           E  B  P",
    "        A                       A                 N           S  D  O     T           B     S  R        B     S  R        B     S  R",
    "     O  V                    O  V                 T  D     C  O     L  E  R  O  A     R     U  E  A     R     U  E  A     R     U  E",
    "     C  E              L     C  E              L  E  E  L  U  N  T  A  G  I  N  T  D  E  S  S  L  T  D  E  S  S  L  T  D  E  S  S  L     D",
    "     T  F              E     T  F              E  R  T  E  T  A  R  R     G  /  T  E  A  L  T  E  T  E  A  L  T  E  T  E  A  L  T  E  F  E",
    "     A  O  1           V  D  A  O  1           V  V  U  V  O  N  A  I  I  G  O  A  C  K  O  A  A  A  L  K  O  A  A  A  L  K  O  A  A  R  L  D  V",
    "     V  R  6  8  4  2  E  C  V  R  6  8  4  2  E  A  N  E  F  C  C  T  N  E  F  C  A     P  I  S  C  A     P  I  S  C  A     P  I  S  E  A  C  C",
    "     E  M  '  '  '  '  L  O  E  M  '  '  '  '  L  L  E  L  F  E  K  Y  T  R  F  K  Y  P  E  N  E  K  Y  P  E  N  E  K  Y  P  E  N  E  Q  Y  O  F",
    " ",
    "     1  1  1  1  1  1  1  1  2  2  2  2  2  2  2  3  3  3  4  4  4  4  4  4  4  5  5  5  5  5  5  6  6  6  6  6  6  7  7  7  7  7  7  8  8  8  8",
    "     1  2  3  4  5  6  7  8  1  2  3  4  5  6  7  1  2  3  1  2  3  4  5  6  8  1  2  3  4  5  6  1  2  3  4  5  6  1  2  3  4  5  6  1  2  3  4",
    " ",
};

int PRINTINTRO(FILE* FileOut)
{
    WRITEBYTE(FileOut, "Korg ID Status : ", &TempBank.Intro[0]);
    WRITEBYTE(FileOut, "Korg ID Data   : ", &TempBank.Intro[8]);
    WRITEBYTE(FileOut, "Format ID Data : ", &TempBank.Intro[16]);
    WRITEBYTE(FileOut, "MDK ID Status  : ", &TempBank.Intro[24]);
    return 0;
}

int PRINTMIDI(FILE* FileOut)
{
    WRITEBYTE(FileOut, "MIDI Ch. Info  : ", TempBank.MIDICh);
    WRITELINE(FileOut, "Take Number From Above, add 1 & get your MIDI RCV Ch.");
    return 0;
}

int PRINTSEQ(FILE* FileOut)
{
    WRITELINE(FileOut, "Sequencer Data - 256 Bytes");
    // All 256 lines go out in one write: the byte's number, "Byte  ", its
    // eight elements; at most 3 + 6 + 8 * 6 + 2 characters each.
    static char lines[IMAGE_SEQSIZE * 59];
    char* at = lines;
    for (int i = 1; i <= IMAGE_SEQSIZE; i++) {
        char label[16];
        int len = PUTNUM(label, i, 1);
        memcpy(label + len, "Byte  ", 7);
        at += BYTELINE(at, label, &TempBank.SEQ[8 * (i - 1)]);
    }
    fwrite(lines, 1, (size_t)(at - lines), FileOut);
    return 0;
}

int PRINTCHORD(FILE* FileOut)
{
    WRITEBYTE(FileOut, "Chord Data : ", TempBank.Chord);
    return 0;
}

int PRINTHEADER(FILE* FileOut)
{
    for (const char* line : COLUMNHEADING)
        WRITELINE(FileOut, line);
    return 0;
}

int PRINTCHKSUM(FILE* FileOut)
{
    WRITEBYTE(FileOut, "CheckSUM : ", TempBank.ChkSum);
    return 0;
}

int PRINTEOX(FILE* FileOut)
{
    WRITEBYTE(FileOut, "EOX Designator : ", TempBank.EOX);
    return 0;
}

int PRINTSECTIONS(FILE* FileOut)
{
    PRINTINTRO(FileOut);
    PRINTMIDI(FileOut);
    PRINTSEQ(FileOut);
    PRINTCHORD(FileOut);
    PRINTHEADER(FileOut);
    PRINTPROGRAMS(FileOut);
    PRINTCHKSUM(FileOut);
    PRINTEOX(FileOut);
    return 0;
}
