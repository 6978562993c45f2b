#include "cli/verbs.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cli/diff.h"
#include "cli/program_diff.h"
#include "cli/output.h"
#include "files/bank_files.h"
#include "library/refs.h"
#include "report/report.h"
#include "text/quote.h"

namespace cli {

namespace {

// Refuses to write `out` when it is the file `in` was read from and the
// write would put something else there: one line, as cp says it.
bool refused_as_same(const std::string& in, const std::string& out)
{
    if (!files::same_file(in, out))
        return false;
    fail(text::shown_name(in) + " and " + text::shown_name(out, true) + " are the same file");
    return true;
}

} // namespace

int report_of(const std::string& file, const std::string& report)
{
    const std::string out = report.empty() ? std::string(files::STANDARD) : report;
    if (refused_as_same(file, out))
        return 1;
    program::Image image{};
    std::string error;
    if (!library::read_bank_ref(file, image, error)) {
        fail(error);
        return 1;
    }
    // As the menu's Print: the current bank decoded from the image. The
    // report is made whole in memory, so a file gets it through the same
    // replacement as every other file the program writes.
    std::copy(image.begin(), image.end(), buf);
    CONVERTFROMBUF();
    char* text = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&text, &size);
    if (!memory) {
        fail(std::strerror(errno));
        return 1;
    }
    PRINTSECTIONS(memory);
    std::fclose(memory);
    const std::unique_ptr<char, decltype(&std::free)> owned(text, &std::free);
    if (!files::write_file(out, std::string_view(text, size), error)) {
        fail(error);
        return 1;
    }
    return 0;
}

int convert(const std::string& in, const std::string& out)
{
    program::Image image{};
    files::FileKind kind{};
    std::string error;
    if (!library::read_bank_ref(in, image, kind, error)) {
        fail(error);
        return 1;
    }
    // Standard output, which no name gives a kind, gets the other one.
    const files::FileKind other = kind == files::FileKind::bank ? files::FileKind::syx : files::FileKind::bank;
    if (files::kind_to_write(out, other) != kind && refused_as_same(in, out))
        return 1;
    if (!files::write_bank(out, image, error, other)) {
        fail(error);
        return 1;
    }
    return 0;
}

int diff(const std::string& a, const std::string& b)
{
    std::string error;
    std::vector<std::string> lines;
    const bool program_a = library::is_program_ref(a), program_b = library::is_program_ref(b);
    if (program_a != program_b) {
        fail("diff compares two banks or two programs; " + text::listed(program_a ? a : b) + " is a program and " +
             text::listed(program_a ? b : a) + " a bank");
        return 2;
    }
    if (program_a) {
        library::ProgramRef pa, pb;
        if (!library::read_program_ref(a, pa, error) || !library::read_program_ref(b, pb, error)) {
            fail(error);
            return 2;
        }
        lines = program_differences(pa.bytes, pb.bytes);
    } else {
        program::Image ia{}, ib{};
        if (!library::read_bank_ref(a, ia, error) || !library::read_bank_ref(b, ib, error)) {
            fail(error);
            return 2;
        }
        lines = differences(ia, ib);
    }
    for (const std::string& line : lines)
        put(line + "\n");
    return finish(lines.empty() ? 0 : 1, {}, 2);
}

} // namespace cli
