// The print command. Stand-in until the report is built: nothing is written yet.
#include "report/report.h"

int PRINT_BANK(const ORVEKBANK& temp)
{
    TempBank = temp;
    return 1;
}
