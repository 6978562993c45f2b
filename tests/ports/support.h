// What the port tests start for themselves: child programs read line by line,
// a private JACK server with the dummy driver, and a watch on standard error.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "pc/cable/cable.h"

namespace ports_test {

using namespace std::chrono_literals;
constexpr auto kTimeout = 20s;

// A program run with its standard output and standard error on one pipe.
class Child {
public:
    explicit Child(const std::vector<std::string>& argv);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads until a line contains `text`; that line, or nullopt on timeout.
    std::optional<std::string> wait_line(const std::string& text, std::chrono::milliseconds timeout = kTimeout);
    // Reads until `done` holds for the output so far.
    bool wait_output(const std::function<bool(const std::string&)>& done,
                     std::chrono::milliseconds timeout = kTimeout);
    const std::string& output() const { return output_; }
    // SIGTERM, then the exit status (128 + n after signal n; -1 if it won't end).
    int stop();
    // The exit status once it ends by itself, its output all read; nullopt
    // if it is still running after `timeout`.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = kTimeout);

private:
    bool read_some(std::chrono::milliseconds timeout);

    pid_t pid_ = -1;
    int out_ = -1;
    std::string output_;
    std::size_t scanned_ = 0;
};

// jackd with the dummy driver under a server name of its own, which it puts
// into JACK_DEFAULT_SERVER for this process and the programs it starts.
class JackServer {
public:
    JackServer();
    ~JackServer();
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }
    const std::string& name() const { return name_; }
    unsigned xruns() const { return xruns_.load(); }
    void stop();

private:
    int slot_ = -1;
    std::string name_;
    pid_t pid_ = -1;
    bool ok_ = false;
    std::string error_;
    void* monitor_ = nullptr;
    std::atomic<unsigned> xruns_{0};
};

// Runs `attempt` again, up to five times in all, when it fails and the
// server met an xrun meanwhile (a sanitizer's build on two busy cores
// meets one on most tries); a failure without an xrun, or on every try, is
// the result.
testing::AssertionResult retry_on_xrun(JackServer& server, const std::function<testing::AssertionResult()>& attempt);

// Everything written to file descriptor 2 while it lives.
class StderrWatch {
public:
    StderrWatch();
    ~StderrWatch();
    std::string text();

private:
    int saved_ = -1;
    int file_ = -1;
};

// The cable for `value` as orvek opens it from ORVEK_MIDI, when it names a
// port route (`handled` true; null and the user's one-line reason in `error`
// when it can't be opened); `handled` false for any other value.
std::unique_ptr<pc::MidiCable> port_cable(std::string_view value, std::string& error, bool& handled);

// The text of ORVEK_MIDI=list, from the ports on offer now.
std::string port_list();

// Waits until a port whose name contains `text` is on offer.
bool wait_port(const std::string& text);

// jack_midi_dump -a's output as bytes and the frame of each: every line is
// "FRAME: byte byte ...".
void parse_dump(const std::string& out, std::vector<uint8_t>& bytes, std::vector<long>& frames);

// The bytes a dump of `memory` is on the wire: header, nibble pairs, F7.
std::vector<uint8_t> dump_bytes(const std::vector<uint8_t>& memory);

std::string temp_dir();

} // namespace ports_test
