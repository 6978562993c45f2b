// A program's sound: its parameters as the report shows them, fields the
// report leaves blank without MODE left out. Programs of one sound may
// differ in bits that no column shows.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "bank/image.h"
#include "report/table.h"

namespace library {

constexpr int PROGRAM_BYTES = IMAGE_PROGSIZE;
using ProgramBytes = std::array<unsigned char, PROGRAM_BYTES>;

// The program's bytes with every bit that the report does not show cleared:
// two programs have one sound exactly when their keys are equal.
ProgramBytes sound_key(std::span<const unsigned char, PROGRAM_BYTES> bytes);

// Each column's number as the report shows it, or BLANK where it leaves it blank.
constexpr int BLANK = -1;
using Values = std::array<int, COLUMNCOUNT>;
Values values_of(std::span<const unsigned char, PROGRAM_BYTES> bytes);

// The distance of two sounds, `a` and that of the program with the decoded
// elements `prog`: the sum over the columns of |a - b| divided by the
// column's range; a column blank in one and not the other counts 1, blank
// in both 0. Once the sum passes `bound` it stops and returns what it has,
// a number above `bound`.
double distance_within(const Values& a, const int16_t* prog, double bound);

// The largest number minus the smallest that column `c` can show.
int column_range(const COLUMN& c);

// One condition of programs --where: a column, a comparison, a number.
struct Condition {
    enum class Op { eq, ne, lt, le, gt, ge };
    int column;   // index into COLUMNS
    Op op;
    int value;
};

// "vcf cutoff>40", "41>40", "MODE = 2": the column by its report number or
// its heading (any case, blanks around the parts ignored). Nothing, with
// `why` set, for a malformed condition or an unknown column.
std::optional<Condition> parse_condition(std::string_view text, std::string& why);

// Whether `values` meet the condition; a blank column meets none.
bool holds(const Condition& c, const Values& values);
// The same for a program's bytes, reading only the condition's column.
bool holds(const Condition& c, std::span<const unsigned char, PROGRAM_BYTES> bytes);

// The columns' numbers and headings, for a usage message.
std::string column_names();

} // namespace library
