#include "cli/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

#include "bank/replace.h"
#include "bank/suffixes.h"
#include "bank/syx.h"

namespace cli {

namespace {

struct FileCloser {
    void operator()(FILE* f) const { std::fclose(f); }
};

std::string why(int err)
{
    return err == 0 ? "what was written did not read back the same" : std::strerror(err);
}

// The whole content of `path`, or false with `error` set.
bool slurp(const std::string& path, std::string& content, std::string& error)
{
    std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
    if (!f) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    char chunk[8192];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, f.get())) > 0)
        content.append(chunk, n);
    if (std::ferror(f.get())) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

FileKind kind_of(std::string_view path)
{
    constexpr std::string_view ext = SYXSUFFIX;
    if (path.size() >= ext.size() &&
        strncasecmp(path.data() + path.size() - ext.size(), ext.data(), ext.size()) == 0)
        return FileKind::syx;
    return FileKind::bank;
}

bool read_bank(const std::string& path, Image& image, std::string& error)
{
    std::string content;
    if (kind_of(path) == FileKind::bank) {
        // Load reads the first 1634 bytes and no more.
        std::unique_ptr<FILE, FileCloser> f(std::fopen(path.c_str(), "rb"));
        if (!f) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
        Image in{};
        const std::size_t got = std::fread(in.data(), 1, in.size(), f.get());
        if (got != in.size()) {
            error = std::ferror(f.get()) ? path + ": " + std::strerror(errno)
                                         : path + ": " + std::to_string(got) + " bytes, fewer than the " +
                                               std::to_string(IMAGESIZE) + " of a bank file";
            return false;
        }
        image = in;
        return true;
    }
    if (!slurp(path, content, error))
        return false;
    Image in{};
    const int result =
        SYXDECODE(reinterpret_cast<const unsigned char*>(content.data()), content.size(), in.data());
    if (result != SYXOK) {
        error = path + ": " + SYXREASON(result);
        return false;
    }
    image = in;
    return true;
}

std::string encode(FileKind kind, const Image& image)
{
    if (kind == FileKind::bank)
        return std::string(reinterpret_cast<const char*>(image.data()), image.size());
    std::string message(DUMPSIZE, '\0');
    SYXENCODE(image.data(), reinterpret_cast<unsigned char*>(message.data()));
    return message;
}

bool write_bank(const std::string& path, const Image& image, std::string& error)
{
    const std::string bytes = encode(kind_of(path), image);
    if (!REPLACEFILE(path.c_str(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
        error = path + ": not written: " + why(errno);
        return false;
    }
    return true;
}

} // namespace cli
