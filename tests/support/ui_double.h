// Test doubles of the message line and prompts: scripted answers, recorded
// dialogue. Linked ahead of the ui library, so these definitions are the
// ones the bank and report code call (a second definition would fail the
// link, not slip in quietly).
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace uidouble {

// Starts a dialogue: the words the user will type, in order, taken by
// prompts (whole word) and confirmations (first character; n or N is no).
void script(std::vector<std::string> words);

// Everything shown so far: "prompt: TEXT", "confirm: TEXT", "msg: TEXT".
const std::vector<std::string>& shown();

// Words the dialogue did not take.
size_t unused();

// Called with every text passed to WRITEMSG, after it is recorded.
void on_message(std::function<void(const std::string&)> hook);

} // namespace uidouble
