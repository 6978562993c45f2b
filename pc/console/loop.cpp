#include "pc/console/loop.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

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

std::string run(Screen& screen, const std::optional<std::string>& type, const std::string& codeset)
{
    if (!terminal::open())
        return "orvek: browse needs a terminal, and there is none";
    Capabilities caps;
    const Lack lack = read_capabilities(type ? type->c_str() : nullptr, terminal::fd(), caps);
    if (lack != Lack::nothing)
        return lack_message(lack, caps.name);
    const Canvas canvas = make_canvas(caps, codeset);
    terminal::take(restore_sequence(caps));
    atexit(at_exit);
    ctrlbrk(on_break);
    pc::dos::on_stop(on_stop);
    terminal::write_all(caps.smcup);

    Grid grid;
    Painted painted;
    std::string keys;
    bool quitting = false;
    for (;;) {
        if (g_stopped) {
            g_stopped = false;
            painted.valid = false;
            terminal::write_all(caps.smcup);
        }
        const int cols = terminal::columns(), rows = terminal::rows();
        const bool small = cols < screen.min_columns || rows < screen.min_rows;
        grid.resize(cols, rows);
        if (small)
            text(whole(grid), 0, 0, too_small_line(cols, rows, screen.min_columns, screen.min_rows), Style{});
        else
            screen.draw(whole(grid), canvas);
        std::string out;
        paint(grid, painted, canvas, out);
        terminal::write_all(out);
        if (quitting && (!screen.may_quit || screen.may_quit()))
            break;

        pollfd p[4] = {
            {terminal::fd(), POLLIN, 0},
            {pc::dos::break_fd(), POLLIN, 0},
            {terminal::resize_fd(), POLLIN, 0},
            {screen.wake_fd, POLLIN, 0},
        };
        // A lone Escape waits a moment for the rest of a sequence.
        const bool partial = !keys.empty();
        const int r = poll(p, screen.wake_fd >= 0 ? 4 : 3, partial ? kEscapeMs : -1);
        if (r < 0 && errno != EINTR)
            break;
        if (r > 0 && (p[1].revents & POLLIN)) {
            pc::dos::service_break();
            if (g_break) {
                g_break = false;
                quitting = true;
            }
        }
        if (r > 0 && (p[2].revents & POLLIN) && terminal::take_resize())
            painted.valid = false;
        if (r > 0 && screen.wake_fd >= 0 && (p[3].revents & POLLIN) && screen.wake &&
            screen.wake() == Next::quit)
            quitting = true;
        if (r > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[256];
            const ssize_t n = read(terminal::fd(), buf, sizeof buf);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                quitting = true; // the terminal is gone
                continue;
            }
            if (n > 0)
                keys.append(buf, static_cast<size_t>(n));
        }
        const bool complete = r == 0;
        while (!keys.empty()) {
            const Key k = decode_key(reinterpret_cast<const unsigned char*>(keys.data()), keys.size(), complete);
            if (k.length == 0)
                break;
            keys.erase(0, k.length);
            if (k.code == -1)
                continue;
            // Nothing acts unseen while the window is too small.
            if (small && k.code != KeyCtrlC)
                continue;
            if (screen.key(k) == Next::quit)
                quitting = true;
        }
    }
    terminal::restore();
    return {};
}

} // namespace pc::console::loop
