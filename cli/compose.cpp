#include "cli/compose.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "bank/dumpmsg.h"
#include "cli/output.h"
#include "library/refs.h"
#include "program/slots.h"
#include "report/table.h"
#include "text/hex.h"
#include "text/quote.h"

namespace cli {

std::optional<ComposeRequest> parse_compose(std::span<const std::string_view> operands, std::string& why)
{
    if (operands.size() < 2) {
        why = "compose takes OUT BASE [NN=FILE:MM ...]";
        return std::nullopt;
    }
    ComposeRequest request{std::string(operands[0]), std::string(operands[1]), {}};
    bool named[IMAGE_PROGCOUNT] = {};
    for (const std::string_view word : operands.subspan(2)) {
        // The file's own name may hold '=' and ':'; NN ends at the first
        // '=', MM starts after the last ':'.
        const std::size_t eq = word.find('=');
        if (eq != std::string_view::npos && word.substr(eq + 1).starts_with("#")) {
            const std::optional<int> to = program::program_index(word.substr(0, eq));
            if (!to) {
                why = "no program " + std::string(word.substr(0, eq)) + " in " + std::string(word) +
                      "; the programs are " + std::string(program::PROGRAM_NUMBERS);
                return std::nullopt;
            }
            if (named[*to]) {
                why = "program " + std::string(word.substr(0, eq)) + " is named twice";
                return std::nullopt;
            }
            named[*to] = true;
            request.moves.push_back({*to, "", 0, std::string(word.substr(eq + 1))});
            continue;
        }
        const std::size_t colon = word.rfind(':');
        if (eq == std::string_view::npos || colon == std::string_view::npos || colon <= eq + 1) {
            why = "not NN=FILE:MM: " + text::listed(word);
            return std::nullopt;
        }
        const std::string_view nn = word.substr(0, eq);
        const std::string_view mm = word.substr(colon + 1);
        const std::optional<int> to = program::program_index(nn);
        const std::optional<int> from = program::program_index(mm);
        if (!to || !from) {
            why = "no program " + text::listed(to ? mm : nn) + " in " + text::listed(word) + "; the programs are " +
                  std::string(program::PROGRAM_NUMBERS);
            return std::nullopt;
        }
        if (named[*to]) {
            why = "program " + text::listed(nn) + " is named twice";
            return std::nullopt;
        }
        named[*to] = true;
        request.moves.push_back({*to, std::string(word.substr(eq + 1, colon - eq - 1)), *from, ""});
    }
    return request;
}

program::Image composed(const program::Image& base, std::span<const Move> moves,
                        std::span<const program::Image* const> sources)
{
    program::Image image = base;
    for (std::size_t i = 0; i < moves.size(); i++) {
        const auto from = program::program_at(*sources[i], moves[i].from);
        std::copy(from.begin(), from.end(), program::program_at(image, moves[i].to).begin());
    }
    image[IMAGE_CHKSUM] = IMAGECHECKSUM(image.data());
    return image;
}

int compose(const ComposeRequest& request, std::FILE* out, std::FILE* err)
{
    // Every bank is read before anything is written, each file once, so a
    // move may take from BASE or from OUT as they were.
    std::map<std::string, program::Image> banks;
    std::string error;
    files::FileKind kind{};
    auto read = [&](const std::string& file) -> const program::Image* {
        auto [at, fresh] = banks.try_emplace(file);
        if (fresh && !library::read_bank_ref(file, at->second, kind, error)) {
            fail(err, error);
            return nullptr;
        }
        return &at->second;
    };
    const program::Image* base = read(request.base);
    if (!base)
        return 1;
    // Standard output, which no name gives a kind, gets BASE's.
    const files::FileKind base_kind = kind;
    std::vector<const program::Image*> sources;
    sources.reserve(request.moves.size());
    // A program named by reference stands as program 0 of a bank of its own.
    std::map<std::string, program::Image> named;
    for (const Move& m : request.moves) {
        if (!m.program.empty()) {
            library::ProgramRef program;
            if (!library::read_program_ref(m.program, program, error)) {
                fail(err, error);
                return 1;
            }
            program::Image& holder = named[m.program];
            std::copy(program.bytes.begin(), program.bytes.end(), program::program_at(holder, 0).begin());
            sources.push_back(&holder);
            continue;
        }
        const program::Image* source = read(m.file);
        if (!source)
            return 1;
        sources.push_back(source);
    }

    const program::Image image = composed(*base, request.moves, sources);
    if (!files::write_bank(request.out, image, error, base_kind)) {
        fail(err, error);
        return 1;
    }

    std::string text;
    for (const Move& m : request.moves)
        text += std::to_string(PROGNUMBERS[m.to]) + " <- " +
                (m.program.empty() ? text::listed(m.file) + " " + std::to_string(PROGNUMBERS[m.from])
                                   : text::listed(m.program)) +
                "\n";
    if (request.moves.empty()) {
        const unsigned char was = (*base)[IMAGE_CHKSUM];
        const unsigned char right = image[IMAGE_CHKSUM];
        text = text::listed(request.out) + ": " + text::listed(request.base) + "'s bank, no program moved; " +
               (was == right ? "its checksum " + text::hex(right) + " was right\n"
                             : "its checksum made right: " + text::hex(right) + ", was " + text::hex(was) + "\n");
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0) {
        fail(err, std::string("standard output: ") + std::strerror(errno));
        return 1;
    }
    return 0;
}

} // namespace cli
