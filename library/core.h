// What the library keeps, read and written through one open library:
// snapshots with their images and slots, programs with their labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/bank_files.h"
#include "library/sha256.h"
#include "library/sound.h"
#include "library/store.h"

namespace library {

using Image = program::Image;

// A program's id: the first 64 bits of the SHA-256 of its bytes, most
// significant first, as a signed integer (its stored form).
int64_t program_id(std::span<const unsigned char, PROGRAM_BYTES> bytes);
// The id as shown: its first `digits` hexadecimal digits (refs.h's
// id_digits tells how many make the library's ids unique).
std::string id_text(int64_t id, int digits = 8);

// Where a snapshot comes from.
struct Source {
    enum class Kind { file, instrument, explore } kind;
    std::string text;               // the path as given, the route, or the method
    std::optional<Digest> file_sha; // a file's bytes
};

struct Added {
    int64_t snapshot = 0;
    int new_programs = 0;
};

// Adds a snapshot of `image` inside the caller's transaction. False with
// `error` set when a statement fails.
bool add_snapshot(Library& lib, const Image& image, const Source& source, int64_t taken, const std::string& note,
                  Added& added, std::string& error);

// The snapshot that already holds a file with these bytes.
std::optional<int64_t> snapshot_of_file(Library& lib, const Digest& sha);

// The bytes of the library's program `id`, when it holds one.
std::optional<ProgramBytes> program_by_id(Library& lib, int64_t id);

// The image of snapshot `id`; false when there is none.
bool snapshot_image(Library& lib, int64_t id, Image& image);
std::optional<int64_t> newest_snapshot(Library& lib);
// The instrument's latest snapshot by when it was taken.
std::optional<int64_t> newest_instrument(Library& lib);
// The instrument's latest snapshot when its image is `image` byte for byte.
std::optional<int64_t> unchanged_since(Library& lib, const Image& image);

// The programs of snapshot `id`, by slot (image order), 0 where unknown;
// false with `error` set when they could not be read to the end.
bool slots_of(Library& lib, int64_t id, std::vector<int64_t>& programs, std::string& error);

// What people gave a program: its name, tags (in order) and note.
struct ProgramLabels {
    std::optional<std::string> name;
    std::vector<std::string> tags;
    std::string note;
};
// The labels of program `id`; false when the library does not hold it.
bool labels_of(Library& lib, int64_t id, ProgramLabels& labels);

// The local time of `taken` (seconds since 1970) as ISO 8601.
std::string local_time(int64_t taken);

} // namespace library
