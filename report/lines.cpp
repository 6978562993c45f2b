// The report's numbers and byte rows, for every section writer. Lines are
// put together in memory and written whole: a formatted write per element
// would cost ten times as much.
#include "report/lines.h"

#include <cstring>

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

int BYTELINE(char* at, const char* label, const int16_t* e)
{
    int len = (int)strlen(label);
    memcpy(at, label, (size_t)len);
    for (int k = 0; k < 8; k++)
        len += PUTNUM(at + len, e[k], 1);
    at[len++] = '\r';
    at[len++] = '\n';
    return len;
}

void WRITEBYTE(FILE* FileOut, const char* label, const int16_t* e)
{
    char line[48];
    fwrite(line, 1, (size_t)BYTELINE(line, label, e), FileOut);
}

void WRITELINE(FILE* FileOut, const char* text)
{
    fputs(text, FileOut);
    fputs("\r\n", FileOut);
}
