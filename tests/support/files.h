// Test folders, file contents and child processes that meet real faults.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace files {

// A fresh folder under /tmp that is the current directory while it lives.
// Other users may enter it, so a child with fewer rights can work there.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

std::string read(const std::string& name);
bool exists(const std::string& name);
void write(const std::string& name, const std::string& bytes, mode_t mode = 0644);
mode_t mode_of(const std::string& name);
// Names in a folder, hidden ones included, sorted.
std::vector<std::string> names(const std::string& folder = ".");
// `count` bytes of a pattern that differs from position to position.
std::string pattern(size_t count, unsigned seed);

// How the child is held back.
struct Limits {
    bool unprivileged = false;   // drop to a user without rights over the folder
    long file_size = -1;         // largest file it may write, in bytes
};

struct ChildResult {
    std::string setup_error;            // empty when the limits were applied
    std::vector<std::string> shown;     // the dialogue as the doubles recorded it
    int status = -1;                    // exit status
};

// Runs `body` in a forked child under the limits; the dialogue it recorded
// comes back. A child may also end itself through finish_child().
ChildResult in_child(const Limits& limits, const std::function<void()>& body);
// In a child: hands back the dialogue so far and ends the process with
// exit(0), as a Ctrl-Break does (atexit handlers run).
[[noreturn]] void finish_child();

} // namespace files
