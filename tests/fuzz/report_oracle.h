// The report that a dump image must give, worked out from the image's bytes
// alone: used to check the report writers against any image.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace oracle {

// Bit n of the 21 program bytes as the report reads it, counted least
// significant first; DCO 1 LEVEL's five bits (37 to 41) gathered from
// byte 5 bits 0-1 and byte 4 bits 5-7.
inline int program_bit(const unsigned char* p, int n)
{
    static const int level_byte[5] = {5, 5, 4, 4, 4};
    static const int level_bit[5] = {0, 1, 5, 6, 7};
    if (n >= 37 && n <= 41)
        return (p[level_byte[n - 37]] >> level_bit[n - 37]) & 1;
    return (p[n / 8] >> (n % 8)) & 1;
}

enum Shown { VALUE, PLUS1, FLIPPED };

struct Column {
    int stop, start;
    Shown shown;
    bool wide;   // " %2d" rather than "  %d"
    bool mode;   // written only with MODE set
    int most;    // largest value it can show
};

inline const std::vector<Column>& columns()
{
    static const std::vector<Column> c = {
        {0, 1, PLUS1, false, false, 4},      {4, 5, PLUS1, false, false, 4},
        {8, 8, VALUE, false, false, 1},      {9, 9, VALUE, false, false, 1},
        {10, 10, VALUE, false, false, 1},    {11, 11, VALUE, false, false, 1},
        {37, 41, VALUE, true, false, 31},    {22, 22, PLUS1, false, false, 2},
        {2, 3, PLUS1, false, true, 4},       {6, 7, PLUS1, false, true, 4},
        {12, 12, VALUE, false, true, 1},     {13, 13, VALUE, false, true, 1},
        {14, 14, VALUE, false, true, 1},     {15, 15, VALUE, false, true, 1},
        {42, 46, VALUE, true, true, 31},     {24, 27, VALUE, true, true, 15},
        {16, 17, VALUE, false, true, 3},     {28, 31, VALUE, true, false, 15},
        {48, 54, VALUE, true, false, 127},   {162, 165, VALUE, true, false, 15},
        {166, 167, VALUE, false, false, 3},  {36, 36, PLUS1, false, false, 2},
        {32, 35, VALUE, true, false, 15},    {55, 55, PLUS1, false, false, 2},
        {23, 23, FLIPPED, false, false, 1},
        {72, 76, VALUE, true, false, 31},    {77, 81, VALUE, true, false, 31},
        {82, 86, VALUE, true, false, 31},    {87, 91, VALUE, true, false, 31},
        {92, 96, VALUE, true, false, 31},    {97, 101, VALUE, true, false, 31},
        {102, 106, VALUE, true, true, 31},   {107, 111, VALUE, true, true, 31},
        {112, 116, VALUE, true, true, 31},   {117, 121, VALUE, true, true, 31},
        {122, 126, VALUE, true, true, 31},   {127, 131, VALUE, true, true, 31},
        {132, 136, VALUE, true, false, 31},  {137, 141, VALUE, true, false, 31},
        {142, 146, VALUE, true, false, 31},  {147, 151, VALUE, true, false, 31},
        {152, 156, VALUE, true, false, 31},  {157, 161, VALUE, true, false, 31},
        {56, 59, VALUE, true, false, 15},    {60, 63, VALUE, true, false, 15},
        {64, 67, VALUE, true, false, 15},    {68, 71, VALUE, true, false, 15},
    };
    return c;
}

inline std::string bits(unsigned char byte)
{
    std::string s;
    for (int k = 7; k >= 0; k--)
        s += static_cast<char>('0' + ((byte >> k) & 1));
    return s;
}

// The row of program p (without its line end).
inline std::string program_row(const unsigned char* image, int p)
{
    const unsigned char* prog = image + 288 + 21 * p;
    const bool mode = program_bit(prog, 22) == 1;
    char field[16];
    snprintf(field, sizeof field, " %2d", 10 * (p / 8 + 1) + p % 8 + 1);
    std::string row = field;
    bool blanked_first = false, blanked_second = false;
    for (size_t k = 0; k < columns().size(); k++) {
        const Column& c = columns()[k];
        if (c.mode && !mode) {
            // Columns 10-18 and 33-38 give way to runs of spaces.
            bool& done = k < 20 ? blanked_first : blanked_second;
            if (!done)
                row += std::string(k < 20 ? 27 : 18, ' ');
            done = true;
            continue;
        }
        int value = 0;
        for (int i = c.stop; i <= c.start; i++)
            value |= program_bit(prog, i) << (i - c.stop);
        if (c.shown == PLUS1)
            value += 1;
        else if (c.shown == FLIPPED)
            value = value == 1 ? 0 : 1;
        snprintf(field, sizeof field, c.wide ? " %2d" : "  %d", value);
        row += field;
    }
    return row;
}

// Every line of the report except the column heading block (lines 265 to
// 284), which is the same for every bank; those places hold empty strings.
inline std::vector<std::string> report_lines(const unsigned char* image)
{
    std::vector<std::string> l;
    l.push_back("Korg ID Status : " + bits(0xF0));
    l.push_back("Korg ID Data   : " + bits(0x42));
    l.push_back("Format ID Data : " + bits(0x21));
    l.push_back("MDK ID Status  : " + bits(0x06));
    l.push_back("MIDI Ch. Info  : " + bits(image[0]));
    l.push_back("Take Number From Above, add 1 & get your MIDI RCV Ch.");
    l.push_back("Sequencer Data - 256 Bytes");
    for (int i = 1; i <= 256; i++)
        l.push_back(std::to_string(i) + "Byte  " + bits(image[i]));
    l.push_back("Chord Data : " + bits(image[258]));
    for (int i = 0; i < 20; i++)
        l.push_back("");
    l.push_back("At PrintPrograms");
    for (int p = 0; p < 64; p++)
        l.push_back(program_row(image, p));
    l.push_back("CheckSUM : " + bits(image[1633]));
    l.push_back("EOX Designator : " + bits(0xF7));
    return l;
}

// Splits a report into lines; false when a line does not end in CR LF, a
// bare CR or LF stands inside one, or anything follows the last line end.
inline bool split_crlf(const std::string& text, std::vector<std::string>& lines)
{
    lines.clear();
    size_t at = 0;
    while (at < text.size()) {
        const size_t lf = text.find('\n', at);
        if (lf == std::string::npos || lf == at || text[lf - 1] != '\r')
            return false;
        std::string line = text.substr(at, lf - 1 - at);
        if (line.find('\r') != std::string::npos)
            return false;
        lines.push_back(line);
        at = lf + 1;
    }
    return true;
}

} // namespace oracle
