// Receive and Transmit. Stand-in until the driver exists: nothing is sent.
#include "midi/dump.h"

ORVEKBANK RECEIVE_BANK(int Status)
{
    (void)Status;
    CONVERTFROMBUF();
    return TempBank;
}

int SEND_BANK(const ORVEKBANK& CurrentBank)
{
    TempBank = CurrentBank;
    CONVERTTOBUF();
    return 0;
}
