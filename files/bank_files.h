// The two kinds of bank file the commands read and write: a SysEx file, the
// dump message as MIDI tools keep it, and a bank file, the raw image as Save
// writes it. The content tells the kind, whatever the name: a bank file is
// exactly its 1634 bytes, not begun by the dump's header; anything else, and
// every file whose name ends in ".syx" (any case), is a SysEx file, read
// leniently from its first dump. "-" names standard input for a file that is
// read and standard output for one that is written.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "program/image.h"

namespace files {

enum class FileKind { bank, syx };

// The kind a name gives: ".syx" at its end, any case.
FileKind kind_of(std::string_view path);

// The name for standard input or output.
constexpr std::string_view STANDARD = "-";

// No input is read further than this: a regular file larger is refused
// before it is read, a stream once this much of it held no bank.
constexpr std::size_t READ_LIMIT = std::size_t{64} << 20;

// Reads the bank in `path` into `image`, and tells the kind it had. A SysEx
// file is read leniently (its first dump message, real-time bytes dropped)
// and only up to the end of that dump. On failure `image` is untouched and
// `error` holds one line naming the file and what is wrong with it.
bool read_bank_and_kind(const std::string& path, program::Image& image, FileKind& kind, std::string& error);
bool read_bank(const std::string& path, program::Image& image, std::string& error);

// The memory the built-in instrument starts from: what `read_bank` reads,
// or, as the menu's Load takes a file, the first 1634 bytes of a longer
// regular file that neither begins as a dump nor is named ".syx".
bool read_start_bank(const std::string& path, program::Image& image, std::string& error);

// Reads the whole of `path` into `bytes` and its banks into `images`: a
// bank file's one, or each dump of a SysEx file in order. Refused as
// `read_bank` refuses, and when a dump after the first is damaged.
bool read_banks(const std::string& path, std::string& bytes, std::vector<program::Image>& images,
                std::string& error);

// The kind `write_bank` gives `path`: "-" gets `unnamed`; a name ending in
// ".syx", or an existing file that holds a dump, is a SysEx file; any other
// a bank file.
FileKind kind_to_write(const std::string& path, FileKind unnamed);

// Writes `image` to `path` in the kind `kind_to_write` gives it. A regular
// file (new, or one a symbolic link leads to) is replaced complete or not
// at all, its permissions kept; a device or a FIFO is written directly, as
// cp does. On failure an old file is as it was, nothing is left beside it,
// and `error` holds one line.
bool write_bank(const std::string& path, const program::Image& image, std::string& error,
                FileKind unnamed = FileKind::bank);

// Writes `bytes` to `path` as `write_bank` writes a bank.
bool write_file(const std::string& path, std::string_view bytes, std::string& error);

// Whether `path` could be written now, without writing it: "-", a device or
// FIFO, or a name where a file could be put in place. Else `error` holds
// one line: an empty name, a folder, a missing folder, one that may not be
// written, a symbolic link that leads nowhere.
bool can_write(const std::string& path, std::string& error);

// Whether writing `out` would overwrite the regular file that `in` reads
// (the same device and inode; "-" is standard input as `in`, standard
// output as `out`).
bool same_file(const std::string& in, const std::string& out);

// The bytes `write_bank` puts in a file of that kind.
std::string encode(FileKind kind, const program::Image& image);

// For a signal handler: signal `sig` is to end the program. A read that
// waits for input, or the next one, then ends it at once with exit status
// 128 + sig (exit handlers run, so no file is left half made).
void end_reads_with(int sig);

} // namespace files
