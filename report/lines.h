// The report's numbers and byte rows. A report line ends in CR LF on disk;
// the streams here do not translate line ends, so the writers put the pair
// themselves.
#pragma once

#include <cstdint>
#include <cstdio>

// Writes `value` in decimal, right-aligned in at least `width` characters
// (as "%*d" does), at `at`; returns the number of characters written.
int PUTNUM(char* at, int value, int width);

// One line at `at`: a label and the eight elements of a byte, each as "%d",
// then the line end. Returns its length.
int BYTELINE(char* at, const char* label, const int16_t* e);

// That line, written to the report stream.
void WRITEBYTE(FILE* FileOut, const char* label, const int16_t* e);

// A line of fixed text and its line end.
void WRITELINE(FILE* FileOut, const char* text);
