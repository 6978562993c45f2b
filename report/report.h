// The bank report: the print command, its section writers and the program
// parameter table.
#pragma once

#include <cstdint>
#include <cstdio>

#include "bank/bank.h"
#include "report/lines.h"

int PRINT_BANK(const ORVEKBANK& temp);

// Section writers: each writes its lines of TempBank to the open report
// stream, every line ending in CR LF. Each returns 0.
int PRINTINTRO(FILE* FileOut);
int PRINTMIDI(FILE* FileOut);
int PRINTSEQ(FILE* FileOut);
int PRINTCHORD(FILE* FileOut);
int PRINTHEADER(FILE* FileOut);
int PRINTPROGRAMS(FILE* FileOut);
int PRINTCHKSUM(FILE* FileOut);
int PRINTEOX(FILE* FileOut);
// The whole report of TempBank: every section writer in order. Returns 0.
int PRINTSECTIONS(FILE* FileOut);

// The column heading block that PRINTHEADER writes, line by line.
constexpr int COLUMNHEADINGLINES = 20;
extern const char* const COLUMNHEADING[COLUMNHEADINGLINES];

// Numbers from program bits.
int16_t POWER2(int16_t exponent);
int16_t BINTOINT(int16_t start, int16_t stop, int16_t index);
int16_t FLIP(int16_t val);
