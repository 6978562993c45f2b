// The dump exchange with the instrument: Receive and Transmit.
#pragma once

#include "bank/bank.h"

int RECEIVE_MEM(unsigned char* data);
void PUT_MEM(const unsigned char* data);
ORVEKBANK RECEIVE_BANK(int Status);
int SEND_BANK(const ORVEKBANK& CurrentBank);
