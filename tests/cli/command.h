// The orvek program run as a command in a folder of its own, and the banks
// the show and compose tests hand it.
#pragma once

#include <random>
#include <string>

#include "cli/files.h"

namespace command {

// A fresh folder under /tmp, removed with what is in it at the end.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs "orvek ARGS" in `folder` (ARGS as the shell splits them), standard
// input closed.
Result orvek(const Folder& folder, const std::string& args);

std::string read(const std::string& path);
void write(const std::string& path, const std::string& bytes);

// An image of random bytes with the checksum byte right, unless `right_sum`
// is false; every program's MODE bit set by `mode` (0 off, 1 on, anything
// else as it falls).
cli::Image random_image(std::mt19937& rng, int mode = -1, bool right_sum = true);
unsigned char checksum_of(const cli::Image& image);

} // namespace command
