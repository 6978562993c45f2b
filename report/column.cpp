#include "report/column.h"

bool COLUMNBLANKIN(const COLUMN& c, const int16_t* prog)
{
    return c.mode && prog[MODEELEMENT] != 1;
}

int COLUMNVALUEIN(const COLUMN& c, const int16_t* prog)
{
    int v = 0;
    if (c.shown == FIELD) {
        // The run's elements least significant first, from `stop` up.
        int weight = 1;
        for (int i = c.stop; i <= c.start; i++) {
            v += weight * prog[i];
            weight *= 2;
        }
    } else if (c.shown == ELEMENT) {
        v = prog[c.start];
    } else {
        v = prog[c.start] == 1 ? 0 : 1;
    }
    return v + c.plus;
}
