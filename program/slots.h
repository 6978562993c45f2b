// Program slots as a command line names them: two digits, 11 to 88, both
// from 1 to 8.
#pragma once

#include <optional>
#include <string_view>

#include "program/image.h"

namespace program {

// The numbers that exist, for a usage message.
constexpr std::string_view PROGRAM_NUMBERS =
    "11 to 18, 21 to 28, 31 to 38, 41 to 48, 51 to 58, 61 to 68, 71 to 78, 81 to 88";

// The image's program (0 to 63) that `text` names, or nothing when `text`
// is not one of the numbers.
constexpr std::optional<int> program_index(std::string_view text)
{
    // Two digits and nothing else: "011", "+11" and " 11" name no program.
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return std::nullopt;
    const int p = slot_index((text[0] - '0') * 10 + (text[1] - '0'));
    return p < 0 ? std::nullopt : std::optional<int>(p);
}

} // namespace program
