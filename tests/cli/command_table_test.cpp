// The command table against what is written about it elsewhere: the bash
// completion offers exactly its commands and their options, the man page
// describes each one with its options, every usage line fits an 80-column
// terminal, and the program answers --help for each command from it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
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

// The options a command's --help and completion should name.
std::set<std::string> option_words(const cli::Command& c)
{
    std::set<std::string> words = {"--help"};
    for (const cli::Option& o : c.options) {
        words.insert("--" + std::string(o.name));
        if (o.letter)
            words.insert(std::string("-") + o.letter);
    }
    return words;
}

TEST(CommandTable, EveryCommandAnswersHelpWithItsOptions)
{
    for (const cli::Command& c : cli::commands()) {
        const std::string name(c.name);
        SCOPED_TRACE(name);
        // Standard error joined to the output: it must hold the help alone.
        const std::string line = "'" ORVEK_BINARY_DIR "/app/orvek' " + name + " --help 2>&1";
        FILE* program = popen(line.c_str(), "r");
        ASSERT_NE(program, nullptr);
        std::string out;
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, program)) > 0;)
            out.append(chunk, n);
        const int status = pclose(program);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << out;
        EXPECT_EQ(out, cli::command_help(c));
        EXPECT_TRUE(out.starts_with("usage: orvek " + name)) << out;
        for (const std::string& word : option_words(c))
            EXPECT_NE(out.find(word), std::string::npos) << word << " not in\n" << out;
        std::istringstream help(out);
        for (std::string l; std::getline(help, l);)
            EXPECT_LT(l.size(), 80u) << l;
    }
}

TEST(CommandTable, ManPageAndCompletionNameEachCommandsOptions)
{
    // Each command's paragraph under COMMANDS, by its first word.
    std::istringstream page(file_text(ORVEK_SOURCE_DIR "/man/orvek.1.in"));
    std::map<std::string, std::string> paragraph;
    std::string current;
    bool in_commands = false, tag_next = false;
    for (std::string line; std::getline(page, line);) {
        if (line.starts_with(".SH"))
            in_commands = line == ".SH COMMANDS";
        if (!in_commands)
            continue;
        if (tag_next) {
            std::istringstream words(line);
            std::string macro;
            words >> macro >> current;
            current.erase(std::remove_if(current.begin(), current.end(), [](char ch) { return ch == '"' || ch == ','; }),
                          current.end());
        }
        tag_next = line == ".TP";
        if (!current.empty())
            paragraph[current] += line + "\n";
    }
    // The completion's table of options: "        NAME) echo "WORDS" ;;".
    const std::string script = file_text(ORVEK_SOURCE_DIR "/completion/orvek.bash");
    const std::size_t from = script.find("_orvek_options()");
    ASSERT_NE(from, std::string::npos);
    std::map<std::string, std::set<std::string>> completed;
    std::istringstream table(script.substr(from, script.find("\n}\n", from) - from));
    for (std::string line; std::getline(table, line);) {
        const std::size_t paren = line.find(") echo \"");
        if (paren == std::string::npos)
            continue;
        std::string name = line.substr(0, paren);
        name.erase(0, name.find_first_not_of(' '));
        std::istringstream words(line.substr(paren + 8, line.rfind('"') - paren - 8));
        for (std::string w; words >> w;)
            completed[name].insert(w);
    }
    ASSERT_EQ(completed["*"], std::set<std::string>{"--help"});
    for (const cli::Command& c : cli::commands()) {
        const std::string name(c.name);
        SCOPED_TRACE(name);
        const auto own = completed.find(name);
        EXPECT_EQ(own == completed.end() ? completed["*"] : own->second, option_words(c));
        if (name.starts_with("-") || name == "help")
            continue;
        for (const cli::Option& o : c.options) {
            EXPECT_NE(paragraph[name].find("\\-\\-" + std::string(o.name)), std::string::npos)
                << "--" << o.name << " not in\n" << paragraph[name];
            if (o.letter) {
                EXPECT_NE(paragraph[name].find(std::string("\\-") + o.letter), std::string::npos) << o.letter;
            }
        }
    }
}

} // namespace
