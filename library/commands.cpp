#include "library/commands.h"

#include <fnmatch.h>
#include <unistd.h>
#include <sys/stat.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

#include "bank/bank.h"
#include "files/bank_files.h"
#include "files/walk.h"
#include "library/holdings.h"
#include "library/refs.h"
#include "library/sql.h"
#include "program/slots.h"
#include "report/table.h"
#include "text/columns.h"
#include "text/json.h"
#include "text/quote.h"

namespace library {

namespace {

void line(std::FILE* stream, const std::string& text)
{
    std::fprintf(stream, "%s\n", text.c_str());
}

void fail(std::FILE* err, const std::string& text)
{
    std::fprintf(err, "orvek: %s\n", text.c_str());
}

// Standard output flushed; a failure told. Returns the status.
int flushed(std::FILE* out, std::FILE* err, int status)
{
    if (std::fflush(out) != 0) {
        fail(err, std::string("standard output: ") + std::strerror(errno));
        return 1;
    }
    return status;
}

// The library opened for reading; nullptr with the reason told, and
// `status` the exit status (0 when there is no library: nothing to list).
std::unique_ptr<Library> open_reading(std::FILE* err, int& status)
{
    std::string error;
    bool absent = false;
    const std::string path = library_path();
    std::unique_ptr<Library> lib = Library::open(path, Access::read, error, &absent);
    if (absent) {
        fail(err, "no library at " + path);
        status = 0;
    } else if (!lib) {
        fail(err, error);
        status = 1;
    }
    return lib;
}

std::unique_ptr<Library> open_writing(std::FILE* err)
{
    std::string error;
    std::unique_ptr<Library> lib = Library::open(library_path(), Access::write, error);
    if (!lib)
        fail(err, error);
    return lib;
}

// Adds the snapshots of one file inside the open transaction, all or none
// of them. False with `error` set.
bool add_file(Library& lib, const std::string& path, const std::vector<Image>& images, const Digest& sha,
              Source::Kind kind, int64_t taken, std::vector<Added>& added, std::string& error)
{
    if (!lib.savepoint()) {
        error = text::listed(path) + ": not imported: " + lib.error();
        return false;
    }
    for (const Image& image : images) {
        Added one;
        if (!add_snapshot(lib, image, {kind, path, sha}, taken, "", one, error)) {
            lib.rollback_to_savepoint();
            error = text::listed(path) + ": not imported: " + error;
            return false;
        }
        added.push_back(one);
    }
    if (!lib.release_savepoint()) {
        error = text::listed(path) + ": not imported: " + lib.error();
        return false;
    }
    return true;
}

std::string plural(long n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A program as listed; most have no name, so names are kept apart.
struct ProgramRow {
    int64_t id;
    ProgramBytes bytes;
    int32_t name;   // index into the names, or -1
};

std::vector<ProgramRow> all_programs(Library& lib, std::vector<std::string>& names)
{
    std::vector<ProgramRow> rows;
    {
        Statement count = lib.prepare(sql::PROGRAM_COUNT);
        if (count.step())
            rows.reserve(static_cast<std::size_t>(count.integer(0)));
    }
    Statement s = lib.prepare(sql::PROGRAMS);
    while (s.step()) {
        ProgramRow row{s.integer(0), {}, -1};
        const auto blob = s.blob(1);
        std::copy_n(blob.begin(), std::min<std::size_t>(blob.size(), PROGRAM_BYTES), row.bytes.begin());
        if (!s.null(2)) {
            row.name = static_cast<int32_t>(names.size());
            names.push_back(s.text(2));
        }
        rows.push_back(row);
    }
    // Stored in the order of the signed ids: shown in the order of their digits.
    const auto non_negative = std::find_if(rows.begin(), rows.end(), [](const ProgramRow& r) { return r.id >= 0; });
    std::rotate(rows.begin(), non_negative, rows.end());
    return rows;
}

struct KeyHash {
    std::size_t operator()(const ProgramBytes& k) const
    {
        std::size_t h = 1469598103934665603ull;
        for (unsigned char b : k)
            h = (h ^ b) * 1099511628211ull;
        return h;
    }
};

// Where each of `programs` is held: its first few slots ("@12:23"), and
// how many slots hold it in all.
bool places(Library& lib, const std::vector<ProgramBytes>& programs, std::vector<std::vector<std::string>>& shown,
            std::vector<int>& count, std::string& error)
{
    constexpr int SHOWN = 4;
    count.assign(programs.size(), 0);
    shown.assign(programs.size(), {});
    return each_holding(lib, programs, [&](std::size_t k, int64_t snapshot, int64_t, int number) {
            if (count[k]++ < SHOWN)
                shown[k].push_back("@" + std::to_string(snapshot) + ":" + std::to_string(number));
        }, error);
}

std::optional<int> number(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// The id a library program is known by, or nothing with `error` set.
std::optional<int64_t> library_program(Library& lib, const std::string& ref, std::string& error)
{
    ProgramRef program;
    if (!read_program_ref(&lib, ref, program, error))
        return std::nullopt;
    Statement s = lib.prepare(sql::PROGRAM_BYTES);
    s.bind(1, program.id);
    if (!s.step()) {
        error = text::listed(ref) + ": its program " + id_text(program.id) + " is not in the library";
        return std::nullopt;
    }
    return program.id;
}

} // namespace

std::optional<ImportRequest> parse_import(Operands operands, std::string& why)
{
    if (operands.empty()) {
        why = "import takes FILE|FOLDER...";
        return std::nullopt;
    }
    ImportRequest request;
    bool options = true;
    for (std::string_view word : operands) {
        if (options && word == "--")
            options = false;
        else if (options && word == "--instrument")
            request.instrument = true;
        else
            request.paths.emplace_back(word);
    }
    if (request.paths.empty()) {
        why = "import takes [--instrument] FILE|FOLDER...";
        return std::nullopt;
    }
    return request;
}

int import(const ImportRequest& request, const std::function<bool()>& stopped, std::FILE* out, std::FILE* err)
{
    // Files go in by batches of one transaction, each file under a savepoint
    // of its own: a failed file leaves the others, and a crash loses at most
    // the batch, whose lines are printed only once it is committed. A commit
    // writes every page the batch touched, so batches grow, from a first one
    // soon done to a few seconds.
    auto batch = std::chrono::milliseconds(50);
    constexpr auto LONGEST_BATCH = std::chrono::milliseconds(2000);
    const std::unique_ptr<Library> lib = open_writing(err);
    if (!lib)
        return 1;
    int status = 0;
    struct Pending {
        std::string path;
        std::string line;
    };
    std::vector<Pending> pending;
    auto began = std::chrono::steady_clock::now();
    // Every pending file refused with `why`: its batch did not stay.
    auto lose_batch = [&](const std::string& why) {
        for (const Pending& p : pending)
            fail(err, text::listed(p.path) + ": not imported: " + why);
        pending.clear();
        status = 1;
    };
    auto commit = [&] {
        if (!lib->in_transaction()) {
            if (!pending.empty())
                lose_batch(lib->error());
            return;
        }
        if (!lib->commit()) {
            const std::string why = lib->error();
            lib->rollback();
            lose_batch(why);
            return;
        }
        for (const Pending& p : pending)
            line(out, p.line);
        pending.clear();
        std::fflush(out);
    };
    for (const std::string& given : request.paths) {
        std::string error;
        const files::Walk walk = files::bank_files(given);
        for (const std::string& problem : walk.problems)
            fail(err, problem);
        if (!walk.problems.empty())
            status = 1;
        for (const std::string& path : walk.files) {
            if (stopped()) {
                commit();
                return flushed(out, err, 1);
            }
            std::string content;
            std::vector<Image> images;
            if (!files::read_banks(path, content, images, error)) {
                fail(err, error);
                status = 1;
                continue;
            }
            if (!lib->in_transaction()) {
                if (!lib->begin()) {
                    fail(err, text::listed(path) + ": not imported: " + lib->error());
                    status = 1;
                    continue;
                }
                began = std::chrono::steady_clock::now();
            }
            const Digest sha = sha256(content.data(), content.size());
            if (const std::optional<int64_t> held = snapshot_of_file(*lib, sha)) {
                pending.push_back({path, text::listed(path) + ": already in the library as snapshot " + std::to_string(*held)});
                continue;
            }
            // The instrument's memory, as a dated receive kept it: taken when
            // the file was last written.
            int64_t taken = std::time(nullptr);
            struct stat st {};
            if (request.instrument && path != "-" && stat(path.c_str(), &st) == 0)
                taken = st.st_mtime;
            std::vector<Added> added;
            if (!add_file(*lib, path, images, sha,
                          request.instrument ? Source::Kind::instrument : Source::Kind::file, taken, added, error)) {
                fail(err, error);
                status = 1;
                // A full disk may take the whole transaction with it.
                if (!lib->in_transaction())
                    lose_batch(lib->error());
                continue;
            }
            int fresh = 0;
            for (const Added& a : added)
                fresh += a.new_programs;
            const std::string which = added.size() == 1 ? "snapshot " + std::to_string(added[0].snapshot)
                                                        : "snapshots " + std::to_string(added.front().snapshot) +
                                                              " to " + std::to_string(added.back().snapshot);
            pending.push_back({path, which + " from " + text::listed(path) + ": " +
                                         (added.size() == 1 ? "" : std::to_string(added.size()) + " dumps, ") +
                                         plural(static_cast<long>(64 * added.size()), "program", "programs") + ", " +
                                         std::to_string(fresh) + " new to the library"});
            if (std::chrono::steady_clock::now() - began >= batch) {
                commit();
                batch = std::min(2 * batch, LONGEST_BATCH);
            }
        }
    }
    commit();
    return flushed(out, err, status);
}

int snapshots(bool json, std::FILE* out, std::FILE* err)
{
    int status = 0;
    const std::unique_ptr<Library> lib = open_reading(err, status);
    if (!lib)
        return status;
    Statement s = lib->prepare(sql::SNAPSHOTS);
    text::Table table{{"SNAPSHOT", "TAKEN", "SOURCE", "NEW", "NOTE"}, {true, false, false, true, false}, {}};
    std::string lines;
    while (s.step()) {
        const bool instrument = s.text(2) == "instrument";
        if (json) {
            lines += text::JsonObject()
                         .number("snapshot", s.integer(0))
                         .number("taken", s.integer(1))
                         .text("time", local_time(s.integer(1)))
                         .text("kind", instrument ? "instrument" : "file")
                         .text("source", s.text(3))
                         .number("new_programs", s.integer(4))
                         .text("note", s.text(5))
                         .line();
            continue;
        }
        std::vector<std::string> row = {std::to_string(s.integer(0)), local_time(s.integer(1)),
                                        (instrument ? "instrument " : "") + text::listed(s.text(3)),
                                        std::to_string(s.integer(4)) + " new"};
        if (const std::string note = s.text(5); !note.empty())
            row.push_back(text::listed(note));
        table.rows.push_back(std::move(row));
    }
    if (s.failed()) {
        fail(err, lib->error());
        return 1;
    }
    if (!json)
        lines = text::render(table, isatty(fileno(out)));
    std::fputs(lines.c_str(), out);
    return flushed(out, err, 0);
}

std::optional<ProgramsRequest> parse_programs(Operands operands, std::string& why)
{
    ProgramsRequest request;
    for (std::size_t i = 0; i < operands.size(); i++) {
        const std::string_view option = operands[i];
        if (option == "--json" || option == "--long") {
            (option == "--json" ? request.json : request.long_form) = true;
            continue;
        }
        if (i + 1 == operands.size() ||
            (option != "--name" && option != "--tag" && option != "--where" && option != "--in")) {
            why = option.starts_with("--") && i + 1 == operands.size() && option != "--"
                      ? std::string(option) + " takes a value"
                      : "programs takes [--name GLOB] [--tag TAG] [--where COND]... [--in BANK] [--long] [--json]";
            return std::nullopt;
        }
        const std::string value(operands[++i]);
        if (option == "--where") {
            const std::optional<Condition> c = parse_condition(value, why);
            if (!c)
                return std::nullopt;
            request.where.push_back(*c);
        } else {
            std::optional<std::string>& slot = option == "--name" ? request.name
                                               : option == "--tag" ? request.tag
                                                                   : request.in;
            if (slot) {
                why = std::string(option) + " is given twice";
                return std::nullopt;
            }
            slot = value;
        }
    }
    return request;
}

int programs(const ProgramsRequest& request, std::FILE* out, std::FILE* err)
{
    int status = 0;
    const std::unique_ptr<Library> lib = open_reading(err, status);
    if (!lib)
        return status;
    std::optional<std::set<int64_t>> in;
    if (request.in) {
        Image image{};
        std::string error;
        if (!read_bank_ref(*request.in, image, error)) {
            fail(err, error);
            return 1;
        }
        in.emplace();
        for (int p = 0; p < IMAGE_PROGCOUNT; p++)
            in->insert(program_id(program::program_at(image, p)));
    }

    std::vector<std::string> names;
    const std::vector<ProgramRow> rows = all_programs(*lib, names);
    int digits = 8;
    {
        std::vector<int64_t> ids(rows.size());
        for (std::size_t i = 0; i < rows.size(); i++)
            ids[i] = rows[i].id;
        digits = id_digits(ids);
    }
    // Programs of one sound meet in a table addressed by a hash of their
    // sound's key, which keeps the first two of each sound.
    constexpr uint32_t NONE = UINT32_MAX;
    struct Sound {
        uint64_t hash = 0;
        uint32_t first = NONE;
        uint32_t second = NONE;
    };
    std::size_t size = 16;
    while (size < 2 * rows.size())
        size *= 2;
    std::vector<Sound> table(size);
    std::vector<ProgramBytes> keys(rows.size());
    std::vector<uint32_t> entry(rows.size());
    // The table is far larger than a cache: each place is fetched a few
    // programs ahead of its use.
    constexpr std::size_t AHEAD = 8;
    std::vector<uint64_t> hashes(rows.size());
    for (std::size_t i = 0; i < rows.size(); i++) {
        keys[i] = sound_key(rows[i].bytes);
        hashes[i] = KeyHash{}(keys[i]);
    }
    for (std::size_t i = 0; i < rows.size(); i++) {
        if (i + AHEAD < rows.size())
            __builtin_prefetch(&table[hashes[i + AHEAD] & (size - 1)]);
        const uint64_t h = hashes[i];
        std::size_t at = h & (size - 1);
        while (table[at].first != NONE && !(table[at].hash == h && keys[table[at].first] == keys[i]))
            at = (at + 1) & (size - 1);
        Sound& sound = table[at];
        if (sound.first == NONE)
            sound = {h, static_cast<uint32_t>(i), NONE};
        else if (sound.second == NONE)
            sound.second = static_cast<uint32_t>(i);
        entry[i] = static_cast<uint32_t>(at);
    }
    // For each program, another of its sound, or itself when it has none.
    auto same = [&](std::size_t i) -> std::size_t {
        const Sound& sound = table[entry[i]];
        if (sound.first != i)
            return sound.first;
        return sound.second != NONE ? sound.second : i;
    };
    std::unordered_map<int64_t, std::vector<std::string>> tags;
    {
        Statement s = lib->prepare(sql::TAGS);
        while (s.step())
            tags[s.integer(0)].push_back(s.text(1));
    }

    std::vector<std::size_t> chosen;
    for (std::size_t i = 0; i < rows.size(); i++) {
        const ProgramRow& row = rows[i];
        if (in && !in->count(row.id))
            continue;
        if (request.name && (row.name < 0 || fnmatch(request.name->c_str(), names[row.name].c_str(), 0) != 0))
            continue;
        if (request.tag) {
            const auto at = tags.find(row.id);
            if (at == tags.end() || std::find(at->second.begin(), at->second.end(), *request.tag) == at->second.end())
                continue;
        }
        if (!request.where.empty() && !std::all_of(request.where.begin(), request.where.end(), [&](const Condition& c) {
                return holds(c, row.bytes);
            }))
            continue;
        chosen.push_back(i);
    }

    // How many snapshots and slots hold each chosen program, and the first
    // snapshot that did, in one pass over the slots in snapshot order.
    struct Held {
        int snapshots = 0;
        int slots = 0;
        int64_t first = 0;
        int64_t last = 0;
    };
    std::vector<Held> held(chosen.size());
    {
        std::vector<ProgramBytes> bytes;
        bytes.reserve(chosen.size());
        for (std::size_t i : chosen)
            bytes.push_back(rows[i].bytes);
        std::string error;
        if (!each_holding(*lib, bytes, [&](std::size_t k, int64_t snapshot, int64_t taken, int) {
                Held& h = held[k];
                if (h.slots++ == 0)
                    h.first = taken;
                if (snapshot != h.last)
                    h.snapshots++;
                h.last = snapshot;
            }, error)) {
            fail(err, error);
            return 1;
        }
    }

    std::unordered_map<int64_t, std::string> notes;
    if (request.long_form || request.json) {
        Statement s = lib->prepare(sql::NOTES);
        while (s.step())
            notes[s.integer(0)] = s.text(1);
    }
    auto note_of = [&](int64_t id) {
        const auto at = notes.find(id);
        return at == notes.end() ? std::string() : at->second;
    };
    static const std::vector<std::string> NO_TAGS;
    auto tags_of = [&](int64_t id) -> const std::vector<std::string>& {
        const auto at = tags.find(id);
        return at == tags.end() ? NO_TAGS : at->second;
    };
    // The lines made whole in memory, written at once.
    std::string text;
    text.reserve(chosen.size() * 64);
    if (request.json) {
        for (std::size_t c = 0; c < chosen.size(); c++) {
            const ProgramRow& row = rows[chosen[c]];
            const int64_t other = rows[same(chosen[c])].id;
            text += text::JsonObject()
                        .text("id", id_text(row.id, 16))
                        .maybe_text("name", row.name >= 0 ? std::optional(names[row.name]) : std::nullopt)
                        .list("tags", tags_of(row.id))
                        .text("note", note_of(row.id))
                        .number("snapshots", held[c].snapshots)
                        .number("slots", held[c].slots)
                        .maybe_number("first_seen", held[c].slots ? std::optional(held[c].first) : std::nullopt)
                        .maybe_text("same_sound", other != row.id ? std::optional(id_text(other, 16)) : std::nullopt)
                        .line();
        }
    } else if (isatty(fileno(out))) {
        text::Table table{{"ID", "NAME", "TAGS", "SNAPSHOTS", "SLOTS", "FIRST SEEN", "SOUND"},
                          {false, false, false, true, true, false, false},
                          {}};
        if (request.long_form)
            table.header.push_back("NOTE");
        for (std::size_t c = 0; c < chosen.size(); c++) {
            const ProgramRow& row = rows[chosen[c]];
            const int64_t other = rows[same(chosen[c])].id;
            std::string listed_tags;
            for (const std::string& t : tags_of(row.id))
                listed_tags += (listed_tags.empty() ? "" : ",") + text::listed(t);
            std::vector<std::string> cells = {id_text(row.id, digits),
                                              row.name >= 0 ? text::listed(names[row.name]) : "-",
                                              listed_tags.empty() ? "-" : listed_tags,
                                              std::to_string(held[c].snapshots),
                                              std::to_string(held[c].slots),
                                              held[c].slots ? local_time(held[c].first) : "-",
                                              other != row.id ? "~" + id_text(other, digits) : "-"};
            if (request.long_form) {
                const std::string note = note_of(row.id);
                cells.push_back(note.empty() ? "-" : text::listed(note));
            }
            table.rows.push_back(std::move(cells));
        }
        text = text::render(table, true);
    } else {
        for (std::size_t c = 0; c < chosen.size(); c++) {
            const std::size_t i = chosen[c];
            const ProgramRow& row = rows[i];
            text += id_text(row.id, digits);
            text += "  ";
            text += row.name >= 0 ? text::listed(names[row.name]) : "-";
            text += "  ";
            if (const auto at = tags.find(row.id); at != tags.end()) {
                for (const std::string& t : at->second) {
                    if (&t != &at->second.front())
                        text += ',';
                    text += text::listed(t);
                }
            } else {
                text += '-';
            }
            const Held& h = held[c];
            char counts[48];
            const int n = std::snprintf(counts, sizeof counts, "  %3d %4d  ", h.snapshots, h.slots);
            text.append(counts, static_cast<std::size_t>(n));
            text += h.slots ? local_time(h.first) : "";
            if (const int64_t other = rows[same(i)].id; other != row.id) {
                text += "  ~";
                text += id_text(other, digits);
            } else if (request.long_form) {
                text += "  -";
            }
            if (request.long_form) {
                const std::string note = note_of(row.id);
                text += "  ";
                text += note.empty() ? "-" : text::listed(note);
            }
            text += '\n';
        }
    }
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size()) {
        fail(err, std::string("standard output: ") + std::strerror(errno));
        return 1;
    }
    return flushed(out, err, 0);
}

std::optional<LabelRequest> parse_label(std::string_view command, Operands operands, std::string& why)
{
    LabelRequest request{};
    if (command == "name") {
        if (operands.size() == 2 && operands[0] == "--clear")
            return LabelRequest{LabelRequest::What::clear_name, std::string(operands[1]), {}};
        if (operands.size() != 2 || operands[0].starts_with("--")) {
            why = "name takes REF NAME, or --clear REF";
            return std::nullopt;
        }
        if (!valid_name(operands[1], why))
            return std::nullopt;
        return LabelRequest{LabelRequest::What::name, std::string(operands[0]), {std::string(operands[1])}};
    }
    if (command == "note") {
        if (operands.size() != 2) {
            why = "note takes REF TEXT";
            return std::nullopt;
        }
        return LabelRequest{LabelRequest::What::note, std::string(operands[0]), {std::string(operands[1])}};
    }
    if (operands.size() < 2) {
        why = std::string(command) + " takes REF TAG...";
        return std::nullopt;
    }
    request.what = command == "tag" ? LabelRequest::What::tag : LabelRequest::What::untag;
    request.ref = std::string(operands[0]);
    for (std::string_view tag : operands.subspan(1)) {
        if (!valid_tag(tag, why))
            return std::nullopt;
        request.words.emplace_back(tag);
    }
    return request;
}

int label(const LabelRequest& request, std::FILE* err)
{
    const std::unique_ptr<Library> lib = open_writing(err);
    if (!lib)
        return 1;
    std::string error;
    const std::optional<int64_t> id = library_program(*lib, request.ref, error);
    if (!id) {
        fail(err, error);
        return 1;
    }
    if (!lib->begin()) {
        fail(err, lib->error());
        return 1;
    }
    bool ok = true;
    switch (request.what) {
    case LabelRequest::What::name:
    case LabelRequest::What::clear_name: {
        Statement s = lib->prepare(sql::SET_NAME);
        s.bind(1, *id);
        if (request.what == LabelRequest::What::name)
            s.bind(2, request.words[0]);
        else
            s.bind_null(2);
        s.step();
        if (s.code() == SQLITE_CONSTRAINT_UNIQUE) {
            Statement other = lib->prepare(sql::PROGRAM_BY_NAME);
            other.bind(1, request.words[0]);
            fail(err, text::listed(request.words[0]) + ": already the name of " + (other.step() ? id_text(other.integer(0)) : "a program"));
            lib->rollback();
            return 1;
        }
        ok = !s.failed();
        break;
    }
    case LabelRequest::What::note: {
        Statement s = lib->prepare(sql::SET_NOTE);
        s.bind(1, *id).bind(2, request.words[0]);
        s.step();
        ok = !s.failed();
        break;
    }
    case LabelRequest::What::tag:
    case LabelRequest::What::untag:
        for (const std::string& tag : request.words) {
            Statement s = lib->prepare(request.what == LabelRequest::What::tag ? sql::ADD_TAG : sql::REMOVE_TAG);
            s.bind(1, *id).bind(2, tag);
            s.step();
            ok = ok && !s.failed();
        }
        break;
    }
    if (!ok || !lib->commit()) {
        fail(err, lib->error());
        lib->rollback();
        return 1;
    }
    return 0;
}

std::optional<SimilarRequest> parse_similar(Operands operands, std::string& why)
{
    SimilarRequest request;
    bool have_ref = false;
    for (std::size_t i = 0; i < operands.size(); i++) {
        if (operands[i] == "--json") {
            request.json = true;
        } else if (operands[i] == "-n" && i + 1 < operands.size()) {
            const std::optional<int> n = number(operands[++i]);
            if (!n || *n < 1) {
                why = "-n takes a count from 1: " + std::string(operands[i]);
                return std::nullopt;
            }
            request.count = *n;
        } else if (!have_ref && !operands[i].starts_with("-")) {
            request.ref = std::string(operands[i]);
            have_ref = true;
        } else {
            why = "similar takes REF [-n N] [--json]";
            return std::nullopt;
        }
    }
    if (!have_ref) {
        why = "similar takes REF [-n N]";
        return std::nullopt;
    }
    return request;
}

int similar(const SimilarRequest& request, std::FILE* out, std::FILE* err)
{
    int status = 0;
    const std::unique_ptr<Library> lib = open_reading(err, status);
    if (!lib)
        return status;
    ProgramRef ref;
    std::string error;
    if (!read_program_ref(lib.get(), request.ref, ref, error)) {
        fail(err, error);
        return 1;
    }
    const Values target = values_of(ref.bytes);
    struct Near {
        double distance;
        int64_t id;
        std::optional<std::string> raw_name;
        ProgramBytes bytes;
    };
    // The nearest so far, the farthest of them on top: a program that is
    // already farther than that one is left as soon as its sum shows it.
    auto before = [](const Near& x, const Near& y) {
        return x.distance != y.distance ? x.distance < y.distance
                                        : static_cast<uint64_t>(x.id) < static_cast<uint64_t>(y.id);
    };
    const std::size_t wanted = static_cast<std::size_t>(request.count);
    std::vector<Near> near;
    std::vector<int64_t> ids;   // every one, for the digits that tell them apart
    {
        Statement s = lib->prepare(sql::PROGRAMS);
        int16_t prog[168];
        while (s.step()) {
            const int64_t id = s.integer(0);
            ids.push_back(id);
            if (id == ref.id || s.blob(1).size() != PROGRAM_BYTES)
                continue;
            DECODEPROGRAM(s.blob(1).data(), prog);
            const bool full = near.size() == wanted;
            const double bound = full ? near.front().distance : std::numeric_limits<double>::infinity();
            const double d = distance_within(target, prog, bound);
            if (full && !before(Near{d, id, std::nullopt, {}}, near.front()))
                continue;
            if (full) {
                std::pop_heap(near.begin(), near.end(), before);
                near.pop_back();
            }
            near.push_back({d, id, s.null(2) ? std::nullopt : std::optional(s.text(2)), {}});
            std::copy_n(s.blob(1).begin(), PROGRAM_BYTES, near.back().bytes.begin());
            std::push_heap(near.begin(), near.end(), before);
        }
    }
    std::sort_heap(near.begin(), near.end(), before);
    const int digits = id_digits(ids);
    const std::size_t n = near.size();
    std::vector<ProgramBytes> bytes;
    for (std::size_t i = 0; i < n; i++)
        bytes.push_back(near[i].bytes);
    std::vector<std::vector<std::string>> held_places;
    std::vector<int> held_count;
    if (!places(*lib, bytes, held_places, held_count, error)) {
        fail(err, error);
        return 1;
    }
    text::Table table{{"DISTANCE", "ID", "NAME", "HELD IN"}, {true, false, false, false}, {}};
    std::string lines;
    for (std::size_t i = 0; i < n; i++) {
        if (request.json) {
            lines += text::JsonObject()
                         .decimal("distance", near[i].distance, 3)
                         .text("id", id_text(near[i].id, 16))
                         .maybe_text("name", near[i].raw_name)
                         .list("places", held_places[i])
                         .number("held", held_count[i])
                         .line();
            continue;
        }
        char d[32];
        std::snprintf(d, sizeof d, "%7.3f", near[i].distance);
        std::string held;
        for (const std::string& p : held_places[i])
            held += (held.empty() ? "" : " ") + p;
        if (held_count[i] > static_cast<int>(held_places[i].size()))
            held += " +" + std::to_string(held_count[i] - static_cast<int>(held_places[i].size())) + " more";
        table.rows.push_back({d, id_text(near[i].id, digits), near[i].raw_name ? text::listed(*near[i].raw_name) : "-",
                              held.empty() ? "-" : held});
    }
    if (!request.json)
        lines = text::render(table, isatty(fileno(out)));
    std::fputs(lines.c_str(), out);
    return flushed(out, err, 0);
}

std::optional<HistoryRequest> parse_history(Operands operands, std::string& why)
{
    bool json = false;
    std::vector<std::string_view> words;
    for (std::string_view w : operands)
        if (w == "--json")
            json = true;
        else
            words.push_back(w);
    operands = words;
    if (operands.size() != 1) {
        why = "history takes NN [--json]";
        return std::nullopt;
    }
    if (!program::program_index(operands[0])) {
        why = "no program " + text::listed(operands[0]) + "; the programs are " + std::string(program::PROGRAM_NUMBERS);
        return std::nullopt;
    }
    return HistoryRequest{*number(operands[0]), json};
}

int history(const HistoryRequest& request, std::FILE* out, std::FILE* err)
{
    int status = 0;
    const std::unique_ptr<Library> lib = open_reading(err, status);
    if (!lib)
        return status;
    const int digits = id_digits(*lib);
    Statement s = lib->prepare(sql::SLOT_HISTORY);
    s.bind(1, int64_t{request.number});
    std::optional<int64_t> before;
    text::Table table{{"TAKEN", "SNAPSHOT", "ID", "NAME"}, {false, false, false, false}, {}};
    std::string lines;
    while (s.step()) {
        const int64_t program = s.integer(2);
        if (before == program)
            continue;
        before = program;
        if (request.json)
            lines += text::JsonObject()
                         .number("snapshot", s.integer(0))
                         .number("taken", s.integer(1))
                         .text("time", local_time(s.integer(1)))
                         .text("id", id_text(program, 16))
                         .maybe_text("name", s.null(3) ? std::nullopt : std::optional(s.text(3)))
                         .line();
        else
            table.rows.push_back({local_time(s.integer(1)), "@" + std::to_string(s.integer(0)),
                                  id_text(program, digits), s.null(3) ? "-" : text::listed(s.text(3))});
    }
    if (s.failed()) {
        fail(err, lib->error());
        return 1;
    }
    if (!request.json)
        lines = text::render(table, isatty(fileno(out)));
    std::fputs(lines.c_str(), out);
    return flushed(out, err, 0);
}

std::unique_ptr<Library> open_for_backup(std::FILE* err)
{
    std::string error;
    std::unique_ptr<Library> lib = Library::open(library_path(), Access::write, error, nullptr, Check::later);
    if (!lib)
        fail(err, error);
    return lib;
}

bool checked(const Library& lib, const std::string& result, std::FILE* err)
{
    if (result == "ok")
        return true;
    fail(err, lib.path() + ": a damaged library (" + result + "); left untouched");
    return false;
}

int keep_backup(Library& lib, const Image& image, const std::string& route, const std::string& note,
                const std::vector<std::string>& outside, std::FILE* out, std::FILE* err)
{
    std::string error;
    Added added;
    if (!lib.begin()) {
        fail(err, lib.error());
        return 1;
    }
    std::optional<int64_t> before;
    {
        Statement s = lib.prepare(sql::NEWEST_INSTRUMENT);
        if (s.step() && !s.null(0))
            before = s.integer(0);
    }
    if (!add_snapshot(lib, image, {Source::Kind::instrument, route, std::nullopt}, std::time(nullptr), note, added,
                      error) ||
        !lib.commit()) {
        fail(err, "the backup was not kept: " + (error.empty() ? lib.error() : error));
        lib.rollback();
        return 1;
    }
    const std::string head = "snapshot " + std::to_string(added.snapshot) + " from the instrument: " +
                             plural(added.new_programs, "program", "programs") + " new to the library";
    if (!before) {
        line(out, head + "; the first from the instrument");
        return flushed(out, err, 0);
    }
    const int digits = id_digits(lib);
    const std::vector<int64_t> was = slots_of(lib, *before);
    const std::vector<int64_t> now = slots_of(lib, added.snapshot);
    int changed = 0;
    for (int p = 0; p < IMAGE_PROGCOUNT; p++) {
        if (was[p] == now[p])
            continue;
        changed++;
        Statement name = lib.prepare(sql::PROGRAM_NAME);
        name.bind(1, now[p]);
        const std::string named = name.step() && !name.null(0) ? " " + text::listed(name.text(0)) : "";
        line(out, std::to_string(PROGNUMBERS[p]) + ": " + id_text(was[p], digits) + " -> " + id_text(now[p], digits) +
                      named);
    }
    for (const std::string& l : outside)
        line(out, l);
    line(out, head + "; " + plural(changed, "slot", "slots") + " changed since snapshot " + std::to_string(*before) +
                  (outside.empty() ? "" : ", and " + plural(static_cast<long>(outside.size()), "byte", "bytes") +
                                              " outside the programs"));
    return flushed(out, err, 0);
}

} // namespace library
