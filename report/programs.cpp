// The program parameter table: one row of 48 three-character fields for
// each of the 64 programs, under the column heading block.
#include "report/lines.h"
#include "report/report.h"
#include "report/column.h"
#include "report/table.h"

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

bool COLUMNBLANK(const COLUMN& c, int16_t p)
{
    return COLUMNBLANKIN(c, TempBank.Prog[p]);
}

int COLUMNVALUE(const COLUMN& c, int16_t p)
{
    return COLUMNVALUEIN(c, TempBank.Prog[p]);
}

int PRINTPROGRAMS(FILE* FileOut)
{
    int16_t ProgNumber[IMAGE_PROGCOUNT];
    for (int p = 0; p < IMAGE_PROGCOUNT; p++)
        ProgNumber[p] = PROGNUMBERS[p];

    // The whole table goes out in one write. A decoded row has fields of
    // three or four characters; room is kept for any element values a
    // record may hold (eight characters a field).
    static char table[IMAGE_PROGCOUNT * (3 + COLUMNCOUNT * 8 + 2)];
    char* line = table;
    // This line belongs to the report's fixed text, not a trace: every report has it.
    fputs("At PrintPrograms\r\n", FileOut);
    for (int16_t p = 0; p < IMAGE_PROGCOUNT; p++) {
        int len = 0;
        line[len++] = ' ';
        len += PUTNUM(line + len, ProgNumber[p], 2);
        for (const COLUMN& c : COLUMNS) {
            // Without MODE the second oscillator and DEG 2 stay blank: 27 and
            // 18 spaces keep the later fields under their labels.
            if (COLUMNBLANK(c, p)) {
                memset(line + len, ' ', 3);
                len += 3;
                continue;
            }
            line[len++] = ' ';
            if (c.digits == 1)
                line[len++] = ' ';
            len += PUTNUM(line + len, COLUMNVALUE(c, p), c.digits);
        }
        line[len++] = '\r';
        line[len++] = '\n';
        line += len;
    }
    fwrite(table, 1, (size_t)(line - table), FileOut);
    return 0;
}
