// orvek show BANK [NN ...] | show REF: the parameters of programs, one a line, named
// and shown as the report shows them.
#pragma once

#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/bank_files.h"

namespace cli {

// A bank (FILE, @N, @) and its programs, or one program by reference
// (#ID, #NAME, BANK:NN), then in `program`.
struct ShowRequest {
    std::string file;
    std::vector<int> programs;   // image programs 0 to 63, in the order asked
    std::string program;
};

// The request that the words after "show" make, or nothing with `why` set
// to what makes them a usage error.
std::optional<ShowRequest> parse_show(std::span<const std::string_view> operands, std::string& why);

// The text for `programs` of `image`: for each a line "Program NN", then one
// line per column of the report's table: its number, its heading and its
// value as the report shows it, or "not in use" where the report leaves it
// blank. A blank line parts two programs.
std::string show_text(const program::Image& image, std::span<const int> programs);

// Runs the request: the text on `out`, a failure as one line on `err`.
// Returns 0, or 1 when the file could not be read or the text not written.
int show(const ShowRequest& request, std::FILE* out = stdout, std::FILE* err = stderr);

} // namespace cli
