#include "cli/commands.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>

#include "bank/dumpmsg.h"
#include "cli/cli.h"
#include "cli/complete.h"
#include "cli/compose.h"
#include "cli/explore.h"
#include "cli/forget.h"
#include "cli/link.h"
#include "cli/show.h"
#include "cli/verbs.h"
#include "cli/version.h"
#include "files/bank_files.h"
#include "library/commands.h"
#include "text/quote.h"

namespace cli {

namespace {

int help(std::span<const std::string_view> operands, const Options&);

// Text on standard output that a full device or a closed descriptor fails.
int put_out(const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "orvek: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

int version(std::span<const std::string_view> operands, const Options&)
{
    if (!operands.empty())
        return usage_error("--version takes no operands");
    return put_out(std::string("orvek ") + VERSION + "\n");
}

int receive_command(std::span<const std::string_view> operands, const Options&)
{
    if (operands.size() != 1)
        return usage_error("receive takes one FILE");
    return receive(std::string(operands[0]));
}

int transmit_command(std::span<const std::string_view> operands, const Options& options)
{
    if (operands.size() != 1)
        return usage_error("transmit takes [--verify] [--force] FILE");
    return transmit(std::string(operands[0]), options.has("verify"), options.has("force"));
}

int print_command(std::span<const std::string_view> operands, const Options&)
{
    if (operands.size() != 1 && operands.size() != 2)
        return usage_error("print takes FILE [REPORT]");
    return report_of(std::string(operands[0]), operands.size() == 2 ? std::string(operands[1]) : "");
}

int convert_command(std::span<const std::string_view> operands, const Options&)
{
    if (operands.size() != 2)
        return usage_error("convert takes IN OUT");
    return convert(std::string(operands[0]), std::string(operands[1]));
}

int diff_command(std::span<const std::string_view> operands, const Options&)
{
    if (operands.size() != 2)
        return usage_error("diff takes A B");
    return diff(std::string(operands[0]), std::string(operands[1]));
}

int show_command(std::span<const std::string_view> operands, const Options&)
{
    std::string why;
    const std::optional<ShowRequest> request = parse_show(operands, why);
    return request ? show(*request) : usage_error(why);
}

int compose_command(std::span<const std::string_view> operands, const Options&)
{
    std::string why;
    const std::optional<ComposeRequest> request = parse_compose(operands, why);
    // With OUT on standard output, the lines that tell what was done go
    // to standard error instead of into the bank.
    if (request)
        return compose(*request, request->out == files::STANDARD ? stderr : stdout);
    return usage_error(why);
}

int import_command(std::span<const std::string_view> operands, const Options&)
{
    std::string why;
    const std::optional<library::ImportRequest> request = library::parse_import(operands, why);
    return request ? library::import(*request, interrupted) : usage_error(why);
}

int backup_command(std::span<const std::string_view> operands, const Options&)
{
    std::optional<std::string> note;
    bool if_changed = false;
    for (std::size_t i = 0; i < operands.size(); i++) {
        if (operands[i] == "--if-changed" && !if_changed)
            if_changed = true;
        else if (operands[i] == "--note" && i + 1 < operands.size() && !note)
            note = std::string(operands[++i]);
        else
            return usage_error("backup takes [--if-changed] [--note TEXT]");
    }
    return backup(note.value_or(""), if_changed);
}

int snapshots_command(std::span<const std::string_view> operands, const Options& options)
{
    if (!operands.empty())
        return usage_error("snapshots takes no operands");
    return library::snapshots(options.has("json"));
}

int programs_command(std::span<const std::string_view> operands, const Options&)
{
    std::string why;
    const std::optional<library::ProgramsRequest> request = library::parse_programs(operands, why);
    return request ? library::programs(*request) : usage_error(why);
}

template <const char* NAME>
int label_command(std::span<const std::string_view> operands, const Options&)
{
    std::string why;
    const std::optional<library::LabelRequest> request = library::parse_label(NAME, operands, why);
    return request ? library::label(*request) : usage_error(why);
}
constexpr char NAME[] = "name";
constexpr char TAG[] = "tag";
constexpr char UNTAG[] = "untag";
constexpr char NOTE[] = "note";

int similar_command(std::span<const std::string_view> operands, const Options&)
{
    std::string why;
    const std::optional<library::SimilarRequest> request = library::parse_similar(operands, why);
    return request ? library::similar(*request) : usage_error(why);
}

int complete_command(std::span<const std::string_view> operands, const Options&)
{
    return complete(operands);
}

int forget_command(std::span<const std::string_view> operands, const Options& options)
{
    return forget(operands, options.has("dry-run"));
}

int history_command(std::span<const std::string_view> operands, const Options&)
{
    std::string why;
    const std::optional<library::HistoryRequest> request = library::parse_history(operands, why);
    return request ? library::history(*request) : usage_error(why);
}

constexpr Command COMMANDS[] = {
    {"receive", "", "FILE", "ask the instrument for its memory,\nwrite it to FILE", receive_command},
    {"transmit", "", "[--verify] [--force] BANK",
     "send BANK to the instrument;\n--verify asks for it back and compares;\n--force sends a wrong checksum",
     transmit_command, "verify force"},
    {"print", "", "BANK [REPORT]", "the bank report of BANK, to REPORT or\n(none, or -) standard output",
     print_command},
    {"convert", "", "BANK OUT", "a bank from one file kind to the other", convert_command},
    {"diff", "", "A B", "what differs between two banks,\nor two programs", diff_command},
    {"show", "", "BANK [NN ...] | REF", "the parameters of programs NN, all 64\nwithout NN (NN: 11 to 88)",
     show_command},
    {"compose", "", "OUT BASE [NN=BANK:MM | NN=REF ...]",
     "BASE's bank with program NN from\nprogram MM of BANK, or REF, written to\nOUT; none: BASE, checksum mended",
     compose_command},
    {"import", "", "[--instrument] FILE|FOLDER ...",
     "keep banks in the library; --instrument:\nthe instrument's, dated when written", import_command, "", true},
    {"backup", "", "[--if-changed] [--note TEXT]",
     "receive, and keep it in the library;\n--if-changed: unless it is as the last", backup_command, "", true},
    {"snapshots", "", "[--json]", "the banks the library keeps", snapshots_command, "json"},
    {"programs", "", "[--name GLOB] [--tag TAG] [--where COND]... [--in BANK]",
     "the library's programs that match;\n--long adds notes, --json: JSON lines", programs_command, "", true},
    {"name", "", "REF NAME | --clear REF", "name a program, or take its name away", label_command<NAME>, "", true},
    {"tag", "", "REF TAG ...", "tag a program", label_command<TAG>, "", true},
    {"untag", "", "REF TAG ...", "take tags from a program", label_command<UNTAG>, "", true},
    {"note", "", "REF TEXT", "a note on a program", label_command<NOTE>, "", true},
    {"similar", "", "REF [-n N] [--json]", "the N programs nearest REF (10)", similar_command, "", true},
    {"history", "", "NN [--json]", "when the instrument's slot NN changed", history_command, "", true},
    {"forget", "", "[--dry-run] @N ...",
     "remove snapshots, and the programs only\nthey held that have no name, tag or note", forget_command, "dry-run"},
    {"complete", "", "snapshots|names|tags|parameters [PREFIX]",
     "the words the shell's completion offers", complete_command, "", true},
    {"explore", "", "REF... | --morph A B C D | pick|drop NN... | tree",
     "a generation of new programs, a bank,\nkept in the library with its lineage:\n[--rate R] [--distance D] [--keep P]...\n[--only P]... [--base BANK] [--seed N]\n[--out FILE] [--transmit]; pick and\ndrop take [--from @N], tree [@N]",
     explore_command, "", true},
    {"help", "--help -h", "", "this text", help},
    {"--version", "", "", "the version", version},
};

// Where the summaries start in the usage text.
constexpr std::size_t SUMMARY_COLUMN = 39;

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

int help(std::span<const std::string_view> operands, const Options&)
{
    if (!operands.empty())
        return usage_error("help takes no operands");
    char details[sizeof DETAILS + 16];
    std::snprintf(details, sizeof details, DETAILS, DUMPSIZE, IMAGESIZE);
    return put_out(usage_text() + details);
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
    const std::size_t start = text.size();
    text += text.empty() ? "usage: " : "       ";
    text += invocation;
    std::size_t line_start = start;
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
    return std::find(given.begin(), given.end(), name) != given.end();
}

int invoke(const Command& command, std::span<char* const> words)
{
    if (command.own_options) {
        const std::vector<std::string_view> operands(words.begin() + 1, words.end());
        return command.handler(operands, Options{});
    }
    const std::vector<std::string_view> names = words_of(command.options);
    std::vector<std::string> texts(names.begin(), names.end());
    std::vector<option> table;
    for (std::size_t i = 0; i < texts.size(); i++)
        table.push_back({texts[i].c_str(), no_argument, nullptr, static_cast<int>(i) + 1});
    table.push_back({});

    // getopt_long reorders its words, the command's name first.
    std::vector<char*> argv(words.begin(), words.end());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());
    Options options;
    opterr = 0;
    optind = 0;
    for (int got; (got = getopt_long(argc, argv.data(), "", table.data(), nullptr)) != -1;) {
        if (got == '?') {
            // A short option by its letter; a long one (optopt is then 0,
            // or its value when given an argument) as written.
            const std::string word =
                optopt > ' ' ? std::string("-") + static_cast<char>(optopt) : std::string(argv[optind - 1]);
            return usage_error(std::string(command.name) + " takes no option " + text::quoted(word));
        }
        options.given.push_back(names[static_cast<std::size_t>(got - 1)]);
    }
    const std::vector<std::string_view> operands(argv.begin() + optind, argv.begin() + argc);
    return command.handler(operands, options);
}

int usage_error(std::string_view what)
{
    std::fprintf(stderr, "orvek: %.*s\nTry 'orvek --help'.\n", static_cast<int>(what.size()), what.data());
    return 2;
}

} // namespace cli
