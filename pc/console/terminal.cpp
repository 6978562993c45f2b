#include "pc/console/terminal.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "pc/dos.h"

namespace pc::console::terminal {

namespace {

int g_fd = -1;
int g_resize_fd = -1;
termios g_saved{};
termios g_raw{};
std::atomic<bool> g_taken{false};
int g_columns = 80;
int g_rows = 25;

// Colours, cursor, primary screen, in the terminal's own sequences.
char g_restore[512];
size_t g_restore_size = 0;

// `when`: TCSADRAIN normally; TCSANOW in a signal handler, which must not
// wait on a terminal that may never drain.
void put_back(int when) noexcept
{
    // Only what a signal handler may call.
    if (!g_taken.exchange(false))
        return;
    ssize_t n = ::write(g_fd, g_restore, g_restore_size);
    (void)n;
    tcsetattr(g_fd, when, &g_saved);
}

void on_break_signal(int)
{
    const int saved_errno = errno;
    pc::dos::raise_break();
    errno = saved_errno;
}

void on_resize_signal(int)
{
    const int saved_errno = errno;
    const uint64_t one = 1;
    ssize_t n = ::write(g_resize_fd, &one, sizeof one);
    (void)n;
    errno = saved_errno;
}

void on_stop_signal(int)
{
    const int saved_errno = errno;
    pc::dos::raise_stop();
    errno = saved_errno;
}

void on_crash_signal(int sig)
{
    put_back(TCSANOW);
    // The handler was reset on entry: the signal now does what it would
    // have done, once this handler returns.
    raise(sig);
}

void install(int sig, void (*handler)(int), int flags)
{
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = flags;
    sigaction(sig, &sa, nullptr);
}

void read_size()
{
    winsize ws{};
    if (ioctl(g_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        g_columns = ws.ws_col;
        g_rows = ws.ws_row;
    } else {
        // A terminal that does not tell its size is taken to fit.
        g_columns = 80;
        g_rows = 25;
    }
}

} // namespace

bool open()
{
    g_fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (g_fd < 0)
        return false;
    if (tcgetattr(g_fd, &g_saved) != 0) {
        ::close(g_fd);
        g_fd = -1;
        return false;
    }
    return true;
}

void take(std::string_view restore)
{
    g_restore_size = restore.copy(g_restore, sizeof g_restore - 1);
    g_resize_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);

    install(SIGINT, on_break_signal, SA_RESTART);
    install(SIGTERM, on_break_signal, SA_RESTART);
    install(SIGHUP, on_break_signal, SA_RESTART);
    install(SIGWINCH, on_resize_signal, SA_RESTART);
    // A stop ignored by whoever started the program stays ignored.
    struct sigaction stop {};
    sigaction(SIGTSTP, nullptr, &stop);
    if (stop.sa_handler != SIG_IGN)
        install(SIGTSTP, on_stop_signal, SA_RESTART);
    for (const int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS})
        install(sig, on_crash_signal, SA_RESETHAND);

    termios raw = g_saved;
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Ctrl-C and the suspend key (Ctrl-Z) stay signals, so that they act at
    // any moment, also while nothing reads the keyboard (a delay, a wait for
    // MIDI data); without flushing what was sent to the screen. The quit key
    // is off.
    raw.c_lflag |= ISIG | NOFLSH;
    raw.c_cc[VQUIT] = _POSIX_VDISABLE;
    g_raw = raw;
    g_taken = true;
    tcsetattr(g_fd, TCSADRAIN, &g_raw);
    read_size();
}

int fd()
{
    return g_fd;
}

int resize_fd()
{
    return g_resize_fd;
}

bool take_resize()
{
    uint64_t count = 0;
    if (g_resize_fd < 0 || ::read(g_resize_fd, &count, sizeof count) != sizeof count)
        return false;
    read_size();
    return true;
}

int columns()
{
    return g_columns;
}

int rows()
{
    return g_rows;
}

bool too_small()
{
    return g_columns < 80 || g_rows < 24;
}

bool is_stdin()
{
    // Standard input is a terminal of this session: the controlling one.
    return g_fd >= 0 && isatty(0) && tcgetsid(0) == getsid(0);
}

void write_all(std::string_view bytes)
{
    while (!bytes.empty() && g_fd >= 0) {
        const ssize_t n = ::write(g_fd, bytes.data(), bytes.size());
        if (n > 0)
            bytes.remove_prefix(static_cast<size_t>(n));
        else if (n < 0 && errno != EINTR)
            return; // the terminal is gone
    }
}

void restore()
{
    put_back(TCSADRAIN);
}

void suspend()
{
    put_back(TCSADRAIN);
    install(SIGTSTP, SIG_DFL, 0);
    raise(SIGTSTP);
    // Continued.
    install(SIGTSTP, on_stop_signal, SA_RESTART);
    g_taken = true;
    tcsetattr(g_fd, TCSADRAIN, &g_raw);
    read_size();
}

} // namespace pc::console::terminal
