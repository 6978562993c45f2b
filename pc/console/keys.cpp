#include "pc/console/keys.h"

#include "pc/console/cp437.h"

namespace pc::console {

namespace {

constexpr unsigned char ESC = 0x1B;

Key extended(size_t length, int scan)
{
    return Key{length, 0, scan};
}

Key nothing(size_t length)
{
    return Key{length, -1, 0};
}

// The final letter of an arrow-like sequence (CSI or SS3).
int letter_scan(unsigned char c)
{
    switch (c) {
    case 'A': return ScanUp;
    case 'B': return ScanDown;
    case 'C': return ScanRight;
    case 'D': return ScanLeft;
    case 'E': return ScanCentre;
    case 'H': return ScanHome;
    case 'F': return ScanEnd;
    case 'P': return ScanF1;
    case 'Q': return ScanF1 + 1;
    case 'R': return ScanF1 + 2;
    case 'S': return ScanF1 + 3;
    case 'Z': return ScanShiftTab;
    default: return -1;
    }
}

// The number of a "CSI n ~" key.
int tilde_scan(int n)
{
    switch (n) {
    case 1: case 7: return ScanHome;
    case 2: return ScanInsert;
    case 3: return ScanDelete;
    case 4: case 8: return ScanEnd;
    case 5: return ScanPageUp;
    case 6: return ScanPageDown;
    case 11: case 12: case 13: case 14: case 15: return ScanF1 + n - 11;
    case 17: case 18: case 19: case 20: case 21: return ScanF1 + 5 + n - 17;
    case 23: return ScanF11;
    case 24: return ScanF12;
    default: return -1;
    }
}

Key decode_csi(const unsigned char* b, size_t n, bool complete)
{
    // The Linux console's F1-F5: ESC [ [ A to E.
    if (n >= 3 && b[2] == '[') {
        if (n < 4)
            return complete ? Key{1, ESC, 0} : Key{};
        if (b[3] >= 'A' && b[3] <= 'E')
            return extended(4, ScanF1 + (b[3] - 'A'));
        return nothing(4);
    }
    // Parameters, intermediates, then one final byte 0x40-0x7E.
    int first = 0;
    bool in_first = true;
    for (size_t i = 2; i < n; ++i) {
        const unsigned char c = b[i];
        if (c >= '0' && c <= '9') {
            if (in_first && first < 1000)
                first = first * 10 + (c - '0');
            continue;
        }
        if (c >= 0x20 && c <= 0x3F) {
            in_first = false;
            continue;
        }
        if (c >= 0x40 && c <= 0x7E) {
            // Modifier parameters (Shift, Ctrl) are dropped: Ctrl-Up is Up.
            const int scan = c == '~' ? tilde_scan(first) : letter_scan(c);
            return scan < 0 ? nothing(i + 1) : extended(i + 1, scan);
        }
        return nothing(i); // not a sequence after all; drop what came
    }
    return complete ? Key{1, ESC, 0} : Key{};
}

Key decode_utf8(const unsigned char* b, size_t n, bool complete)
{
    size_t len = 0;
    char32_t cp = 0;
    if ((b[0] & 0xE0) == 0xC0) {
        len = 2;
        cp = b[0] & 0x1F;
    } else if ((b[0] & 0xF0) == 0xE0) {
        len = 3;
        cp = b[0] & 0x0F;
    } else if ((b[0] & 0xF8) == 0xF0) {
        len = 4;
        cp = b[0] & 0x07;
    } else {
        return nothing(1);
    }
    for (size_t i = 1; i < len; ++i) {
        if (i >= n)
            return complete ? nothing(n) : Key{};
        if ((b[i] & 0xC0) != 0x80)
            return nothing(i);
        cp = (cp << 6) | (b[i] & 0x3F);
    }
    const int ch = unicode_to_cp437(cp);
    return ch < 0 ? nothing(len) : Key{len, ch, 0};
}

} // namespace

Key decode_key(const unsigned char* b, size_t n, bool complete)
{
    if (n == 0)
        return Key{};
    const unsigned char c = b[0];
    if (c == ESC) {
        if (n == 1)
            return complete ? Key{1, ESC, 0} : Key{};
        if (b[1] == '[')
            return decode_csi(b, n, complete);
        if (b[1] == 'O') {
            if (n == 2)
                return complete ? Key{1, ESC, 0} : Key{};
            if (b[2] == 'M') // keypad Enter
                return Key{3, KeyEnter, 0};
            const int scan = letter_scan(b[2]);
            return scan < 0 ? nothing(3) : extended(3, scan);
        }
        return Key{1, ESC, 0}; // Escape, then a key of its own
    }
    if (c == '\r' || c == '\n')
        return Key{1, KeyEnter, 0};
    if (c == 0x7F)
        return Key{1, KeyBackspace, 0};
    if (c == 0x00) // Ctrl-@, which the PC keyboard gives as an extended key
        return extended(1, ScanCtrlAt);
    if (c >= 0x80)
        return decode_utf8(b, n, complete);
    return Key{1, c, 0};
}

} // namespace pc::console
