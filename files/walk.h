// The bank files that import finds under a folder.
#pragma once

#include <string>
#include <vector>

namespace files {

struct Walk {
    std::vector<std::string> files;      // in name order
    std::vector<std::string> problems;   // one line each, the path quoted
};

// `path` itself when it is not a folder; else its .syx and .pch files
// (any case) at any depth, in name order. Each folder that can't be read,
// each link that leads nowhere and each loop of links is told in
// `problems`, and the rest is still walked. A symbolic link to a folder
// is followed, once: a link back to a folder that holds it is a loop, and
// a folder already walked through another link is not walked again.
Walk bank_files(const std::string& path);

} // namespace files
