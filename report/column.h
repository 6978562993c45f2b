// A column of the program table read from a program given, not from TempBank.
#pragma once

#include <cstdint>

#include "report/table.h"

// Whether column `c` is left blank for a program with the decoded elements
// `prog` (168 of them): a column shown only with MODE, MODE not set.
bool COLUMNBLANKIN(const COLUMN& c, const int16_t* prog);
// The number that column `c` shows for a program with the elements `prog`.
int COLUMNVALUEIN(const COLUMN& c, const int16_t* prog);
