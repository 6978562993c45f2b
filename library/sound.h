// A program's sound: its parameters as the report shows them, fields the
// report leaves blank without MODE left out. Programs of one sound may
// differ in bits that no column shows.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "program/model.h"

namespace library {

constexpr int PROGRAM_BYTES = program::BYTES;
using ProgramBytes = program::Bytes;

// The program's bytes with every bit that the report does not show cleared:
// two programs have one sound exactly when their keys are equal.
ProgramBytes sound_key(std::span<const unsigned char, PROGRAM_BYTES> bytes);

// Each parameter's number as the report shows it, in the order of
// program::PARAMS, or BLANK where it leaves it blank.
constexpr int BLANK = -1;
using Values = std::array<int, program::COUNT>;
Values values_of(std::span<const unsigned char, PROGRAM_BYTES> bytes);

// The distance of two sounds, `a` and that of the program with the decoded
// elements `prog`: the sum over the columns of |a - b| divided by the
// column's range; a column blank in one and not the other counts 1, blank
// in both 0. Once the sum passes `bound` it stops and returns what it has,
// a number above `bound`.
double distance_within(const Values& a, const int16_t* prog, double bound);

// One condition of programs --where: a column, a comparison, a number.
struct Condition {
    enum class Op { eq, ne, lt, le, gt, ge };
    int column;   // index into program::PARAMS
    Op op;
    int value;
};

// "vcf cutoff>40", "41>40", "MODE = 2": the parameter as program::find
// names it. Nothing, with `why` set, for a malformed condition or a name
// that fits no parameter or several.
std::optional<Condition> parse_condition(std::string_view text, std::string& why);

// Whether `values` meet the condition; a blank column meets none.
bool holds(const Condition& c, const Values& values);
// The same for a program's bytes, reading only the condition's column.
bool holds(const Condition& c, std::span<const unsigned char, PROGRAM_BYTES> bytes);

// The columns' numbers and headings, for a usage message.
std::string column_names();

} // namespace library
