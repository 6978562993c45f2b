#include "library/sound.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "bank/bank.h"
#include "program/model.h"
#include "report/column.h"

namespace library {

namespace {

// The program bits that columns show, with and without the MODE columns. A
// program's element e is bit e % 8 of its byte e / 8; the decoder reorders
// only elements 37 to 41, among themselves.
struct Masks {
    ProgramBytes with_mode{};
    ProgramBytes without_mode{};
};

const Masks& masks()
{
    static const Masks made = [] {
        Masks m;
        for (const COLUMN& c : COLUMNS)
            for (int e = c.stop; e <= c.start; e++) {
                const auto bit = static_cast<unsigned char>(1u << (e % 8));
                m.with_mode[e / 8] |= bit;
                if (!c.mode)
                    m.without_mode[e / 8] |= bit;
            }
        return m;
    }();
    return made;
}

std::string heading(const COLUMN& c)
{
    return std::string(c.group) + (*c.group ? " " : "") + c.label;
}

std::string lower(std::string_view text)
{
    std::string out;
    for (char ch : text)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    return text;
}

} // namespace

ProgramBytes sound_key(std::span<const unsigned char, PROGRAM_BYTES> bytes)
{
    // Element e of a program is bit e % 8 of its byte e / 8.
    const bool mode = (bytes[MODEELEMENT / 8] >> (MODEELEMENT % 8)) & 1;
    const ProgramBytes& mask = mode ? masks().with_mode : masks().without_mode;
    ProgramBytes key;
    for (int i = 0; i < PROGRAM_BYTES; i++)
        key[i] = bytes[i] & mask[i];
    return key;
}

Values values_of(std::span<const unsigned char, PROGRAM_BYTES> bytes)
{
    int16_t prog[168];
    DECODEPROGRAM(bytes.data(), prog);
    Values values;
    for (int c = 0; c < COLUMNCOUNT; c++)
        values[c] = COLUMNBLANKIN(COLUMNS[c], prog) ? BLANK : COLUMNVALUEIN(COLUMNS[c], prog);
    return values;
}

int column_range(const COLUMN& c)
{
    return c.shown == FIELD ? (1 << (c.start - c.stop + 1)) - 1 : 1;
}

namespace {

const std::array<double, COLUMNCOUNT>& ranges()
{
    static const auto made = [] {
        std::array<double, COLUMNCOUNT> r{};
        for (int c = 0; c < COLUMNCOUNT; c++)
            r[c] = column_range(COLUMNS[c]);
        return r;
    }();
    return made;
}

// One column's share of a distance.
double term(int c, int a, int b)
{
    if (a == BLANK || b == BLANK)
        return (a == BLANK) != (b == BLANK) ? 1.0 : 0.0;
    return std::abs(a - b) / ranges()[c];
}

} // namespace

double distance_within(const Values& a, const int16_t* prog, double bound)
{
    double sum = 0;
    for (int c = 0; c < COLUMNCOUNT && sum <= bound; c++) {
        const COLUMN& column = COLUMNS[c];
        sum += term(c, a[c], COLUMNBLANKIN(column, prog) ? BLANK : COLUMNVALUEIN(column, prog));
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
    const std::size_t at = text.find_first_of("!<>=");
    if (at == std::string_view::npos) {
        why = "not PARAMETER OP VALUE (OP one of = != < <= > >=): " + std::string(text) +
              "; the parameters are:\n" + column_names();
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
        why = "not PARAMETER OP VALUE (OP one of = != < <= > >=): " + std::string(text) +
              "; the parameters are:\n" + column_names();
        return std::nullopt;
    }
    const std::string wanted = lower(name);
    for (int c = 0; c < COLUMNCOUNT; c++)
        if (wanted == std::to_string(COLUMNS[c].number) || wanted == lower(heading(COLUMNS[c]))) {
            cond.column = c;
            return cond;
        }
    why = "no parameter " + std::string(name) + "; the parameters are:\n" + column_names();
    return std::nullopt;
}

bool holds(const Condition& c, std::span<const unsigned char, PROGRAM_BYTES> bytes)
{
    // The one parameter read from its bits, without decoding the program.
    const std::optional<int> shown = program::get(bytes, program::PARAMS[static_cast<std::size_t>(c.column)]);
    Values values;
    values[c.column] = shown ? *shown : BLANK;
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
    // As many a line as fit in 80 columns.
    std::string text, line;
    for (int c = 0; c < COLUMNCOUNT; c++) {
        const std::string item = std::to_string(COLUMNS[c].number) + " " + heading(COLUMNS[c]) +
                                 (c + 1 < COLUMNCOUNT ? "," : "");
        if (!line.empty() && line.size() + 1 + item.size() > 78) {
            text += line + "\n";
            line.clear();
        }
        line += (line.empty() ? "  " : " ") + item;
    }
    return text + line + "\n";
}

} // namespace library
