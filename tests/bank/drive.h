// Drives the real program through its main menu on a pseudo-terminal and
// follows the dialogue of a command in the order its texts appear.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/harness/harness.h"

namespace drive {

enum Command { LOAD, SAVE, PRINT, EXIT };

class Run {
public:
    // Starts the program in `folder`, its own current directory.
    explicit Run(const std::string& folder);

    bool started() const { return session_.started(); }
    std::string error() const { return session_.error(); }

    // Waits for the main menu and chooses the command.
    bool choose(Command command);
    // Waits until `text` has been shown after everything seen so far.
    bool see(const std::string& text);
    // Waits for each text in turn.
    bool see_all(const std::vector<std::string>& texts);
    // Types a word and Enter at a prompt or question.
    void type(const std::string& word) { session_.type_line(word); }
    // Chooses Exit and waits for the end; the exit status.
    int finish();

    // What the program has shown from the point the last text was seen.
    std::string rest() const;
    std::string screen() const { return session_.screen_text(); }

private:
    harness::Session session_;
    size_t seen_ = 0;
};

} // namespace drive
