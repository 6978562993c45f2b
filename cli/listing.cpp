#include "cli/listing.h"

#include <algorithm>
#include <cstdio>
#include <cwchar>

#include "cli/json.h"
#include "text/quote.h"

namespace cli {

namespace {

// The columns a cell takes on the terminal: its characters' widths in the
// locale, a byte that makes no character counted as one.
std::size_t width(std::string_view cell)
{
    std::size_t columns = 0;
    std::mbstate_t state{};
    for (std::size_t at = 0; at < cell.size();) {
        wchar_t wide = 0;
        const std::size_t n = std::mbrtowc(&wide, cell.data() + at, cell.size() - at, &state);
        if (n == 0 || n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            state = {};
            columns++;
            at++;
            continue;
        }
        const int w = wcwidth(wide);
        columns += w < 0 ? 1 : static_cast<std::size_t>(w);
        at += n;
    }
    return columns;
}

std::string id_json(int64_t id)
{
    return library::id_text(id, 16);
}

std::string or_none(const std::optional<std::string>& text)
{
    return text ? text::listed(*text) : "-";
}

} // namespace

std::string render(const Table& table, bool terminal)
{
    std::string text;
    if (!terminal) {
        for (const auto& row : table.rows) {
            for (std::size_t c = 0; c < row.size(); c++)
                text += (c ? "  " : "") + row[c];
            text += '\n';
        }
        return text;
    }
    std::vector<std::size_t> widths(table.header.size(), 0);
    auto measure = [&](const std::vector<std::string>& row) {
        for (std::size_t c = 0; c < row.size() && c < widths.size(); c++)
            widths[c] = std::max(widths[c], width(row[c]));
    };
    measure(table.header);
    for (const auto& row : table.rows)
        measure(row);
    auto put = [&](const std::vector<std::string>& row) {
        std::string line;
        for (std::size_t c = 0; c < row.size(); c++) {
            const std::size_t pad = c < widths.size() ? widths[c] - std::min(widths[c], width(row[c])) : 0;
            const bool right = c < table.numeric.size() && table.numeric[c];
            if (c)
                line += "  ";
            if (right)
                line += std::string(pad, ' ');
            line += row[c];
            if (!right && c + 1 < row.size())
                line += std::string(pad, ' ');
        }
        text += line + '\n';
    };
    put(table.header);
    for (const auto& row : table.rows)
        put(row);
    return text;
}

JsonObject& JsonObject::key(std::string_view key)
{
    if (text_.size() > 1)
        text_ += ',';
    text_ += json_string(key) + ':';
    return *this;
}

JsonObject& JsonObject::text(std::string_view k, std::string_view text)
{
    key(k).text_ += json_string(text);
    return *this;
}

JsonObject& JsonObject::maybe_text(std::string_view k, const std::optional<std::string>& text)
{
    key(k).text_ += text ? json_string(*text) : "null";
    return *this;
}

JsonObject& JsonObject::number(std::string_view k, int64_t number)
{
    key(k).text_ += std::to_string(number);
    return *this;
}

JsonObject& JsonObject::maybe_number(std::string_view k, const std::optional<int64_t>& number)
{
    key(k).text_ += number ? std::to_string(*number) : "null";
    return *this;
}

JsonObject& JsonObject::decimal(std::string_view k, double number, int decimals)
{
    char text[48];
    std::snprintf(text, sizeof text, "%.*f", decimals, number);
    key(k).text_ += text;
    return *this;
}

JsonObject& JsonObject::list(std::string_view k, std::span<const std::string> texts)
{
    key(k).text_ += '[';
    for (std::size_t i = 0; i < texts.size(); i++)
        text_ += (i ? "," : "") + json_string(texts[i]);
    text_ += ']';
    return *this;
}

std::string snapshots_listing(std::span<const library::SnapshotRow> rows, const Output& output)
{
    if (output.json) {
        std::string text;
        for (const library::SnapshotRow& r : rows)
            text += JsonObject()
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
    Table table{{"SNAPSHOT", "TAKEN", "SOURCE", "NEW", "NOTE"}, {true, false, false, true, false}, {}};
    for (const library::SnapshotRow& r : rows) {
        std::vector<std::string> row = {std::to_string(r.id), library::local_time(r.taken),
                                        (r.instrument ? "instrument " : "") + text::listed(r.source),
                                        std::to_string(r.new_programs) + " new"};
        if (!r.note.empty())
            row.push_back(text::listed(r.note));
        table.rows.push_back(std::move(row));
    }
    return render(table, output.terminal);
}

std::string programs_listing(std::span<const library::ProgramRow> rows, const Output& output, bool long_form)
{
    if (output.json) {
        std::string text;
        for (const library::ProgramRow& r : rows)
            text += JsonObject()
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
    Table table{{"ID", "NAME", "TAGS", "SNAPSHOTS", "SLOTS", "FIRST SEEN", "SOUND"},
                {false, false, false, true, true, false, false},
                {}};
    if (long_form)
        table.header.push_back("NOTE");
    for (const library::ProgramRow& r : rows) {
        std::string tags;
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
    return render(table, output.terminal);
}

std::string history_listing(std::span<const library::HistoryRow> rows, const Output& output)
{
    if (output.json) {
        std::string text;
        for (const library::HistoryRow& r : rows)
            text += JsonObject()
                        .number("snapshot", r.snapshot)
                        .number("taken", r.taken)
                        .text("time", library::local_time(r.taken))
                        .text("id", id_json(r.program))
                        .maybe_text("name", r.name)
                        .line();
        return text;
    }
    Table table{{"TAKEN", "SNAPSHOT", "ID", "NAME"}, {false, false, false, false}, {}};
    for (const library::HistoryRow& r : rows)
        table.rows.push_back({library::local_time(r.taken), "@" + std::to_string(r.snapshot),
                              library::id_text(r.program, output.digits), or_none(r.name)});
    return render(table, output.terminal);
}

std::string similar_listing(std::span<const library::SimilarRow> rows, const Output& output)
{
    std::string text;
    Table table{{"DISTANCE", "ID", "NAME", "HELD IN"}, {true, false, false, false}, {}};
    for (const library::SimilarRow& r : rows) {
        std::vector<std::string> places;
        for (const library::Place& p : r.places)
            places.push_back("@" + std::to_string(p.snapshot) + ":" + std::to_string(p.number));
        if (output.json) {
            text += JsonObject()
                        .decimal("distance", r.distance, 3)
                        .text("id", id_json(r.id))
                        .maybe_text("name", r.name)
                        .list("places", places)
                        .number("held", int64_t{r.held})
                        .line();
            continue;
        }
        char distance[32];
        std::snprintf(distance, sizeof distance, "%7.3f", r.distance);
        std::string held;
        for (const std::string& p : places)
            held += (held.empty() ? "" : " ") + p;
        if (r.held > static_cast<int>(places.size()))
            held += " +" + std::to_string(r.held - static_cast<int>(places.size())) + " more";
        table.rows.push_back({distance, library::id_text(r.id, output.digits), or_none(r.name),
                              held.empty() ? "-" : held});
    }
    return output.json ? text : render(table, output.terminal);
}

} // namespace cli
