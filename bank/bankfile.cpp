// Bank files. Stand-in until the file dialogues are built: no file is read
// or written yet.
#include "bank/bankfile.h"

ORVEKBANK LOAD_BANK(int Status)
{
    (void)Status;
    CONVERTFROMBUF();
    return TempBank;
}

int SAVE_BANK(const ORVEKBANK& CurrentBank)
{
    TempBank = CurrentBank;
    CONVERTTOBUF();
    return 0;
}
