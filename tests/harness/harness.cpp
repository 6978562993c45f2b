#include "tests/harness/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <utmp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vterm.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace harness {

struct Callbacks {
    static int settermprop(VTermProp prop, VTermValue* value, void* user)
    {
        auto* s = static_cast<Session*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE)
            s->cursor_visible_ = value->boolean != 0;
        else if (prop == VTERM_PROP_ALTSCREEN)
            s->alt_screen_ = value->boolean != 0;
        return 1;
    }
};

namespace {

const VTermScreenCallbacks kScreenCallbacks = {
    nullptr, nullptr, nullptr, &Callbacks::settermprop, nullptr, nullptr, nullptr, nullptr,
};

int colour_index(const VTermColor& c, bool foreground)
{
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c))
        return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) {
        // ANSI and the PC order red, green and blue the other way round.
        const int i = c.indexed.idx;
        return (i & 0xA) | ((i & 1) << 2) | ((i & 4) >> 2);
    }
    return -2; // a direct RGB colour: never sent by the program
}

std::chrono::steady_clock::time_point deadline_after(std::chrono::milliseconds t)
{
    return std::chrono::steady_clock::now() + t;
}

int ms_left(std::chrono::steady_clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

} // namespace

std::string utf8(uint32_t c)
{
    std::string s;
    if (c < 0x80) {
        s += static_cast<char>(c);
    } else if (c < 0x800) {
        s += static_cast<char>(0xC0 | (c >> 6));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        s += static_cast<char>(0xE0 | (c >> 12));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        s += static_cast<char>(0xF0 | (c >> 18));
        s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
}

std::string make_temp_dir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "orvek-e2e-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        return {};
    return tmpl;
}

namespace {

void emulate(VTerm* vt, const Emulation& e)
{
    vterm_set_utf8(vt, e.utf8 ? 1 : 0);
    vterm_state_set_bold_highbright(vterm_obtain_state(vt), e.bold_is_bright ? 1 : 0);
}

} // namespace

Session::Session(Options options) : cols_(options.cols), rows_(options.rows)
{
    vt_ = vterm_new(rows_, cols_);
    emulate(vt_, options.emulation);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_set_callbacks(screen_, &kScreenCallbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);

    if (options.cwd.empty()) {
        dir_ = make_temp_dir();
        own_dir_ = true;
        if (dir_.empty()) {
            error_ = "cannot make a temporary directory: " + std::string(strerror(errno));
            return;
        }
    } else {
        dir_ = options.cwd;
    }
    const std::string program = options.program.empty() ? std::string(ORVEK_BINARY_DIR "/app/orvek") : options.program;
    if (access(program.c_str(), X_OK) != 0) {
        error_ = "cannot run " + program + ": " + strerror(errno);
        return;
    }
    int stdin_fd = -1;
    if (!options.stdin_file.empty()) {
        stdin_fd = open(options.stdin_file.c_str(), O_RDONLY | O_CLOEXEC);
        if (stdin_fd < 0) {
            error_ = "cannot open " + options.stdin_file + ": " + strerror(errno);
            return;
        }
    }

    // Everything the child needs is prepared here: after fork it only makes
    // system calls.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const char* eq = strchr(*e, '=');
        if (eq != nullptr)
            env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    env["ULTRASND"] = "220,1,1,11,5";
    env["TERM"] = "xterm-256color";
    env["LC_ALL"] = "C.UTF-8";
    for (const auto& [name, value] : options.env) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    std::vector<std::string> env_strings;
    for (const auto& [name, value] : env)
        env_strings.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& s : env_strings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> arg_strings{program};
    arg_strings.insert(arg_strings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (auto& s : arg_strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols_);
    ws.ws_row = static_cast<unsigned short>(rows_);
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) {
        error_ = "openpty failed: " + std::string(strerror(errno));
        if (stdin_fd >= 0)
            close(stdin_fd);
        return;
    }
    // The modes before the program can change them.
    tcgetattr(master_, &initial_modes_);
    const pid_t pid = fork();
    if (pid < 0) {
        error_ = "fork failed: " + std::string(strerror(errno));
        close(slave);
        if (stdin_fd >= 0)
            close(stdin_fd);
        return;
    }
    if (pid == 0) {
        close(master_);
        if (login_tty(slave) != 0)
            _exit(126);
        if (chdir(dir_.c_str()) != 0)
            _exit(126);
        if (stdin_fd >= 0 && dup2(stdin_fd, 0) < 0)
            _exit(126);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(slave);
    pid_ = pid;
    if (stdin_fd >= 0)
        close(stdin_fd);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Session::~Session()
{
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        reap(true);
    }
    if (pidfd_ >= 0)
        close(pidfd_);
    if (master_ >= 0)
        close(master_);
    if (vt_ != nullptr)
        vterm_free(vt_);
    if (own_dir_ && !dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

void Session::feed(const char* bytes, size_t n)
{
    output_.append(bytes, n);
    vterm_input_write(vt_, bytes, n);
    vterm_screen_flush_damage(screen_);
}

bool Session::read_some(std::chrono::milliseconds wait)
{
    if (master_ < 0)
        return false;
    bool got = false;
    const auto deadline = deadline_after(wait);
    for (;;) {
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            unfed_.append(buf, static_cast<size_t>(n));
            got = true;
            continue;
        }
        if (n == 0 || (n < 0 && errno == EIO)) {
            eof_ = true; // the program's side is closed
            return got;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (got || eof_)
            return got;
        pollfd p{master_, POLLIN, 0};
        const int left = ms_left(deadline);
        if (left == 0)
            return false;
        if (poll(&p, 1, left) <= 0)
            return false;
    }
}

bool Session::pump(std::chrono::milliseconds wait)
{
    feed_unfed();
    const bool got = read_some(wait);
    feed_unfed();
    return got;
}

void Session::feed_unfed()
{
    if (unfed_.empty())
        return;
    feed(unfed_.data(), unfed_.size());
    unfed_.clear();
}

bool Session::wait_passing(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
    const auto deadline = deadline_after(timeout);
    for (;;) {
        // One escape sequence and the text after it at a time, so that what
        // the next bytes overwrite is seen first.
        while (!unfed_.empty()) {
            const size_t next = unfed_.find('\x1b', 1);
            const size_t n = next == std::string::npos ? unfed_.size() : next;
            feed(unfed_.data(), n);
            unfed_.erase(0, n);
            if (cond())
                return true;
        }
        if (cond())
            return true;
        if (eof_ || ms_left(deadline) == 0)
            return false;
        read_some(std::chrono::milliseconds(ms_left(deadline)));
    }
}

bool Session::wait_passing_text(int row, std::string_view text, int col, std::chrono::milliseconds timeout)
{
    return wait_passing([&] { return has_text(row, text, col); }, timeout);
}

void Session::reap(bool block)
{
    if (pid_ <= 0 || status_)
        return;
    int st = 0;
    const pid_t r = waitpid(pid_, &st, block ? 0 : WNOHANG);
    if (r == pid_)
        status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

void Session::send(std::string_view bytes)
{
    size_t done = 0;
    const auto deadline = deadline_after(kTimeout);
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return;
        if (ms_left(deadline) == 0)
            return;
        // The program is not reading: take its output meanwhile so that
        // neither side blocks the other.
        pump(10ms);
    }
}

void Session::type_line(std::string_view text)
{
    send(text);
    send(keys::Enter);
}

void Session::signal(int sig)
{
    if (pid_ > 0 && !status_)
        kill(pid_, sig);
}

void Session::resize(int cols, int rows)
{
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
}

bool Session::wait_until(const std::function<bool()>& cond, std::chrono::milliseconds timeout)
{
    const auto deadline = deadline_after(timeout);
    feed_unfed();
    for (;;) {
        if (cond())
            return true;
        if (eof_ || ms_left(deadline) == 0)
            return cond();
        pump(std::chrono::milliseconds(ms_left(deadline)));
    }
}

bool Session::has_text(int row, std::string_view text, int col) const
{
    if (col == 0)
        return row_text(row).find(text) != std::string::npos;
    int cells = 0; // characters, not bytes: box characters take three bytes
    for (const char c : text)
        cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return this->text(col, row, cells) == text;
}

bool Session::wait_text(int row, std::string_view text, int col, std::chrono::milliseconds timeout)
{
    return wait_until([&] { return has_text(row, text, col); }, timeout);
}

void Session::settle(std::chrono::milliseconds quiet)
{
    while (pump(quiet)) {
    }
}

namespace {

Cell read_cell(VTermScreen* screen, int cols, int rows, int col, int row)
{
    Cell c;
    c.ch = " ";
    if (col < 1 || row < 1 || col > cols || row > rows)
        return c;
    VTermScreenCell vc;
    if (!vterm_screen_get_cell(screen, VTermPos{row - 1, col - 1}, &vc))
        return c;
    if (vc.chars[0] != 0) {
        c.ch.clear();
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && vc.chars[i] != 0; ++i)
            c.ch += utf8(vc.chars[i]);
    }
    c.fg = colour_index(vc.fg, true);
    c.bg = colour_index(vc.bg, false);
    c.bold = vc.attrs.bold != 0;
    c.reverse = vc.attrs.reverse != 0;
    if (vc.attrs.reverse)
        std::swap(c.fg, c.bg);
    return c;
}

std::string numbered_rows(const std::function<std::string(int)>& row_text, int rows)
{
    std::string s;
    for (int r = 1; r <= rows; ++r) {
        char label[16];
        snprintf(label, sizeof label, "%2d|", r);
        s += label + row_text(r) + "|\n";
    }
    return s;
}

} // namespace

Cell Session::cell(int col, int row) const
{
    return read_cell(screen_, cols_, rows_, col, row);
}

std::string Session::text(int col, int row, int length) const
{
    std::string s;
    for (int i = 0; i < length; ++i)
        s += cell(col + i, row).ch;
    return s;
}

std::string Session::row_text(int row) const
{
    return text(1, row, cols_);
}

std::string Session::screen_text() const
{
    std::string s = numbered_rows([this](int r) { return row_text(r); }, rows_);
    s += "cursor (" + std::to_string(cursor_col()) + "," + std::to_string(cursor_row()) + ")\n";
    return s;
}

int Session::cursor_col() const
{
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.col + 1;
}

int Session::cursor_row() const
{
    VTermPos p;
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return p.row + 1;
}

termios Session::modes() const
{
    termios t{};
    if (master_ >= 0)
        tcgetattr(master_, &t);
    return t;
}

bool Session::exited()
{
    reap(false);
    return status_.has_value();
}

std::optional<int> Session::wait_exit(std::chrono::milliseconds timeout)
{
    if (pid_ <= 0)
        return std::nullopt;
    const auto deadline = deadline_after(timeout);
    while (!status_) {
        reap(false);
        if (status_)
            break;
        const int left = ms_left(deadline);
        if (left == 0)
            return std::nullopt;
        pollfd p[2] = {{master_, POLLIN, 0}, {pidfd_, POLLIN, 0}};
        // Without a pidfd the wait falls back to short rounds.
        const int nfds = pidfd_ >= 0 ? 2 : 1;
        const int wait = (pidfd_ >= 0 && !eof_) ? left : std::min(left, 20);
        if (eof_)
            p[0].fd = -1;
        poll(p, nfds, wait);
        pump(0ms);
    }
    pump(0ms);
    return status_;
}

Snapshot::Snapshot(std::string_view output, int cols, int rows, Emulation emulation) : cols_(cols), rows_(rows)
{
    vt_ = vterm_new(rows, cols);
    emulate(vt_, emulation);
    screen_ = vterm_obtain_screen(vt_);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    vterm_input_write(vt_, output.data(), output.size());
    vterm_screen_flush_damage(screen_);
}

Snapshot::~Snapshot()
{
    vterm_free(vt_);
}

Cell Snapshot::cell(int col, int row) const
{
    return read_cell(screen_, cols_, rows_, col, row);
}

std::string Snapshot::row_text(int row) const
{
    std::string s;
    for (int col = 1; col <= cols_; ++col)
        s += cell(col, row).ch;
    return s;
}

std::string Snapshot::screen_text() const
{
    return numbered_rows([this](int r) { return row_text(r); }, rows_);
}

} // namespace harness
