#include "text/quote.h"

#include <cstdio>
#include <cwchar>
#include <cwctype>

namespace text {

namespace {

// The escape for one byte inside $'...'.
std::string escape(unsigned char byte)
{
    switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\f': return "\\f";
    case '\n': return "\\n";
    case '\r': return "\\r";
    case '\t': return "\\t";
    case '\v': return "\\v";
    case '\\': return "\\\\";
    case '\'': return "\\'";
    default: {
        char text[8];
        std::snprintf(text, sizeof text, "\\%03o", byte);
        return text;
    }
    }
}

// How many bytes at the start of `rest` make one printable character in the
// locale's encoding; 0 when they make none (a control character, a byte
// that starts no character there).
std::size_t printable(std::string_view rest)
{
    std::mbstate_t state{};
    wchar_t wide = 0;
    const std::size_t n = std::mbrtowc(&wide, rest.data(), rest.size(), &state);
    if (n == 0 || n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2))
        return 0;
    return std::iswprint(static_cast<std::wint_t>(wide)) ? n : 0;
}

} // namespace

std::string quoted(std::string_view name)
{
    bool plain = true;      // nothing to escape
    bool apostrophe = false;
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t n = printable(name.substr(at));
        if (n == 0) {
            plain = false;
            break;
        }
        for (std::size_t i = at; i < at + n; i++) {
            const char c = name[i];
            if (c == '\'')
                apostrophe = true;
            else if (n == 1 && (c == '"' || c == '$' || c == '`' || c == '\\' || c == '!'))
                plain = false;
        }
        at += n;
    }
    if (plain && apostrophe)
        return std::string("\"").append(name).append("\"");

    std::string text = "'";
    bool escaping = false; // inside $'...'
    for (std::size_t at = 0; at < name.size();) {
        const std::size_t n = printable(name.substr(at));
        if (n == 0) {
            if (!escaping)
                text += "'$'";
            escaping = true;
            text += escape(static_cast<unsigned char>(name[at]));
            at++;
            continue;
        }
        if (escaping) {
            text += "''";
            escaping = false;
        }
        if (n == 1 && name[at] == '\'')
            text += "'\\''";
        else
            text.append(name.substr(at, n));
        at += n;
    }
    text += "'";
    return text;
}

std::string listed(std::string_view name)
{
    const std::string q = quoted(name);
    const bool plain = q.size() == name.size() + 2 && q.front() == '\'' &&
                       name.find_first_of(" '\"") == std::string_view::npos;
    return plain && !name.empty() ? std::string(name) : q;
}

std::string shown_name(std::string_view name, bool written)
{
    if (name == "-")
        return written ? "standard output" : "standard input";
    return quoted(name);
}

} // namespace text
