// Bank files: the dump image saved and loaded as 1634 raw bytes (".pch").
#pragma once

#include <cstdio>

#include "bank/bank.h"
#include "bank/replace.h"

void SAVE_MEM(unsigned char* data);
int LOAD_MEM(unsigned char* data);
ORVEKBANK LOAD_BANK(int Status);
int SAVE_BANK(const ORVEKBANK& CurrentBank);

// The name of a file from a typed word: its first 8 characters exactly as
// typed, then `ext` (BANKSUFFIX or REPORTSUFFIX). `file` has room for 13 characters.
void MAKENAME(char* file, const char* name, const char* ext);
