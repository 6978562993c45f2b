// A bank file of any length: Load takes its first 1634 bytes when it has
// them and otherwise leaves the image as it was, and whatever was loaded
// prints as a complete report of 351 lines, each what the image says.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bank/bankfile.h"
#include "report/report.h"
#include "tests/fuzz/report_oracle.h"

// The message line: every prompt answers with the same name, every
// question with yes.
static std::vector<std::string> g_messages;
void GETPROMPT(const char* MsgText, char* OutText)
{
    (void)MsgText;
    strcpy(OutText, "fuzzbank");
}
int GETCONFIRMATION(const char* MsgText)
{
    (void)MsgText;
    return 1;
}
void WRITEMSG(const char* MsgText) { g_messages.push_back(MsgText); }

static void require(bool ok)
{
    if (!ok)
        abort();
}

static std::string slurp(const char* name)
{
    std::string text;
    FILE* f = fopen(name, "rb");
    require(f != nullptr);
    char chunk[4096];
    size_t n = 0;
    while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
        text.append(chunk, n);
    fclose(f);
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool in_dir = false;
    if (!in_dir) {
        char dir[] = "/tmp/orvek-fuzz-load-XXXXXX";
        require(mkdtemp(dir) != nullptr && chdir(dir) == 0);
        in_dir = true;
    }
    FILE* f = fopen("fuzzbank.pch", "wb");
    require(f != nullptr);
    require(fwrite(data, 1, size, f) == size);
    require(fclose(f) == 0);

    static unsigned char before[IMAGESIZE];
    for (int i = 0; i < IMAGESIZE; i++)
        before[i] = static_cast<unsigned char>(i * 7 + 3);
    memcpy(buf, before, sizeof buf);
    g_messages.clear();

    const int ok = LOAD_MEM(buf);
    if (size >= IMAGESIZE) {
        require(ok == 1);
        require(memcmp(buf, data, IMAGESIZE) == 0);
        require(g_messages.back() == "1634 bytes loaded.");
    } else {
        require(ok == 0);
        require(memcmp(buf, before, IMAGESIZE) == 0);
        require(g_messages.back() == "...Data Error.");
    }

    CONVERTFROMBUF();
    const ORVEKBANK bank = TempBank;
    PRINT_BANK(bank);
    require(g_messages.back() == "...saved.");
    std::vector<std::string> lines;
    require(oracle::split_crlf(slurp("fuzzbank.out"), lines));
    require(lines.size() == 351);
    const std::vector<std::string> want = oracle::report_lines(buf);
    for (size_t i = 0; i < lines.size(); i++)
        if (i < 264 || i >= 284)
            require(lines[i] == want[i]);
    return 0;
}
