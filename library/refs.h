// Banks and programs named on the command line.
//   a bank:    FILE, @N (snapshot N), @ (the newest snapshot)
//   a program: #ID (a unique prefix of 4 or more hex digits), #NAME, BANK:NN
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "library/core.h"

namespace library {

// Reads the bank that `ref` names into `image`; false with `error` set to
// one line naming it.
bool read_bank_ref(const std::string& ref, Image& image, std::string& error);
// The same, and the kind the bank had: a file's, or a bank file's for a
// snapshot.
bool read_bank_ref(const std::string& ref, Image& image, files::FileKind& kind, std::string& error);

// The same, with the library already open.
bool read_bank_ref(Library& lib, const std::string& ref, Image& image, std::string& error);

// The number of the snapshot that "@N" or "@" (the newest) names, without
// looking for it; nothing with `error` set when it is no such reference or
// the library holds no snapshot.
std::optional<int64_t> snapshot_number(Library& lib, std::string_view ref, std::string& error);

// Whether `text` is written as a program reference rather than a file:
// it starts with '#' or ends in ":NN" with NN a program number.
bool is_program_ref(std::string_view text);

struct ProgramRef {
    ProgramBytes bytes{};
    int64_t id = 0;
};

// The program that `ref` names. `lib` is the open library, or nullptr for
// none (then only BANK:NN with a FILE resolves). False with `error` set to
// one line naming it (and an ambiguous prefix's candidates).
bool read_program_ref(Library* lib, const std::string& ref, ProgramRef& program, std::string& error);

// The same, opening the library only when the reference needs it.
bool read_program_ref(const std::string& ref, ProgramRef& program, std::string& error);

// How many hexadecimal digits tell the ids apart: one more than the longest
// prefix two of them share, 8 at least (as git abbreviates). `sorted` is in
// the stored (signed) order, where neighbours share the longest prefixes.
int id_digits(std::span<const int64_t> sorted);
// The same over every program of the library.
int id_digits(Library& lib);
// The digits that tell each of `ids` apart from every other id of the
// library (8 at least), from each one's neighbours: a few key lookups, for
// a listing of a few programs.
int id_digits_for(Library& lib, std::span<const int64_t> ids);

// Whether `name` may name a program: UTF-8 text (no surrogate, nothing
// above U+10FFFF, no overlong form) without control characters, not blank,
// not "-" (what a listing shows for none), not 4 or more hexadecimal digits
// alone. `why` is one line saying what is wrong.
bool valid_name(std::string_view name, std::string& why);
// Whether `tag` may tag a program: as a name, but hexadecimal digits are
// allowed and a comma (what separates listed tags) is not.
bool valid_tag(std::string_view tag, std::string& why);

} // namespace library
