#include "pc/console/emphasis.h"

namespace pc::console {

namespace {

void mark(Marks& marks, int row, int from, int to)
{
    for (int col = from; col <= to; ++col)
        marks[static_cast<size_t>((row - 1) * kColumns + col - 1)] = true;
}

bool pair_at(const Screen& s, int col, int row, char a, char b)
{
    return col < kColumns && s.at(col, row).ch == a && s.at(col + 1, row).ch == b;
}

} // namespace

void mark_emphasis(const Screen& s, Marks& marks)
{
    marks.fill(false);
    for (int row = 1; row <= kRows; ++row)
        for (int col = 1; col < kColumns; ++col) {
            if (!pair_at(s, col, row, '-', '>'))
                continue;
            for (int end = col + 2; end < kColumns; ++end)
                if (pair_at(s, end, row, '<', '-')) {
                    mark(marks, row, col, end + 1);
                    col = end + 1;
                    break;
                }
        }
    // Inside the frame's sides (columns 1 and 80).
    int first = 0;
    int last = 0;
    for (int col = 2; col < kColumns; ++col)
        if (const uint8_t ch = s.at(col, kMessageRow).ch; ch != ' ' && ch != 0) {
            first = first == 0 ? col : first;
            last = col;
        }
    if (first != 0)
        mark(marks, kMessageRow, first, last);
}

} // namespace pc::console
