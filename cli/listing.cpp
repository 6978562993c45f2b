/*
 * Turns rows already fetched from the library into one string, which the caller prints. Each
 * function takes the JSON path or the table path by Output.json: JSON gives an object per row with
 * raw times and 16-digit ids, while the table shows "-" for most missing values and passes names,
 * tags, notes and sources through text::listed. Output.terminal goes on to text::render, and
 * Output.digits sets how long the ids in a table are. Nothing here queries the library or keeps
 * state between calls.
 */
#include "cli/listing.h"

#include <cstdio>

#include "text/quote.h"

namespace cli {

namespace {

// Asks for 16 digits whatever Output.digits says, so the ids a script reads don't change length
// with the display setting.
std::string id_json(int64_t id)
{
    return library::id_text(id, 16);
}

// Tests whether there is a value, not whether the text is empty: an empty string that is present
// still goes through text::listed.
std::string or_none(const std::optional<std::string>& text)
{
    return text ? text::listed(*text) : "-";
}

} // namespace

std::string snapshots_listing(std::span<const library::SnapshotRow> rows, const Output& output)
{
    if (output.json) {
        std::string text;
        for (const library::SnapshotRow& r : rows)
            text += text::JsonObject()
                        .number("snapshot", r.id)
                        .number("taken", r.taken)
                        .text("time", library::local_time(r.taken))
                        .text("kind", r.instrument ? "instrument" : "file")
                        .text("source", r.source)
                        .number("new_programs", r.new_programs)
                        .text("note", r.note)
                        .line();
        return text;
    }
    text::Table table{{"SNAPSHOT", "TAKEN", "SOURCE", "NEW", "NOTE"}, {true, false, false, true, false}, {}};
    for (const library::SnapshotRow& r : rows) {
        std::vector<std::string> row = {std::to_string(r.id), library::local_time(r.taken),
                                        (r.instrument ? "instrument " : "") + text::listed(r.source),
                                        std::to_string(r.new_programs) + " new"};
        // A row without a note ends after four cells, under five headers; no "-" stands in for the
        // note as it does in the programs table.
        if (!r.note.empty())
            row.push_back(text::listed(r.note));
        table.rows.push_back(std::move(row));
    }
    return text::render(table, output.terminal);
}

// Both forms take the rows in the order given. `long_form` matters to the table alone, since the
// JSON objects carry the note either way.
std::string programs_listing(std::span<const library::ProgramRow> rows, const Output& output, bool long_form)
{
    if (output.json) {
        std::string text;
        for (const library::ProgramRow& r : rows)
            text += text::JsonObject()
                        .text("id", id_json(r.id))
                        .maybe_text("name", r.name)
                        .list("tags", r.tags)
                        .text("note", r.note)
                        .number("snapshots", int64_t{r.snapshots})
                        .number("slots", int64_t{r.slots})
                        .maybe_number("first_seen", r.first_seen)
                        .maybe_text("same_sound", r.same_sound ? std::optional(id_json(*r.same_sound)) : std::nullopt)
                        .line();
        return text;
    }
    text::Table table{{"ID", "NAME", "TAGS", "SNAPSHOTS", "SLOTS", "FIRST SEEN", "SOUND"},
                {false, false, false, true, true, false, false},
                {}};
    // Cells are matched to headers by position, so NOTE is added last here and its cell last in
    // each row below.
    if (long_form)
        table.header.push_back("NOTE");
    for (const library::ProgramRow& r : rows) {
        std::string tags;
        // The comma goes in front of each tag once something has been written: tags a and b make
        // "a,b", and no tags leave the string empty, shown as "-".
        for (const std::string& t : r.tags)
            tags += (tags.empty() ? "" : ",") + text::listed(t);
        std::vector<std::string> row = {library::id_text(r.id, output.digits), or_none(r.name),
                                        tags.empty() ? "-" : tags, std::to_string(r.snapshots),
                                        std::to_string(r.slots),
                                        r.first_seen ? library::local_time(*r.first_seen) : "-",
                                        r.same_sound ? "~" + library::id_text(*r.same_sound, output.digits) : "-"};
        if (long_form)
            row.push_back(r.note.empty() ? "-" : text::listed(r.note));
        table.rows.push_back(std::move(row));
    }
    return text::render(table, output.terminal);
}

std::string history_listing(std::span<const library::HistoryRow> rows, const Output& output)
{
    if (output.json) {
        std::string text;
        for (const library::HistoryRow& r : rows)
            text += text::JsonObject()
                        .number("snapshot", r.snapshot)
                        .number("taken", r.taken)
                        .text("time", library::local_time(r.taken))
                        .text("id", id_json(r.program))
                        .maybe_text("name", r.name)
                        .line();
        return text;
    }
    text::Table table{{"TAKEN", "SNAPSHOT", "ID", "NAME"}, {false, false, false, false}, {}};
    // The snapshot is written "@12" here, the form that marks a snapshot in the similar listing's
    // places too; JSON gives the bare number.
    for (const library::HistoryRow& r : rows)
        table.rows.push_back({library::local_time(r.taken), "@" + std::to_string(r.snapshot),
                              library::id_text(r.program, output.digits), or_none(r.name)});
    return text::render(table, output.terminal);
}

std::string similar_listing(std::span<const library::SimilarRow> rows, const Output& output)
{
    std::string text;
    text::Table table{{"DISTANCE", "ID", "NAME", "HELD IN"}, {true, false, false, false}, {}};
    for (const library::SimilarRow& r : rows) {
        // Built ahead of the JSON test because both forms use it: program 5 in snapshot 12 becomes
        // "@12:5", an array entry in JSON and a word in the HELD IN cell.
        std::vector<std::string> places;
        for (const library::Place& p : r.places)
            places.push_back("@" + std::to_string(p.snapshot) + ":" + std::to_string(p.number));
        if (output.json) {
            text += text::JsonObject()
                        .decimal("distance", r.distance, 3)
                        .text("id", id_json(r.id))
                        .maybe_text("name", r.name)
                        .list("places", places)
                        .number("held", int64_t{r.held})
                        .line();
            continue;
        }
        // Three decimals in a field at least seven wide, so 1.5 becomes "  1.500" and the points
        // line up for distances below 1000. snprintf cuts a longer number to the buffer instead of
        // overrunning it.
        char distance[32];
        std::snprintf(distance, sizeof distance, "%7.3f", r.distance);
        std::string held;
        for (const std::string& p : places)
            held += (held.empty() ? "" : " ") + p;
        // `held` counts all the slots and `places` may list just some of them: 6 held with 4
        // listed adds " +2 more".
        if (r.held > static_cast<int>(places.size()))
            held += " +" + std::to_string(r.held - static_cast<int>(places.size())) + " more";
        table.rows.push_back({distance, library::id_text(r.id, output.digits), or_none(r.name),
                              held.empty() ? "-" : held});
    }
    return output.json ? text : text::render(table, output.terminal);
}

} // namespace cli
