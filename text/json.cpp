#include "text/json.h"

#include <cstdio>

namespace text {

namespace {

// The length of the UTF-8 sequence at text[at] that encodes a scalar value
// in its shortest form, or 0.
std::size_t sequence(std::string_view text, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(at);
    const std::size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : (lead & 0xF0) == 0xE0 ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (n == 0 || at + n > text.size())
        return 0;
    for (std::size_t k = 1; k < n; k++)
        if ((byte(at + k) & 0xC0) != 0x80)
            return 0;
    const unsigned char second = byte(at + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return n;
}

} // namespace

std::string json_string(std::string_view text)
{
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            at++;
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            at++;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            at++;
        } else if (const std::size_t n = sequence(text, at); n > 0) {
            out.append(text.substr(at, n));
            at += n;
        } else {
            out += "\xEF\xBF\xBD";
            at++;
        }
    }
    return out + "\"";
}

JsonObject& JsonObject::key(std::string_view key)
{
    if (text_.size() > 1)
        text_ += ',';
    text_ += json_string(key) + ':';
    return *this;
}

JsonObject& JsonObject::text(std::string_view k, std::string_view text)
{
    key(k).text_ += json_string(text);
    return *this;
}

JsonObject& JsonObject::maybe_text(std::string_view k, const std::optional<std::string>& text)
{
    key(k).text_ += text ? json_string(*text) : "null";
    return *this;
}

JsonObject& JsonObject::number(std::string_view k, int64_t number)
{
    key(k).text_ += std::to_string(number);
    return *this;
}

JsonObject& JsonObject::maybe_number(std::string_view k, const std::optional<int64_t>& number)
{
    key(k).text_ += number ? std::to_string(*number) : "null";
    return *this;
}

JsonObject& JsonObject::decimal(std::string_view k, double number, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, number);
    key(k).text_ += text;
    return *this;
}

JsonObject& JsonObject::list(std::string_view k, std::span<const std::string> texts)
{
    key(k).text_ += '[';
    for (std::size_t i = 0; i < texts.size(); i++)
        text_ += (i ? "," : "") + json_string(texts[i]);
    text_ += ']';
    return *this;
}

} // namespace text
