#include "files/bank_files.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bank/replace.h"
#include "bank/suffixes.h"
#include "bank/syx.h"
#include "text/quote.h"

namespace files {

namespace {

volatile std::sig_atomic_t g_ending = 0;

void end_if_asked()
{
    if (g_ending != 0)
        std::exit(128 + g_ending);
}

std::string why(int err)
{
    return err == 0 ? "what was written did not read back the same" : std::strerror(err);
}

// Closes a descriptor the reader opened (not standard input).
struct Descriptor {
    int fd = -1;
    bool owned = false;
    ~Descriptor()
    {
        if (owned && fd >= 0)
            close(fd);
    }
};

// Opens `path` with `flags`; a signal that ends the program ends it here too
// (opening a FIFO waits for its other end).
int open_waiting(const std::string& path, int flags)
{
    for (;;) {
        end_if_asked();
        const int fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

// Up to `size` bytes from `fd`: the count, 0 at the end, -1 with errno set.
// The wait for input is made with every signal let through at once and only
// there (ppoll), so that one ending the program ends it even when it came
// just before the wait.
ssize_t read_some(int fd, unsigned char* into, std::size_t size)
{
    sigset_t held, open;
    sigfillset(&held);
    for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT})
        sigdelset(&held, fault);
    pthread_sigmask(SIG_BLOCK, &held, &open);
    ssize_t got = -1;
    for (;;) {
        if (g_ending != 0) {
            pthread_sigmask(SIG_SETMASK, &open, nullptr);
            end_if_asked();
        }
        pollfd p{fd, POLLIN, 0};
        if (ppoll(&p, 1, nullptr, &open) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        got = ::read(fd, into, size);
        if (got >= 0 || (errno != EINTR && errno != EAGAIN))
            break;
    }
    const int err = errno;
    pthread_sigmask(SIG_SETMASK, &open, nullptr);
    errno = err;
    return got;
}

// Fills `into` as far as the input goes: the count, or -1 with errno set.
ssize_t read_full(int fd, unsigned char* into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = read_some(fd, into + done, size - done);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

bool dump_header(const unsigned char* head, std::size_t size)
{
    return size >= DUMPHEADERSIZE && std::memcmp(head, DUMPHEADER, DUMPHEADERSIZE) == 0;
}

// An input opened for reading: a file, or standard input for "-".
struct Input {
    Descriptor in;
    std::string path;
    std::string name; // for messages
    bool standard = false;
    struct stat st {};
};

// Opens `path`; a regular file beyond READ_LIMIT is refused before a byte of
// it is read.
bool open_input(const std::string& path, Input& input, std::string& error)
{
    input.path = path;
    input.standard = path == STANDARD;
    input.name = input.standard ? "standard input" : text::quoted(path);
    input.in.fd = input.standard ? STDIN_FILENO : open_waiting(path, O_RDONLY);
    input.in.owned = !input.standard;
    if (input.in.fd < 0 || fstat(input.in.fd, &input.st) != 0) {
        error = input.name + ": " + std::strerror(errno);
        return false;
    }
    if (S_ISREG(input.st.st_mode) && static_cast<std::uintmax_t>(input.st.st_size) > READ_LIMIT) {
        error = input.name + ": " + std::to_string(input.st.st_size) +
                " bytes, more than the 64 MiB a bank is looked for in";
        return false;
    }
    return true;
}

bool named_syx(const Input& input)
{
    return !input.standard && kind_of(input.path) == FileKind::syx;
}

// The kind the content tells: a bank file is exactly its 1634 bytes (`whole`:
// the input ended there), not named ".syx" and not begun by the dump's
// header; anything else is read as SysEx.
FileKind kind_by_content(const Input& input, const unsigned char* bytes, std::size_t got, bool whole)
{
    return whole && got == IMAGESIZE && !named_syx(input) && !dump_header(bytes, got) ? FileKind::bank
                                                                                        : FileKind::syx;
}

// Why SysEx reading found nothing: its reason, or for an input that only
// its content made SysEx, that it is neither kind.
std::string refusal(const Input& input, int result, std::size_t total, bool begun_as_dump)
{
    if (result == SYXNODUMP && !begun_as_dump && !named_syx(input))
        return input.name + ": " + std::to_string(total) + " bytes, not the " + std::to_string(IMAGESIZE) +
               " of a bank file, and no dump in them";
    return input.name + ": " + SYXREASON(result);
}

// A SysEx input after its first bytes `head`: fed to the reader piece by
// piece up to the end of the first dump.
bool read_syx(Input& input, const unsigned char* head, std::size_t taken, program::Image& image, std::string& error)
{
    SYXREADER reader;
    SYXSTART(&reader);
    program::Image in{};
    std::size_t used = 0;
    int result = SYXFEED(&reader, head, taken, &used, in.data());
    unsigned char chunk[65536];
    std::size_t total = taken;
    while (result == SYXMORE) {
        if (total >= READ_LIMIT) {
            error = input.name + ": no whole dump in its first 64 MiB";
            return false;
        }
        const ssize_t n = read_some(input.in.fd, chunk, std::min(sizeof chunk, READ_LIMIT - total));
        if (n < 0) {
            error = input.name + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0) {
            result = SYXFINISH(&reader);
            break;
        }
        total += static_cast<std::size_t>(n);
        result = SYXFEED(&reader, chunk, static_cast<std::size_t>(n), &used, in.data());
    }
    if (result != SYXOK) {
        error = refusal(input, result, total, dump_header(head, taken));
        return false;
    }
    image = in;
    return true;
}

bool write_directly(const std::string& path, std::string_view bytes, std::string& error)
{
    Descriptor out;
    out.fd = open_waiting(path, O_WRONLY | O_TRUNC);
    out.owned = out.fd >= 0;
    std::size_t done = 0;
    while (out.owned && done < bytes.size()) {
        const ssize_t n = ::write(out.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) {
            end_if_asked();
            continue;
        }
        if (n < 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    if (!out.owned || done < bytes.size()) {
        error = text::quoted(path) + ": not written: " + std::strerror(errno);
        return false;
    }
    const int closed = close(out.fd);
    out.owned = false;
    if (closed != 0 && errno != EINTR) {
        error = text::quoted(path) + ": not written: " + std::strerror(errno);
        return false;
    }
    return true;
}

// An existing character device or FIFO: written directly, not replaced.
bool direct(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode));
}

// A symbolic link that leads to no file: the message that names it.
bool dangling(const std::string& path, std::string& error)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || stat(path.c_str(), &st) == 0 || errno != ENOENT)
        return false;
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target);
    error = text::quoted(path) + ": not written: a symbolic link to " +
            (n > 0 ? text::quoted(std::string_view(target, static_cast<std::size_t>(n))) : std::string("nowhere")) +
            ", which does not exist";
    return true;
}

} // namespace

void end_reads_with(int sig)
{
    g_ending = sig;
}

FileKind kind_of(std::string_view path)
{
    constexpr std::string_view ext = SYXSUFFIX;
    if (path.size() >= ext.size() &&
        strncasecmp(path.data() + path.size() - ext.size(), ext.data(), ext.size()) == 0)
        return FileKind::syx;
    return FileKind::bank;
}

bool read_bank_and_kind(const std::string& path, program::Image& image, FileKind& kind, std::string& error)
{
    Input input;
    if (!open_input(path, input, error))
        return false;
    // One byte past a bank, to see whether the input ends with it; a dump's
    // header or the name ".syx" decides at once.
    std::array<unsigned char, IMAGESIZE + 1> bytes{};
    ssize_t head = read_full(input.in.fd, bytes.data(), DUMPHEADERSIZE);
    if (head == DUMPHEADERSIZE && !dump_header(bytes.data(), DUMPHEADERSIZE) && !named_syx(input)) {
        const ssize_t rest = read_full(input.in.fd, bytes.data() + head, bytes.size() - static_cast<std::size_t>(head));
        head = rest < 0 ? rest : head + rest;
    }
    if (head < 0) {
        error = input.name + ": " + std::strerror(errno);
        return false;
    }
    const std::size_t got = static_cast<std::size_t>(head);
    if (kind_by_content(input, bytes.data(), got, got < bytes.size()) == FileKind::syx) {
        if (!read_syx(input, bytes.data(), got, image, error))
            return false;
        kind = FileKind::syx;
        return true;
    }
    std::copy_n(bytes.begin(), IMAGESIZE, image.begin());
    kind = FileKind::bank;
    return true;
}

bool read_banks(const std::string& path, std::string& bytes, std::vector<program::Image>& images,
                std::string& error)
{
    Input input;
    if (!open_input(path, input, error))
        return false;
    // Room for all that may be read, taken once: a stream's bytes are never
    // copied into a larger buffer, so it holds no more than it read.
    std::string all;
    all.reserve(S_ISREG(input.st.st_mode) ? static_cast<std::size_t>(input.st.st_size) : READ_LIMIT);
    unsigned char chunk[65536];
    for (;;) {
        const ssize_t n = read_some(input.in.fd, chunk, sizeof chunk);
        if (n < 0) {
            error = input.name + ": " + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        if (all.size() + static_cast<std::size_t>(n) > READ_LIMIT) {
            error = input.name + ": more than the 64 MiB a bank is looked for in";
            return false;
        }
        all.append(reinterpret_cast<const char*>(chunk), static_cast<std::size_t>(n));
    }
    const auto* data = reinterpret_cast<const unsigned char*>(all.data());
    std::vector<program::Image> found;
    if (kind_by_content(input, data, all.size(), true) == FileKind::bank) {
        found.emplace_back();
        std::copy_n(data, IMAGESIZE, found.back().begin());
    } else {
        for (std::size_t at = 0;;) {
            program::Image image{};
            const std::size_t from = at;
            const int result = SYXDECODEFROM(data, all.size(), &at, image.data());
            if (result == SYXNODUMP && !found.empty())
                break;
            if (result != SYXOK) {
                error = found.empty() ? refusal(input, result, all.size(), dump_header(data, all.size()))
                                      : input.name + ": dump " + std::to_string(found.size() + 1) + ": " +
                                            SYXREASON(result);
                return false;
            }
            found.push_back(image);
            if (at <= from)
                break;
        }
    }
    bytes = std::move(all);
    images = std::move(found);
    return true;
}

bool read_bank(const std::string& path, program::Image& image, std::string& error)
{
    FileKind kind{};
    return read_bank_and_kind(path, image, kind, error);
}

bool read_start_bank(const std::string& path, program::Image& image, std::string& error)
{
    if (read_bank(path, image, error))
        return true;
    Input input;
    std::string why;
    if (!open_input(path, input, why) || !S_ISREG(input.st.st_mode) || input.st.st_size <= IMAGESIZE ||
        named_syx(input))
        return false;
    program::Image first{};
    if (read_full(input.in.fd, first.data(), IMAGESIZE) != IMAGESIZE || dump_header(first.data(), IMAGESIZE))
        return false;
    image = first;
    error.clear();
    return true;
}

FileKind kind_to_write(const std::string& path, FileKind unnamed)
{
    if (path == STANDARD)
        return unnamed;
    if (kind_of(path) == FileKind::syx)
        return FileKind::syx;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return FileKind::bank;
    Descriptor in;
    in.fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    in.owned = in.fd >= 0;
    unsigned char head[DUMPHEADERSIZE];
    const ssize_t got = in.owned ? ::read(in.fd, head, sizeof head) : -1;
    return got > 0 && dump_header(head, static_cast<std::size_t>(got)) ? FileKind::syx : FileKind::bank;
}

std::string encode(FileKind kind, const program::Image& image)
{
    if (kind == FileKind::bank)
        return std::string(reinterpret_cast<const char*>(image.data()), image.size());
    std::string message(DUMPSIZE, '\0');
    SYXENCODE(image.data(), reinterpret_cast<unsigned char*>(message.data()));
    return message;
}

bool write_file(const std::string& path, std::string_view bytes, std::string& error)
{
    if (path == STANDARD) {
        if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() || std::fflush(stdout) != 0) {
            error = std::string("standard output: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    if (direct(path))
        return write_directly(path, bytes, error);
    if (dangling(path, error))
        return false;
    if (!REPLACEFILE(path.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        error = text::quoted(path) + ": not written: " + why(errno);
        return false;
    }
    return true;
}

bool write_bank(const std::string& path, const program::Image& image, std::string& error, FileKind unnamed)
{
    return write_file(path, encode(kind_to_write(path, unnamed), image), error);
}

bool can_write(const std::string& path, std::string& error)
{
    if (path == STANDARD || direct(path))
        return true;
    if (path.empty()) {
        error = "'': not written: an empty name";
        return false;
    }
    if (dangling(path, error))
        return false;
    if (!CANREPLACE(path.c_str())) {
        error = text::quoted(path) + ": not written: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool same_file(const std::string& in, const std::string& out)
{
    struct stat a {}, b {};
    if ((in == STANDARD ? fstat(STDIN_FILENO, &a) : stat(in.c_str(), &a)) != 0)
        return false;
    if ((out == STANDARD ? fstat(STDOUT_FILENO, &b) : stat(out.c_str(), &b)) != 0)
        return false;
    return S_ISREG(b.st_mode) && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace files
