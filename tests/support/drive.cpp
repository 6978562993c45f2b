#include "tests/support/drive.h"

namespace drive {

namespace {
harness::Options in(const std::string& folder)
{
    harness::Options o;
    o.cwd = folder;
    return o;
}
} // namespace

Run::Run(const std::string& folder) : session_(in(folder)) {}

bool Run::see(const std::string& text)
{
    // Texts on the message line start at column 40 - L/2.
    const int col = 40 - static_cast<int>(text.size()) / 2;
    return session_.wait_text(22, text, col);
}

bool Run::see_passing(const std::string& text)
{
    const int col = 40 - static_cast<int>(text.size()) / 2;
    return session_.wait_passing_text(22, text, col);
}

bool Run::see_all(const std::vector<std::string>& texts)
{
    for (const std::string& t : texts)
        if (!see(t)) {
            ADD_FAILURE() << "not shown on row 22: \"" << t << "\"\n" << session_.screen_text();
            return false;
        }
    return true;
}

bool Run::choose(Command command)
{
    // The menu shown again: its box and help line stand, no entry is marked,
    // the cursor waits at (1,1) and the message line is blank. While a
    // command runs the chosen entry keeps its marker.
    const bool fresh = session_.wait_until([&] {
        for (int row = 9; row <= 16; ++row)
            if (session_.text(28, row, 2) == "->")
                return false;
        return session_.text(30, 9, 15) == "Load ORVEK Bank" && session_.text(30, 16, 4) == "Exit" &&
               session_.text(10, 22, 69) == std::string(69, ' ') && session_.cursor_col() == 1 &&
               session_.cursor_row() == 1;
    });
    if (!fresh) {
        ADD_FAILURE() << "main menu not shown again\n" << session_.screen_text();
        return false;
    }
    const char* keys[] = {"l\r", "s\r", "p\r", "x"};
    session_.send(keys[command]);
    return true;
}

int Run::finish()
{
    if (!choose(EXIT))
        return -1;
    return wait_exit();
}

bool Run::write_file(Command command, const std::string& typed, const std::string& file, bool exists,
                     const std::vector<std::string>& messages)
{
    if (!choose(command) || !see("Please enter a filename (up to 8 characters): "))
        return false;
    type(typed);
    if (!see("Saving as " + file + " ... OK? (y/n) "))
        return false;
    type("y");
    if (exists) {
        if (!see("File exists! Overwrite? (y/n)"))
            return false;
        type("y");
    }
    return see_all(messages);
}

} // namespace drive
