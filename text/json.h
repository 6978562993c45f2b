// Output for scripts: one JSON object a line.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace text {

// `text` as a JSON string, quotes included: a quote, a backslash and every
// control character escaped, so that an object never spans two lines;
// bytes that are not UTF-8 become U+FFFD, so that the line stays JSON.
std::string json_string(std::string_view text);

// One JSON object, its members added in order.
class JsonObject {
public:
    JsonObject& text(std::string_view key, std::string_view text);
    JsonObject& maybe_text(std::string_view key, const std::optional<std::string>& text);   // null for none
    JsonObject& number(std::string_view key, int64_t number);
    JsonObject& maybe_number(std::string_view key, const std::optional<int64_t>& number);   // null for none
    JsonObject& decimal(std::string_view key, double number, int decimals);
    JsonObject& list(std::string_view key, std::span<const std::string> texts);
    // The object and its line end.
    std::string line() const { return text_ + "}\n"; }

private:
    JsonObject& key(std::string_view key);
    std::string text_ = "{";
};

} // namespace text
