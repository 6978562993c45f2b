// Code page 437, the PC's character set, and its Unicode equivalents.
#pragma once

#include <cstdint>
#include <string>

namespace pc::console {

// The Unicode code point shown for a code page 437 character.
char32_t cp437_to_unicode(uint8_t ch);

// The code page 437 character for a code point; -1 when there is none.
int unicode_to_cp437(char32_t cp);

// Appends the character as UTF-8.
void append_utf8(std::string& out, uint8_t ch);

} // namespace pc::console
