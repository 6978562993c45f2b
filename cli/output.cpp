#include "cli/output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace cli {

namespace {

// The error of the first write to standard output that failed, or 0.
int g_output_error = 0;

bool (*g_stopped)() = nullptr;
int (*g_end)() = nullptr;
bool g_may_cut = false;

void note_failure()
{
    if (g_output_error == 0)
        g_output_error = errno != 0 ? errno : EIO;
}

} // namespace

void fail(std::FILE* stream, std::string_view text)
{
    std::fprintf(stream, "orvek: %.*s\n", static_cast<int>(text.size()), text.data());
}

void fail(std::string_view text)
{
    fail(stderr, text);
}

void end_output_when(bool (*stopped)(), int (*end)())
{
    g_stopped = stopped;
    g_end = end;
}

void output_may_be_cut()
{
    g_may_cut = true;
}

void put(std::string_view text)
{
    if (g_may_cut && g_stopped && g_stopped())
        g_end();
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        note_failure();
}

void flush_out()
{
    if (std::fflush(stdout) != 0)
        note_failure();
}

int finish(int status, std::string_view kept, int failed)
{
    flush_out();
    if (std::ferror(stdout))
        note_failure();
    if (g_output_error == 0)
        return status;
    std::string line = kept.empty() ? std::string() : std::string(kept) + "; ";
    fail(line + "standard output: " + std::strerror(g_output_error));
    return failed;
}

} // namespace cli
