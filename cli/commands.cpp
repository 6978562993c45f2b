#include "cli/commands.h"
#include "cli/browse_command.h"

#include <algorithm>
#include <cstdio>
#include <getopt.h>
#include <vector>

#include "bank/dumpmsg.h"
#include "cli/backup.h"
#include "cli/check.h"
#include "cli/complete.h"
#include "cli/compose.h"
#include "cli/copy_library.h"
#include "cli/explore.h"
#include "cli/forget.h"
#include "cli/import.h"
#include "cli/labels.h"
#include "cli/link.h"
#include "cli/listings.h"
#include "cli/output.h"
#include "cli/show.h"
#include "cli/verbs.h"
#include "cli/version.h"
#include "files/bank_files.h"
#include "text/quote.h"

namespace cli {

namespace {

int help(Operands operands, const Options&);

int version(Operands operands, const Options&)
{
    if (!operands.empty())
        return usage_error("--version takes no operands");
    put(std::string("orvek ") + VERSION + "\n");
    return finish(0);
}

int receive_command(Operands operands, const Options&)
{
    if (operands.size() != 1)
        return usage_error("receive takes one FILE");
    return receive(std::string(operands[0]));
}

int transmit_command(Operands operands, const Options& options)
{
    if (operands.size() != 1)
        return usage_error("transmit takes [--verify] [--force] FILE");
    return transmit(std::string(operands[0]), options.has("verify"), options.has("force"));
}

int print_command(Operands operands, const Options&)
{
    if (operands.size() != 1 && operands.size() != 2)
        return usage_error("print takes FILE [REPORT]");
    return report_of(std::string(operands[0]), operands.size() == 2 ? std::string(operands[1]) : "");
}

int convert_command(Operands operands, const Options&)
{
    if (operands.size() != 2)
        return usage_error("convert takes IN OUT");
    return convert(std::string(operands[0]), std::string(operands[1]));
}

int diff_command(Operands operands, const Options&)
{
    if (operands.size() != 2)
        return usage_error("diff takes A B");
    return diff(std::string(operands[0]), std::string(operands[1]));
}

int show_command(Operands operands, const Options&)
{
    std::string why;
    const std::optional<ShowRequest> request = parse_show(operands, why);
    return request ? show(*request) : usage_error(why);
}

int compose_command(Operands operands, const Options&)
{
    std::string why;
    const std::optional<ComposeRequest> request = parse_compose(operands, why);
    // With OUT on standard output, the lines that tell what was done go
    // to standard error instead of into the bank.
    if (request)
        return compose(*request, request->out == files::STANDARD ? stderr : stdout);
    return usage_error(why);
}

// Every command takes it.
constexpr Option HELP = {"help", {}, "this text"};

int complete_command(Operands operands, const Options&)
{
    return complete(operands);
}

int forget_command(Operands operands, const Options& options)
{
    return forget(operands, options.has("dry-run"));
}

constexpr Option TRANSMIT_OPTIONS[] = {
    {"verify", {}, "ask for the bank back and compare"},
    {"force", {}, "send a bank whose checksum is wrong"},
};
constexpr Option IMPORT_OPTIONS[] = {{"instrument", {}, "the instrument's memory, dated when written"}};
constexpr Option BACKUP_OPTIONS[] = {
    {"note", "TEXT", "the snapshot's note"},
    {"if-changed", {}, "keep nothing when it is as the last"},
};
constexpr Option JSON_OPTIONS[] = {{"json", {}, "one JSON object a line"}};
constexpr Option FORGET_OPTIONS[] = {{"dry-run", {}, "only say what would go"}};
constexpr Option PROGRAMS_OPTIONS[] = {
    {"name", "GLOB", "named as GLOB matches (fnmatch)"},
    {"tag", "TAG", "tagged TAG"},
    {"where", "COND", "a parameter meets COND: PARAM OP\nVALUE, OP one of = != < <= > >=", true},
    {"in", "BANK", "held by BANK"},
    {"long", {}, "with each program's note"},
    {"json", {}, "one JSON object a line"},
};
constexpr Option NAME_OPTIONS[] = {{"clear", {}, "take the name away"}};
constexpr Option BROWSE_OPTIONS[] = {{"no-mouse", {}, "no mouse reports, where the terminal has them"}};
constexpr Option SIMILAR_OPTIONS[] = {{"count", "N", "how many (10)", false, 'n'}, {"json", {}, "one JSON object a line"}};
constexpr Option EXPLORE_OPTIONS[] = {
    {"rate", "R", "how many parameters change (0 to 1)"},
    {"distance", "D", "how far each program goes"},
    {"keep", "P", "a parameter or group left as it is", true},
    {"only", "P", "the parameters or groups that change", true},
    {"base", "BANK", "the bank the generation fills"},
    {"seed", "N", "the random numbers' seed"},
    {"out", "FILE", "the generation written to FILE too"},
    {"from", "@N", "pick or drop from generation @N"},
    {"transmit", {}, "the generation sent to the instrument"},
    {"morph", {}, "an 8 x 8 grid between four corners"},
};

constexpr Command COMMANDS[] = {
    {"receive", "", "FILE", "ask the instrument for its memory,\nwrite it to FILE", receive_command},
    {"transmit", "", "[--verify] [--force] BANK",
     "send BANK to the instrument;\n--verify asks for it back and compares;\n--force sends a wrong checksum",
     transmit_command, TRANSMIT_OPTIONS},
    {"print", "", "BANK [REPORT]", "the bank report of BANK, to REPORT or\n(none, or -) standard output",
     print_command},
    {"convert", "", "BANK OUT", "a bank from one file kind to the other", convert_command},
    {"diff", "", "A B", "what differs between two banks,\nor two programs", diff_command},
    {"show", "", "BANK [NN ...] | REF", "the parameters of programs NN, all 64\nwithout NN (NN: 11 to 88)",
     show_command},
    {"compose", "", "OUT BASE [NN=BANK:MM | NN=REF ...]",
     "BASE's bank with program NN from\nprogram MM of BANK, or REF, written to\nOUT; none: BASE, checksum mended",
     compose_command},
    {"import", "", "[--instrument] FILE|FOLDER ...", "keep banks in the library", import_command, IMPORT_OPTIONS},
    {"backup", "", "[--if-changed] [--note TEXT]", "receive, and keep it in the library", backup_command,
     BACKUP_OPTIONS},
    {"snapshots", "", "[--json]", "the banks the library keeps", snapshots_command, JSON_OPTIONS},
    {"programs", "", "[--name GLOB] [--tag TAG] [--where COND]... [--in BANK]\n[QUERY ...]",
     "the library's programs, those that match\nevery option and QUERY term: WORD,\ntag:T, -tag:T, PARAM OP VALUE,\n"
     "PARAM:LO..HI",
     programs_command, PROGRAMS_OPTIONS, true},
    {"name", "", "REF NAME | --clear REF", "name a program, or take its name away", name_command, NAME_OPTIONS},
    {"tag", "", "REF TAG ...", "tag a program", tag_command},
    {"untag", "", "REF TAG ...", "take tags from a program", untag_command},
    {"note", "", "REF TEXT", "a note on a program", note_command},
    {"similar", "", "REF [-n N] [--json]", "the N programs nearest REF (10)", similar_command, SIMILAR_OPTIONS},
    {"history", "", "NN [--json]", "when the instrument's slot NN changed", history_command, JSON_OPTIONS},
    {"forget", "", "[--dry-run] @N ...",
     "remove snapshots, and the programs only\nthey held that have no name, tag or note", forget_command, FORGET_OPTIONS},
    {"complete", "", "snapshots|names|tags|parameters [PREFIX]",
     "the words the shell's completion offers", complete_command},
    {"check", "", "", "whether the library is whole", check_command},
    {"copy-library", "", "FILE", "a whole, compact copy of the library", copy_library_command},
    {"explore", "", "REF... | --morph A B C D | pick|drop NN... | tree",
     "a generation of new programs, a bank,\nkept in the library with its lineage:\n[--rate R] [--distance D] [--keep P]...\n[--only P]... [--base BANK] [--seed N]\n[--out FILE] [--transmit]; pick and\ndrop take [--from @N], tree [@N]",
     explore_command, EXPLORE_OPTIONS},
    {"browse", "", "[--no-mouse] [BANK]", "the library and a working bank on one\nscreen", browse_command,
     BROWSE_OPTIONS},
    {"help", "--help -h", "", "this text", help},
    {"--version", "", "", "the version", version},
};

// Where the summaries start in the usage text, and where what an option
// does starts in a command's help.
constexpr std::size_t SUMMARY_COLUMN = 39;
constexpr std::size_t OPTION_HELP_COLUMN = 24;

// A format: the sizes come from the dump message and the image.
const char DETAILS[] =
    "\n"
    "File kinds, by content:\n"
    "  F0 42 21 06 ...      a SysEx file: the %d-byte dump message\n"
    "  NAME.syx (any case)  the same, read from its first dump, other\n"
    "                       messages skipped\n"
    "  any other            a bank file: the %d-byte image that the menu's\n"
    "                       Save writes\n"
    "- is standard input or output. A file is written whole or not at all,\n"
    "keeping its permissions and a link to it; a device or FIFO directly.\n"
    "A BANK is a FILE, @N (the library's snapshot N) or @ (its newest snapshot);\n"
    "a REF is a program: #ID (4 or more of its id's digits), #NAME, or BANK:NN.\n"
    "The library: $ORVEK_LIBRARY, else $XDG_DATA_HOME/orvek/library.sqlite,\n"
    "else ~/.local/share/orvek/library.sqlite.\n"
    "Programs are numbered as in the report: 11 to 18, 21 to 28, ... 81 to 88.\n"
    "\n"
    "receive and transmit need the settings the menu needs:\n"
    "  ULTRASND    the card's settings, e.g. 220,1,1,11,5 (base port, ..., MIDI IRQ)\n"
    "  ORVEK_MIDI  where the MIDI cable leads: sim (the default), sim:FILE,\n"
    "              a device path, alsa, alsa:PORT, jack, jack:PORT;\n"
    "              orvek alone with ORVEK_MIDI=list shows the ports\n"
    "\n"
    "Exit status: 0 done, 1 failed (one line on standard error), 2 usage;\n"
    "diff: 0 same, 1 different, 2 trouble; 128 + N when ended by signal N.\n";

int help(Operands operands, const Options&)
{
    if (!operands.empty())
        return usage_error("help takes no operands");
    char details[sizeof DETAILS + 16];
    std::snprintf(details, sizeof details, DETAILS, DUMPSIZE, IMAGESIZE);
    put(usage_text() + details);
    return finish(0);
}

// The words of a list parted by ' '.
std::vector<std::string_view> words_of(std::string_view list)
{
    std::vector<std::string_view> words;
    for (std::string_view rest = list; !rest.empty();) {
        const std::size_t space = std::min(rest.find(' '), rest.size());
        if (space > 0)
            words.push_back(rest.substr(0, space));
        rest.remove_prefix(std::min(space + 1, rest.size()));
    }
    return words;
}

// One usage entry: "orvek NAMES SYNOPSIS", then the summary from the
// summary column, on the same line when there is room.
void add_entry(std::string& text, std::string_view invocation, std::string_view summary)
{
    // An invocation of several lines: each goes on under the command's name.
    const std::size_t start = text.size();
    text += text.empty() ? "usage: " : "       ";
    const std::size_t name_end = invocation.find(' ', invocation.find(' ') + 1);
    for (std::size_t end; (end = invocation.find('\n')) != std::string_view::npos;) {
        text.append(invocation.substr(0, end)).append("\n");
        text.append(7 + name_end + 1, ' ');
        invocation.remove_prefix(end + 1);
    }
    text += invocation;
    const std::size_t last_break = text.rfind('\n');
    std::size_t line_start = last_break == std::string::npos || last_break < start ? start : last_break + 1;
    if (text.size() - line_start + 1 > SUMMARY_COLUMN) {
        text += '\n';
        line_start = text.size();
    }
    for (std::size_t from = 0; from <= summary.size();) {
        const std::size_t to = std::min(summary.find('\n', from), summary.size());
        text.append(SUMMARY_COLUMN - (text.size() - line_start), ' ');
        text.append(summary.substr(from, to - from));
        text += '\n';
        line_start = text.size();
        from = to + 1;
    }
}

} // namespace

std::span<const Command> commands()
{
    return COMMANDS;
}

const Command* find_command(std::string_view word)
{
    for (const Command& c : COMMANDS) {
        if (c.name == word)
            return &c;
        for (std::string_view alias : words_of(c.aliases))
            if (alias == word)
                return &c;
    }
    return nullptr;
}

std::string usage_text()
{
    std::string text;
    add_entry(text, "orvek", "the menu, on a terminal");
    for (const Command& c : COMMANDS) {
        std::string invocation = "orvek ";
        for (std::string_view alias : words_of(c.aliases))
            invocation.append(alias).append(" | ");
        invocation += c.name;
        if (!c.synopsis.empty())
            invocation.append(" ").append(c.synopsis);
        add_entry(text, invocation, c.summary);
    }
    return text;
}

bool Options::has(std::string_view name) const
{
    return std::any_of(given.begin(), given.end(), [&](const Given& g) { return g.name == name; });
}

std::optional<std::string> Options::value(std::string_view name) const
{
    for (auto g = given.rbegin(); g != given.rend(); ++g)
        if (g->name == name)
            return g->value;
    return std::nullopt;
}

std::vector<std::string> Options::values(std::string_view name) const
{
    std::vector<std::string> found;
    for (const Given& g : given)
        if (g.name == name)
            found.push_back(g.value);
    return found;
}

std::string command_help(const Command& command)
{
    std::string text;
    add_entry(text, "orvek " + std::string(command.name) + (command.synopsis.empty() ? "" : " ") +
                        std::string(command.synopsis),
              command.summary);
    text += "\noptions:\n";
    std::vector<Option> all(command.options.begin(), command.options.end());
    all.push_back(HELP);
    for (const Option& o : all) {
        std::string left = o.letter ? std::string("  -") + o.letter + ", --" : std::string("      --");
        left += o.name;
        if (!o.value.empty())
            left.append(" ").append(o.value);
        if (o.repeats)
            left += " ...";
        for (std::size_t from = 0; from <= o.help.size();) {
            const std::size_t to = std::min(o.help.find('\n', from), o.help.size());
            left.resize(std::max(left.size() + 1, OPTION_HELP_COLUMN), ' ');
            text += left;
            text.append(o.help.substr(from, to - from));
            text += '\n';
            left.clear();
            from = to + 1;
        }
    }
    return text;
}

int invoke(const Command& command, std::span<char* const> words)
{
    std::vector<Option> all(command.options.begin(), command.options.end());
    all.push_back(HELP);
    // Long options come back as FIRST_LONG + their index, short ones as
    // their letter; the leading ':' makes a missing value ':'.
    constexpr int FIRST_LONG = 256;
    std::vector<std::string> names(all.size());
    std::vector<option> table;
    std::string letters = ":";
    for (std::size_t i = 0; i < all.size(); i++) {
        names[i] = all[i].name;
        table.push_back({names[i].c_str(), all[i].value.empty() ? no_argument : required_argument, nullptr,
                         FIRST_LONG + static_cast<int>(i)});
        if (all[i].letter) {
            letters += all[i].letter;
            if (!all[i].value.empty())
                letters += ':';
        }
    }
    table.push_back({});
    auto by_letter = [&](char letter) {
        return static_cast<std::size_t>(
            std::find_if(all.begin(), all.end(), [&](const Option& o) { return o.letter == letter; }) - all.begin());
    };
    // Whether a long option's word ("--in", "--i") leaves its value to the next word.
    auto value_follows = [&](std::string_view word) {
        if (word.find('=') != std::string_view::npos)
            return false;
        const std::string_view name = word.substr(2);
        const auto exact = std::find_if(all.begin(), all.end(), [&](const Option& o) { return o.name == name; });
        if (exact != all.end())
            return !exact->value.empty();
        const auto fits = [&](const Option& o) { return o.name.starts_with(name); };
        const auto one = std::find_if(all.begin(), all.end(), fits);
        return std::count_if(all.begin(), all.end(), fits) == 1 && !one->value.empty();
    };
    auto written = [&](int val) {
        return val >= FIRST_LONG ? "--" + names[static_cast<std::size_t>(val - FIRST_LONG)]
                                 : std::string("-") + static_cast<char>(val);
    };

    // getopt_long reorders its words, the command's name first.
    std::vector<char*> argv(words.begin(), words.end());
    std::vector<std::string_view> dashed;
    if (command.dash_operands) {
        // A word such as "-tag:T" that is no option's is an operand, taken
        // out before getopt sees it; an option's value stays with it.
        std::vector<char*> kept = {argv[0]};
        bool value_next = false;
        for (std::size_t i = 1; i < argv.size(); i++) {
            const std::string_view word = argv[i];
            if (value_next) {
                value_next = false;
            } else if (word == "--") {
                kept.insert(kept.end(), argv.begin() + static_cast<std::ptrdiff_t>(i), argv.end());
                break;
            } else if (word.starts_with("--")) {
                value_next = value_follows(word);
            } else if (word.size() > 1 && word[0] == '-') {
                const std::size_t at = by_letter(word[1]);
                if (at == all.size()) {
                    dashed.push_back(word);
                    continue;
                }
                value_next = !all[at].value.empty() && word.size() == 2;
            }
            kept.push_back(argv[i]);
        }
        argv = kept;
    }
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size() - 1);
    Options options;
    bool wants_help = false;
    opterr = 0;
    optind = 0;
    for (int got; (got = getopt_long(argc, argv.data(), letters.c_str(), table.data(), nullptr)) != -1;) {
        if (got == ':')
            return usage_error(written(optopt) + " takes a value");
        if (got == '?') {
            // A long option given a value it does not take; else a short
            // option by its letter, a long one as written.
            if (optopt >= FIRST_LONG)
                return usage_error(written(optopt) + " takes no value");
            const std::string word =
                optopt > ' ' ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
            return usage_error(std::string(command.name) + " takes no option " + text::quoted(word));
        }
        const std::size_t at = got >= FIRST_LONG ? static_cast<std::size_t>(got - FIRST_LONG)
                                                 : by_letter(static_cast<char>(got));
        const Option& o = all[at];
        if (o.name == HELP.name) {
            wants_help = true;
            continue;
        }
        if (!o.repeats && !o.value.empty() && options.has(o.name))
            return usage_error("--" + std::string(o.name) + " is given twice");
        options.given.push_back({o.name, optarg && !o.value.empty() ? std::string(optarg) : std::string()});
    }
    if (wants_help) {
        put(command_help(command));
        return finish(0);
    }
    std::vector<std::string_view> operands(argv.begin() + optind, argv.begin() + argc);
    operands.insert(operands.end(), dashed.begin(), dashed.end());
    return command.handler(operands, options);
}

int usage_error(std::string_view what)
{
    fail(what);
    std::fputs("Try 'orvek --help'.\n", stderr);
    return 2;
}

} // namespace cli
