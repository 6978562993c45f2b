// SHA-256 of a run of bytes: what names a file's bytes, an image and a
// program in the library.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace library {

using Digest = std::array<uint8_t, 32>;

Digest sha256(const void* data, std::size_t size);

// The digest in lower-case hexadecimal, 64 digits.
std::string hex(const Digest& digest);

} // namespace library
