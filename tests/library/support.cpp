#include "tests/library/support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "library/sha256.h"

namespace library_test {

LibraryFolder::LibraryFolder() : library_(folder_.path() + "/library.sqlite")
{
    setenv("ORVEK_LIBRARY", library_.c_str(), 1);
}

LibraryFolder::~LibraryFolder()
{
    unsetenv("ORVEK_LIBRARY");
}

Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes program_of(const Bytes& image, int p)
{
    return Bytes(image.begin() + program_at(p), image.begin() + program_at(p) + 21);
}

std::string id_of(const Bytes& program)
{
    return library::hex(library::sha256(program.data(), program.size())).substr(0, 8);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

Db::Db(const std::string& path, bool write)
{
    if (sqlite3_open_v2(path.c_str(), &db_, write ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READONLY, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 30000);
}

Db::~Db()
{
    sqlite3_close(db_);
}

std::string Db::scalar(const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (!db_ || sqlite3_prepare_v2(db_, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        return "error: " + std::string(db_ ? sqlite3_errmsg(db_) : "no database");
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    sqlite3_finalize(stmt);
    return value;
}

namespace {

// The program copied once into a folder of its own, removed at the end.
class ProgramCopy {
public:
    ProgramCopy()
    {
        char templ[] = "/tmp/orvek-bin-XXXXXX";
        if (!mkdtemp(templ) || chmod(templ, 0755) != 0)
            throw std::runtime_error("no folder for the program's copy");
        folder_ = templ;
        path_ = folder_ + "/orvek";
        std::filesystem::copy_file(ORVEK_BINARY_DIR "/app/orvek", path_);
        if (chmod(path_.c_str(), 0755) != 0)
            throw std::runtime_error("the program's copy cannot be run");
    }
    ~ProgramCopy() { std::filesystem::remove_all(folder_); }
    const std::string& path() const { return path_; }

private:
    std::string folder_;
    std::string path_;
};

} // namespace

std::pair<int, std::string> run_without_rights(const std::vector<std::string>& args, int* out_lines)
{
    static const ProgramCopy program;
    int err[2];
    if (pipe(err) != 0)
        return {-1, "no pipe"};
    const std::string out_file = "out-" + std::to_string(getpid()) + ".txt";
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(err[1], 2);
        const int null = open("/dev/null", O_RDWR);
        const int out = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(null, 0);
        dup2(out, 1);
        if (getuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(126);
        std::vector<std::string> words = {program.path()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(err[1]);
    std::string text;
    char chunk[4096];
    for (ssize_t n; (n = ::read(err[0], chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (out_lines)
        *out_lines = static_cast<int>(lines(files::read(out_file)).size());
    unlink(out_file.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

} // namespace library_test
