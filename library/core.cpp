#include "library/core.h"

#include <algorithm>
#include <ctime>
#include <unordered_set>

#include "library/sql.h"
#include "program/slots.h"
#include "report/table.h"

namespace library {

int64_t program_id(std::span<const unsigned char, PROGRAM_BYTES> bytes)
{
    const Digest d = sha256(bytes.data(), bytes.size());
    uint64_t v = 0;
    for (int i = 0; i < 8; i++)
        v = v << 8 | d[i];
    return static_cast<int64_t>(v);
}

std::string id_text(int64_t id, int digits)
{
    // Listings show tens of thousands of ids: digit by digit, not printf.
    const std::size_t n = static_cast<std::size_t>(std::clamp(digits, 1, 16));
    std::string text(n, '0');
    const auto v = static_cast<uint64_t>(id);
    for (std::size_t i = 0; i < n; i++)
        text[i] = "0123456789abcdef"[v >> (60 - 4 * i) & 0xF];
    return text;
}

std::string local_time(int64_t taken)
{
    // Listings ask for the same few times over and over: the last one kept.
    thread_local std::optional<std::pair<int64_t, std::string>> last;
    if (last && last->first == taken)
        return last->second;
    const std::time_t t = static_cast<std::time_t>(taken);
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    last.emplace(taken, text);
    return text;
}

bool add_snapshot(Library& lib, const Image& image, const Source& source, int64_t taken, const std::string& note,
                  Added& added, std::string& error)
{
    auto fail = [&](const Statement&) {
        error = lib.error();
        return false;
    };
    const Digest image_sha = sha256(image.data(), image.size());
    int64_t image_id = 0;
    {
        Statement find = lib.prepare(sql::IMAGE_BY_SHA);
        find.bind_blob(1, image_sha);
        if (find.step())
            image_id = find.integer(0);
        else if (find.failed())
            return fail(find);
    }
    if (image_id == 0) {
        Statement insert = lib.prepare(sql::INSERT_IMAGE);
        insert.bind_blob(1, image_sha).bind_blob(2, image);
        insert.step();
        if (insert.failed())
            return fail(insert);
        image_id = lib.last_rowid();
    }
    {
        Statement insert = lib.prepare(sql::INSERT_SNAPSHOT);
        constexpr const char* KINDS[] = {"file", "instrument", "explore"};
        insert.bind(1, taken).bind(2, KINDS[static_cast<int>(source.kind)]).bind(3, source.text);
        if (source.file_sha)
            insert.bind_blob(4, *source.file_sha);
        else
            insert.bind_null(4);
        insert.bind(5, image_id).bind(6, int64_t{0}).bind(7, note);
        insert.step();
        if (insert.failed())
            return fail(insert);
        added.snapshot = lib.last_rowid();
    }
    added.new_programs = 0;
    for (int p = 0; p < IMAGE_PROGCOUNT; p++) {
        const auto bytes = program::program_at(image, p);
        const int64_t id = program_id(bytes);
        Statement insert = lib.prepare(sql::INSERT_PROGRAM);
        insert.bind(1, id).bind_blob(2, bytes);
        insert.step();
        if (insert.failed())
            return fail(insert);
        if (lib.changes() == 1) {
            added.new_programs++;
        } else {
            // Another program's bytes under the same id would merge two programs.
            Statement held = lib.prepare(sql::PROGRAM_BYTES);
            held.bind(1, id);
            const bool found = held.step();
            if (held.failed())
                return fail(held);
            if (!found || !std::equal(bytes.begin(), bytes.end(), held.blob(0).begin(), held.blob(0).end())) {
                error = "program " + std::to_string(PROGNUMBERS[p]) + " has the id " + id_text(id) +
                        " of another program's bytes";
                return false;
            }
        }
        Statement slot = lib.prepare(sql::INSERT_SLOT);
        slot.bind(1, added.snapshot).bind(2, int64_t{PROGNUMBERS[p]}).bind(3, id);
        slot.step();
        if (slot.failed())
            return fail(slot);
    }
    Statement count = lib.prepare(sql::SET_NEW_PROGRAMS);
    count.bind(1, added.snapshot).bind(2, int64_t{added.new_programs});
    count.step();
    if (count.failed())
        return fail(count);
    return true;
}

std::optional<int64_t> snapshot_of_file(Library& lib, const Digest& sha)
{
    Statement find = lib.prepare(sql::SNAPSHOT_OF_FILE);
    find.bind_blob(1, sha);
    if (find.step() && !find.null(0))
        return find.integer(0);
    return std::nullopt;
}

std::optional<ProgramBytes> program_by_id(Library& lib, int64_t id)
{
    Statement find = lib.prepare(sql::PROGRAM_BYTES);
    find.bind(1, id);
    if (!find.step() || find.blob(0).size() != PROGRAM_BYTES)
        return std::nullopt;
    ProgramBytes bytes{};
    std::copy(find.blob(0).begin(), find.blob(0).end(), bytes.begin());
    return bytes;
}

bool snapshot_image(Library& lib, int64_t id, Image& image)
{
    Statement find = lib.prepare(sql::SNAPSHOT_IMAGE);
    find.bind(1, id);
    if (!find.step() || find.blob(0).size() != image.size())
        return false;
    std::copy(find.blob(0).begin(), find.blob(0).end(), image.begin());
    return true;
}

std::optional<int64_t> newest_snapshot(Library& lib)
{
    Statement find = lib.prepare(sql::NEWEST_SNAPSHOT);
    if (find.step() && !find.null(0))
        return find.integer(0);
    return std::nullopt;
}

std::optional<int64_t> newest_instrument(Library& lib)
{
    Statement find = lib.prepare(sql::NEWEST_INSTRUMENT);
    if (find.step())
        return find.integer(0);
    return std::nullopt;
}

std::optional<int64_t> unchanged_since(Library& lib, const Image& image)
{
    const std::optional<int64_t> newest = newest_instrument(lib);
    Image kept{};
    if (newest && snapshot_image(lib, *newest, kept) && kept == image)
        return newest;
    return std::nullopt;
}

bool labels_of(Library& lib, int64_t id, ProgramLabels& labels)
{
    labels = {};
    Statement s = lib.prepare(sql::PROGRAM_LABELS);
    s.bind(1, id);
    if (!s.step())
        return false;
    if (!s.null(0))
        labels.name = s.text(0);
    labels.note = s.text(1);
    Statement tags = lib.prepare(sql::TAGS_OF);
    tags.bind(1, id);
    while (tags.step())
        labels.tags.push_back(tags.text(0));
    return true;
}

bool slots_of(Library& lib, int64_t id, std::vector<int64_t>& programs, std::string& error)
{
    programs.assign(IMAGE_PROGCOUNT, 0);
    Statement rows = lib.prepare(sql::SLOTS_OF);
    rows.bind(1, id);
    while (rows.step())
        if (const std::optional<int> p = program::program_index(std::to_string(rows.integer(0))))
            programs[*p] = rows.integer(1);
    if (rows.failed()) {
        error = lib.error();
        return false;
    }
    return true;
}

} // namespace library
