#include "text/hex.h"

#include <cstdio>

namespace text {

std::string hex(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", byte);
    return text;
}

} // namespace text
