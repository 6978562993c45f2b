// DOS services the system uses: the millisecond delay and the Ctrl-Break hook.
#pragma once

// Waits the given number of milliseconds, counted on a timeline
// (pc/timeline.h): a delay that follows another with no other wait between
// ends that long after the last one was due to end, but not before 0.925
// of it has passed. A Ctrl-Break that comes meanwhile is served
// first.
void delay(unsigned milliseconds);

// Installs the Ctrl-Break handler. A handler that returns 0 ends the program
// (exit status 0); any other value carries on where the break came.
void ctrlbrk(int (*handler)(void));

// Holds Ctrl-Break back while `hold` is not 0: a break that comes meanwhile
// is served at the first wait after the hold ends. For a step that must run
// to its end once the screen has said it is done.
void holdbreak(int hold);

// The BIOS time of day: with `cmd` 0, the timer ticks since midnight (about
// 18.2 a second, 0x1800B0 a day). Setting it (`cmd` 1) is not offered, since
// the count follows the host's clock: it returns -1 and changes nothing. The
// time the program was stopped as a shell job is not counted, as a stopped
// PC's timer does not tick, so that a stop only delays what waits on it.
long biostime(int cmd, long newtime);

// BIOS timer ticks in a day, after which the count starts again at 0.
constexpr long TICKSPERDAY = 0x1800B0L;

namespace pc::dos {

// Ctrl-Break pressed. Safe to call from a signal handler or any thread.
void raise_break() noexcept;

// A descriptor that is readable while a break is pending, so that every wait
// of the foreground can watch it beside what it waits for.
int break_fd() noexcept;

// A stop asked for (Ctrl-Z, SIGTSTP). Safe to call from a signal handler or
// any thread; it wakes the foreground's waits as a break does.
void raise_stop() noexcept;
// What the foreground does for a stop; without it a stop is ignored.
void on_stop(void (*hook)()) noexcept;

// Foreground only: runs the stop hook if a stop is pending, then the handler
// if a break is pending. Returns whether a break was pending (and the
// handler chose to carry on).
bool service_break();

// The hook run at the start of every wait of the foreground (a delay, a key,
// a typed word, a MIDI byte), so that the console can bring the screen up to
// date before the program sits waiting.
void on_wait(void (*hook)()) noexcept;
// Every wait but a delay starts here: it runs the hook and ends the delays'
// run (see delay).
void about_to_wait();

} // namespace pc::dos
