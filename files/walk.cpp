#include "files/walk.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "text/quote.h"

namespace files {

namespace {

namespace fs = std::filesystem;

using Inode = std::pair<dev_t, ino_t>;

bool bank_name(const fs::path& path)
{
    const std::string ext = path.extension().string();
    return strcasecmp(ext.c_str(), ".syx") == 0 || strcasecmp(ext.c_str(), ".pch") == 0;
}

struct Walker {
    Walk walk;
    std::set<Inode> walked;
    std::vector<Inode> holding;   // the folders from the top down to the one being walked

    void tell(const fs::path& path, const std::string& what)
    {
        walk.problems.push_back(text::quoted(path.string()) + ": " + what);
    }

    void folder(const fs::path& dir, const Inode& inode)
    {
        walked.insert(inode);
        holding.push_back(inode);
        std::error_code ec;
        fs::directory_iterator it(dir, ec);
        if (ec)
            tell(dir, ec.message());
        // In name order, so that which of two links to one folder walks it
        // does not depend on the file system.
        std::vector<fs::path> entries;
        while (!ec && it != fs::directory_iterator()) {
            entries.push_back(it->path());
            it.increment(ec);
            if (ec)
                tell(dir, ec.message());
        }
        std::sort(entries.begin(), entries.end());
        for (const fs::path& e : entries)
            entry(e);
        holding.pop_back();
    }

    void entry(const fs::path& path)
    {
        struct stat link {};
        if (lstat(path.c_str(), &link) != 0) {
            tell(path, std::strerror(errno));
            return;
        }
        struct stat st = link;
        if (S_ISLNK(link.st_mode) && stat(path.c_str(), &st) != 0) {
            tell(path, errno == ENOENT ? "a link that leads nowhere"
                       : errno == ELOOP ? "a loop of links"
                                        : std::strerror(errno));
            return;
        }
        if (S_ISDIR(st.st_mode)) {
            const Inode inode{st.st_dev, st.st_ino};
            if (std::find(holding.begin(), holding.end(), inode) != holding.end())
                tell(path, "a link back to a folder it is in; not followed");
            else if (!walked.count(inode))
                folder(path, inode);
            return;
        }
        if (S_ISREG(st.st_mode) && bank_name(path))
            walk.files.push_back(path.string());
    }
};

} // namespace

Walk bank_files(const std::string& path)
{
    struct stat st {};
    if (path == "-" || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return Walk{{path}, {}};
    Walker w;
    w.folder(path, {st.st_dev, st.st_ino});
    std::sort(w.walk.files.begin(), w.walk.files.end());
    return std::move(w.walk);
}

} // namespace files
