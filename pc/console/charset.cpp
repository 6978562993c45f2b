#include "pc/console/charset.h"

#include <iconv.h>

#include "pc/console/cp437.h"

namespace pc::console {

namespace {

enum : uint8_t { Up = 1, Down = 2, Left = 4, Right = 8 };

// Code page 437's box drawing, 0xB3 to 0xDA, by the lines that leave each
// cell; single and double lines alike.
constexpr uint8_t kArms[0xDA - 0xB3 + 1] = {
    Up | Down,                // B3 │
    Up | Down | Left,         // B4 ┤
    Up | Down | Left,         // B5 ╡
    Up | Down | Left,         // B6 ╢
    Down | Left,              // B7 ╖
    Down | Left,              // B8 ╕
    Up | Down | Left,         // B9 ╣
    Up | Down,                // BA ║
    Down | Left,              // BB ╗
    Up | Left,                // BC ╝
    Up | Left,                // BD ╜
    Up | Left,                // BE ╛
    Down | Left,              // BF ┐
    Up | Right,               // C0 └
    Up | Left | Right,        // C1 ┴
    Down | Left | Right,      // C2 ┬
    Up | Down | Right,        // C3 ├
    Left | Right,             // C4 ─
    Up | Down | Left | Right, // C5 ┼
    Up | Down | Right,        // C6 ╞
    Up | Down | Right,        // C7 ╟
    Up | Right,               // C8 ╚
    Down | Right,             // C9 ╔
    Up | Left | Right,        // CA ╩
    Down | Left | Right,      // CB ╦
    Up | Down | Right,        // CC ╠
    Left | Right,             // CD ═
    Up | Down | Left | Right, // CE ╬
    Up | Left | Right,        // CF ╧
    Up | Left | Right,        // D0 ╨
    Down | Left | Right,      // D1 ╤
    Down | Left | Right,      // D2 ╥
    Up | Right,               // D3 ╙
    Up | Right,               // D4 ╘
    Down | Right,             // D5 ╒
    Down | Right,             // D6 ╓
    Up | Down | Left | Right, // D7 ╫
    Up | Down | Left | Right, // D8 ╪
    Up | Left,                // D9 ┘
    Down | Right,             // DA ┌
};

// The line-drawing key (as in the VT100's special graphics) of each set of
// arms, and what stands in for it without line drawing.
struct LineKey {
    uint8_t arms;
    char key;
    char plain;
};

constexpr LineKey kLineKeys[] = {
    {Down | Right, 'l', '+'},     {Down | Left, 'k', '+'},       {Up | Right, 'm', '+'},
    {Up | Left, 'j', '+'},        {Up | Down | Right, 't', '+'}, {Up | Down | Left, 'u', '+'},
    {Up | Left | Right, 'v', '+'}, {Down | Left | Right, 'w', '+'}, {Up | Down | Left | Right, 'n', '+'},
    {Left | Right, 'q', '-'},     {Up | Down, 'x', '|'},
};

// The terminal's character for a line-drawing key; 0 when it has none.
char acs_char(std::string_view acsc, char key)
{
    for (size_t i = 0; i + 1 < acsc.size(); i += 2)
        if (acsc[i] == key)
            return acsc[i + 1];
    return 0;
}

// `utf8` in the codeset of `cd`; empty when the codeset lacks it.
std::string convert(iconv_t cd, const std::string& utf8)
{
    char in[8];
    char out[16];
    utf8.copy(in, sizeof in);
    char* from = in;
    size_t from_left = utf8.size();
    char* to = out;
    size_t to_left = sizeof out;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    if (iconv(cd, &from, &from_left, &to, &to_left) == static_cast<size_t>(-1) || from_left != 0)
        return {};
    // Some codesets end with a shift back to their initial state.
    if (iconv(cd, nullptr, nullptr, &to, &to_left) == static_cast<size_t>(-1))
        return {};
    return std::string(out, sizeof out - to_left);
}

} // namespace

bool is_utf8(std::string_view codeset)
{
    std::string name;
    for (const char c : codeset)
        if (c != '-' && c != '_')
            name += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    return name == "UTF8";
}

int box_arms(uint8_t ch)
{
    return ch >= 0xB3 && ch <= 0xDA ? kArms[ch - 0xB3] : 0;
}

Glyphs make_glyphs(std::string_view codeset, std::string_view acsc)
{
    Glyphs glyphs;
    if (is_utf8(codeset)) {
        for (int i = 0; i < 256; ++i)
            append_utf8(glyphs[static_cast<size_t>(i)].bytes, static_cast<uint8_t>(i));
        return glyphs;
    }
    const iconv_t cd = iconv_open(std::string(codeset).c_str(), "UTF-8");
    for (int i = 0; i < 256; ++i) {
        Glyph& g = glyphs[static_cast<size_t>(i)];
        const char32_t c = cp437_to_unicode(static_cast<uint8_t>(i));
        if (const int arms = box_arms(static_cast<uint8_t>(i)); arms != 0) {
            for (const LineKey& k : kLineKeys) {
                if (k.arms != arms)
                    continue;
                const char shown = acs_char(acsc, k.key);
                g.line_drawing = shown != 0;
                g.bytes.assign(1, shown != 0 ? shown : k.plain);
            }
        } else if (c >= 0x20 && c < 0x7F) {
            g.bytes.assign(1, static_cast<char>(c));
        } else if (cd != reinterpret_cast<iconv_t>(-1)) {
            std::string utf8;
            append_utf8(utf8, static_cast<uint8_t>(i));
            g.bytes = convert(cd, utf8);
        }
        if (g.bytes.empty())
            g.bytes.assign(1, '?');
    }
    if (cd != reinterpret_cast<iconv_t>(-1))
        iconv_close(cd);
    return glyphs;
}

} // namespace pc::console
