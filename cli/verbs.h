// The commands that read a bank and write it again in another form.
#pragma once

#include <string>

namespace cli {

// orvek print FILE [REPORT]: the report to REPORT, or standard output when
// REPORT is empty or "-".
int report_of(const std::string& file, const std::string& report);
// orvek convert IN OUT
int convert(const std::string& in, const std::string& out);
// orvek diff A B: 0 same, 1 different, 2 trouble.
int diff(const std::string& a, const std::string& b);

} // namespace cli
