/*
 * Runs the commands that list the library: its snapshots, its programs, the programs most like a
 * given one, and what one program number held over time. Each command checks its operands, opens
 * the library for reading, fetches its rows and only then prints, so a usage error or a failed
 * query puts out no rows. With --json each row becomes an object on its own line; otherwise rows
 * are collected in a table and rendered at the end, since column widths depend on all of them.
 * Programs and history use plainer lines instead when standard output is not a terminal.
 */
#include "cli/listings.h"

#include <unistd.h>

#include <charconv>
#include <unordered_map>
#include <cstdio>
#include <vector>

#include "cli/commands.h"
#include "cli/opening.h"
#include "cli/output.h"
#include "library/query.h"
#include "library/refs.h"
#include "program/slots.h"
#include "text/columns.h"
#include "text/json.h"
#include "text/quote.h"

namespace cli {

namespace {

// How many of the slots that hold a similar program its line shows.
constexpr std::size_t SHOWN_PLACES = 4;

// Reads the whole text as a decimal int, or gives nothing: "12" is 12, while "", "12x", "+5", " 5"
// and a number too big for int are refused. A minus sign is accepted, so callers that need a
// positive number must test for it.
std::optional<int> number(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// A listing's failure: its rows are not shown.
int failed_listing(const std::string& error)
{
    fail(error);
    return 1;
}

// The query that programs' options and operands make, --in's bank left in
// `in` to be read; nothing, with `why` set, for a usage error.
std::optional<library::Query> programs_query(Operands operands, const Options& options, std::optional<std::string>& in,
                                             std::string& why)
{
    const std::vector<std::string> terms(operands.begin(), operands.end());
    std::optional<library::Query> query = library::parse_query(terms, why);
    if (!query)
        return std::nullopt;
    // Assigned, not merged: without --name this leaves no glob. --tag, by contrast, is added to
    // whatever tags the operands already put in the query.
    query->name_glob = options.value("name");
    if (const std::optional<std::string> tag = options.value("tag"))
        query->tags.push_back(*tag);
    // Each --where adds one condition, and the first that doesn't parse ends the whole query with
    // its reason in `why`; `in` is then still unset.
    for (const std::string& where : options.values("where")) {
        const std::optional<library::Condition> c = library::parse_condition(where, why);
        if (!c)
            return std::nullopt;
        query->conditions.push_back(*c);
    }
    in = options.value("in");
    return query;
}

// A program's line as programs lists it; `first_seen` is the local time
// of row.first_seen. `long_form` adds the note (and "-" for no ~ID).
std::string program_line(const library::ProgramRow& row, const std::string* first_seen, int digits, bool long_form)
{
    std::string text = library::id_text(row.id, digits);
    text += "  ";
    text += row.name ? text::listed(*row.name) : "-";
    text += "  ";
    for (const std::string& t : row.tags) {
        // Compares addresses, not text, to find the first tag, so a comma precedes every later tag
        // even if two read alike.
        if (&t != &row.tags.front())
            text += ',';
        text += text::listed(t);
    }
    if (row.tags.empty())
        text += '-';
    // Two ints take at most 11 characters each, which with the five spaces makes 27, so 48 bytes
    // hold them and `n` is the length really written. Counts 3 and 12 give "    3   12  "; larger
    // ones widen the line and are not cut.
    char counts[48];
    const int n = std::snprintf(counts, sizeof counts, "  %3d %4d  ", row.snapshots, row.slots);
    text.append(counts, static_cast<std::size_t>(n));
    if (first_seen)
        text += *first_seen;
    // The short form ends the line here when there is no such id. The long form needs the "-", or
    // the note after it would move into this column.
    if (row.same_sound) {
        text += "  ~";
        text += library::id_text(*row.same_sound, digits);
    } else if (long_form) {
        text += "  -";
    }
    if (long_form) {
        text += "  ";
        text += row.note.empty() ? "-" : text::listed(row.note);
    }
    return text;
}

// Uses 16 digits for both ids, not the shortened length the text listing uses, so an id stays the
// same text from one run to the next.
std::string program_json(const library::ProgramRow& row)
{
    return text::JsonObject()
        .text("id", library::id_text(row.id, 16))
        .maybe_text("name", row.name)
        .list("tags", row.tags)
        .text("note", row.note)
        .number("snapshots", row.snapshots)
        .number("slots", row.slots)
        .maybe_number("first_seen", row.first_seen)
        .maybe_text("same_sound", row.same_sound ? std::optional(library::id_text(*row.same_sound, 16)) : std::nullopt)
        .line();
}

// Asked about standard output alone: output sent to a pipe or a file counts as no terminal even
// when the command was typed at one.
bool terminal()
{
    return isatty(STDOUT_FILENO) == 1;
}

} // namespace

int snapshots_command(Operands operands, const Options& options)
{
    output_may_be_cut();
    if (!operands.empty())
        return usage_error("snapshots takes no operands");
    int status = 0;
    const std::unique_ptr<library::Library> lib = open_reading(status);
    if (!lib)
        return status;
    std::vector<library::SnapshotRow> rows;
    std::string error;
    if (!library::snapshots(*lib, rows, error))
        return failed_listing(error);
    text::Table table{{"SNAPSHOT", "TAKEN", "SOURCE", "NEW", "NOTE"}, {true, false, false, true, false}, {}};
    for (const library::SnapshotRow& r : rows) {
        if (options.has("json")) {
            put(text::JsonObject()
                    .number("snapshot", r.id)
                    .number("taken", r.taken)
                    .text("time", library::local_time(r.taken))
                    .text("kind", r.instrument ? "instrument" : "file")
                    .text("source", r.source)
                    .number("new_programs", r.new_programs)
                    .text("note", r.note)
                    .line());
            // JSON rows have already been written, so the table stays empty and the test after the
            // loop keeps its header from being printed.
            continue;
        }
        std::vector<std::string> row = {std::to_string(r.id), library::local_time(r.taken),
                                        (r.instrument ? "instrument " : "") + text::listed(r.source),
                                        std::to_string(r.new_programs) + " new"};
        // The note cell is left off when there is none, so such a row has four cells under five
        // headers.
        if (!r.note.empty())
            row.push_back(text::listed(r.note));
        table.rows.push_back(std::move(row));
    }
    if (!options.has("json"))
        put(text::render(table, terminal()));
    return finish(0);
}

int programs_command(Operands operands, const Options& options)
{
    output_may_be_cut();
    std::optional<std::string> in;
    std::string why;
    // Parsed ahead of opening the library, so a mistyped condition is told as a usage error even
    // where no library can be opened.
    std::optional<library::Query> query = programs_query(operands, options, in, why);
    if (!query)
        return usage_error(why);
    int status = 0;
    const std::unique_ptr<library::Library> lib = open_reading(status);
    if (!lib)
        return status;
    // The bank named by --in is read only now, once the library is open; a bank that can't be read
    // ends the command before the query runs.
    if (in) {
        program::Image image{};
        std::string error;
        if (!library::read_bank_ref(*in, image, error))
            return failed_listing(error);
        query->in = image;
    }
    std::vector<library::ProgramRow> rows;
    std::string error;
    // Handed to programs() by pointer, so the query can set the length; what it holds afterwards
    // is used for every id in the text forms, same_sound included.
    int digits = 8;
    if (!library::programs(*lib, *query, rows, error, &digits))
        return failed_listing(error);
    // The lines made whole in memory, written at once; each snapshot's time
    // made once, for the many programs it was the first to hold.
    const bool json = options.has("json"), long_form = options.has("long");
    std::string text;
    // A starting guess of 64 bytes a line, 64,000 for 1,000 rows; longer lines still fit, as the
    // string grows.
    text.reserve(rows.size() * 64);
    std::unordered_map<int64_t, std::string> times;
    // Gives null for a program without a first time, which each text form handles for itself. The
    // pointer stays good while later times are added, because unordered_map doesn't move its
    // elements when it rehashes.
    auto seen_at = [&](const library::ProgramRow& row) -> const std::string* {
        if (!row.first_seen)
            return nullptr;
        // try_emplace adds an empty string only for a time not met before, and `fresh` tells so:
        // 100 programs first seen at the same time cost one local_time call.
        auto [at, fresh] = times.try_emplace(*row.first_seen);
        if (fresh)
            at->second = library::local_time(*row.first_seen);
        return &at->second;
    };
    if (json) {
        for (const library::ProgramRow& row : rows)
            text += program_json(row);
    } else if (terminal()) {
        text::Table table{{"ID", "NAME", "TAGS", "SNAPSHOTS", "SLOTS", "FIRST SEEN", "SOUND"},
                          {false, false, false, true, true, false, false},
                          {}};
        if (long_form)
            table.header.push_back("NOTE");
        for (const library::ProgramRow& row : rows) {
            std::string tags;
            for (const std::string& t : row.tags)
                tags += (tags.empty() ? "" : ",") + text::listed(t);
            const std::string* seen = seen_at(row);
            std::vector<std::string> cells = {library::id_text(row.id, digits), row.name ? text::listed(*row.name) : "-",
                                              tags.empty() ? "-" : tags, std::to_string(row.snapshots),
                                              std::to_string(row.slots), seen ? *seen : "-",
                                              row.same_sound ? "~" + library::id_text(*row.same_sound, digits) : "-"};
            if (long_form)
                cells.push_back(row.note.empty() ? "-" : text::listed(row.note));
            table.rows.push_back(std::move(cells));
        }
        // Rendering replaces `text`, which is still empty in this branch; the other two append to
        // it line by line.
        text = text::render(table, true);
    } else {
        for (const library::ProgramRow& row : rows) {
            text += program_line(row, seen_at(row), digits, long_form);
            text += '\n';
        }
    }
    put(text);
    return finish(0);
}

int similar_command(Operands operands, const Options& options)
{
    output_may_be_cut();
    if (operands.size() != 1)
        return usage_error("similar takes REF [-n N]");
    std::size_t count = 10;
    if (const std::optional<std::string> n = options.value("count")) {
        const std::optional<int> c = number(*n);
        // Zero and negative counts are stopped here, before the cast to size_t would turn -1 into
        // a huge count.
        if (!c || *c < 1)
            return usage_error("-n takes a count from 1: " + *n);
        count = static_cast<std::size_t>(*c);
    }
    int status = 0;
    const std::unique_ptr<library::Library> lib = open_reading(status);
    if (!lib)
        return status;
    library::ProgramRef ref;
    std::string error;
    if (!library::read_program_ref(lib.get(), std::string(operands[0]), ref, error))
        return failed_listing(error);
    std::vector<library::SimilarRow> rows;
    // `count` limits the rows and SHOWN_PLACES the slots listed for each one; r.held can be larger
    // than the list, which is what the "more" below relies on.
    if (!library::similar(*lib, ref.id, ref.bytes, count, SHOWN_PLACES, rows, error))
        return failed_listing(error);
    std::vector<int64_t> shown;
    for (const library::SimilarRow& r : rows)
        shown.push_back(r.id);
    // One length is worked out for all the ids shown together, so the ID column is even; it can't
    // be found until the query has chosen the rows.
    const int digits = library::id_digits_for(*lib, shown);
    text::Table table{{"DISTANCE", "ID", "NAME", "HELD IN"}, {true, false, false, false}, {}};
    for (const library::SimilarRow& r : rows) {
        std::vector<std::string> places;
        for (const library::Place& p : r.places)
            places.push_back("@" + std::to_string(p.snapshot) + ":" + std::to_string(p.number));
        if (options.has("json")) {
            put(text::JsonObject()
                    .decimal("distance", r.distance, 3)
                    .text("id", library::id_text(r.id, 16))
                    .maybe_text("name", r.name)
                    .list("places", places)
                    .number("held", r.held)
                    .line());
            continue;
        }
        std::string held;
        for (const std::string& p : places)
            held += (held.empty() ? "" : " ") + p;
        // With no places the cell is "-" and gets no count. Otherwise 6 held with 4 listed ends in
        // " +2 more". The cast only makes the comparison unsigned on both sides.
        if (held.empty())
            held = "-";
        else if (static_cast<std::size_t>(r.held) > r.places.size())
            held += " +" + std::to_string(r.held - static_cast<int>(r.places.size())) + " more";
        char d[32];
        std::snprintf(d, sizeof d, "%7.3f", r.distance);
        table.rows.push_back({d, library::id_text(r.id, digits), r.name ? text::listed(*r.name) : "-", held});
    }
    if (!options.has("json"))
        put(text::render(table, terminal()));
    return finish(0);
}

int history_command(Operands operands, const Options& options)
{
    output_may_be_cut();
    if (operands.size() != 1)
        return usage_error("history takes NN");
    // This must come before the query below, which dereferences number() without a test: whatever
    // passes here has to be text that number() reads whole.
    if (!program::program_index(operands[0]))
        return usage_error("no program " + text::listed(operands[0]) + "; the programs are " +
                           std::string(program::PROGRAM_NUMBERS));
    int status = 0;
    const std::unique_ptr<library::Library> lib = open_reading(status);
    if (!lib)
        return status;
    std::vector<library::HistoryRow> rows;
    std::string error;
    if (!library::history(*lib, *number(operands[0]), rows, error))
        return failed_listing(error);
    // Each id with the digits that tell it from every other, found from its
    // neighbours' keys; each line written as it is made, so that a long
    // history stops at once when told to.
    const bool json = options.has("json"), on_terminal = terminal();
    text::Table table{{"TAKEN", "SNAPSHOT", "ID", "NAME"}, {false, false, false, false}, {}};
    for (const library::HistoryRow& r : rows) {
        // JSON wins over the terminal: its rows are written at once and skip the id_digits_for
        // call, since their ids are given with 16 digits.
        if (json) {
            put(text::JsonObject()
                    .number("snapshot", r.snapshot)
                    .number("taken", r.taken)
                    .text("time", library::local_time(r.taken))
                    .text("id", library::id_text(r.program, 16))
                    .maybe_text("name", r.name)
                    .line());
            continue;
        }
        // id_digits_for takes a list of ids, so a single one is wrapped in an array. Each row gets
        // its own length, and ids in the column may differ in width.
        const int64_t id[] = {r.program};
        std::vector<std::string> cells = {library::local_time(r.taken), "@" + std::to_string(r.snapshot),
                                          library::id_text(r.program, library::id_digits_for(*lib, id)),
                                          r.name ? text::listed(*r.name) : "-"};
        // On a terminal the rows wait for the table, because aligning needs them all; elsewhere
        // the four cells are joined by two spaces, with no header and no padding.
        if (on_terminal)
            table.rows.push_back(std::move(cells));
        else
            put(cells[0] + "  " + cells[1] + "  " + cells[2] + "  " + cells[3] + "\n");
    }
    if (on_terminal && !json)
        put(text::render(table, true));
    return finish(0);
}

} // namespace cli
