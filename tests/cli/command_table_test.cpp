// The command table against what is written about it elsewhere: the bash
// completion offers exactly its commands, the man page describes each one,
// and every usage line fits an 80-column terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "cli/commands.h"

namespace {

std::string file_text(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Every name and alias of the table.
std::set<std::string> table_words()
{
    std::set<std::string> words;
    for (const cli::Command& c : cli::commands()) {
        words.insert(std::string(c.name));
        std::istringstream aliases{std::string(c.aliases)};
        for (std::string a; aliases >> a;)
            words.insert(a);
    }
    return words;
}

TEST(CommandTable, CompletionOffersExactlyItsCommands)
{
    const std::string script = file_text(ORVEK_SOURCE_DIR "/completion/orvek.bash");
    const std::string start = "local commands=\"";
    const std::size_t from = script.find(start);
    ASSERT_NE(from, std::string::npos);
    const std::size_t to = script.find('"', from + start.size());
    ASSERT_NE(to, std::string::npos);
    std::set<std::string> offered;
    std::istringstream words(script.substr(from + start.size(), to - from - start.size()));
    for (std::string w; words >> w;)
        offered.insert(w);
    EXPECT_EQ(offered, table_words());
}

TEST(CommandTable, ManPageDescribesEachCommand)
{
    // The first word of each tagged paragraph under COMMANDS.
    std::istringstream page(file_text(ORVEK_SOURCE_DIR "/man/orvek.1.in"));
    std::set<std::string> described;
    bool in_commands = false;
    bool tag_next = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH"))
            in_commands = line == ".SH COMMANDS";
        if (!in_commands)
            continue;
        if (tag_next) {
            std::istringstream words(line);
            std::string macro, first;
            words >> macro >> first;
            // Roff's "\-" is a plain "-"; quotes and commas only part words.
            std::string word;
            for (std::size_t i = 0; i < first.size(); i++) {
                if (first[i] == '\\' && i + 1 < first.size() && first[i + 1] == '-')
                    continue;
                if (first[i] != '"' && first[i] != ',')
                    word += first[i];
            }
            described.insert(word);
        }
        tag_next = line == ".TP";
    }
    std::set<std::string> names;
    for (const cli::Command& c : cli::commands())
        names.insert(std::string(c.name));
    EXPECT_EQ(described, names);
}

TEST(CommandTable, EveryCommandIsFoundByEachOfItsWords)
{
    for (const std::string& word : table_words()) {
        const cli::Command* c = cli::find_command(word);
        ASSERT_NE(c, nullptr) << word;
        EXPECT_TRUE(c->name == word || c->aliases.find(word) != std::string_view::npos) << word;
        EXPECT_NE(cli::usage_text().find(word), std::string::npos) << word;
    }
    for (const char* word : {"", "-", "recv", "receive2", "HELP", "--verify"})
        EXPECT_EQ(cli::find_command(word), nullptr) << word;
    std::istringstream usage(cli::usage_text());
    for (std::string line; std::getline(usage, line);)
        EXPECT_LT(line.size(), 80u) << line;
}

} // namespace
