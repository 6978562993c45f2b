#include "library/sound.h"

#include <cctype>
#include <charconv>
#include <cstdlib>

#include "bank/bank.h"

namespace library {

namespace {

using program::PARAMS;

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

int value_in(program::View bytes, const program::Param& p)
{
    const std::optional<int> v = program::get(bytes, p);
    return v ? *v : BLANK;
}

// The decoder sets element e from bit e % 8 of byte e / 8, except a few
// elements it takes from elsewhere: those, found once by decoding each bit
// alone, with the bit each comes from.
struct Moved {
    int element;
    int byte, bit;
};
struct Moves {
    std::array<Moved, 8 * PROGRAM_BYTES> at{};
    int count = 0;
};

const Moves& moves()
{
    static const Moves made = [] {
        Moves m;
        for (int bit = 0; bit < 8 * PROGRAM_BYTES; bit++) {
            ProgramBytes one{};
            one[bit / 8] = static_cast<unsigned char>(1u << (bit % 8));
            int16_t prog[8 * PROGRAM_BYTES];
            DECODEPROGRAM(one.data(), prog);
            for (int e = 0; e < 8 * PROGRAM_BYTES; e++)
                if (prog[e] == 1 && e != bit)
                    m.at[m.count++] = {e, bit / 8, bit % 8};
        }
        return m;
    }();
    return made;
}

// The bytes of a decoded program.
ProgramBytes bytes_of(const int16_t* prog)
{
    ProgramBytes bytes;
    for (int i = 0; i < PROGRAM_BYTES; i++) {
        unsigned b = 0;
        for (int k = 0; k < 8; k++)
            b |= (prog[8 * i + k] == 1 ? 1u : 0u) << k;
        bytes[i] = static_cast<unsigned char>(b);
    }
    // The moved bits: every one taken out of the place it was put first,
    // then put where it came from.
    const Moves& m = moves();
    for (int j = 0; j < m.count; j++)
        bytes[m.at[j].byte] = static_cast<unsigned char>(bytes[m.at[j].byte] & ~(1u << m.at[j].bit));
    for (int j = 0; j < m.count; j++) {
        const Moved& mv = m.at[j];
        bytes[mv.byte] = static_cast<unsigned char>(bytes[mv.byte] | (prog[mv.element] == 1 ? 1u : 0u) << mv.bit);
    }
    return bytes;
}

} // namespace

ProgramBytes sound_key(std::span<const unsigned char, PROGRAM_BYTES> bytes)
{
    return program::sound_key(bytes);
}

Values values_of(std::span<const unsigned char, PROGRAM_BYTES> bytes)
{
    Values values;
    for (int c = 0; c < program::COUNT; c++)
        values[c] = value_in(bytes, PARAMS[c]);
    return values;
}

double distance_within(const Values& a, const int16_t* prog, double bound)
{
    const ProgramBytes bytes = bytes_of(prog);
    double sum = 0;
    for (int c = 0; c < program::COUNT && sum <= bound; c++) {
        const int b = value_in(bytes, PARAMS[c]);
        if (a[c] == BLANK || b == BLANK)
            sum += (a[c] == BLANK) != (b == BLANK) ? 1.0 : 0.0;
        else
            sum += std::abs(a[c] - b) / double(PARAMS[c].hi - PARAMS[c].lo);
    }
    return sum;
}

std::optional<Condition> parse_condition(std::string_view text, std::string& why)
{
    struct Spelling {
        std::string_view text;
        Condition::Op op;
    };
    // Two-character operators first, so that "<=" is not read as "<".
    static constexpr Spelling OPS[] = {
        {"!=", Condition::Op::ne}, {"<=", Condition::Op::le}, {">=", Condition::Op::ge},
        {"=", Condition::Op::eq},  {"<", Condition::Op::lt},  {">", Condition::Op::gt},
    };
    const std::string malformed =
        "not PARAMETER OP VALUE (OP one of = != < <= > >=): " + std::string(text) + "; the parameters are:\n";
    const std::size_t at = text.find_first_of("!<>=");
    if (at == std::string_view::npos) {
        why = malformed + column_names();
        return std::nullopt;
    }
    Condition cond{};
    std::size_t op_size = 0;
    for (const Spelling& s : OPS)
        if (text.substr(at).starts_with(s.text)) {
            cond.op = s.op;
            op_size = s.text.size();
            break;
        }
    const std::string_view name = trim(text.substr(0, at));
    const std::string_view number = trim(text.substr(at + op_size));
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), cond.value);
    if (op_size == 0 || name.empty() || number.empty() || ec != std::errc() || end != number.data() + number.size()) {
        why = malformed + column_names();
        return std::nullopt;
    }
    const program::Param* p = program::find(name, why);
    if (!p)
        return std::nullopt;
    cond.column = program::index_of(*p);
    return cond;
}

bool holds(const Condition& c, std::span<const unsigned char, PROGRAM_BYTES> bytes)
{
    Values values;
    values[c.column] = value_in(bytes, PARAMS[c.column]);
    return holds(c, values);
}

bool holds(const Condition& c, const Values& values)
{
    const int v = values[c.column];
    if (v == BLANK)
        return false;
    switch (c.op) {
    case Condition::Op::eq:
        return v == c.value;
    case Condition::Op::ne:
        return v != c.value;
    case Condition::Op::lt:
        return v < c.value;
    case Condition::Op::le:
        return v <= c.value;
    case Condition::Op::gt:
        return v > c.value;
    case Condition::Op::ge:
        return v >= c.value;
    }
    return false;
}

std::string column_names()
{
    return program::names();
}

} // namespace library
