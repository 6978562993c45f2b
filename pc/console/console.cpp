// The conio functions over the screen model, the key and line input, and the
// moments the terminal is brought in line with the model.
#include "pc/console/console.h"

#include <langinfo.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "pc/console/conio.h"
#include "pc/console/keys.h"
#include "pc/console/loop.h"
#include "pc/console/render.h"
#include "pc/console/terminal.h"
#include "pc/console/terminfo.h"
#include "pc/dos.h"

namespace pc::console {

namespace {

enum class Mode { Unused, Terminal, NoTerminal, Headless };

Mode g_mode = Mode::Unused;
Screen g_screen;
Shown g_shown;
Device g_device;
std::optional<std::string> g_terminal_type;
bool g_entered = false;      // the alternate screen is in use
bool g_size_message = false; // the terminal shows the "too small" message
// The model may differ from what the terminal shows. Waits come often (a
// MIDI driver's short delays), so an unchanged screen costs nothing.
bool g_dirty = true;

// Bytes from the terminal not yet made into keys.
std::string g_keys;
int g_pending_scan = -1;     // the second code of an extended key

// Standard input when it is not the terminal.
bool g_stdin_stream = false;
std::string g_stdin;         // bytes read, not yet used
bool g_stdin_end = false;

// Headless input.
std::function<void()> g_wait_hook;
bool g_starved = false;

// The pause that tells a lone Escape from the start of a sequence.
constexpr int kEscapeMs = 25;

void show_size_message(std::string& out)
{
    const Capabilities& caps = g_device.caps;
    char size[64];
    snprintf(size, sizeof size, "The terminal is %d x %d characters.", terminal::columns(), terminal::rows());
    if (g_shown.painted.line_drawing && !caps.sgr0_leaves_line_drawing)
        out += caps.rmacs;
    g_shown.painted.line_drawing = false;
    out += caps.sgr0;
    out += caps.clear;
    out += cursor_to(caps, 1, 1);
    out += size;
    out += cursor_to(caps, 1, 2);
    out += "ORVEK Program Manager needs at least 80 x 24:";
    out += cursor_to(caps, 1, 3);
    out += "please make the window larger.";
}

// Ends the program, as at a Ctrl-Break, before the screen was ever shown.
[[noreturn]] void end_without_screen(const std::string& why)
{
    g_mode = Mode::NoTerminal;
    fprintf(stderr, "%s\n", why.c_str());
    pc::dos::raise_break();
    pc::dos::service_break();
    exit(0);
}

void render_now()
{
    if (g_mode != Mode::Terminal || (!g_dirty && g_shown.valid()))
        return;
    g_dirty = false;
    std::string out;
    if (!g_entered) {
        out += g_device.caps.smcup;
        g_entered = true;
    }
    if (terminal::too_small()) {
        if (!g_size_message)
            show_size_message(out);
        g_size_message = true;
        g_shown.invalidate();
    } else {
        g_size_message = false;
        render(g_screen, g_shown, terminal::columns(), terminal::rows(), g_device, out);
    }
    if (!out.empty())
        terminal::write_all(out);
}

void at_end()
{
    render_now();
    terminal::restore();
}

// Ctrl-Z or SIGTSTP: the program stops as a shell job, and once continued
// it draws the whole screen anew and goes on where it was.
void stop_job()
{
    terminal::suspend();
    g_entered = false;
    g_shown.invalidate();
    g_size_message = false;
    render_now();
}

void before_wait()
{
    if (g_mode == Mode::Headless) {
        if (g_wait_hook)
            g_wait_hook();
    } else {
        render_now();
    }
}

// Every conio call comes here first: the terminal is taken over at the
// first use of the console, not before.
void use()
{
    g_dirty = true;
    if (g_mode != Mode::Unused)
        return;
    if (!terminal::open())
        end_without_screen("ORVEK Program Manager needs a terminal to show its screen, and there is none.");
    // The terminal's sequences from its terminfo entry, its characters from
    // the locale.
    Capabilities& caps = g_device.caps;
    const Lack lack = read_capabilities(g_terminal_type ? g_terminal_type->c_str() : nullptr, terminal::fd(), caps);
    if (lack != Lack::nothing)
        end_without_screen(lack_message(lack, caps.name));
    g_device.glyphs = make_glyphs(nl_langinfo(CODESET), caps.smacs.empty() ? "" : caps.acsc);
    terminal::take(restore_sequence(caps));
    g_mode = Mode::Terminal;
    g_stdin_stream = !terminal::is_stdin();
    pc::dos::on_wait(before_wait);
    pc::dos::on_stop(stop_job);
    atexit(at_end);
}

void hang_up()
{
    // The terminal is gone: shut down as on Ctrl-Break.
    pc::dos::raise_break();
    pc::dos::service_break();
    exit(0);
}

enum class Got { Bytes, Timeout, End };

// Waits up to `timeout_ms` (-1: for ever) for bytes on `fd` and appends
// them to `into`, through the loop's wait, which serves breaks and stops;
// after a resize the screen is drawn anew.
Got wait_for_bytes(int fd, std::string& into, int timeout_ms)
{
    for (;;) {
        const loop::Woken w = loop::wait(fd, into, timeout_ms);
        if (w.resized) {
            g_shown.invalidate();
            g_size_message = false;
            render_now();
        }
        if (w.bytes)
            return Got::Bytes;
        if (w.ended)
            return Got::End;
        if (w.timed_out)
            return Got::Timeout;
    }
}

// The next key from the terminal (or the headless script), decoded.
Key next_key()
{
    bool waited = false;
    for (;;) {
        const auto bytes = [] { return reinterpret_cast<const unsigned char*>(g_keys.data()); };
        Key k = decode_key(bytes(), g_keys.size(), false);
        if (k.length == 0 && !g_keys.empty()) {
            // Perhaps the start of a sequence: give the rest a moment.
            Got got = Got::Timeout;
            if (g_mode == Mode::Terminal)
                got = wait_for_bytes(terminal::fd(), g_keys, kEscapeMs);
            if (got == Got::Bytes)
                continue;
            k = decode_key(bytes(), g_keys.size(), true);
        }
        if (k.length > 0) {
            g_keys.erase(0, k.length);
            if (k.code == -1)
                continue;
            return k;
        }
        if (!waited || g_mode == Mode::Headless) {
            pc::dos::about_to_wait();
            waited = true;
        }
        if (g_mode == Mode::Headless) {
            if (g_keys.empty()) {
                g_starved = true;
                return Key{1, KeyEscape, 0};
            }
            continue;
        }
        if (wait_for_bytes(terminal::fd(), g_keys, -1) == Got::End)
            hang_up();
    }
}

// The next key code as getch gives it, Ctrl-C taken as Ctrl-Break.
int next_code()
{
    if (g_pending_scan >= 0) {
        const int scan = g_pending_scan;
        g_pending_scan = -1;
        return scan;
    }
    for (;;) {
        const Key k = next_key();
        if (k.code == KeyCtrlC) {
            pc::dos::raise_break();
            pc::dos::service_break();
            continue;
        }
        // Nothing acts unseen while the window is too small for the screen.
        if (g_mode == Mode::Terminal && terminal::too_small())
            continue;
        if (k.code == 0)
            g_pending_scan = k.scan;
        return k.code;
    }
}

void echo(char ch)
{
    put(g_screen, static_cast<uint8_t>(ch));
    g_dirty = true;
}

// A line typed on the terminal, echoed into the model.
int typed_line(char* line, int size, int last_column)
{
    int len = 0;
    int kept = 0; // characters stored; beyond size - 1 they are only counted
    for (;;) {
        int c = next_code();
        if (g_starved)
            break;
        if (c == 0) {
            next_code(); // an extended key has no place in a line
            continue;
        }
        if (c == KeyEnter)
            break;
        if (c == KeyCtrlD && len == 0) {
            line[0] = '\0';
            return 0;
        }
        if (c == KeyBackspace) {
            if (len > 0) {
                --len;
                kept = len < kept ? len : kept;
                g_screen.cursor -= 1;
                echo(' ');
                g_screen.cursor -= 1;
            }
            continue;
        }
        if (c == '\t')
            c = ' ';
        if (c < 32 || c == KeyEscape)
            continue;
        if (g_screen.cursor_col() > last_column || g_screen.cursor >= kCells)
            continue;
        if (kept < size - 1)
            line[kept++] = static_cast<char>(c);
        ++len;
        echo(static_cast<char>(c));
    }
    line[kept] = '\0';
    return g_starved && len == 0 ? 0 : 1;
}

// A line from standard input read as a stream.
int stream_line(char* line, int size)
{
    int kept = 0;
    for (;;) {
        const size_t nl = g_stdin.find('\n');
        if (nl != std::string::npos || g_stdin_end) {
            const size_t end = nl == std::string::npos ? g_stdin.size() : nl;
            if (end == 0 && nl == std::string::npos) {
                line[0] = '\0';
                return 0;
            }
            for (size_t i = 0; i < end && kept < size - 1; ++i)
                if (g_stdin[i] != '\r')
                    line[kept++] = g_stdin[i];
            line[kept] = '\0';
            g_stdin.erase(0, nl == std::string::npos ? end : nl + 1);
            return 1;
        }
        pc::dos::about_to_wait();
        if (g_mode == Mode::Headless) {
            g_stdin_end = true;
            continue;
        }
        if (wait_for_bytes(0, g_stdin, -1) == Got::End)
            g_stdin_end = true;
    }
}

} // namespace

void set_terminal_type(std::optional<std::string> type)
{
    g_terminal_type = std::move(type);
}

const Screen& screen()
{
    return g_screen;
}

void start_headless()
{
    g_mode = Mode::Headless;
    g_screen = Screen{};
    g_keys.clear();
    g_pending_scan = -1;
    g_stdin_stream = false;
    g_stdin.clear();
    g_stdin_end = false;
    g_starved = false;
    g_wait_hook = nullptr;
    pc::dos::on_wait(before_wait);
}

void type(std::string_view bytes)
{
    g_keys.append(bytes);
    g_starved = false;
}

void redirect_stdin(std::string_view text)
{
    g_stdin_stream = true;
    g_stdin.assign(text);
    g_stdin_end = true;
}

void on_wait(std::function<void()> hook)
{
    g_wait_hook = std::move(hook);
}

bool starved()
{
    return g_starved;
}

} // namespace pc::console

using namespace pc::console;

void textcolor(int newcolor)
{
    use();
    set_foreground(g_screen, newcolor);
}

void textbackground(int newcolor)
{
    use();
    set_background(g_screen, newcolor);
}

void clrscr()
{
    use();
    clear(g_screen);
}

void gotoxy(int x, int y)
{
    use();
    move_to(g_screen, x, y);
}

int cputs(const char* str)
{
    use();
    int last = 0;
    for (; *str != '\0'; ++str) {
        last = static_cast<unsigned char>(*str);
        put(g_screen, static_cast<uint8_t>(last));
    }
    return last;
}

int getch()
{
    use();
    return next_code();
}

int getline_stdin(char* line, int size, int last_column)
{
    use();
    if (size < 1)
        return 0;
    if (g_stdin_stream)
        return stream_line(line, size);
    return typed_line(line, size, last_column);
}
