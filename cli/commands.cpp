#include "cli/commands.h"

#include <cstdio>

#include "bank/dumpmsg.h"
#include "cli/cli.h"
#include "cli/compose.h"
#include "cli/link.h"
#include "cli/show.h"
#include "cli/version.h"
#include "cli/verbs.h"
#include "library/commands.h"

namespace cli {

namespace {

int help(std::span<const std::string_view> operands);

int version(std::span<const std::string_view> operands)
{
    if (!operands.empty())
        return usage_error("--version takes no operands");
    std::printf("orvek %s\n", VERSION);
    return 0;
}

int receive_command(std::span<const std::string_view> operands)
{
    if (operands.size() != 1)
        return usage_error("receive takes one FILE");
    return receive(std::string(operands[0]));
}

int transmit_command(std::span<const std::string_view> operands)
{
    const bool verify = operands.size() == 2 && operands[0] == "--verify";
    if (operands.size() != (verify ? 2u : 1u) || operands.back().starts_with("--"))
        return usage_error("transmit takes [--verify] FILE");
    return transmit(std::string(operands.back()), verify);
}

int print_command(std::span<const std::string_view> operands)
{
    if (operands.size() != 1 && operands.size() != 2)
        return usage_error("print takes FILE [REPORT]");
    return report_of(std::string(operands[0]), operands.size() == 2 ? std::string(operands[1]) : "");
}

int convert_command(std::span<const std::string_view> operands)
{
    if (operands.size() != 2)
        return usage_error("convert takes IN OUT");
    return convert(std::string(operands[0]), std::string(operands[1]));
}

int diff_command(std::span<const std::string_view> operands)
{
    if (operands.size() != 2)
        return usage_error("diff takes A B");
    return diff(std::string(operands[0]), std::string(operands[1]));
}

int show_command(std::span<const std::string_view> operands)
{
    std::string why;
    const std::optional<ShowRequest> request = parse_show(operands, why);
    return request ? show(*request) : usage_error(why);
}

int compose_command(std::span<const std::string_view> operands)
{
    std::string why;
    const std::optional<ComposeRequest> request = parse_compose(operands, why);
    return request ? compose(*request) : usage_error(why);
}

int import_command(std::span<const std::string_view> operands)
{
    std::string why;
    const std::optional<library::ImportRequest> request = library::parse_import(operands, why);
    return request ? library::import(*request, interrupted) : usage_error(why);
}

int backup_command(std::span<const std::string_view> operands)
{
    if (!operands.empty() && !(operands.size() == 2 && operands[0] == "--note"))
        return usage_error("backup takes [--note TEXT]");
    return backup(operands.empty() ? "" : std::string(operands[1]));
}

int snapshots_command(std::span<const std::string_view> operands)
{
    if (!operands.empty())
        return usage_error("snapshots takes no operands");
    return library::snapshots();
}

int programs_command(std::span<const std::string_view> operands)
{
    std::string why;
    const std::optional<library::ProgramsRequest> request = library::parse_programs(operands, why);
    return request ? library::programs(*request) : usage_error(why);
}

template <const char* NAME>
int label_command(std::span<const std::string_view> operands)
{
    std::string why;
    const std::optional<library::LabelRequest> request = library::parse_label(NAME, operands, why);
    return request ? library::label(*request) : usage_error(why);
}
constexpr char NAME[] = "name";
constexpr char TAG[] = "tag";
constexpr char UNTAG[] = "untag";
constexpr char NOTE[] = "note";

int similar_command(std::span<const std::string_view> operands)
{
    std::string why;
    const std::optional<library::SimilarRequest> request = library::parse_similar(operands, why);
    return request ? library::similar(*request) : usage_error(why);
}

int history_command(std::span<const std::string_view> operands)
{
    std::string why;
    const std::optional<library::HistoryRequest> request = library::parse_history(operands, why);
    return request ? library::history(*request) : usage_error(why);
}

constexpr Command COMMANDS[] = {
    {"receive", "", "FILE", "ask the instrument for its memory,\nwrite it to FILE", receive_command},
    {"transmit", "", "[--verify] BANK",
     "send BANK to the instrument;\n--verify asks for it back and compares", transmit_command},
    {"print", "", "BANK [REPORT]", "the bank report of BANK, to REPORT or\n(none, or -) standard output",
     print_command},
    {"convert", "", "BANK OUT", "a bank from one file kind to the other", convert_command},
    {"diff", "", "A B", "what differs between two banks", diff_command},
    {"show", "", "BANK [NN ...] | REF", "the parameters of programs NN, all 64\nwithout NN (NN: 11 to 88)",
     show_command},
    {"compose", "", "OUT BASE [NN=BANK:MM | NN=REF ...]",
     "BASE's bank with program NN from\nprogram MM of BANK, or REF, written to\nOUT; none: BASE, checksum mended",
     compose_command},
    {"import", "", "FILE|FOLDER ...", "keep banks in the library", import_command},
    {"backup", "", "[--note TEXT]", "receive, and keep it in the library", backup_command},
    {"snapshots", "", "", "the banks the library keeps", snapshots_command},
    {"programs", "", "[--name GLOB] [--tag TAG] [--where COND]... [--in BANK]",
     "the library's programs, those that match", programs_command},
    {"name", "", "REF NAME | --clear REF", "name a program, or take its name away", label_command<NAME>},
    {"tag", "", "REF TAG ...", "tag a program", label_command<TAG>},
    {"untag", "", "REF TAG ...", "take tags from a program", label_command<UNTAG>},
    {"note", "", "REF TEXT", "a note on a program", label_command<NOTE>},
    {"similar", "", "REF [-n N]", "the N programs nearest REF (10)", similar_command},
    {"history", "", "NN", "when the instrument's slot NN changed", history_command},
    {"help", "--help -h", "", "this text", help},
    {"--version", "", "", "the version", version},
};

// Where the summaries start in the usage text.
constexpr std::size_t SUMMARY_COLUMN = 39;

// A format: the sizes come from the dump message and the image.
const char DETAILS[] =
    "\n"
    "File kinds, by name:\n"
    "  NAME.syx (any case)  a SysEx file: the %d-byte dump message\n"
    "                       F0 42 21 06 ... F7; read from its first dump,\n"
    "                       other messages skipped\n"
    "  any other name       a bank file: the %d-byte image that the menu's\n"
    "                       Save writes\n"
    "Every file is written whole or not at all; an old file keeps its permissions.\n"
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

int help(std::span<const std::string_view> operands)
{
    if (!operands.empty())
        return usage_error("help takes no operands");
    std::fputs(usage_text().c_str(), stdout);
    std::printf(DETAILS, DUMPSIZE, IMAGESIZE);
    return 0;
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
        for (std::string_view rest = c.aliases; !rest.empty();) {
            const std::size_t space = std::min(rest.find(' '), rest.size());
            if (rest.substr(0, space) == word)
                return &c;
            rest.remove_prefix(std::min(space + 1, rest.size()));
        }
    }
    return nullptr;
}

std::string usage_text()
{
    std::string text;
    add_entry(text, "orvek", "the menu, on a terminal");
    for (const Command& c : COMMANDS) {
        std::string invocation = "orvek ";
        for (std::string_view rest = c.aliases; !rest.empty();) {
            const std::size_t space = std::min(rest.find(' '), rest.size());
            invocation += std::string(rest.substr(0, space)) + " | ";
            rest.remove_prefix(std::min(space + 1, rest.size()));
        }
        invocation += c.name;
        if (!c.synopsis.empty())
            invocation += " " + std::string(c.synopsis);
        add_entry(text, invocation, c.summary);
    }
    return text;
}

int usage_error(std::string_view what)
{
    std::fprintf(stderr, "orvek: %.*s\n%s", static_cast<int>(what.size()), what.data(), usage_text().c_str());
    return 2;
}

} // namespace cli
