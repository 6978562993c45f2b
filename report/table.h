// The program parameter table: what each column of a program's row in the
// report shows, and where in the program's elements it comes from.
#pragma once

#include <cstdint>

#include "bank/image.h"

// How a column shows its elements.
enum { FIELD, ELEMENT, FLIPPED };

// One column of the table: its number and name in the heading block (the
// name under a group such as "DCO 1", or alone), the run of elements `stop`
// to `start`, what is shown, the number added to it, its digits (1: "  %d",
// two spaces and the number; 2: " %2d", one space and the number
// right-aligned in two), and whether it is written only when the program's
// MODE element is set. Either way a field takes three characters for the
// numbers it holds (four for a CUTOFF from 100), so its last character
// stands under its label.
struct COLUMN {
    int16_t number;
    const char* group;
    const char* label;
    int16_t shown;
    int16_t start;
    int16_t stop;
    int16_t plus;
    int16_t digits;
    bool mode;
};

// The element that says whether a program uses the second oscillator and DEG 2.
constexpr int16_t MODEELEMENT = 22;

// Columns 2 to 48; column 1 is the program number.
constexpr int COLUMNCOUNT = 47;
constexpr COLUMN COLUMNS[COLUMNCOUNT] = {
    {11, "DCO 1", "OCTAVE", FIELD, 1, 0, 1, 1, false},
    {12, "DCO 1", "WAVEFORM", FIELD, 5, 4, 1, 1, false},
    {13, "DCO 1", "16'", ELEMENT, 8, 8, 0, 1, false},
    {14, "DCO 1", "8'", ELEMENT, 9, 9, 0, 1, false},
    {15, "DCO 1", "4'", ELEMENT, 10, 10, 0, 1, false},
    {16, "DCO 1", "2'", ELEMENT, 11, 11, 0, 1, false},
    {17, "DCO 1", "LEVEL", FIELD, 41, 37, 0, 2, false},
    {18, "", "MODE", ELEMENT, 22, 22, 1, 1, false},
    {21, "DCO 2", "OCTAVE", FIELD, 3, 2, 1, 1, true},
    {22, "DCO 2", "WAVEFORM", FIELD, 7, 6, 1, 1, true},
    {23, "DCO 2", "16'", ELEMENT, 12, 12, 0, 1, true},
    {24, "DCO 2", "8'", ELEMENT, 13, 13, 0, 1, true},
    {25, "DCO 2", "4'", ELEMENT, 14, 14, 0, 1, true},
    {26, "DCO 2", "2'", ELEMENT, 15, 15, 0, 1, true},
    {27, "DCO 2", "LEVEL", FIELD, 46, 42, 0, 2, true},
    {31, "", "INTERVAL", FIELD, 27, 24, 0, 2, true},
    {32, "", "DETUNE", FIELD, 17, 16, 0, 1, true},
    {33, "", "NOISE LEVEL", FIELD, 31, 28, 0, 2, false},
    {41, "VCF", "CUTOFF", FIELD, 54, 48, 0, 2, false},
    {42, "VCF", "RESONANCE", FIELD, 165, 162, 0, 2, false},
    {43, "VCF", "KBD TRACK", FIELD, 167, 166, 0, 1, false},
    {44, "VCF", "POLARITY", ELEMENT, 36, 36, 1, 1, false},
    {45, "VCF", "EG INT", FIELD, 35, 32, 0, 2, false},
    {46, "VCF", "TRIGGER", ELEMENT, 55, 55, 1, 1, false},
    {48, "", "CHORUS ON/OFF", FLIPPED, 23, 23, 0, 1, false},
    {51, "DEG 1", "ATTACK", FIELD, 76, 72, 0, 2, false},
    {52, "DEG 1", "DECAY", FIELD, 81, 77, 0, 2, false},
    {53, "DEG 1", "BREAK P", FIELD, 86, 82, 0, 2, false},
    {54, "DEG 1", "SLOPE", FIELD, 91, 87, 0, 2, false},
    {55, "DEG 1", "SUSTAIN", FIELD, 96, 92, 0, 2, false},
    {56, "DEG 1", "RELEASE", FIELD, 101, 97, 0, 2, false},
    {61, "DEG 2", "ATTACK", FIELD, 106, 102, 0, 2, true},
    {62, "DEG 2", "DELAY", FIELD, 111, 107, 0, 2, true},
    {63, "DEG 2", "BREAK P", FIELD, 116, 112, 0, 2, true},
    {64, "DEG 2", "SLOPE", FIELD, 121, 117, 0, 2, true},
    {65, "DEG 2", "SUSTAIN", FIELD, 126, 122, 0, 2, true},
    {66, "DEG 2", "RELEASE", FIELD, 131, 127, 0, 2, true},
    {71, "DEG 3", "ATTACK", FIELD, 136, 132, 0, 2, false},
    {72, "DEG 3", "DELAY", FIELD, 141, 137, 0, 2, false},
    {73, "DEG 3", "BREAK P", FIELD, 146, 142, 0, 2, false},
    {74, "DEG 3", "SLOPE", FIELD, 151, 147, 0, 2, false},
    {75, "DEG 3", "SUSTAIN", FIELD, 156, 152, 0, 2, false},
    {76, "DEG 3", "RELEASE", FIELD, 161, 157, 0, 2, false},
    {81, "MG", "FREQ", FIELD, 59, 56, 0, 2, false},
    {82, "MG", "DELAY", FIELD, 63, 60, 0, 2, false},
    {83, "MG", "DCO", FIELD, 67, 64, 0, 2, false},
    {84, "MG", "VCF", FIELD, 71, 68, 0, 2, false},
};

// The programs' numbers as the report and the instrument name them: bank
// 1 to 8, then program 1 to 8.
constexpr int16_t PROGNUMBERS[IMAGE_PROGCOUNT] = {
    11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23, 24, 25, 26, 27, 28,
    31, 32, 33, 34, 35, 36, 37, 38, 41, 42, 43, 44, 45, 46, 47, 48,
    51, 52, 53, 54, 55, 56, 57, 58, 61, 62, 63, 64, 65, 66, 67, 68,
    71, 72, 73, 74, 75, 76, 77, 78, 81, 82, 83, 84, 85, 86, 87, 88,
};

// Whether column `c` of program `p` of TempBank is left blank (no MODE).
bool COLUMNBLANK(const COLUMN& c, int16_t p);
// The number that column `c` of program `p` of TempBank shows.
int COLUMNVALUE(const COLUMN& c, int16_t p);
