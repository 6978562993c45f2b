#include "pc/console/cp437.h"

namespace pc::console {

namespace {

// 0x00 is shown blank, 0x01-0x1F and 0x7F have the PC's glyphs.
constexpr char16_t kLow[33] = u" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼";
constexpr char16_t kHigh[129] =
    u"ÇüéâäàåçêëèïîìÄÅ"
    u"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"
    u"áíóúñÑªº¿⌐¬½¼¡«»"
    u"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"
    u"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"
    u"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"
    u"αßΓπΣσµτΦΘΩδ∞φε∩"
    u"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";

static_assert(sizeof kLow / sizeof kLow[0] == 33);
static_assert(sizeof kHigh / sizeof kHigh[0] == 129);

} // namespace

char32_t cp437_to_unicode(uint8_t ch)
{
    if (ch < 0x20)
        return kLow[ch];
    if (ch == 0x7F)
        return U'⌂';
    if (ch < 0x80)
        return ch;
    return kHigh[ch - 0x80];
}

int unicode_to_cp437(char32_t cp)
{
    if (cp >= 0x20 && cp < 0x7F)
        return static_cast<int>(cp);
    for (int i = 0; i < 256; ++i)
        if (cp437_to_unicode(static_cast<uint8_t>(i)) == cp)
            return i;
    return -1;
}

void append_utf8(std::string& out, uint8_t ch)
{
    const char32_t c = cp437_to_unicode(ch);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace pc::console
