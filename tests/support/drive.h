// Drives the real program through its main menu on a pseudo-terminal and
// follows the dialogue of a command on the message line (row 22).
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

    // Waits for a freshly shown main menu and chooses the command.
    bool choose(Command command);
    // Waits until the message line shows `text`, centred.
    bool see(const std::string& text);
    // The same for a text that may be shown only for a moment, just before
    // the program ends.
    bool see_passing(const std::string& text);
    // Waits for each text in turn.
    bool see_all(const std::vector<std::string>& texts);
    // Types a word and Enter at a prompt or question.
    void type(const std::string& word) { session_.type_line(word); }
    // Sends the program a signal (SIGINT as from kill -INT or a Ctrl-C that
    // reaches it as a signal).
    void signal(int sig) { session_.signal(sig); }
    // Waits for the end; the exit status, -1 when it did not end.
    int wait_exit() { return session_.wait_exit().value_or(-1); }
    // Chooses Exit and waits for the end.
    int finish();
    // Save and Print ask the same way: chooses `command`, types `typed` at
    // the file name prompt, answers yes to "Saving as `file` ... OK? (y/n) "
    // and, when the file `exists`, to the overwrite question, then waits for
    // `messages` in turn. False at the first step that does not come.
    bool write_file(Command command, const std::string& typed, const std::string& file, bool exists,
                    const std::vector<std::string>& messages);

    std::string screen() const { return session_.screen_text(); }

private:
    harness::Session session_;
};

} // namespace drive
