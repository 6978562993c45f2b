/*
 * Parses search terms into a query, selects and sorts the library's programs by it, and lists
 * snapshots, a slot's history and the programs nearest to a given one. A line is split into terms,
 * the terms become conditions, tags and words, and matching demands all of them together. The main
 * listing loads the programs into arrays that share one index, marks the matches, and only then
 * gathers holdings and builds rows. Ids are signed in storage but shown as unsigned hex digits, so
 * ordering by id goes through an unsigned comparison.
 */
#include "library/query.h"

#include <fnmatch.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "bank/bank.h"
#include "library/holdings.h"
#include "library/refs.h"
#include "library/sql.h"
#include "program/slots.h"

namespace library {

namespace {

// Only ASCII letters change; other bytes, such as those of UTF-8 characters, pass through whatever
// the locale.
std::string lower(std::string_view text)
{
    std::string l(text);
    for (char& c : l)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return l;
}

// The whole text must be one number that fits an int: "12" and "-3" pass, while "", "+5", "12x"
// and "99999999999" do not.
bool integer(std::string_view text)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// A term with its double quotes taken out: they only hold a heading's or
// a phrase's words together.
std::string unquoted(std::string_view term)
{
    std::string text;
    for (char c : term)
        if (c != '"')
            text += c;
    return text;
}

// "NAME:LO..HI" as its parts, when the term is written so.
struct Range {
    std::string name, lo, hi;
};
std::optional<Range> range_of(std::string_view term)
{
    // The last colon splits the term, so a name may hold colons itself: "A:B:1..5" has the name
    // "A:B" and the bounds 1 and 5.
    const std::size_t colon = term.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return std::nullopt;
    const std::string_view bounds = term.substr(colon + 1);
    const std::size_t dots = bounds.find("..");
    if (dots == std::string_view::npos || !integer(bounds.substr(0, dots)) || !integer(bounds.substr(dots + 2)))
        return std::nullopt;
    return Range{std::string(term.substr(0, colon)), std::string(bounds.substr(0, dots)),
                 std::string(bounds.substr(dots + 2))};
}

uint64_t key_hash(const ProgramBytes& k)
{
    // The product wraps modulo 2^64, which is well defined for unsigned integers. Different keys
    // may share a hash, so same_sounds() compares the keys as well.
    uint64_t h = 1469598103934665603ull;
    for (unsigned char b : k)
        h = (h ^ b) * 1099511628211ull;
    return h;
}

// The tables are far larger than a cache: each place is fetched a few
// entries ahead of its use.
constexpr std::size_t AHEAD = 8;

// For each program, the index of another of its sound, or its own when it
// has none. Programs of one sound meet in a table addressed by a hash of
// their sound's key, which keeps the first two of each sound.
std::vector<uint32_t> same_sounds(const std::vector<ProgramBytes>& bytes)
{
    constexpr uint32_t NONE = UINT32_MAX;
    struct Sound {
        uint64_t hash = 0;
        uint32_t first = NONE;
        uint32_t second = NONE;
    };
    // The size is a power of two, so that a mask can stand for the modulo, and at least twice the
    // number of programs, so that a probe is sure to meet a free place. Nine programs need 18
    // places and get 32.
    std::size_t size = 16;
    while (size < 2 * bytes.size())
        size *= 2;
    std::vector<Sound> table(size);
    std::vector<ProgramBytes> keys(bytes.size());
    std::vector<uint64_t> hashes(bytes.size());
    std::vector<uint32_t> entry(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i++) {
        keys[i] = sound_key(bytes[i]);
        hashes[i] = key_hash(keys[i]);
    }
    for (std::size_t i = 0; i < bytes.size(); i++) {
        if (i + AHEAD < bytes.size())
            __builtin_prefetch(&table[hashes[i + AHEAD] & (size - 1)]);
        const uint64_t h = hashes[i];
        std::size_t at = h & (size - 1);
        // Linear probing: walk on until a free place or the entry of this very sound. Comparing
        // hashes first spares most comparisons of whole keys.
        while (table[at].first != NONE && !(table[at].hash == h && keys[table[at].first] == keys[i]))
            at = (at + 1) & (size - 1);
        Sound& sound = table[at];
        // A third program of the same sound is not recorded, as two are enough to give every
        // member a partner other than itself.
        if (sound.first == NONE)
            sound = {h, static_cast<uint32_t>(i), NONE};
        else if (sound.second == NONE)
            sound.second = static_cast<uint32_t>(i);
        entry[i] = static_cast<uint32_t>(at);
    }
    std::vector<uint32_t> same(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); i++) {
        const Sound& sound = table[entry[i]];
        // If programs 2, 5 and 9 share a sound, 2 points to 5, while 5 and 9 point to 2. A program
        // alone in its sound points to itself, which programs() reads as no partner.
        same[i] = sound.first != i ? sound.first : sound.second != NONE ? sound.second : static_cast<uint32_t>(i);
    }
    return same;
}

// Whether `text` holds `word` (lowered), in any case.
bool holds_word(std::string_view text, std::string_view word)
{
    if (word.size() > text.size())
        return false;
    for (std::size_t at = 0; at + word.size() <= text.size(); at++) {
        std::size_t k = 0;
        while (k < word.size()) {
            const char c = text[at + k];
            if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != word[k])
                break;
            k++;
        }
        // An empty word is found in any text, even an empty one; parse_query() drops empty phrases
        // before they get here.
        if (k == word.size())
            return true;
    }
    return false;
}

// Whether the program's name, a tag or its note holds `word` (lowered), or
// its id starts with it.
bool has_word(const std::string& word, int64_t id, const std::string* name,
              const std::vector<std::string>* tags, const std::string& note)
{
    static constexpr char HEX[] = "0123456789abcdef";
    char digits[16];
    // The highest four bits come first, with leading zeros kept: 255 becomes fourteen zeros and
    // "ff". The cast keeps the sign bit from being smeared by the shift, so -1 is sixteen times
    // "f".
    for (int k = 0; k < 16; k++)
        digits[k] = HEX[(static_cast<uint64_t>(id) >> (60 - 4 * k)) & 0xf];
    // One leading '#' is dropped for the comparison with the id. A lone "#" leaves an empty
    // prefix, which every id would start with, hence the check below; the names, tags and note are
    // still searched for the word with its '#'.
    const std::string_view prefix = std::string_view(word).substr(word.starts_with('#') ? 1 : 0);
    if (!prefix.empty() && std::string_view(digits, sizeof digits).starts_with(prefix))
        return true;
    if (name && holds_word(*name, word))
        return true;
    if (tags)
        for (const std::string& t : *tags)
            if (holds_word(t, word))
                return true;
    return holds_word(note, word);
}

bool before_by_id(int64_t a, int64_t b)
{
    // As unsigned numbers the ids sort like their hex digits, so the negative ones follow all the
    // others.
    return static_cast<uint64_t>(a) < static_cast<uint64_t>(b);
}

} // namespace

std::optional<Query> parse_query(std::span<const std::string> terms, std::string& why)
{
    Query query;
    for (const std::string& term : terms) {
        // The order of the cases decides what a term means. Tags are tested first, so "tag:1..5"
        // is a tag and not a range, and a tag may hold comparison signs.
        const bool refused = term.starts_with("-tag:");
        if (refused || term.starts_with("tag:")) {
            std::string tag = term.substr(refused ? 5 : 4);
            if (tag.empty()) {
                why = "no tag after " + term;
                return std::nullopt;
            }
            (refused ? query.refused_tags : query.tags).push_back(std::move(tag));
        } else if (const std::optional<Range> r = range_of(term)) {
            // A range becomes two ordinary conditions: "NAME:10..20" is parsed as "NAME>=10" and
            // "NAME<=20", both of which must hold.
            for (const std::string& bound : {">=" + r->lo, "<=" + r->hi}) {
                const std::optional<Condition> c = parse_condition(unquoted(r->name) + bound, why);
                if (!c)
                    return std::nullopt;
                query.conditions.push_back(*c);
            }
        } else if (term.find_first_of("!<>=") != std::string::npos) {
            const std::optional<Condition> c = parse_condition(unquoted(term), why);
            if (!c)
                return std::nullopt;
            query.conditions.push_back(*c);
        } else if (const std::string phrase = unquoted(term); !phrase.empty()) {
            // Words are lowered here once, since has_word() lowers only the text it searches. A
            // term made of quotes alone is left out.
            query.words.push_back(lower(phrase));
        }
    }
    return query;
}

std::vector<std::string> query_terms(std::string_view line)
{
    std::vector<std::string> terms;
    std::string term;
    // Blanks split terms only outside quotes, and the quotes stay in the term for parse_query() to
    // remove: the line a "b c" gives two terms. A quote that is never closed runs to the end of
    // the line.
    bool quoted = false;
    bool open = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        if (!quoted && (c == ' ' || c == '\t')) {
            if (open)
                terms.push_back(std::move(term));
            // After the move the string's content is unspecified, so it is cleared before the next
            // term is built up in it.
            term.clear();
            open = false;
            continue;
        }
        term += c;
        open = true;
    }
    if (open)
        terms.push_back(std::move(term));
    return terms;
}

bool matches(const Query& query, int64_t id, const ProgramBytes& bytes, const std::string* name,
             const std::vector<std::string>* tags, const std::string& note)
{
    // A program without a name fails any glob. The glob heeds case, as do the tags below, whereas
    // words do not.
    if (query.name_glob && (!name || fnmatch(query.name_glob->c_str(), name->c_str(), 0) != 0))
        return false;
    auto has_tag = [&](const std::string& t) { return tags && std::find(tags->begin(), tags->end(), t) != tags->end(); };
    if (!std::all_of(query.tags.begin(), query.tags.end(), has_tag) ||
        std::any_of(query.refused_tags.begin(), query.refused_tags.end(), has_tag))
        return false;
    if (!std::all_of(query.conditions.begin(), query.conditions.end(),
                     [&](const Condition& c) { return holds(c, bytes); }))
        return false;
    return std::all_of(query.words.begin(), query.words.end(),
                       [&](const std::string& w) { return has_word(w, id, name, tags, note); });
}

bool matches(const Query& query, const ProgramRow& row)
{
    return matches(query, row.id, row.bytes, row.name ? &*row.name : nullptr, &row.tags, row.note);
}

bool programs(Library& lib, const Query& query, std::vector<ProgramRow>& rows, std::string& error, int* digits)
{
    rows.clear();
    // Every program's id and bytes; names and notes, which most have not,
    // kept apart by index.
    std::vector<int64_t> ids;
    std::vector<ProgramBytes> bytes;
    std::vector<int32_t> name_at, note_at;
    std::vector<std::string> texts;
    {
        Statement s = lib.prepare(sql::PROGRAM_ROWS);
        auto kept = [&](int column) {
            if (s.null(column))
                return int32_t{-1};
            std::string text = s.text(column);
            // Column 3 is the note, where an empty text counts as none; an empty name in column 2
            // would be kept as a name.
            if (column == 3 && text.empty())
                return int32_t{-1};
            texts.push_back(std::move(text));
            return static_cast<int32_t>(texts.size() - 1);
        };
        while (s.step()) {
            ids.push_back(s.integer(0));
            bytes.emplace_back();
            const auto blob = s.blob(1);
            // The shorter of the two lengths is copied, so an overlong blob can't write past the
            // array.
            std::copy_n(blob.begin(), std::min<std::size_t>(blob.size(), PROGRAM_BYTES), bytes.back().begin());
            name_at.push_back(kept(2));
            note_at.push_back(kept(3));
        }
        if (s.failed()) {
            error = lib.error();
            return false;
        }
    }
    // Worked out from all ids, before the query narrows them, so it does not depend on what was
    // searched for.
    if (digits)
        *digits = id_digits(ids);
    std::unordered_map<int64_t, std::vector<std::string>> tags;
    {
        Statement s = lib.prepare(sql::TAGS);
        while (s.step())
            tags[s.integer(0)].push_back(s.text(1));
        if (s.failed()) {
            error = lib.error();
            return false;
        }
    }
    // Left without a value when the query names no bank, which is different from an empty set:
    // that would exclude every program.
    std::optional<std::unordered_set<int64_t>> in;
    if (query.in) {
        in.emplace();
        for (int p = 0; p < IMAGE_PROGCOUNT; p++)
            in->insert(program_id(program::program_at(*query.in, p)));
    }
    static const std::string NO_TEXT;
    // The pointers lead into `texts`, which must not grow from here on, since growth would move
    // the strings.
    auto name_of = [&](std::size_t i) { return name_at[i] < 0 ? nullptr : &texts[name_at[i]]; };
    auto note_of = [&](std::size_t i) -> const std::string& { return note_at[i] < 0 ? NO_TEXT : texts[note_at[i]]; };

    std::vector<bool> chosen(ids.size(), false);
    for (std::size_t i = 0; i < ids.size(); i++) {
        if (in && !in->count(ids[i]))
            continue;
        const auto tagged = tags.find(ids[i]);
        if (!matches(query, ids[i], bytes[i], name_of(i), tagged == tags.end() ? nullptr : &tagged->second,
                     note_of(i)))
            continue;
        chosen[i] = true;
    }

    // How many snapshots and slots hold each chosen program, and the first
    // snapshot that did, in one pass over the slots in snapshot order.
    struct Held {
        int snapshots = 0;
        int slots = 0;
        int64_t first = 0;
        int64_t last = 0;
    };
    std::vector<Held> held(ids.size());
    {
        // Read from the snapshots' images: one blob a snapshot, not 64 rows.
        std::vector<ProgramBytes> wanted;
        std::vector<std::size_t> which;
        for (std::size_t i = 0; i < ids.size(); i++)
            if (chosen[i]) {
                wanted.push_back(bytes[i]);
                which.push_back(i);
            }
        // `k` counts within `wanted`, and `which` leads from it back to the index that the other
        // arrays share.
        if (!each_holding(lib, wanted, [&](std::size_t k, int64_t snapshot, int64_t, int) {
                Held& h = held[which[k]];
                if (h.slots++ == 0)
                    h.first = snapshot;
                // Calls for snapshots 3, 3 and 5 give three slots, two snapshots and a first of 3.
                // This needs a program's calls for one snapshot to come together, and snapshot ids
                // other than 0, the value that `last` starts with.
                if (snapshot != h.last)
                    h.snapshots++;
                h.last = snapshot;
            }, error))
            return false;
    }
    std::unordered_map<int64_t, int64_t> taken;
    {
        Statement s = lib.prepare(sql::TAKEN);
        while (s.step())
            taken[s.integer(0)] = s.integer(1);
        if (s.failed()) {
            error = lib.error();
            return false;
        }
    }

    // All programs take part, not just the chosen ones, so a row may name a partner that the query
    // itself left out.
    const std::vector<uint32_t> same = same_sounds(bytes);
    rows.reserve(static_cast<std::size_t>(std::count(chosen.begin(), chosen.end(), true)));
    // Stored in the order of the signed ids: listed in the order of their
    // digits, from the first id that is not negative.
    const std::size_t start = static_cast<std::size_t>(
        std::find_if(ids.begin(), ids.end(), [](int64_t id) { return id >= 0; }) - ids.begin());
    for (std::size_t k = 0; k < ids.size(); k++) {
        // Ids stored as -5, -1, 2, 7 have their start at 2 and are listed as 2, 7, -5, -1. When
        // all are negative, `start` equals the size and the remainder brings it back to 0.
        const std::size_t i = (start + k) % ids.size();
        if (!chosen[i])
            continue;
        ProgramRow row;
        row.id = ids[i];
        row.bytes = bytes[i];
        if (const std::string* name = name_of(i))
            row.name = *name;
        // The tags can be moved out, as matching is over and each id is visited once.
        if (const auto at = tags.find(ids[i]); at != tags.end())
            row.tags = std::move(at->second);
        row.note = note_of(i);
        const Held& h = held[i];
        row.snapshots = h.snapshots;
        row.slots = h.slots;
        if (h.slots > 0) {
            row.first_snapshot = h.first;
            if (const auto at = taken.find(h.first); at != taken.end())
                row.first_seen = at->second;
        }
        if (same[i] != i)
            row.same_sound = ids[same[i]];
        rows.push_back(std::move(row));
    }

    const auto by_id = [](const ProgramRow& a, const ProgramRow& b) { return before_by_id(a.id, b.id); };
    switch (query.sort) {
    case Query::Sort::id:
        // The rows were built in this order already.
        break;
    case Query::Sort::name:
        std::sort(rows.begin(), rows.end(), [&](const ProgramRow& a, const ProgramRow& b) {
            // Named programs come before unnamed ones. Equal names, and the unnamed among
            // themselves, fall back to the id, which makes the order the same on each run.
            if (a.name.has_value() != b.name.has_value())
                return a.name.has_value();
            if (a.name && *a.name != *b.name)
                return *a.name < *b.name;
            return by_id(a, b);
        });
        break;
    case Query::Sort::first_seen:
        std::sort(rows.begin(), rows.end(), [&](const ProgramRow& a, const ProgramRow& b) {
            if (a.first_snapshot.has_value() != b.first_snapshot.has_value())
                return a.first_snapshot.has_value();
            // Compares the ids of the snapshots and not their times; programs that no snapshot
            // holds come last.
            if (a.first_snapshot && *a.first_snapshot != *b.first_snapshot)
                return *a.first_snapshot < *b.first_snapshot;
            return by_id(a, b);
        });
        break;
    case Query::Sort::most_used:
        std::sort(rows.begin(), rows.end(), [&](const ProgramRow& a, const ProgramRow& b) {
            return a.slots != b.slots ? a.slots > b.slots : by_id(a, b);
        });
        break;
    case Query::Sort::nearest: {
        const Values target = values_of(query.near);
        // Pairs of distance and index are sorted in place of the heavier rows. The comparison
        // still reads the rows' ids, so the rows may be moved only after the sort.
        std::vector<std::pair<double, std::size_t>> order;
        int16_t prog[168];
        for (std::size_t i = 0; i < rows.size(); i++) {
            // The infinite bound asks for full distances, as every row needs its exact place here.
            DECODEPROGRAM(rows[i].bytes.data(), prog);
            order.emplace_back(distance_within(target, prog, std::numeric_limits<double>::infinity()), i);
        }
        std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
            return a.first != b.first ? a.first < b.first : by_id(rows[a.second], rows[b.second]);
        });
        std::vector<ProgramRow> sorted;
        sorted.reserve(rows.size());
        for (const auto& [d, i] : order)
            sorted.push_back(std::move(rows[i]));
        rows = std::move(sorted);
        break;
    }
    }
    // Cut only after sorting, so that the rows kept are the first ones in the order asked for.
    if (query.limit && rows.size() > *query.limit)
        rows.resize(*query.limit);
    return true;
}

bool snapshots(Library& lib, std::vector<SnapshotRow>& rows, std::string& error)
{
    rows.clear();
    Statement s = lib.prepare(sql::SNAPSHOTS);
    while (s.step())
        rows.push_back({s.integer(0), s.integer(1), s.text(2) == "instrument", s.text(3), s.integer(4), s.text(5)});
    if (s.failed()) {
        rows.clear();
        error = lib.error();
        return false;
    }
    return true;
}

bool history(Library& lib, int number, std::vector<HistoryRow>& rows, std::string& error)
{
    rows.clear();
    Statement s = lib.prepare(sql::SLOT_HISTORY);
    s.bind(1, int64_t{number});
    while (s.step()) {
        const int64_t program = s.integer(2);
        // Only changes are listed: a slot that held A, A, B, A over four snapshots gives A, B, A,
        // each with the snapshot where that run began. Comparing with the last row alone is what
        // lets A return.
        if (!rows.empty() && rows.back().program == program)
            continue;
        rows.push_back({s.integer(0), s.integer(1), program,
                        s.null(3) ? std::nullopt : std::optional<std::string>(s.text(3))});
    }
    if (s.failed()) {
        rows.clear();
        error = lib.error();
        return false;
    }
    return true;
}

bool similar(Library& lib, int64_t id, const ProgramBytes& bytes, std::size_t count, std::size_t places,
             std::vector<SimilarRow>& rows, std::string& error)
{
    rows.clear();
    const Values target = values_of(bytes);
    // The nearest so far, the farthest of them on top: a program that is
    // already farther than that one is left as soon as its sum shows it.
    auto before = [](const SimilarRow& x, const SimilarRow& y) {
        return x.distance != y.distance ? x.distance < y.distance : before_by_id(x.id, y.id);
    };
    {
        Statement s = lib.prepare(sql::PROGRAMS);
        int16_t prog[168];
        while (s.step()) {
            const int64_t other = s.integer(0);
            // The program itself would be its own nearest match. A blob of another size is passed
            // over before the decoder reads it.
            if (other == id || s.blob(1).size() != PROGRAM_BYTES)
                continue;
            DECODEPROGRAM(s.blob(1).data(), prog);
            // Until `count` rows are gathered, each program enters with an infinite bound; after
            // that, the worst row kept sets the bound. `count` must be at least 1, as the front of
            // a full heap is read.
            const bool full = rows.size() == count;
            const double bound = full ? rows.front().distance : std::numeric_limits<double>::infinity();
            SimilarRow row;
            row.distance = distance_within(target, prog, bound);
            row.id = other;
            // At equal distance the lower id wins, so the result does not depend on the order in
            // which programs are read.
            if (full && !before(row, rows.front()))
                continue;
            if (full) {
                std::pop_heap(rows.begin(), rows.end(), before);
                rows.pop_back();
            }
            if (!s.null(2))
                row.name = s.text(2);
            rows.push_back(std::move(row));
            std::push_heap(rows.begin(), rows.end(), before);
        }
        if (s.failed()) {
            rows.clear();
            error = lib.error();
            return false;
        }
    }
    // Turns the heap into a list with the nearest first. It must come before `wanted` is filled,
    // because the holdings are matched to the rows by index.
    std::sort_heap(rows.begin(), rows.end(), before);
    // Where each is held, from the snapshots' images.
    std::vector<ProgramBytes> wanted;
    for (const SimilarRow& row : rows) {
        Statement b = lib.prepare(sql::PROGRAM_BYTES);
        b.bind(1, row.id);
        ProgramBytes one{};
        if (b.step() && b.blob(0).size() == PROGRAM_BYTES)
            std::copy(b.blob(0).begin(), b.blob(0).end(), one.begin());
        // An entry is added even when no bytes were found, so that entry k of `wanted` stays that
        // of row k.
        wanted.push_back(one);
    }
    if (!each_holding(lib, wanted, [&](std::size_t k, int64_t snapshot, int64_t, int number) {
            SimilarRow& row = rows[k];
            // At most `places` locations are kept for a row, while `held` goes on counting all of
            // them.
            if (row.places.size() < places)
                row.places.push_back({snapshot, number});
            row.held++;
        }, error)) {
        rows.clear();
        return false;
    }
    return true;
}

} // namespace library
