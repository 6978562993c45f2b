#include "tests/bank/drive.h"

namespace drive {

namespace {
harness::Options in(const std::string& folder)
{
    harness::Options o;
    o.cwd = folder;
    return o;
}

const char* const MENU = "1 Load  2 Save  3 Print  4 Receive  5 Transmit  8 Exit: ";
} // namespace

Run::Run(const std::string& folder) : session_(in(folder)) {}

bool Run::see(const std::string& text)
{
    size_t at = std::string::npos;
    bool found = session_.wait_until([&] {
        at = session_.output().find(text, seen_);
        return at != std::string::npos;
    });
    if (found)
        seen_ = at + text.size();
    return found;
}

bool Run::see_all(const std::vector<std::string>& texts)
{
    for (const std::string& t : texts)
        if (!see(t)) {
            ADD_FAILURE() << "not shown: \"" << t << "\"\nafter it came: \"" << rest() << "\"";
            return false;
        }
    return true;
}

bool Run::choose(Command command)
{
    if (!see(MENU))
        return false;
    const char* number[] = {"1", "2", "3", "8"};
    session_.type_line(number[command]);
    return true;
}

int Run::finish()
{
    if (!choose(EXIT))
        return -1;
    return session_.wait_exit().value_or(-1);
}

std::string Run::rest() const
{
    return session_.output().substr(seen_);
}

} // namespace drive
