// One bank in memory for the extensions: the whole 1634-byte dump image,
// with its programs as 21-byte views. Extensions hand images to each other
// and send them with PUT_MEM; the menu's own path keeps its globals.
#pragma once

#include <array>
#include <span>

#include "bank/image.h"
#include "program/model.h"

namespace program {

using Image = std::array<unsigned char, IMAGESIZE>;

// Program slot numbers as the instrument names them, 11 to 88.
constexpr int slot_number(int p) { return 10 * (p / 8 + 1) + p % 8 + 1; }
// The program (0 to 63) that slot `nn` is, or -1.
constexpr int slot_index(int nn)
{
    return nn / 10 >= 1 && nn / 10 <= 8 && nn % 10 >= 1 && nn % 10 <= 8 ? (nn / 10 - 1) * 8 + nn % 10 - 1 : -1;
}

inline std::span<unsigned char, BYTES> program_at(Image& image, int p)
{
    return std::span<unsigned char, BYTES>(image.data() + IMAGE_PROGS + BYTES * p, BYTES);
}
inline View program_at(const Image& image, int p)
{
    return View(image.data() + IMAGE_PROGS + BYTES * p, BYTES);
}

// Sets the checksum byte from the bytes before it.
inline void mend_checksum(Image& image)
{
    image[IMAGE_CHKSUM] = IMAGECHECKSUM(image.data());
}

} // namespace program
