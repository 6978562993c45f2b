#include "pc/console/terminfo.h"

#include <term.h>

#include <string_view>

namespace pc::console {

namespace {

// Terminfo delays ($<5>, $<2*/>) matter only on slow serial lines without
// flow control; the terminal here needs none.
std::string without_delays(std::string_view s)
{
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
            const size_t end = s.find('>', i + 2);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

std::string string_capability(const char* cap)
{
    const char* s = tigetstr(cap);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1))
        return {};
    return without_delays(s);
}

std::string with_parameter(const std::string& cap, int n)
{
    if (cap.empty())
        return {};
    const char* s = tiparm(cap.c_str(), n);
    return s == nullptr ? std::string{} : without_delays(s);
}

// Whether `s` is one ECMA-48 SGR sequence: CSI, numbers and semicolons, m.
bool is_sgr(std::string_view s)
{
    if (s.size() < 3 || s.substr(0, 2) != "\x1b[" || s.back() != 'm')
        return false;
    for (const char c : s.substr(2, s.size() - 3))
        if ((c < '0' || c > '9') && c != ';')
            return false;
    return true;
}

} // namespace

Lack read_capabilities(const char* name, int fd, Capabilities& caps)
{
    caps = Capabilities{};
    if (name == nullptr || *name == '\0')
        return Lack::type_not_set;
    caps.name = name;
    int error = 0;
    if (setupterm(name, fd, &error) != 0)
        return Lack::type_unknown;
    caps.cup = string_capability("cup");
    caps.smcup = string_capability("smcup");
    caps.rmcup = string_capability("rmcup");
    caps.civis = string_capability("civis");
    caps.cnorm = string_capability("cnorm");
    caps.clear = string_capability("clear");
    caps.sgr0 = string_capability("sgr0");
    caps.bold = string_capability("bold");
    caps.dim = string_capability("dim");
    caps.mouse = !string_capability("kmous").empty();
    caps.reverse = string_capability("rev");
    if (caps.reverse.empty())
        caps.reverse = string_capability("smso");
    caps.acsc = string_capability("acsc");
    caps.smacs = string_capability("smacs");
    caps.rmacs = string_capability("rmacs");
    caps.enacs = string_capability("enacs");
    const std::string setaf = string_capability("setaf");
    const std::string setab = string_capability("setab");
    const int colours = tigetnum("colors");
    // The pen is taken back to the terminal's own colours through sgr0.
    if (colours >= 8 && !setaf.empty() && !setab.empty() && !caps.sgr0.empty()) {
        caps.colours = colours;
        for (int i = 0; i < 16 && i < colours; ++i) {
            caps.fg[static_cast<size_t>(i)] = with_parameter(setaf, i);
            caps.bg[static_cast<size_t>(i)] = with_parameter(setab, i);
        }
    }
    caps.sgr0_leaves_line_drawing = !caps.rmacs.empty() && caps.sgr0.find(caps.rmacs) != std::string::npos;
    // The terminal is described; what follows needs no more of the entry.
    del_curterm(cur_term);

    bool joinable = is_sgr(caps.bold) && is_sgr(caps.reverse);
    for (int i = 0; i < 16 && i < caps.colours; ++i)
        joinable = joinable && is_sgr(caps.fg[static_cast<size_t>(i)]) && is_sgr(caps.bg[static_cast<size_t>(i)]);
    caps.joinable_pen = joinable;
    if (caps.cup.empty())
        return Lack::cursor_addressing;
    caps.ecma_cup = cursor_to(caps, 10, 5) == "\x1b[5;10H" && cursor_to(caps, 1, 1) == "\x1b[1;1H";
    return Lack::nothing;
}

std::string cursor_to(const Capabilities& caps, int col, int row)
{
    if (caps.ecma_cup) {
        std::string s = "\x1b[" + std::to_string(row);
        if (col != 1)
            s += ';' + std::to_string(col);
        return s + 'H';
    }
    const char* s = tiparm(caps.cup.c_str(), row - 1, col - 1);
    return s == nullptr ? std::string{} : without_delays(s);
}

std::string lack_message(Lack lack, const std::string& type)
{
    // TERM comes from outside: its control characters must not reach the
    // terminal as sequences.
    std::string name = type;
    for (char& c : name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F)
            c = '?';
    const std::string start = "ORVEK Program Manager cannot show its screen";
    switch (lack) {
    case Lack::nothing:
        break;
    case Lack::type_not_set:
        return start + ": the terminal type is not set (TERM), so its cursor addressing is not known.";
    case Lack::type_unknown:
        return start + " on terminal type \"" + name +
               "\": terminfo has no entry for it, so its cursor addressing is not known.";
    case Lack::cursor_addressing:
        return start + " on terminal type \"" + name + "\": it has no cursor addressing.";
    }
    return {};
}

} // namespace pc::console
