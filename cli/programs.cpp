#include "cli/programs.h"

#include <algorithm>

#include "report/table.h"

namespace cli {

std::optional<int> program_index(std::string_view text)
{
    // Two digits and nothing else: "011", "+11" and " 11" name no program.
    if (text.size() != 2 || text[0] < '0' || text[0] > '9' || text[1] < '0' || text[1] > '9')
        return std::nullopt;
    const int number = (text[0] - '0') * 10 + (text[1] - '0');
    const auto at = std::find(std::begin(PROGNUMBERS), std::end(PROGNUMBERS), number);
    if (at == std::end(PROGNUMBERS))
        return std::nullopt;
    return static_cast<int>(at - std::begin(PROGNUMBERS));
}

std::span<unsigned char, PROGRAM_BYTES> program_bytes(Image& image, int p)
{
    return std::span<unsigned char, PROGRAM_BYTES>(image.data() + PROGRAMS + PROGRAM_BYTES * p, PROGRAM_BYTES);
}

std::span<const unsigned char, PROGRAM_BYTES> program_bytes(const Image& image, int p)
{
    return std::span<const unsigned char, PROGRAM_BYTES>(image.data() + PROGRAMS + PROGRAM_BYTES * p,
                                                         PROGRAM_BYTES);
}

} // namespace cli
