/*
 * Changes a program's labels in the library: its name, its tags and its note. Each command checks
 * its operands and turns them into a label kind and a list of words; adding and removing tags
 * share one path. They all end in labelled(), which opens the library for change, resolves REF to
 * an id and applies the label. Operands refused as a usage error therefore never open the library.
 */
#include "cli/labels.h"

#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/opening.h"
#include "cli/output.h"
#include "library/labels.h"
#include "library/refs.h"

namespace cli {

namespace {

int labelled(std::string_view ref, library::Label what, const std::vector<std::string>& words)
{
    const std::unique_ptr<library::Library> lib = open_writing(library::Check::now, library::Access::change);
    if (!lib)
        return 1;
    std::string error;
    const std::optional<int64_t> id = library::library_program(*lib, std::string(ref), error);
    // The order matters: label() runs only once REF has given an id, and whichever step fails
    // leaves its reason in the one `error`.
    if (!id || !library::label(*lib, *id, what, words, error)) {
        fail(error);
        return 1;
    }
    return 0;
}

int tagged(std::string_view command, Operands operands, library::Label what)
{
    if (operands.size() < 2)
        return usage_error(std::string(command) + " takes REF TAG...");
    std::vector<std::string> tags;
    std::string why;
    // Every tag is checked before any is applied, so one bad tag among several changes nothing.
    for (std::string_view tag : operands.subspan(1)) {
        if (!library::valid_tag(tag, why))
            return usage_error(why);
        tags.emplace_back(tag);
    }
    return labelled(operands[0], what, tags);
}

} // namespace

int name_command(Operands operands, const Options& options)
{
    if (options.has("clear")) {
        // REF must stand alone, so a new name given along with --clear is refused, not ignored.
        if (operands.size() != 1)
            return usage_error("name --clear takes REF alone");
        return labelled(operands[0], library::Label::clear_name, {});
    }
    if (operands.size() != 2)
        return usage_error("name takes REF NAME, or --clear REF");
    std::string why;
    if (!library::valid_name(operands[1], why))
        return usage_error(why);
    return labelled(operands[0], library::Label::name, {std::string(operands[1])});
}

int tag_command(Operands operands, const Options&)
{
    return tagged("tag", operands, library::Label::tag);
}

int untag_command(Operands operands, const Options&)
{
    return tagged("untag", operands, library::Label::untag);
}

int note_command(Operands operands, const Options&)
{
    if (operands.size() != 2)
        return usage_error("note takes REF TEXT");
    return labelled(operands[0], library::Label::note, {std::string(operands[1])});
}

} // namespace cli
