#include "library/words.h"

#include "library/sql.h"

namespace library {

namespace {

std::vector<std::string> column(Statement& s, std::string_view prefix)
{
    std::vector<std::string> words;
    while (s.step()) {
        std::string word = s.text(0);
        if (!word.starts_with(prefix))
            break;
        words.push_back(std::move(word));
    }
    return words;
}

} // namespace

std::vector<std::string> snapshot_words(Library& lib)
{
    std::vector<std::string> words;
    Statement s = lib.prepare(sql::SNAPSHOT_IDS);
    while (s.step())
        words.push_back("@" + std::to_string(s.integer(0)));
    return words;
}

std::vector<std::string> name_words(Library& lib, std::string_view prefix)
{
    Statement s = lib.prepare(sql::NAMES_FROM);
    s.bind(1, prefix);
    return column(s, prefix);
}

std::vector<std::string> tag_words(Library& lib, std::string_view prefix)
{
    Statement s = lib.prepare(sql::TAGS_FROM);
    s.bind(1, prefix);
    return column(s, prefix);
}

} // namespace library
