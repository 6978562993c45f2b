/*
 * Prints the words that can complete one kind of argument, one on each line. Parameter words come
 * from the built-in table, without opening the library; snapshots, names and tags are read from
 * the library, opened for reading. Whatever the source, the list passes the same prefix filter
 * before it is written.
 */
#include "cli/complete.h"

#include <cctype>
#include <memory>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "library/words.h"
#include "program/model.h"

namespace cli {

namespace {

// --where's parameters: each one's number and its heading in lower case.
std::vector<std::string> parameter_words()
{
    std::vector<std::string> words;
    for (const program::Param& p : program::PARAMS) {
        words.push_back(std::to_string(p.number));
        std::string heading = program::heading(p);
        // The cast to unsigned char is needed because tolower() is undefined for a negative char.
        for (char& c : heading)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        words.push_back(heading);
    }
    return words;
}

} // namespace

int complete(std::span<const std::string_view> operands, std::FILE* out)
{
    if (operands.empty() || operands.size() > 2)
        return usage_error("complete takes snapshots|names|tags|parameters [PREFIX]");
    const std::string_view what = operands[0];
    const std::string_view prefix = operands.size() == 2 ? operands[1] : std::string_view();
    // Checked before the library is opened, so an unknown kind gives 2 even where there is no
    // library.
    if (what != "snapshots" && what != "names" && what != "tags" && what != "parameters")
        return usage_error("complete takes snapshots|names|tags|parameters [PREFIX]");
    std::vector<std::string> words;
    if (what == "parameters") {
        words = parameter_words();
    } else {
        std::string error;
        bool absent = false;
        const std::unique_ptr<library::Library> lib =
            library::Library::open(library::library_path(), library::Access::read, error, &absent);
        // The reason in `error` is dropped on purpose: no library means no words, not a failure.
        if (!lib)
            return 0;
        words = what == "snapshots" ? library::snapshot_words(*lib)
                : what == "names"   ? library::name_words(*lib, prefix)
                                    : library::tag_words(*lib, prefix);
    }
    std::string text;
    // Snapshot words are fetched without the prefix, so this filter is what narrows them. An empty
    // prefix lets every word through.
    for (const std::string& w : words)
        if (w.starts_with(prefix))
            text += w + '\n';
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
}

} // namespace cli
