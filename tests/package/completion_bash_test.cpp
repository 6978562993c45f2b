// The bash completion as a user meets it: lines typed into an interactive
// bash on a pseudo-terminal, Tab pressed where the user presses it, then
// Enter. A stand-in orvek (a shell function) prints the words it was given,
// so what readline made of each Tab shows exactly.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Long enough for a loaded machine with two cores.
constexpr auto kTimeout = 30s;

class InteractiveBash {
public:
    explicit InteractiveBash(const std::string& rcfile)
    {
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 200;
        pid_ = forkpty(&master_, nullptr, nullptr, &size);
        if (pid_ == 0) {
            setenv("TERM", "xterm", 1);
            setenv("INPUTRC", "/dev/null", 1);
            setenv("HOME", ".", 1);
            unsetenv("PROMPT_COMMAND");
            execl("/bin/bash", "bash", "--noprofile", "--rcfile", rcfile.c_str(), "-i", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~InteractiveBash()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0)
            close(master_);
    }
    bool started() const { return pid_ > 0 && master_ >= 0; }

    void type(const std::string& keys) { ASSERT_EQ(::write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }

    // The output after what earlier waits took, up to and including the
    // first `marker` in it, and the rest up to `end`; empty on timeout.
    std::string wait_for(const std::string& marker, const std::string& end)
    {
        const auto until = Clock::now() + kTimeout;
        while (Clock::now() < until) {
            const std::size_t at = output_.find(marker, taken_);
            if (at != std::string::npos) {
                const std::size_t stop = output_.find(end, at + marker.size());
                if (stop != std::string::npos) {
                    std::string found = output_.substr(at + marker.size(), stop - at - marker.size());
                    taken_ = stop + end.size();
                    return found;
                }
            }
            pollfd p{master_, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(master_, chunk, sizeof chunk);
                if (n <= 0)
                    break;
                output_.append(chunk, static_cast<std::size_t>(n));
            }
        }
        return "(nothing within the time; the terminal showed: " + output_.substr(taken_) + ")";
    }

private:
    int master_ = -1;
    pid_t pid_ = -1;
    std::string output_;
    std::size_t taken_ = 0;
};

TEST(CompletionInBash, TabCompletesAsTheUserExpects)
{
    files::Folder folder;
    files::write("a.pch", "");
    files::write("b.syx", "");
    ASSERT_EQ(mkdir("sub", 0755), 0);
    files::write("sub/c.pch", "");
    files::write("rc",
                 "source /usr/share/bash-completion/bash_completion\n"
                 "source " ORVEK_SOURCE_DIR "/completion/orvek.bash\n"
                 "orvek() { printf 'got'; printf '[%s]' \"$@\"; printf '\\n'; }\n"
                 "bind 'set bell-style none'\n"
                 "PS1='ready> '\n");
    InteractiveBash bash(folder.path() + "/rc");
    ASSERT_TRUE(bash.started()) << "no pseudo-terminal or no bash";
    ASSERT_EQ(bash.wait_for("ready> ", ""), "") << "bash did not come up";

    struct Case {
        const char* keys; // what is typed before Enter, \t for Tab
        const char* words;
    };
    const std::vector<Case> cases = {
        {"orvek compose out.pch a.pch 11=a.\t", "[compose][out.pch][a.pch][11=a.pch]"},
        {"orvek compose out.pch a.pch 11=a.pch:23\t", "[compose][out.pch][a.pch][11=a.pch:23]"},
        {"orvek compose out.pch a.pch 11=b\t", "[compose][out.pch][a.pch][11=b.syx]"},
        {"orvek compose out.pch a.pch 11=su\tc\t:12", "[compose][out.pch][a.pch][11=sub/c.pch:12]"},
        {"orvek tr\ta.pch", "[transmit][a.pch]"},
        {"orvek transmit --v\ta.pch", "[transmit][--verify][a.pch]"},
        {"orvek show b.\t45", "[show][b.syx][45]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        bash.type(std::string(c.keys) + "\r");
        EXPECT_EQ(bash.wait_for("got", "\r\n"), c.words);
        bash.wait_for("ready> ", "");
    }
}

} // namespace
