// The two kinds of bank file the commands read and write, told apart by
// name: a name ending in ".syx" (any case) is a SysEx file, the dump message
// as MIDI tools keep it; any other is a bank file, the raw image as Save
// writes it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "bank/bank.h"

namespace cli {

using Image = std::array<unsigned char, IMAGESIZE>;

enum class FileKind { bank, syx };

FileKind kind_of(std::string_view path);

// Reads the bank in `path` into `image`. A SysEx file is read leniently (its
// first dump message, real-time bytes dropped); a bank file as Load reads
// it (the first 1634 bytes). On failure `image` is untouched and `error`
// holds one line naming the file and what is wrong with it.
bool read_bank(const std::string& path, Image& image, std::string& error);

// Writes `image` to `path` in the kind its name says: complete or not at all,
// an existing file's permissions kept. On failure the old file is as it was,
// nothing is left beside it, and `error` holds one line.
bool write_bank(const std::string& path, const Image& image, std::string& error);

// The bytes `write_bank` puts in a file of that kind.
std::string encode(FileKind kind, const Image& image);

} // namespace cli
