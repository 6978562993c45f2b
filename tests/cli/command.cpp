#include "command.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>

namespace command {

Folder::Folder()
{
    char templ[] = "/tmp/orvek-cli-XXXXXX";
    if (!mkdtemp(templ))
        throw std::runtime_error("mkdtemp");
    path_ = templ;
}

Folder::~Folder()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::string read(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

void write(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

Result orvek(const Folder& folder, const std::string& args)
{
    const std::string out = folder / ".stdout";
    const std::string err = folder / ".stderr";
    const std::string line = "cd '" + (folder / "") + "' && '" ORVEK_BINARY_DIR "/app/orvek' " + args + " >'" +
                             out + "' 2>'" + err + "' </dev/null";
    const int raw = std::system(line.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = read(out);
    r.err = read(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return r;
}

unsigned char checksum_of(const cli::Image& image)
{
    unsigned sum = 0;
    for (int i = 0; i < IMAGESIZE - 1; i++)
        sum += image[i];
    return static_cast<unsigned char>(sum % 256);
}

cli::Image random_image(std::mt19937& rng, int mode, bool right_sum)
{
    cli::Image image{};
    for (unsigned char& b : image)
        b = static_cast<unsigned char>(rng());
    // MODE is bit 6 of a program's third byte.
    for (int p = 0; p < 64; p++) {
        unsigned char& byte2 = image[288 + 21 * p + 2];
        if (mode == 0)
            byte2 = static_cast<unsigned char>(byte2 & ~0x40);
        else if (mode == 1)
            byte2 = static_cast<unsigned char>(byte2 | 0x40);
    }
    image[IMAGESIZE - 1] = checksum_of(image);
    if (!right_sum)
        image[IMAGESIZE - 1] ^= 0x5A;
    return image;
}

} // namespace command
