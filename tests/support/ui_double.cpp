#include "tests/support/ui_double.h"

#include <cstring>
#include <deque>

#include "ui/menu.h"

namespace {
std::deque<std::string> words;
std::vector<std::string> log;
std::function<void(const std::string&)> hook;

std::string next_word()
{
    if (words.empty()) {
        log.push_back("script ran out");
        return "n";
    }
    std::string w = words.front();
    words.pop_front();
    return w;
}
} // namespace

namespace uidouble {

void script(std::vector<std::string> w)
{
    words.assign(w.begin(), w.end());
    log.clear();
    hook = nullptr;
}

const std::vector<std::string>& shown() { return log; }

size_t unused() { return words.size(); }

void on_message(std::function<void(const std::string&)> h) { hook = std::move(h); }

} // namespace uidouble

void WRITEMSG(const char* MsgText)
{
    log.push_back(std::string("msg: ") + MsgText);
    if (hook)
        hook(MsgText);
}

void GETPROMPT(const char* MsgText, char* OutText)
{
    log.push_back(std::string("prompt: ") + MsgText);
    std::string w = next_word().substr(0, 79);
    std::memcpy(OutText, w.c_str(), w.size() + 1);
}

int GETCONFIRMATION(const char* MsgText)
{
    log.push_back(std::string("confirm: ") + MsgText);
    std::string w = next_word();
    return (w[0] == 'n' || w[0] == 'N') ? 0 : 1;
}
