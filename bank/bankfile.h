// Bank files: the dump image saved and loaded as 1634 raw bytes (".pch").
#pragma once

#include "bank/bank.h"

void SAVE_MEM(unsigned char* data);
int LOAD_MEM(unsigned char* data);
ORVEKBANK LOAD_BANK(int Status);
int SAVE_BANK(const ORVEKBANK& CurrentBank);
