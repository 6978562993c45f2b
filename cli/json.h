// Output for scripts: one JSON object a line.
#pragma once

#include <string>
#include <string_view>

namespace cli {

// `text` as a JSON string, quotes included: a quote, a backslash and every
// control character escaped, so that an object never spans two lines;
// bytes that are not UTF-8 become U+FFFD, so that the line stays JSON.
std::string json_string(std::string_view text);

} // namespace cli
