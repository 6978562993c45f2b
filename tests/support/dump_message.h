// The dump message as the instrument's wire carries it, spelled out here
// apart from the program's own code so that tests check that code against
// an independent copy.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

// F0 42 21 06, every image byte as its low then its high nibble, F7.
template <typename Image>
std::vector<uint8_t> dump_message(const Image& image)
{
    std::vector<uint8_t> out = {0xF0, 0x42, 0x21, 0x06};
    for (const uint8_t b : image) {
        out.push_back(b & 0x0F);
        out.push_back(b >> 4);
    }
    out.push_back(0xF7);
    return out;
}

}
