// What the command tests start for themselves: the program run with chosen
// settings and limits, and far ends of a MIDI cable on pseudo-terminals.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cli_test {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

// Bytes a program wrote, as text.
inline std::string text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// Long enough for a loaded machine with two cores and a sanitizer build.
constexpr auto kTimeout = 30s;

struct Options {
    // Set (a value) or removed (nullopt) on top of this process's
    // environment; ULTRASND=220,1,1,11,5 unless set or removed here.
    std::map<std::string, std::optional<std::string>> env;
    // Standard error on a pseudo-terminal instead of a pipe.
    bool stderr_terminal = false;
    // Standard input opened from this path (a file, a FIFO) instead of
    // /dev/null; standard output opened for writing to this one instead of
    // the pipe that `Result::out` collects.
    std::string stdin_path;
    std::string stdout_path;
    // RLIMIT_FSIZE and RLIMIT_AS for the program, in bytes.
    long file_size_limit = -1;
    long address_space_limit = -1;
    // Sent once `signal_when` holds for the standard error so far (or after
    // `signal_after` when no condition is given).
    int signal = 0;
    std::function<bool(const std::string&)> signal_when;
};

struct Result {
    int status = -1; // exit status, 128 + n after signal n
    std::string out;
    std::string err;
    long peak_kib = 0; // the most memory it held at once
};

// Runs the built orvek with `args` in the current directory.
Result run(const std::vector<std::string>& args, const Options& options = {});

// Whether a program's output holds `needle`.
inline bool mentions(const std::string& haystack, const std::string& needle)
{
    return haystack.find(needle) != std::string::npos;
}

using Env = std::map<std::string, std::optional<std::string>>;

// Options that change only the environment.
inline Options with_env(Env env)
{
    Options o;
    o.env = std::move(env);
    return o;
}

// A random image with a right checksum.
Bytes random_image(unsigned seed);
// The image with its checksum byte made right.
Bytes with_checksum(Bytes image);
// The dump message of an image, as the instrument sends it.
Bytes dump_of(const Bytes& image);

// The instrument's end of a cable on a pseudo-terminal: records every byte
// the program sends, with its time, and answers a dump request with
// `memory` 20 ms later unless silent. A dump it receives becomes its memory
// when it takes dumps.
class PtyFarEnd {
public:
    struct Behaviour {
        bool answers = true;
        bool takes_dumps = true;
        // Changes the reply after it is built (to damage it).
        std::function<void(Bytes&)> damage;
    };

    PtyFarEnd(Bytes memory, Behaviour behaviour);
    ~PtyFarEnd();
    bool ok() const { return master_ >= 0; }
    const std::string& path() const { return slave_; }

    Bytes received() const;
    std::vector<Clock::time_point> times() const;
    Bytes memory() const;

private:
    void serve();

    int master_ = -1;
    std::string slave_;
    Behaviour behaviour_;
    mutable std::mutex mutex_;
    Bytes memory_;
    Bytes received_;
    std::vector<Clock::time_point> times_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace cli_test
