// The bank report: the print command and its section writers.
#pragma once

#include <cstdio>

#include "bank/bank.h"

int PRINT_BANK(const ORVEKBANK& temp);
