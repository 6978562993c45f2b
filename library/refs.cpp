#include "library/refs.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "library/sql.h"
#include "program/slots.h"

namespace library {

namespace {

bool all_hex(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

std::unique_ptr<Library> open_for_reading(std::string& error)
{
    bool absent = false;
    const std::string path = library_path();
    std::unique_ptr<Library> lib = Library::open(path, Access::read, error, &absent);
    if (absent)
        error = "no library at " + path;
    return lib;
}

// The image of the snapshot that "@N" or "@" names.
bool snapshot_ref(Library& lib, std::string_view ref, Image& image, std::string& error)
{
    const std::optional<int64_t> id = snapshot_number(lib, ref, error);
    if (!id)
        return false;
    if (!snapshot_image(lib, *id, image)) {
        // A read that failed is no absence.
        error = lib.failure().empty() ? std::string(ref) + ": no snapshot " + std::to_string(*id) + " in the library"
                                      : lib.failure();
        return false;
    }
    return true;
}

bool utf8(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t n = c < 0x80                    ? 1
                              : c >= 0xC2 && c <= 0xDF ? 2
                              : (c & 0xF0) == 0xE0     ? 3
                              : c >= 0xF0 && c <= 0xF4 ? 4
                                                       : 0;
        if (n == 0 || i + n > text.size())
            return false;
        for (std::size_t k = 1; k < n; k++)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += n;
    }
    return true;
}

} // namespace

std::optional<int64_t> snapshot_number(Library& lib, std::string_view ref, std::string& error)
{
    const std::string_view number = ref.substr(1);
    if (number.empty()) {
        const std::optional<int64_t> newest = newest_snapshot(lib);
        if (!newest)
            error = lib.failure().empty() ? "@: the library holds no snapshot" : lib.failure();
        return newest;
    }
    int64_t id = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), id);
    if (!ref.starts_with("@") || ec != std::errc() || end != number.data() + number.size() || id <= 0) {
        error = std::string(ref) + ": not @N, a snapshot's number";
        return std::nullopt;
    }
    return id;
}

bool read_bank_ref(Library& lib, const std::string& ref, Image& image, std::string& error)
{
    if (!ref.starts_with("@"))
        return files::read_bank(ref, image, error);
    return snapshot_ref(lib, ref, image, error);
}

bool read_bank_ref(const std::string& ref, Image& image, std::string& error)
{
    files::FileKind kind{};
    return read_bank_ref(ref, image, kind, error);
}

bool read_bank_ref(const std::string& ref, Image& image, files::FileKind& kind, std::string& error)
{
    if (!ref.starts_with("@"))
        return files::read_bank_and_kind(ref, image, kind, error);
    kind = files::FileKind::bank;
    const std::unique_ptr<Library> lib = open_for_reading(error);
    return lib && snapshot_ref(*lib, ref, image, error);
}

bool is_program_ref(std::string_view text)
{
    if (text.starts_with("#"))
        return true;
    const std::size_t colon = text.rfind(':');
    return colon != std::string_view::npos && colon > 0 && program::program_index(text.substr(colon + 1)).has_value();
}

bool read_program_ref(Library* lib, const std::string& ref, ProgramRef& program, std::string& error)
{
    if (!ref.starts_with("#")) {
        const std::size_t colon = ref.rfind(':');
        const std::optional<int> p =
            colon == std::string::npos ? std::nullopt : program::program_index(std::string_view(ref).substr(colon + 1));
        if (!p) {
            error = ref + ": not #ID, #NAME or BANK:NN";
            return false;
        }
        const std::string bank = ref.substr(0, colon);
        Image image{};
        if (bank.starts_with("@")) {
            if (!lib) {
                error = "no library at " + library_path();
                return false;
            }
            if (!snapshot_ref(*lib, bank, image, error))
                return false;
        } else if (!files::read_bank(bank, image, error)) {
            return false;
        }
        const auto bytes = program::program_at(image, *p);
        std::copy(bytes.begin(), bytes.end(), program.bytes.begin());
        program.id = program_id(program.bytes);
        return true;
    }
    if (!lib) {
        error = ref + ": no library at " + library_path();
        return false;
    }
    const std::string_view word = std::string_view(ref).substr(1);
    std::optional<int64_t> id;
    if (word.size() >= 4 && word.size() <= 16 && all_hex(word)) {
        // The ids whose hexadecimal digits start with the prefix: one run of
        // the stored integers, as all of them share its sign bit.
        uint64_t prefix = 0;
        std::from_chars(word.data(), word.data() + word.size(), prefix, 16);
        const int shift = 64 - 4 * static_cast<int>(word.size());
        const uint64_t low = shift == 64 ? 0 : prefix << shift;
        const uint64_t high = shift == 0 ? low : low | ((uint64_t{1} << shift) - 1);
        Statement find = lib->prepare(sql::PROGRAMS_IN_RANGE);
        find.bind(1, static_cast<int64_t>(low)).bind(2, static_cast<int64_t>(high));
        std::vector<std::string> candidates;
        while (find.step()) {
            id = find.integer(0);
            candidates.push_back(id_text(*id) + (find.null(1) ? "" : " " + find.text(1)));
        }
        if (candidates.empty() || find.failed()) {
            error = find.failed() ? lib->error() : ref + ": no program with that id in the library";
            return false;
        }
        if (candidates.size() > 1) {
            error = ref + ": ambiguous, it starts the ids of";
            for (const std::string& c : candidates)
                error += (&c == &candidates.front() ? " " : ", ") + c;
            return false;
        }
    } else {
        Statement find = lib->prepare(sql::PROGRAM_BY_NAME);
        find.bind(1, word);
        if (!find.step()) {
            error = find.failed() ? lib->error() : ref + ": no program of that name in the library";
            return false;
        }
        id = find.integer(0);
    }
    Statement bytes = lib->prepare(sql::PROGRAM_BYTES);
    bytes.bind(1, *id);
    if (!bytes.step() || bytes.blob(0).size() != PROGRAM_BYTES) {
        error = lib->error();
        return false;
    }
    std::copy(bytes.blob(0).begin(), bytes.blob(0).end(), program.bytes.begin());
    program.id = *id;
    return true;
}

bool read_program_ref(const std::string& ref, ProgramRef& program, std::string& error)
{
    if (!ref.starts_with("#") && !ref.starts_with("@"))
        return read_program_ref(nullptr, ref, program, error);
    const std::unique_ptr<Library> lib = open_for_reading(error);
    return lib && read_program_ref(lib.get(), ref, program, error);
}

bool valid_name(std::string_view name, std::string& why)
{
    if (name.empty()) {
        why = "a name is not empty";
        return false;
    }
    if (!utf8(name)) {
        why = "a name is UTF-8 text";
        return false;
    }
    if (name.size() >= 4 && all_hex(name)) {
        why = std::string(name) + ": hexadecimal digits alone would read as an id";
        return false;
    }
    return true;
}

bool valid_tag(std::string_view tag, std::string& why)
{
    if (tag.empty() || !utf8(tag)) {
        why = "a tag is UTF-8 text, not empty";
        return false;
    }
    return true;
}

} // namespace library
