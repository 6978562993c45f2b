#include "tests/support/files.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iterator>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/ui_double.h"

namespace files {

Folder::Folder()
{
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd))
        throw std::runtime_error("getcwd");
    previous_ = cwd;
    char templ[] = "/tmp/orvek-test-XXXXXX";
    if (!mkdtemp(templ))
        throw std::runtime_error("mkdtemp");
    path_ = templ;
    chmod(path_.c_str(), 0755);
    if (chdir(path_.c_str()) != 0)
        throw std::runtime_error("chdir");
}

Folder::~Folder()
{
    if (chdir(previous_.c_str()) != 0)
        return;
    std::error_code ec;
    for (auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
        if (e.is_directory(ec))
            chmod(e.path().c_str(), 0755);
    std::filesystem::remove_all(path_, ec);
}

std::string read(const std::string& name)
{
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool exists(const std::string& name)
{
    struct stat st;
    return lstat(name.c_str(), &st) == 0;
}

void write(const std::string& name, const std::string& bytes, mode_t mode)
{
    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), (std::streamsize)bytes.size());
        if (!out)
            throw std::runtime_error("write " + name);
    }
    chmod(name.c_str(), mode);
}

mode_t mode_of(const std::string& name)
{
    struct stat st;
    if (stat(name.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

std::vector<std::string> names(const std::string& folder)
{
    std::vector<std::string> n;
    for (auto& e : std::filesystem::directory_iterator(folder))
        n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
}

std::string pattern(size_t count, unsigned seed)
{
    std::string s(count, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (size_t i = 0; i < count; i++) {
        x = x * 1103515245u + 12345u;
        s[i] = (char)(x >> 16);
    }
    return s;
}

namespace {
int report_fd = -1;

void send_log()
{
    std::string all;
    for (auto& line : uidouble::shown())
        all += line + "\n";
    const char* p = all.data();
    size_t left = all.size();
    while (left > 0) {
        ssize_t n = ::write(report_fd, p, left);
        if (n <= 0)
            break;
        p += n;
        left -= (size_t)n;
    }
    close(report_fd);
}

std::string apply(const Limits& limits)
{
    if (limits.file_size >= 0) {
        // The write meets the limit as a failing write, not as a signal.
        signal(SIGXFSZ, SIG_IGN);
        rlimit r{(rlim_t)limits.file_size, (rlim_t)limits.file_size};
        if (setrlimit(RLIMIT_FSIZE, &r) != 0)
            return std::string("setrlimit: ") + strerror(errno);
    }
    if (limits.unprivileged && geteuid() == 0) {
        // Root passes every permission bit: become nobody instead.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return std::string("dropping root: ") + strerror(errno);
        if (setuid(0) == 0)
            return "could regain root";
    }
    return {};
}
} // namespace

void finish_child()
{
    send_log();
    exit(0);
}

ChildResult in_child(const Limits& limits, const std::function<void()>& body)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    // What the child can set up comes back first, on a line of its own.
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork");
    if (pid == 0) {
        close(fds[0]);
        report_fd = fds[1];
        std::string error = apply(limits);
        std::string first = (error.empty() ? "ok" : error) + "\n";
        if (::write(report_fd, first.data(), first.size()) < 0)
            _exit(3);
        if (!error.empty())
            _exit(2);
        body();
        send_log();
        _exit(0);
    }
    close(fds[1]);
    std::string all;
    char chunk[4096];
    for (;;) {
        ssize_t n = ::read(fds[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        all.append(chunk, (size_t)n);
    }
    close(fds[0]);
    ChildResult r;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);

    size_t start = 0;
    bool first = true;
    while (start < all.size()) {
        size_t end = all.find('\n', start);
        if (end == std::string::npos)
            end = all.size();
        std::string line = all.substr(start, end - start);
        if (first)
            r.setup_error = line == "ok" ? "" : line;
        else
            r.shown.push_back(line);
        first = false;
        start = end + 1;
    }
    if (first)
        r.setup_error = "child said nothing";
    return r;
}

} // namespace files
