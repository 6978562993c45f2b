#include "pc/cable/ports/library_log.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace pc::ports {

namespace {

std::mutex log_mutex;
std::string last_line;
std::string log_path;

} // namespace

void quiet_midi_libraries()
{
    static std::once_flag once;
    std::call_once(once, [] {
        setenv("JACK_NO_START_SERVER", "1", 0);
    });
}

void log_midi_to(std::string path)
{
    std::lock_guard lock(log_mutex);
    log_path = std::move(path);
}

void log_midi(std::string_view source, std::string_view text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    std::lock_guard lock(log_mutex);
    last_line.assign(text);
    if (log_path.empty())
        return;
    if (FILE* f = std::fopen(log_path.c_str(), "a")) {
        char stamp[32];
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
        std::fprintf(f, "%s %.*s: %.*s\n", stamp, int(source.size()), source.data(), int(text.size()),
                     text.data());
        std::fclose(f);
    }
}

std::string last_midi_log()
{
    std::lock_guard lock(log_mutex);
    return last_line;
}

} // namespace pc::ports
