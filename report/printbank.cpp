// The print command and the report's section writers. A report line ends in
// CR LF on disk; the streams here do not translate line ends, so the writers
// put the pair themselves. Lines are put together in memory and written
// whole: a formatted write per element would cost ten times as much.
#include "report/report.h"

#include <cstring>

#include "bank/bankfile.h"
#include "bank/suffixes.h"
#include "ui/menu.h"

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

int PUTNUM(char* at, int value, int width)
{
    // Nearly every number of a report has one or two digits.
    if (value >= 0 && value <= 99 && width <= 2) {
        int len = 0;
        if (value >= 10)
            at[len++] = (char)('0' + value / 10);
        else if (width == 2)
            at[len++] = ' ';
        at[len++] = (char)('0' + value % 10);
        return len;
    }
    char digits[12];
    int n = 0;
    unsigned magnitude = value < 0 ? 0u - (unsigned)value : (unsigned)value;
    do {
        digits[n++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0)
        digits[n++] = '-';
    int len = 0;
    for (; len < width - n; len++)
        at[len] = ' ';
    while (n > 0)
        at[len++] = digits[--n];
    return len;
}

// One line at `at`: a label and the eight elements of a byte, each as "%d",
// then the line end. Returns its length.
static int BYTELINE(char* at, const char* label, const int16_t* e)
{
    int len = (int)strlen(label);
    memcpy(at, label, (size_t)len);
    for (int k = 0; k < 8; k++)
        len += PUTNUM(at + len, e[k], 1);
    at[len++] = '\r';
    at[len++] = '\n';
    return len;
}

static void WRITEBYTE(FILE* FileOut, const char* label, const int16_t* e)
{
    char line[48];
    fwrite(line, 1, (size_t)BYTELINE(line, label, e), FileOut);
}

static void WRITELINE(FILE* FileOut, const char* text)
{
    fputs(text, FileOut);
    fputs("\r\n", FileOut);
}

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
    static char lines[256 * 59];
    char* at = lines;
    for (int i = 1; i <= 256; i++) {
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

int PRINT_BANK(const ORVEKBANK& temp)
{
    char name[80];
    char file[13];
    char msg[80];
    char beside[BESIDESIZE];
    FILE* fptr;
    int16_t Response;
    int16_t save = 0;

    TempBank = temp;
    GETPROMPT("Please enter a filename (up to 8 characters): ", name);
    MAKENAME(file, name, REPORTSUFFIX);

    strcpy(msg, "Saving as ");
    strcat(msg, file);
    strcat(msg, " ... OK? (y/n) ");
    Response = GETCONFIRMATION(msg);
    if (Response != 1)
        return 1;

    fptr = fopen(file, "r");
    if (!fptr) {
        save = 1;
    } else {
        Response = GETCONFIRMATION("File exists! Overwrite? (y/n)");
        if (Response == 1)
            save = 1;
        fclose(fptr);
    }
    if (save != 1)
        return 1;

    // The report goes beside an existing one and takes its place only when
    // complete, so a full disk never costs the old report.
    fptr = OPENBESIDE(file, beside);
    if (!fptr) {
        WRITEMSG("File couldn't be opened...");
        return 1;
    }
    WRITEMSG("saving file...");
    PRINTSECTIONS(fptr);

    int ok = CLOSEBESIDE(fptr);
    if (!ok)
        DROPBESIDE(beside);
    else
        ok = REPLACEWITH(beside, file);
    WRITEMSG(ok ? "...saved." : "...Data error.");
    return 1;
}
