// End-to-end harness: runs the real orvek on an 80 x 25 pseudo-terminal
// (a new session with the terminal as its controlling one) and
// reads its screen cell by cell through a terminal emulator (libvterm).
//
// Every wait takes a generous timeout and returns false when it runs out, so a
// test asserts on it and shows the screen (screen_text()) when it fails.
#pragma once

#include <termios.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace harness {

using namespace std::chrono_literals;

// Long enough for a loaded machine with two cores and a sanitizer build.
inline constexpr std::chrono::milliseconds kTimeout = 20s;

// Keys as a terminal sends them.
namespace keys {
inline constexpr std::string_view Up = "\x1b[A";
inline constexpr std::string_view Down = "\x1b[B";
inline constexpr std::string_view Right = "\x1b[C";
inline constexpr std::string_view Left = "\x1b[D";
inline constexpr std::string_view UpSS3 = "\x1bOA";
inline constexpr std::string_view DownSS3 = "\x1bOB";
inline constexpr std::string_view Home = "\x1b[H";
inline constexpr std::string_view End = "\x1b[F";
inline constexpr std::string_view PageUp = "\x1b[5~";
inline constexpr std::string_view PageDown = "\x1b[6~";
inline constexpr std::string_view Insert = "\x1b[2~";
inline constexpr std::string_view Delete = "\x1b[3~";
inline constexpr std::string_view F1 = "\x1bOP";
inline constexpr std::string_view F5 = "\x1b[15~";
inline constexpr std::string_view F12 = "\x1b[24~";
inline constexpr std::string_view Enter = "\r";
inline constexpr std::string_view Escape = "\x1b";
inline constexpr std::string_view Backspace = "\x7f";
inline constexpr std::string_view CtrlC = "\x03";
inline constexpr std::string_view CtrlD = "\x04";
inline constexpr std::string_view CtrlZ = "\x1a";
} // namespace keys

// Colours are in the PC's numbering (0 black, 1 blue, 4 red, 7 light grey,
// 15 white), turned back from the terminal's ANSI palette index (whose
// blue is 4 and red 1); -1 is the terminal's default colour.
struct Cell {
    std::string ch; // the character as UTF-8; " " for an empty cell
    int fg = -1;
    int bg = -1;
    bool bold = false;
    bool reverse = false; // fg and bg are given as shown, already swapped
};

// How the terminal emulator behaves, to match the terminal type in TERM.
struct Emulation {
    bool utf8 = true;            // false: 8-bit characters, as a terminal in a C locale
    bool bold_is_bright = false; // bold turns colours 0-7 into 8-15 (the Linux console)
};

struct Options {
    // Variables to set (a value) or to remove (nullopt) on top of the test's
    // own environment. ULTRASND=220,1,1,11,5, TERM=xterm-256color and
    // LC_ALL=C.UTF-8 are there unless set or removed here, so that a test
    // does not depend on the terminal and locale it was started from.
    std::map<std::string, std::optional<std::string>> env;
    Emulation emulation;
    // Working directory; empty: a fresh temporary directory, removed when
    // the session ends (see Session::dir()).
    std::string cwd;
    // Standard input redirected from this file; empty: the terminal.
    std::string stdin_file;
    // Program to run; empty: the built orvek.
    std::string program;
    std::vector<std::string> args;
    int cols = 80;
    int rows = 25;
};

class Session {
public:
    explicit Session(Options options = {});
    ~Session(); // kills the program if it still runs
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Whether the program started; error() says why not.
    bool started() const { return pid_ > 0; }
    const std::string& error() const { return error_; }
    pid_t pid() const { return pid_; }
    const std::string& dir() const { return dir_; }

    // Input, as typed on the terminal.
    void send(std::string_view bytes);
    void type_line(std::string_view text); // text, then Enter
    void signal(int sig);                  // sends a signal to the program
    void resize(int cols, int rows);       // the terminal window changes size

    // Waits until cond() holds, reading the program's output meanwhile.
    bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kTimeout);
    // Waits until row `row` holds `text` starting at column `col` (1-based),
    // or anywhere in the row when col is 0.
    bool wait_text(int row, std::string_view text, int col = 0, std::chrono::milliseconds timeout = kTimeout);
    // Like wait_until and wait_text, but the condition is looked at between
    // every two escape sequences of the output, so that what shows only for
    // a moment (a message shown for 500 ms, then blanked) is seen even when
    // the test reads late. Afterwards the screen stands at that moment; the
    // rest of the output is taken by the next wait.
    bool wait_passing(const std::function<bool()>& cond, std::chrono::milliseconds timeout = kTimeout);
    bool wait_passing_text(int row, std::string_view text, int col = 0,
                           std::chrono::milliseconds timeout = kTimeout);
    // Whether row `row` holds `text` at column `col` (0: anywhere) now.
    bool has_text(int row, std::string_view text, int col = 0) const;
    // Reads output until none has come for `quiet` (for byte counts).
    void settle(std::chrono::milliseconds quiet = 200ms);

    // The screen now (columns and rows counted from 1).
    Cell cell(int col, int row) const;
    std::string row_text(int row) const;     // the whole row, trailing blanks kept
    std::string text(int col, int row, int length) const;
    std::string screen_text() const;          // every row, numbered, for failure messages
    int cursor_col() const;
    int cursor_row() const;
    bool cursor_visible() const { return cursor_visible_; }
    bool alt_screen() const { return alt_screen_; }

    // The terminal modes of the pseudo-terminal now (the program's side).
    termios modes() const;
    // Modes the terminal had when the program started.
    const termios& initial_modes() const { return initial_modes_; }

    // Waits for the program to end; its exit status, 128 + n for signal n,
    // nullopt on timeout. The output written up to the end is read.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = kTimeout);
    // Whether the program has ended by now (without waiting).
    bool exited();

    // Bytes the program has written to the terminal so far (as far as the
    // screen has been brought), and all of them.
    size_t bytes_received() const { return output_.size(); }
    const std::string& output() const { return output_; }

private:
    // Reads what is there within `wait` and feeds it to the terminal;
    // false when nothing came.
    bool pump(std::chrono::milliseconds wait);
    bool read_some(std::chrono::milliseconds wait); // into unfed_ only
    void feed_unfed();
    void feed(const char* bytes, size_t n);
    void reap(bool block);

    friend struct Callbacks;

    std::string error_;
    std::string dir_;
    bool own_dir_ = false;
    pid_t pid_ = -1;
    int master_ = -1;
    int pidfd_ = -1;
    bool eof_ = false;
    std::optional<int> status_;
    termios initial_modes_{};
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int cols_ = 80;
    int rows_ = 25;
    bool cursor_visible_ = true;
    bool alt_screen_ = false;
    std::string output_; // every byte fed to the terminal
    std::string unfed_;  // read, not yet fed
};

// A terminal fed with given bytes, read like a session's screen: for what
// the screen showed at some moment, e.g. just before the program left it.
class Snapshot {
public:
    explicit Snapshot(std::string_view output, int cols = 80, int rows = 25, Emulation emulation = {});
    ~Snapshot();
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    Cell cell(int col, int row) const;
    std::string row_text(int row) const;
    std::string screen_text() const;

private:
    VTerm* vt_;
    VTermScreen* screen_;
    int cols_;
    int rows_;
};

// A fresh empty directory under the system's temporary folder.
std::string make_temp_dir();

// Encodes one Unicode code point as UTF-8.
std::string utf8(uint32_t code_point);

} // namespace harness
