// The program parameter table: one row of 48 three-character fields for
// each of the 64 programs, under the column heading block.
#include "report/report.h"

#include <cstring>

int16_t POWER2(int16_t exponent)
{
    int16_t result = 1;
    for (int16_t i = 1; i <= exponent; i++)
        result = (int16_t)(result * 2);
    return result;
}

int16_t BINTOINT(int16_t start, int16_t stop, int16_t index)
{
    // The weights POWER2(i - stop), doubled along the run.
    int16_t sum = 0;
    int16_t weight = POWER2(0);
    for (int16_t i = stop; i <= start; i++) {
        sum = (int16_t)(sum + weight * TempBank.Prog[index][i]);
        weight = (int16_t)(weight * 2);
    }
    return sum;
}

int16_t FLIP(int16_t val)
{
    return val == 1 ? 0 : 1;
}

// How a column shows its elements.
enum { FIELD, ELEMENT, FLIPPED };

// One column of the table: the run of elements `stop` to `start`, what is
// shown, the number added to it, its digits (1: "  %d", two spaces and the
// number; 2: " %2d", one space and the number right-aligned in two), and
// whether it is written only when the program's MODE element (22) is set.
// Either way a field takes three characters for the numbers it holds (four
// for a CUTOFF from 100), so its last character stands under its label.
struct COLUMN {
    int16_t shown;
    int16_t start;
    int16_t stop;
    int16_t plus;
    int16_t digits;
    bool mode;
};

static const int16_t MODEELEMENT = 22;

// Columns 2 to 48; column 1 is the program number.
static const COLUMN COLUMNS[47] = {
    {FIELD, 1, 0, 1, 1, false},        // DCO 1 OCTAVE
    {FIELD, 5, 4, 1, 1, false},        // DCO 1 WAVEFORM
    {ELEMENT, 8, 8, 0, 1, false},      // DCO 1 16'
    {ELEMENT, 9, 9, 0, 1, false},      // DCO 1 8'
    {ELEMENT, 10, 10, 0, 1, false},    // DCO 1 4'
    {ELEMENT, 11, 11, 0, 1, false},    // DCO 1 2'
    {FIELD, 41, 37, 0, 2, false},      // DCO 1 LEVEL
    {ELEMENT, 22, 22, 1, 1, false},    // MODE
    {FIELD, 3, 2, 1, 1, true},         // DCO 2 OCTAVE
    {FIELD, 7, 6, 1, 1, true},         // DCO 2 WAVEFORM
    {ELEMENT, 12, 12, 0, 1, true},     // DCO 2 16'
    {ELEMENT, 13, 13, 0, 1, true},     // DCO 2 8'
    {ELEMENT, 14, 14, 0, 1, true},     // DCO 2 4'
    {ELEMENT, 15, 15, 0, 1, true},     // DCO 2 2'
    {FIELD, 46, 42, 0, 2, true},       // DCO 2 LEVEL
    {FIELD, 27, 24, 0, 2, true},       // INTERVAL
    {FIELD, 17, 16, 0, 1, true},       // DETUNE
    {FIELD, 31, 28, 0, 2, false},      // NOISE LEVEL
    {FIELD, 54, 48, 0, 2, false},      // VCF CUTOFF
    {FIELD, 165, 162, 0, 2, false},    // VCF RESONANCE
    {FIELD, 167, 166, 0, 1, false},    // VCF KBD TRACK
    {ELEMENT, 36, 36, 1, 1, false},    // VCF POLARITY
    {FIELD, 35, 32, 0, 2, false},      // VCF EG INT
    {ELEMENT, 55, 55, 1, 1, false},    // VCF TRIGGER
    {FLIPPED, 23, 23, 0, 1, false},    // CHORUS ON/OFF
    {FIELD, 76, 72, 0, 2, false},      // DEG 1 ATTACK
    {FIELD, 81, 77, 0, 2, false},      // DEG 1 DECAY
    {FIELD, 86, 82, 0, 2, false},      // DEG 1 BREAK P
    {FIELD, 91, 87, 0, 2, false},      // DEG 1 SLOPE
    {FIELD, 96, 92, 0, 2, false},      // DEG 1 SUSTAIN
    {FIELD, 101, 97, 0, 2, false},     // DEG 1 RELEASE
    {FIELD, 106, 102, 0, 2, true},     // DEG 2 ATTACK
    {FIELD, 111, 107, 0, 2, true},     // DEG 2 DELAY
    {FIELD, 116, 112, 0, 2, true},     // DEG 2 BREAK P
    {FIELD, 121, 117, 0, 2, true},     // DEG 2 SLOPE
    {FIELD, 126, 122, 0, 2, true},     // DEG 2 SUSTAIN
    {FIELD, 131, 127, 0, 2, true},     // DEG 2 RELEASE
    {FIELD, 136, 132, 0, 2, false},    // DEG 3 ATTACK
    {FIELD, 141, 137, 0, 2, false},    // DEG 3 DELAY
    {FIELD, 146, 142, 0, 2, false},    // DEG 3 BREAK P
    {FIELD, 151, 147, 0, 2, false},    // DEG 3 SLOPE
    {FIELD, 156, 152, 0, 2, false},    // DEG 3 SUSTAIN
    {FIELD, 161, 157, 0, 2, false},    // DEG 3 RELEASE
    {FIELD, 59, 56, 0, 2, false},      // MG FREQ
    {FIELD, 63, 60, 0, 2, false},      // MG DELAY
    {FIELD, 67, 64, 0, 2, false},      // MG DCO
    {FIELD, 71, 68, 0, 2, false},      // MG VCF
};

int PRINTPROGRAMS(FILE* FileOut)
{
    static const int16_t NUMBERS[64] = {
        11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28,
        31, 32, 33, 34, 35, 36, 37, 38, 41, 42, 43, 44, 45, 46, 47, 48,
        51, 52, 53, 54, 55, 56, 57, 58, 61, 62, 63, 64, 65, 66, 67, 68,
        71, 72, 73, 74, 75, 76, 77, 78, 81, 82, 83, 84, 85, 86, 87, 88,
    };
    int16_t ProgNumber[64];
    for (int p = 0; p < 64; p++)
        ProgNumber[p] = NUMBERS[p];

    // The whole table goes out in one write. A decoded row has fields of
    // three or four characters; room is kept for any element values a
    // record may hold (eight characters a field).
    static char table[64 * (3 + 47 * 8 + 2)];
    char* line = table;
    // This line belongs to the report's fixed text, not a trace: every report has it.
    fputs("At PrintPrograms\r\n", FileOut);
    for (int16_t p = 0; p < 64; p++) {
        const int16_t* row = TempBank.Prog[p];
        bool mode = row[MODEELEMENT] == 1;
        int len = 0;
        line[len++] = ' ';
        len += PUTNUM(line + len, ProgNumber[p], 2);
        for (const COLUMN& c : COLUMNS) {
            // Without MODE the second oscillator and DEG 2 stay blank: 27 and
            // 18 spaces keep the later fields under their labels.
            if (c.mode && !mode) {
                memset(line + len, ' ', 3);
                len += 3;
                continue;
            }
            int16_t v;
            if (c.shown == FIELD)
                v = BINTOINT(c.start, c.stop, p);
            else if (c.shown == ELEMENT)
                v = row[c.start];
            else
                v = FLIP(row[c.start]);
            line[len++] = ' ';
            if (c.digits == 1)
                line[len++] = ' ';
            len += PUTNUM(line + len, v + c.plus, c.digits);
        }
        line[len++] = '\r';
        line[len++] = '\n';
        line += len;
    }
    fwrite(table, 1, (size_t)(line - table), FileOut);
    return 0;
}
