#include "library/refs.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "library/sql.h"
#include "program/slots.h"
#include "text/quote.h"

namespace library {

namespace {

// The candidates an ambiguous prefix lists.
constexpr int64_t MAX_CANDIDATES = 8;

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
        error = lib.failure().empty() ? text::listed(ref) + ": no snapshot " + std::to_string(*id) + " in the library"
                                      : lib.failure();
        return false;
    }
    return true;
}

// The code point that starts at text[at], `at` moved past it; nothing for
// bytes that are not the shortest UTF-8 form of a Unicode scalar value.
std::optional<char32_t> code_point(std::string_view text, std::size_t& at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    if (lead < 0x80) {
        at++;
        return lead;
    }
    const std::size_t n = (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (n == 0 || at + n > text.size())
        return std::nullopt;
    char32_t c = lead & (0x7F >> n);
    for (std::size_t k = 1; k < n; k++) {
        if ((byte(at + k) & 0xC0) != 0x80)
            return std::nullopt;
        c = c << 6 | (byte(at + k) & 0x3F);
    }
    constexpr char32_t LEAST[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < LEAST[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return std::nullopt;
    at += n;
    return c;
}

// Characters that end or break a line, or that the terminal acts on.
bool control(char32_t c)
{
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029;
}

// Characters that show as nothing but space.
bool blank(char32_t c)
{
    return c == ' ' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200D) || c == 0x202F || c == 0x205F ||
           c == 0x3000 || c == 0xFEFF;
}

// The rules a name and a tag share; `what` is "name" or "tag".
bool valid_label(std::string_view text, const char* what, std::string& why)
{
    const std::string a = std::string("a ") + what;
    if (text.empty()) {
        why = a + " is not empty";
        return false;
    }
    bool all_blank = true;
    for (std::size_t at = 0; at < text.size();) {
        const std::optional<char32_t> c = code_point(text, at);
        if (!c) {
            why = text::quoted(text) + ": " + a + " is UTF-8 text, and this is not (byte " + std::to_string(at + 1) + ")";
            return false;
        }
        if (control(*c)) {
            why = text::quoted(text) + ": " + a + " holds no control character";
            return false;
        }
        all_blank = all_blank && blank(*c);
    }
    if (all_blank) {
        why = text::quoted(text) + ": " + a + " is not blank";
        return false;
    }
    if (text == "-") {
        why = std::string("-: ") + a + " is not \"-\", which lists as none";
        return false;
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
        error = text::listed(ref) + ": not @N, a snapshot's number";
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
            error = text::listed(ref) + ": not #ID, #NAME or BANK:NN";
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
        error = text::listed(ref) + ": no library at " + library_path();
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
        find.bind(1, static_cast<int64_t>(low)).bind(2, static_cast<int64_t>(high)).bind(3, MAX_CANDIDATES + 1);
        std::vector<std::pair<int64_t, std::optional<std::string>>> candidates;
        while (find.step())
            candidates.emplace_back(find.integer(0), find.null(1) ? std::nullopt : std::optional(find.text(1)));
        if (candidates.empty() || find.failed()) {
            error = find.failed() ? lib->error() : text::listed(ref) + ": no program with that id in the library";
            return false;
        }
        if (candidates.size() > 1) {
            // Shown with as many digits as tell them apart.
            std::vector<int64_t> ids;
            for (const auto& c : candidates)
                ids.push_back(c.first);
            const int digits = id_digits(ids);
            error = text::listed(ref) + ": ambiguous, it starts the ids of";
            for (std::size_t i = 0; i < candidates.size() && i < MAX_CANDIDATES; i++)
                error += (i == 0 ? " " : ", ") + id_text(candidates[i].first, digits) +
                         (candidates[i].second ? " " + text::listed(*candidates[i].second) : "");
            if (candidates.size() > MAX_CANDIDATES)
                error += " and more";
            return false;
        }
        id = candidates.front().first;
    } else {
        Statement find = lib->prepare(sql::PROGRAM_BY_NAME);
        find.bind(1, word);
        if (!find.step()) {
            error = find.failed() ? lib->error()
                                  : text::listed(ref) + ": no program of that name in the library" +
                                        (!word.empty() && word.size() < 4 && all_hex(word)
                                             ? "; an #ID takes 4 or more hexadecimal digits"
                                             : "");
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

int id_digits(std::span<const int64_t> sorted)
{
    int digits = 8;
    for (std::size_t i = 1; i < sorted.size(); i++) {
        const uint64_t differ = static_cast<uint64_t>(sorted[i - 1] ^ sorted[i]);
        const int shared = differ == 0 ? 16 : __builtin_clzll(differ) / 4;
        digits = std::max(digits, std::min(16, shared + 1));
    }
    return digits;
}

int id_digits(Library& lib)
{
    std::vector<int64_t> ids;
    Statement s = lib.prepare(sql::PROGRAM_IDS);
    while (s.step())
        ids.push_back(s.integer(0));
    return id_digits(ids);
}

int id_digits_for(Library& lib, std::span<const int64_t> ids)
{
    int digits = 8;
    for (const int64_t id : ids)
        for (const char* sql : {sql::PROGRAM_BEFORE, sql::PROGRAM_AFTER}) {
            Statement s = lib.prepare(sql);
            s.bind(1, id);
            if (s.step()) {
                const int64_t pair[] = {s.integer(0), id};
                digits = std::max(digits, id_digits(pair));
            }
        }
    return digits;
}

bool valid_name(std::string_view name, std::string& why)
{
    if (!valid_label(name, "name", why))
        return false;
    if (name.size() >= 4 && all_hex(name)) {
        why = std::string(name) + ": hexadecimal digits alone would read as an id";
        return false;
    }
    return true;
}

bool valid_tag(std::string_view tag, std::string& why)
{
    if (!valid_label(tag, "tag", why))
        return false;
    if (tag.find(',') != std::string_view::npos) {
        why = text::quoted(tag) + ": a tag holds no comma, which separates the tags listed";
        return false;
    }
    return true;
}

} // namespace library
