// DOS services the system uses: the millisecond delay and the Ctrl-Break hook.
#pragma once

// Waits at least the given number of milliseconds. A Ctrl-Break that comes
// meanwhile is served first.
void delay(unsigned milliseconds);

// Installs the Ctrl-Break handler. A handler that returns 0 ends the program
// (exit status 0); any other value carries on where the break came.
void ctrlbrk(int (*handler)(void));

namespace pc::dos {

// Ctrl-Break pressed. Safe to call from a signal handler or any thread.
void raise_break() noexcept;

// A descriptor that is readable while a break is pending, so that every wait
// of the foreground can watch it beside what it waits for.
int break_fd() noexcept;

// Foreground only: runs the handler if a break is pending. Returns whether
// one was pending (and the handler chose to carry on).
bool service_break();

} // namespace pc::dos
