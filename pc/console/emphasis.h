// Reverse video on a terminal without colours, for what the screen sets
// apart: the marked menu entry and the message line.
#pragma once

#include <array>

#include "pc/console/screen.h"

namespace pc::console {

// The screen's message line, for messages, prompts and questions.
inline constexpr int kMessageRow = 22;

using Marks = std::array<bool, kCells>;

// Marks the cells to show in reverse video: on every row, from a "->" to
// the next "<-" (the markers of the chosen menu entry); on the message line,
// from its first to its last non-blank character inside the frame.
void mark_emphasis(const Screen& s, Marks& marks);

} // namespace pc::console
