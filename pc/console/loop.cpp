#include "pc/console/loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>

#include "pc/console/terminal.h"
#include "pc/dos.h"

namespace pc::console::loop {

namespace {

// The pause that tells a lone Escape from the start of a sequence.
constexpr int kEscapeMs = 25;

bool g_break = false;      // Ctrl-C or a signal that ends the program
bool g_stopped = false;    // came back from Ctrl-Z: paint everything

int on_break()
{
    g_break = true;
    return 1; // carried on here: the loop ends through its own way out
}

void on_stop()
{
    terminal::suspend();
    g_stopped = true;
}

void at_exit()
{
    terminal::restore();
}

} // namespace

std::string too_small_line(int columns, int rows, int min_columns, int min_rows)
{
    char line[128];
    snprintf(line, sizeof line, "%d x %d: needs %d x %d, please make the window larger", columns, rows, min_columns,
             min_rows);
    return line;
}

namespace {

struct Running {
    Screen& screen;
    const Canvas& canvas;
    Grid grid;
    Painted painted;
    std::string keys;
    bool quitting = false;
    bool in_pump = false;
};

Running* g_running = nullptr;

bool too_small(const Running& r)
{
    return terminal::columns() < r.screen.min_columns || terminal::rows() < r.screen.min_rows;
}

void draw_and_paint(Running& r)
{
    if (g_stopped) {
        g_stopped = false;
        r.painted.valid = false;
        terminal::write_all(r.canvas.caps.smcup + (r.screen.mouse && r.canvas.caps.mouse ? "\x1b[?1000h\x1b[?1006h" : ""));
    }
    const int cols = terminal::columns(), rows = terminal::rows();
    r.grid.resize(cols, rows);
    if (too_small(r))
        text(whole(r.grid), 0, 0, too_small_line(cols, rows, r.screen.min_columns, r.screen.min_rows), Style{});
    else
        r.screen.draw(whole(r.grid), r.canvas);
    std::string out;
    paint(r.grid, r.painted, r.canvas, out);
    terminal::write_all(out);
}

// Hands the keys in `r.keys` to the screen; `complete`: no more bytes
// are coming for now, so a lone Escape is the key.
// An SGR mouse report at the start of `keys` ("ESC [ < b ; x ; y M"):
// its length, 0 when it may be incomplete, -1 when it is none.
int mouse_report(const std::string& keys, Mouse& m, bool& press)
{
    if (keys.compare(0, 3, "\x1b[<") != 0)
        return keys.size() < 3 && std::string("\x1b[<").compare(0, keys.size(), keys) == 0 ? 0 : -1;
    int field[3] = {0, 0, 0};
    int f = 0;
    for (size_t i = 3; i < keys.size(); ++i) {
        const char c = keys[i];
        if (c >= '0' && c <= '9') {
            field[f] = std::min(field[f] * 10 + (c - '0'), 100000);
        } else if (c == ';' && f < 2) {
            ++f;
        } else if ((c == 'M' || c == 'm') && f == 2) {
            m = Mouse{field[0], field[1] - 1, field[2] - 1};
            press = c == 'M';
            return static_cast<int>(i + 1);
        } else {
            return static_cast<int>(i + 1); // not one after all: dropped
        }
    }
    return 0;
}

void hand_keys(Running& r, bool complete)
{
    while (!r.keys.empty()) {
        Mouse m;
        bool press = false;
        const int report = mouse_report(r.keys, m, press);
        if (report > 0) {
            r.keys.erase(0, static_cast<size_t>(report));
            // Presses and the wheel; releases, drags and modifiers are left.
            if (press && (m.button <= 2 || m.button == 64 || m.button == 65) && r.screen.mouse && !too_small(r) &&
                r.screen.mouse(m) == Next::quit)
                r.quitting = true;
            continue;
        }
        if (report == 0 && !complete)
            break;
        const Key k = decode_key(reinterpret_cast<const unsigned char*>(r.keys.data()), r.keys.size(), complete);
        if (k.length == 0)
            break;
        r.keys.erase(0, k.length);
        if (k.code == -1)
            continue;
        // Nothing acts unseen while the window is too small.
        if (too_small(r) && k.code != KeyCtrlC)
            continue;
        if (r.screen.key(k) == Next::quit)
            r.quitting = true;
    }
}

// Waits up to `timeout_ms` (-1: for ever) for anything, and serves it.
// False when the terminal is gone.
bool serve(Running& r, int timeout_ms)
{
    pollfd p[3] = {
        {terminal::fd(), POLLIN, 0},
        {pc::dos::break_fd(), POLLIN, 0},
        {terminal::resize_fd(), POLLIN, 0},
    };
    const int n = poll(p, 3, timeout_ms);
    if (n < 0)
        return errno == EINTR;
    if (n > 0 && (p[1].revents & POLLIN))
        pc::dos::service_break();
    // A break may also have been served by a delay of the work under way.
    if (g_break) {
        g_break = false;
        r.quitting = true;
    }
    if (n > 0 && (p[2].revents & POLLIN) && terminal::take_resize())
        r.painted.valid = false;
    if (n > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
        char buf[256];
        const ssize_t got = read(terminal::fd(), buf, sizeof buf);
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return false;
        if (got > 0)
            r.keys.append(buf, static_cast<size_t>(got));
    }
    hand_keys(r, n == 0);
    return true;
}

} // namespace

void pump()
{
    if (g_running == nullptr || g_running->in_pump)
        return;
    Running& r = *g_running;
    r.in_pump = true;
    if (!serve(r, 0))
        r.quitting = true;
    draw_and_paint(r);
    r.in_pump = false;
}

std::string run(Screen& screen, const std::optional<std::string>& type, const std::string& codeset)
{
    if (!terminal::open())
        return "orvek: browse needs a terminal, and there is none";
    Capabilities caps;
    const Lack lack = read_capabilities(type ? type->c_str() : nullptr, terminal::fd(), caps);
    if (lack != Lack::nothing)
        return lack_message(lack, caps.name);
    const Canvas canvas = make_canvas(caps, codeset);
    // Mouse reports in xterm's SGR form, taken back first on the way out.
    const bool mouse = screen.mouse && caps.mouse;
    const std::string mouse_on = mouse ? "\x1b[?1000h\x1b[?1006h" : "";
    terminal::take((mouse ? "\x1b[?1006l\x1b[?1000l" : "") + restore_sequence(caps));
    atexit(at_exit);
    ctrlbrk(on_break);
    pc::dos::on_stop(on_stop);
    terminal::write_all(caps.smcup + mouse_on);

    Running r{screen, canvas, {}, {}, {}};
    g_running = &r;
    for (;;) {
        draw_and_paint(r);
        if (r.quitting)
            break;
        // A lone Escape waits a moment for the rest of a sequence.
        if (!serve(r, r.keys.empty() ? -1 : kEscapeMs))
            r.quitting = true;
    }
    g_running = nullptr;
    terminal::restore();
    return {};
}

} // namespace pc::console::loop
