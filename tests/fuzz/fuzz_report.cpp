// Any dump image gives a report of exactly 351 lines ending in CR LF, every
// line what the image's bytes say (each field inside its range), and the
// heading block the same for every bank.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "report/report.h"
#include "tests/fuzz/report_oracle.h"

static void require(bool ok)
{
    if (!ok)
        abort();
}

static std::string write_report()
{
    FILE* f = tmpfile();
    require(f != nullptr);
    PRINTSECTIONS(f);
    require(fflush(f) == 0);
    std::string text(static_cast<size_t>(ftell(f)), '\0');
    rewind(f);
    require(fread(text.data(), 1, text.size(), f) == text.size());
    fclose(f);
    return text;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    memset(buf, 0, sizeof buf);
    memcpy(buf, data, size < sizeof buf ? size : sizeof buf);
    CONVERTFROMBUF();

    std::vector<std::string> lines;
    require(oracle::split_crlf(write_report(), lines));
    require(lines.size() == 351);

    const std::vector<std::string> want = oracle::report_lines(buf);
    static std::vector<std::string> heading;
    for (size_t i = 0; i < lines.size(); i++) {
        if (i >= 264 && i < 284) {
            if (heading.size() < 20)
                heading.push_back(lines[i]);
            require(lines[i] == heading[i - 264]);
            continue;
        }
        require(lines[i] == want[i]);
    }
    return 0;
}
