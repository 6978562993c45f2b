#include "cli/show.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "cli/output.h"
#include "library/refs.h"
#include "program/image.h"
#include "program/model.h"
#include "program/slots.h"
#include "report/lines.h"
#include "text/quote.h"

namespace cli {

std::optional<ShowRequest> parse_show(std::span<const std::string_view> operands, std::string& why)
{
    if (operands.empty()) {
        why = "show takes FILE [NN ...]";
        return std::nullopt;
    }
    if (operands.size() == 1 && library::is_program_ref(operands[0]))
        return ShowRequest{"", {0}, std::string(operands[0])};
    if (operands[0].starts_with("#")) {
        why = text::listed(operands[0]) + " names a program, shown alone: show takes FILE [NN ...] or REF";
        return std::nullopt;
    }
    ShowRequest request{std::string(operands[0]), {}, ""};
    for (const std::string_view nn : operands.subspan(1)) {
        const std::optional<int> p = program::program_index(nn);
        if (!p) {
            why = "no program " + text::listed(nn) + "; the programs are " + std::string(program::PROGRAM_NUMBERS);
            return std::nullopt;
        }
        request.programs.push_back(*p);
    }
    if (request.programs.empty())
        for (int p = 0; p < IMAGE_PROGCOUNT; p++)
            request.programs.push_back(p);
    return request;
}

namespace {

// The start of each column's line: its number and its heading, padded to
// the longest, "DCO 2 WAVEFORM", and a little more.
struct Prefixes {
    char text[program::COUNT][32];
    int size[program::COUNT];
};

const Prefixes& prefixes()
{
    static const Prefixes made = [] {
        Prefixes p{};
        for (int c = 0; c < program::COUNT; c++)
            p.size[c] = std::snprintf(p.text[c], sizeof p.text[c], "  %2d  %-16s", program::PARAMS[c].number,
                                      program::heading(program::PARAMS[c]).c_str());
        return p;
    }();
    return made;
}

} // namespace

std::string show_text(const program::Image& image, std::span<const int> programs)
{
    const Prefixes& prefix = prefixes();
    std::string text;
    text.reserve(programs.size() * (program::COUNT + 2) * 32);
    char value[16];
    for (const int p : programs) {
        if (!text.empty())
            text += '\n';
        text += "Program " + std::to_string(program::slot_number(p)) + "\n";
        const program::View bytes = program::program_at(image, p);
        for (int c = 0; c < program::COUNT; c++) {
            text.append(prefix.text[c], static_cast<std::size_t>(prefix.size[c]));
            const std::optional<int> shown = program::get(bytes, program::PARAMS[c]);
            if (!shown) {
                text += "not in use\n";
                continue;
            }
            int len = PUTNUM(value, *shown, 1);
            value[len++] = '\n';
            text.append(value, static_cast<std::size_t>(len));
        }
    }
    return text;
}

namespace {

// Text that ends a line: as it is when every character of it shows, else
// quoted, so that a control character never reaches the terminal.
std::string at_line_end(std::string_view text)
{
    const std::string q = text::quoted(text);
    const std::string_view inside = std::string_view(q).substr(1, q.size() - 2);
    return inside == text ? std::string(text) : q;
}

// A library program's name, tags and note, a line each that is set; none
// for a program the library does not hold, or without a library. `digits`
// becomes the id digits that tell the library's programs apart.
std::string labels(int64_t id, int& digits)
{
    std::string error;
    bool absent = false;
    const std::unique_ptr<library::Library> lib =
        library::Library::open(library::library_path(), library::Access::read, error, &absent);
    library::ProgramLabels labels;
    if (!lib)
        return "";
    digits = library::id_digits(*lib);
    if (!library::labels_of(*lib, id, labels))
        return "";
    std::string text;
    if (labels.name)
        text += "Name: " + at_line_end(*labels.name) + "\n";
    if (!labels.tags.empty()) {
        text += "Tags: ";
        for (const std::string& t : labels.tags)
            text += (&t == &labels.tags.front() ? "" : ",") + at_line_end(t);
        text += "\n";
    }
    if (!labels.note.empty())
        text += "Note: " + at_line_end(labels.note) + "\n";
    return text;
}

} // namespace

int show(const ShowRequest& request, std::FILE* out, std::FILE* err)
{
    program::Image image{};
    std::string error;
    library::ProgramRef program;
    if (request.program.empty() ? !library::read_bank_ref(request.file, image, error)
                                : !library::read_program_ref(request.program, program, error)) {
        fail(err, error);
        return 1;
    }
    std::string text;
    if (request.program.empty()) {
        text = show_text(image, request.programs);
    } else {
        // The program alone, headed by the name it was asked by and its id.
        std::copy(program.bytes.begin(), program.bytes.end(), program::program_at(image, 0).begin());
        text = show_text(image, request.programs);
        int digits = 8;
        const std::string labelled = labels(program.id, digits);
        text = "Program " + text::listed(request.program) + " (" + library::id_text(program.id, digits) + ")\n" + labelled +
               text.substr(text.find('\n') + 1);
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        fail(err, std::string("standard output: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace cli
