// Programs as the report and the instrument number them, 11 to 88 with both
// digits 1 to 8, and where each one's bytes lie in the dump image.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "bank/image.h"
#include "cli/files.h"

namespace cli {

constexpr int PROGRAM_COUNT = IMAGE_PROGCOUNT;
// Image byte of program 0's first byte, and the bytes of one program.
constexpr int PROGRAMS = IMAGE_PROGS;
constexpr int PROGRAM_BYTES = IMAGE_PROGSIZE;

// The numbers that exist, for a usage message.
constexpr std::string_view PROGRAM_NUMBERS =
    "11 to 18, 21 to 28, 31 to 38, 41 to 48, 51 to 58, 61 to 68, 71 to 78, 81 to 88";

// The image's program (0 to 63) that `text` names, or nothing when `text`
// is not one of the numbers.
std::optional<int> program_index(std::string_view text);

// The bytes of program `p` (0 to 63) in `image`.
std::span<unsigned char, PROGRAM_BYTES> program_bytes(Image& image, int p);
std::span<const unsigned char, PROGRAM_BYTES> program_bytes(const Image& image, int p);

} // namespace cli
