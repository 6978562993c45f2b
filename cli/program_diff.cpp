#include "cli/program_diff.h"

#include <array>

#include "text/hex.h"

namespace cli {

namespace {

std::string shown(const std::optional<int>& value)
{
    return value ? std::to_string(*value) : "blank";
}

// The bits of each byte that some parameter holds.
std::array<unsigned char, program::BYTES> held_bits()
{
    std::array<unsigned char, program::BYTES> held{};
    for (const program::Param& p : program::PARAMS)
        for (const program::Piece& piece : p.pieces)
            if (piece.width > 0)
                held[piece.byte] = static_cast<unsigned char>(held[piece.byte] | ((1u << piece.width) - 1) << piece.shift);
    return held;
}

} // namespace

std::vector<std::string> program_differences(program::View a, program::View b)
{
    std::vector<std::string> lines;
    for (const program::Param& p : program::PARAMS) {
        const std::optional<int> x = program::get(a, p), y = program::get(b, p);
        if (x != y)
            lines.push_back(std::to_string(p.number) + " " + program::heading(p) + ": " + shown(x) + " -> " + shown(y));
    }
    static const std::array<unsigned char, program::BYTES> held = held_bits();
    for (int k = 0; k < program::BYTES; k++)
        if ((a[k] ^ b[k]) & ~held[k])
            lines.push_back("byte " + std::to_string(k + 1) + " (bits not in the report): " + text::hex(a[k]) + " -> " +
                            text::hex(b[k]));
    return lines;
}

} // namespace cli
