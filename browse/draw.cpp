#include "browse/draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <vector>

namespace browse {

namespace {

namespace pk = pc::console;
using pk::Region;
using pk::Style;

const Style kPlain{};
const Style kTitle{-1, -1, true};
const Style kCursor{-1, -1, false, false, true};
const Style kDim{-1, -1, false, true};
const Style kError{1, -1, true};
const Style kMarked{3, -1, true};

std::string id_text(int64_t id)
{
    char buf[16];
    snprintf(buf, sizeof buf, "%08llx", static_cast<unsigned long long>(static_cast<uint64_t>(id) >> 32));
    return buf;
}

std::string date_text(int64_t t, bool with_time)
{
    if (t == 0)
        return "-";
    const time_t tt = static_cast<time_t>(t);
    tm local{};
    localtime_r(&tt, &local);
    char buf[32];
    strftime(buf, sizeof buf, with_time ? "%Y-%m-%d %H:%M" : "%Y-%m-%d", &local);
    return buf;
}

// `text` cut or padded to `width` characters.
std::string fit(const std::string& text, int width)
{
    std::string out;
    int n = 0;
    for (size_t i = 0; i < text.size() && n < width; ++n) {
        size_t len = 1;
        const auto b = static_cast<unsigned char>(text[i]);
        if (b >= 0xF0) len = 4; else if (b >= 0xE0) len = 3; else if (b >= 0xC0) len = 2;
        out += text.substr(i, len);
        i += len;
    }
    out.append(static_cast<size_t>(std::max(0, width - n)), ' ');
    return out;
}

int first_shown(int cursor, int height)
{
    return height <= 0 ? 0 : std::max(0, cursor - height + 1);
}

void draw_programs(State& s, const Region& r)
{
    const int h = r.height;
    s.list_height = std::max(1, h);
    const int top = first_shown(s.program_cursor, h);
    s.list_at.top = top;
    for (int y = 0; y < h && top + y < static_cast<int>(s.rows.size()); ++y) {
        const ProgramRow& row = s.rows[static_cast<size_t>(top + y)];
        const bool here = top + y == s.program_cursor;
        char counts[32];
        snprintf(counts, sizeof counts, "%4d %4d", row.snapshots, row.slots);
        std::string line = std::string(s.marks.count(row.id) ? "*" : " ") + (here ? "> " : "  ") + id_text(row.id) +
                           "  " + fit(row.name.empty() ? "-" : row.name, 18) + " " +
                           fit(row.tags.empty() ? "-" : row.tags, 12) + counts + "  " + date_text(row.first_seen, false) +
                           (row.same_sound ? " =" : "  ");
        // The cursor sets apart the id and the name, so that a move rewrites few cells.
        const Style style = s.marks.count(row.id) ? kMarked : kPlain;
        pk::text(r, 0, y, line, style);
        if (here)
            pk::text(r, 1, y, fit(line.substr(1), 30), kCursor);
    }
    if (s.rows.empty())
        pk::text(r, 1, 0, s.filter.empty() ? "the library holds no program" : "no program meets the filter", kDim);
}

void draw_bank(State& s, const Region& r)
{
    const program::Image* bank = s.bank();
    if (bank == nullptr) {
        pk::text(r, 1, 0, "no working bank: :open BANK opens one", kDim);
        return;
    }
    const int w = std::max(6, r.width / 8);
    s.list_height = 8;
    s.list_at.slot_width = w;
    s.list_at.slot_rows = std::clamp(r.height / 8, 1, 2);
    for (int p = 0; p < 64; ++p) {
        const int x = (p % 8) * w, y = (p / 8) * std::clamp(r.height / 8, 1, 2);
        const auto& row = s.slot_rows[static_cast<size_t>(p)];
        std::string label = row ? (!row->name.empty() ? row->name : id_text(row->id)) : "(new)";
        const bool here = p == s.slot_cursor;
        const std::string cell = std::to_string(program::slot_number(p)) + (changed(s, p) ? "*" : " ") + label;
        pk::text(r, x, y, fit(cell, w - 1), here ? kCursor : changed(s, p) ? kMarked : kPlain);
    }
}

void draw_snapshots(State& s, const Region& r)
{
    s.list_height = std::max(1, r.height);
    const int top = first_shown(s.snapshot_cursor, r.height);
    s.list_at.top = top;
    for (int y = 0; y < r.height && top + y < static_cast<int>(s.snapshots.size()); ++y) {
        const SnapshotRow& row = s.snapshots[static_cast<size_t>(top + y)];
        const bool here = top + y == s.snapshot_cursor;
        const std::string line = (here ? "> @" : "  @") + fit(std::to_string(row.id), 6) + date_text(row.taken, true) +
                                 "  " + fit(row.source, 24) + " " + row.note;
        pk::text(r, 0, y, fit(line, r.width), here ? kCursor : kPlain);
    }
    if (s.snapshots.empty())
        pk::text(r, 1, 0, "the library holds no snapshot", kDim);
}

void draw_generations(State& s, const Region& r)
{
    s.list_height = std::max(1, r.height);
    const int top = first_shown(s.generation_cursor, r.height);
    s.list_at.top = top;
    for (int y = 0; y < r.height && top + y < static_cast<int>(s.generations.size()); ++y) {
        const bool here = top + y == s.generation_cursor;
        const std::string line = (here ? "> " : "  ") + s.generations[static_cast<size_t>(top + y)].line;
        pk::text(r, 0, y, fit(line, r.width), here ? kCursor : kPlain);
    }
    if (s.generations.empty())
        pk::text(r, 1, 0, "the library holds no generation: mark programs, then :explore", kDim);
}

void draw_history(State& s, const Region& r)
{
    s.list_height = std::max(1, r.height);
    pk::text(r, 1, 0, "slot " + std::to_string(program::slot_number(s.history_slot)) + " over the instrument's snapshots",
             kTitle);
    const int h = r.height - 1;
    const int top = first_shown(s.history_cursor, h);
    s.list_at.top = top;
    for (int y = 0; y < h && top + y < static_cast<int>(s.history.size()); ++y) {
        const HistoryRow& row = s.history[static_cast<size_t>(top + y)];
        const bool here = top + y == s.history_cursor;
        const std::string line = (here ? "> @" : "  @") + fit(std::to_string(row.snapshot), 6) +
                                 date_text(row.taken, true) + "  " + id_text(row.program) + "  " + row.name;
        pk::text(r, 0, y + 1, fit(line, r.width), here ? kCursor : kPlain);
    }
    if (s.history.empty())
        pk::text(r, 1, 1, "no instrument snapshot holds this slot", kDim);
}

// The parameters, group by group, flowing to the region's width: a line
// for each run of items. Returns the lines, each with its first item.
struct Item {
    int param;
    int col;
};
std::vector<std::vector<Item>> param_lines(int width)
{
    std::vector<std::vector<Item>> lines;
    const int indent = 8;
    for (const program::Group& g : program::groups()) {
        lines.emplace_back();
        int x = indent;
        for (int i = g.first; i < g.first + g.count; ++i) {
            const program::Param& p = program::PARAMS[static_cast<size_t>(i)];
            // Room for the label and a value of up to three digits.
            const int w = pk::width_of(p.label) + 4;
            if (x + w > width && x > indent) {
                lines.emplace_back();
                x = indent;
            }
            lines.back().push_back(Item{i, x});
            x += w + 1;
        }
    }
    return lines;
}

// Draws the parameters into `r`, scrolled so that the chosen one shows;
// returns the rows used.
int draw_params(const State& s, const Region& r, program::View bytes, const pk::Canvas& canvas)
{
    const auto lines = param_lines(r.width);
    int chosen_line = 0;
    for (size_t l = 0; l < lines.size(); ++l)
        for (const Item& it : lines[l])
            if (it.param == s.param)
                chosen_line = static_cast<int>(l);
    const int n = static_cast<int>(lines.size());
    const int top = n <= r.height ? 0 : std::clamp(chosen_line - r.height / 2, 0, n - r.height);
    int y = 0;
    for (int l = top; l < n && y < r.height; ++l, ++y) {
        const program::Param& first = program::PARAMS[static_cast<size_t>(lines[static_cast<size_t>(l)][0].param)];
        const bool starts = l == 0 || first.group != program::PARAMS[static_cast<size_t>(lines[static_cast<size_t>(l - 1)].back().param)].group ||
                            first.group.empty();
        if (starts)
            pk::text(r, 0, y, std::string(first.group), kTitle);
        for (const Item& it : lines[static_cast<size_t>(l)]) {
            const program::Param& p = program::PARAMS[static_cast<size_t>(it.param)];
            const std::optional<int> v = program::get(bytes, p);
            std::string value = v ? std::to_string(*v) : "";
            const bool chosen = s.input == Input::pane && it.param == s.param;
            if (chosen && !s.digits.empty())
                value = s.digits + "_";
            const int x = pk::text(r, it.col, y, std::string(p.label), chosen ? kCursor : v ? kPlain : kDim);
            pk::text(r, x + 1, y, value, chosen ? kCursor : kTitle);
        }
    }
    if (top > 0)
        pk::put(r, r.width - 1, 0, pk::shows(canvas, U'↑') ? U'↑' : U'^', kDim);
    if (top + r.height < n)
        pk::put(r, r.width - 1, r.height - 1, pk::shows(canvas, U'↓') ? U'↓' : U'v', kDim);
    return y;
}

void draw_envelopes(const Region& r, program::View bytes, const pk::Canvas& canvas)
{
    const int each = r.height / 3;
    for (int n = 0; n < 3; ++n) {
        const std::string name = "DEG " + std::to_string(n + 1);
        const auto params = program::group_named(name);
        int values[6] = {};
        bool blank = params.size() != 6;
        for (size_t i = 0; i < params.size() && i < 6; ++i) {
            const auto v = program::get(bytes, params[i]);
            blank = blank || !v;
            values[i] = v.value_or(0);
        }
        const Region row = pk::part(r, 0, n * each, r.width, each);
        pk::text(row, 0, 0, name, kTitle);
        envelope(pk::part(row, 6, 0, row.width - 6, each), values, canvas, blank ? kDim : kPlain);
    }
}

void draw_info(const State& s, const Region& r, const program::Bytes& bytes)
{
    std::string in;
    int shown = 0, held = 0;
    if (const program::Image* bank = s.bank())
        for (int p = 0; p < 64; ++p) {
            const program::View v = program::program_at(*bank, p);
            if (!std::equal(v.begin(), v.end(), bytes.begin()))
                continue;
            ++held;
            if (shown++ < 6)
                in += " " + std::to_string(program::slot_number(p));
        }
    pk::text(r, 0, 0, held == 0 ? "in no slot of the working bank" : "in slots" + in + (held > 6 ? " +" + std::to_string(held - 6) + " more" : ""), kPlain);
    std::optional<ProgramRow> row;
    for (const ProgramRow& candidate : s.rows)
        if (candidate.bytes == bytes)
            row = candidate;
    if (!row && s.view() == View::bank)
        row = s.slot_rows[static_cast<size_t>(s.slot_cursor)];
    if (row) {
        pk::text(r, 0, 1, "tags " + (row->tags.empty() ? std::string("-") : row->tags), kPlain);
        pk::text(r, 0, 2, "note " + (row->note.empty() ? std::string("-") : row->note), kPlain);
    } else {
        pk::text(r, 0, 1, "not in the library yet (:keep keeps it)", kDim);
    }
}

void draw_pane(State& s, const Region& r, const pk::Canvas& canvas)
{
    const std::optional<program::Bytes> b = current(s);
    std::string title = " Program ";
    std::optional<ProgramRow> row;
    if (s.view() == View::programs && !s.rows.empty())
        row = s.rows[static_cast<size_t>(s.program_cursor)];
    else if (s.view() == View::bank)
        row = s.slot_rows[static_cast<size_t>(s.slot_cursor)];
    if (row)
        title = " " + id_text(row->id) + "  " + (row->name.empty() ? "(no name)" : row->name) + " ";
    else if (s.view() == View::bank)
        title = " slot " + std::to_string(program::slot_number(s.slot_cursor)) + " ";
    pk::frame(r, title, s.input == Input::pane ? kTitle : kPlain);
    const Region in = pk::part(r, 1, 1, r.width - 2, r.height - 2);
    if (!b) {
        pk::text(in, 1, 0, "no program under the cursor", kDim);
        return;
    }
    const program::View bytes(b->data(), b->size());
    if (in.width >= 76) {
        // Parameters on the left, the envelopes and where it is on the right.
        const int right = 26;
        draw_params(s, pk::part(in, 0, 0, in.width - right - 1, in.height), bytes, canvas);
        const int env = std::min(in.height - 3, 12) / 3 * 3;
        draw_envelopes(pk::part(in, in.width - right, 0, right, env), bytes, canvas);
        draw_info(s, pk::part(in, in.width - right, env, right, 3), *b);
        return;
    }
    const int used = draw_params(s, in, bytes, canvas);
    const int env_rows = std::min(9, std::max(0, in.height - used - 3));
    draw_envelopes(pk::part(in, 0, used, std::min(in.width, 40), env_rows), bytes, canvas);
    draw_info(s, pk::part(in, 0, used + env_rows, in.width, 3), *b);
}

constexpr const char* kHelp[] = {
    "1 2 3 4 5  Programs, Bank, Snapshots, History, Generations",
    "Enter Esc  zoom in, go back",
    "arrows     move; PgUp PgDn Home End",
    "/          filter: words, tag:T -tag:T, cutoff>40, cutoff:40..80",
    "Space      mark      o  sort: name, first seen, most used, nearest",
    "Tab        into the pane: arrows choose and step, - +, digits Enter",
    "y p        take the program, put it into the slot (Bank view)",
    "t r        tag, name the marked programs or the one here",
    "d          against where it came from    u  undo   Ctrl-R  redo",
    "T R        transmit, receive    Ctrl-L refresh    q quit",
    ":set PARAM VALUE  :name TEXT  :tag T..  :untag T..  :note TEXT",
    ":put NN  :open BANK  :write FILE  :keep [NOTE]  :transmit",
    ":receive  :undo  :redo  :refresh  :q",
    ":explore  breed from the marked programs    :pick :drop  marked slots",
};

void draw_help(const Region& r, int page)
{
    pk::fill(r, kPlain);
    const Region in = pk::part(r, 2, 1, r.width - 3, r.height - 2);
    if (page == 1) {
        pk::frame(r, " Keys and commands (? parameters, Esc) ", kTitle);
        int y = 0;
        for (const char* line : kHelp)
            pk::text(in, 0, y++, line, kPlain);
        return;
    }
    pk::frame(r, " Parameters, by number or heading (Esc) ", kTitle);
    int x = 0, y = 0;
    for (const program::Param& p : program::PARAMS) {
        const std::string item = std::to_string(p.number) + " " + program::heading(p);
        if (x + pk::width_of(item) > in.width) {
            ++y;
            x = 0;
        }
        pk::text(in, x, y, item, kPlain);
        x += pk::width_of(item) + 2;
    }
}

void draw_diff(const State& s, const Region& r)
{
    pk::frame(r, " Against where it came from (d, Esc) ", kTitle);
    const Region in = pk::part(r, 1, 1, r.width - 2, r.height - 2);
    const std::optional<program::Bytes> b = current(s);
    std::optional<program::Bytes> other;
    std::string against;
    if (!s.marks.empty()) {
        other = s.marks.begin()->second;
        against = "the marked " + id_text(s.marks.begin()->first);
    } else if (const program::Image* from = opened(s); from != nullptr && s.view() == View::bank) {
        const program::View v = program::program_at(*from, s.slot_cursor);
        other.emplace();
        std::copy(v.begin(), v.end(), other->begin());
        against = "the bank as opened";
    }
    if (!b || !other) {
        pk::text(in, 1, 0, "nothing to compare: mark a program, or change a slot in the Bank view", kDim);
        return;
    }
    const program::View now(b->data(), b->size()), was(other->data(), other->size());
    char head[96];
    snprintf(head, sizeof head, "against %s, distance %.2f", against.c_str(), program::distance(was, now));
    pk::text(in, 0, 0, head, kPlain);
    int y = 1;
    const int cols = std::max(1, in.width / 40);
    int n = 0;
    for (const program::Param& p : program::PARAMS) {
        const auto a = program::get(was, p), c = program::get(now, p);
        const auto shown = [](const std::optional<int>& v) { return v ? std::to_string(*v) : std::string("-"); };
        const std::string line = fit(program::heading(p), 18) + fit(shown(a), 4) + " " + fit(shown(c), 4);
        pk::text(in, (n % cols) * 40, y + n / cols, line, a == c ? kDim : kMarked);
        ++n;
    }
}

void draw_status(const State& s, const Region& r)
{
    switch (s.input) {
    case Input::command:
        pk::text(r, 0, 0, ":" + s.line, kPlain);
        r.grid->show_cursor = true;
        r.grid->cursor_col = r.col + 1 + pk::width_of(s.line);
        r.grid->cursor_row = r.row;
        return;
    case Input::filter:
        pk::text(r, 0, 0, "/" + s.filter, kPlain);
        r.grid->show_cursor = true;
        r.grid->cursor_col = r.col + 1 + pk::width_of(s.filter);
        r.grid->cursor_row = r.row;
        return;
    case Input::prompt_tag:
    case Input::prompt_name: {
        const std::string prompt = s.input == Input::prompt_tag ? "tag: " : "name: ";
        pk::text(r, 0, 0, prompt + s.line, kPlain);
        r.grid->show_cursor = true;
        r.grid->cursor_col = r.col + pk::width_of(prompt + s.line);
        r.grid->cursor_row = r.row;
        return;
    }
    default:
        break;
    }
    const std::string keys = "u undo  ^R redo  ? help  q quit";
    if (!s.busy.empty()) {
        pk::text(r, 0, 0, fit(s.busy, r.width), kTitle);
        return;
    }
    pk::text(r, 0, 0, fit(s.status, r.width - pk::width_of(keys) - 2), s.status_error ? kError : kPlain);
    pk::text(r, r.width - pk::width_of(keys), 0, keys, kDim);
}

} // namespace

std::string progress_bar(double done, int seconds_left, int width)
{
    const int filled = static_cast<int>(std::lround(std::clamp(done, 0.0, 1.0) * width));
    return "[" + std::string(static_cast<size_t>(filled), '#') + std::string(static_cast<size_t>(width - filled), '.') +
           "] " + std::to_string(seconds_left) + " s left";
}

void envelope(const Region& r, const int v[6], const pk::Canvas& canvas, Style style)
{
    if (r.width <= 0 || r.height <= 0)
        return;
    // Times and levels as fractions; sustain holds for a fixed stretch.
    const double attack = v[0] / 31.0, decay = v[1] / 31.0, brk = v[2] / 31.0, slope = v[3] / 31.0,
                 sustain = v[4] / 31.0, release = v[5] / 31.0;
    const double hold = 0.6;
    const double total = attack + decay + slope + hold + release + 1e-9;
    const auto level = [&](double t) {
        t *= total;
        if (t < attack) return attack > 0 ? t / attack : 1.0;
        t -= attack;
        if (t < decay) return 1.0 + (brk - 1.0) * t / decay;
        t -= decay;
        if (t < slope) return brk + (sustain - brk) * t / slope;
        t -= slope;
        if (t < hold) return sustain;
        t -= hold;
        return release > 0 ? sustain * (1.0 - std::min(1.0, t / release)) : 0.0;
    };
    const int h = r.height;
    if (canvas.utf8) {
        // Braille: two dots across and four down in each cell, filled from
        // the bottom up to the level.
        static constexpr int kDot[2][4] = {{0x40, 0x04, 0x02, 0x01}, {0x80, 0x20, 0x10, 0x08}}; // bottom first
        const int samples = r.width * 2, dots = h * 4;
        for (int x = 0; x < r.width; ++x)
            for (int y = 0; y < h; ++y) {
                int bits = 0;
                for (int half = 0; half < 2; ++half) {
                    const int up = static_cast<int>(std::lround(level((x * 2 + half + 0.5) / samples) * dots));
                    const int from = (h - 1 - y) * 4; // dots below this cell
                    for (int d = 0; d < 4; ++d)
                        if (from + d < up)
                            bits |= kDot[half][d];
                }
                pk::put(r, x, y, bits == 0 ? U' ' : static_cast<char32_t>(0x2800 + bits), style);
            }
        return;
    }
    // Line drawing: a line that steps from row to row at each change.
    int prev = 0;
    for (int x = 0; x < r.width; ++x) {
        const int row = static_cast<int>(std::lround(level((x + 0.5) / r.width) * (h - 1)));
        const auto at = [&](int lvl, char32_t ch) { pk::put(r, x, h - 1 - lvl, ch, style); };
        if (row == prev) {
            at(row, U'─');
        } else {
            const bool up = row > prev;
            at(prev, up ? U'┘' : U'┐');
            for (int l = std::min(row, prev) + 1; l < std::max(row, prev); ++l)
                at(l, U'│');
            at(row, up ? U'┌' : U'└');
        }
        prev = row;
    }
}

void draw(State& s, const Region& r, const pk::Canvas& canvas)
{
    r.grid->show_cursor = false;
    // The tabs, and what the library and the working bank hold.
    static constexpr const char* kTabs[] = {"1 Programs", "2 Bank", "3 Snapshots", "4 History", "5 Generations"};
    int changes = 0;
    for (int p = 0; p < 64; ++p)
        changes += changed(s, p) ? 1 : 0;
    std::string right = std::to_string(s.rows.size()) + " programs";
    if (s.bank() != nullptr)
        right += ", bank: " + std::to_string(changes) + " changed";
    if (!s.writable)
        right += ", read-only";
    // Where every name does not fit beside the counts, Generations is named
    // only while it is shown, and then alone.
    int names = 1;
    for (const char* tab : kTabs)
        names += pk::width_of(tab) + 2;
    const bool short_tabs = names + pk::width_of(right) + 1 > r.width;
    int x = 1;
    for (int i = 0; i < static_cast<int>(std::size(kTabs)); ++i) {
        const bool here = static_cast<int>(s.view()) == i + 1;
        const bool number_only = short_tabs && !here && (i == 4 || s.view() == View::generations);
        const std::string tab = number_only ? std::string(kTabs[i], 1) : kTabs[i];
        pk::text(r, x, 0, tab, here ? kCursor : kPlain);
        x += pk::width_of(tab) + 2;
    }
    pk::text(r, std::max(x + 1, r.width - pk::width_of(right) - 1), 0, right, kDim);

    const bool wide = r.width >= 100;
    const int body = r.height - 2;
    const int list_w = wide ? r.width - std::max(50, r.width * 9 / 20) : r.width;
    // Under the list, the pane keeps at least what shows the envelopes.
    const int list_h = wide ? body : s.view() == View::bank ? std::min(10, body - 11) : std::max(6, body - 17);
    const Region list = pk::part(r, 0, 1, list_w, list_h);
    const Region pane = wide ? pk::part(r, list_w, 1, r.width - list_w, body) : pk::part(r, 0, 1 + list_h, r.width, body - list_h);
    std::string title = " " + std::string(kTabs[static_cast<int>(s.view()) - 1] + 2) + " ";
    if (s.view() == View::programs && !s.filter.empty())
        title += "─ " + s.filter + " ";
    pk::frame(list, title, s.input == Input::list ? kTitle : kPlain);
    const Region inside = pk::part(list, 1, 1, list.width - 2, list.height - 2);
    s.list_at.col = inside.col;
    s.list_at.row = inside.row;
    s.list_at.width = inside.width;
    s.list_at.height = inside.height;
    switch (s.view()) {
    case View::programs: draw_programs(s, inside); break;
    case View::bank: draw_bank(s, inside); break;
    case View::snapshots: draw_snapshots(s, inside); break;
    case View::history: draw_history(s, inside); break;
    case View::generations: draw_generations(s, inside); break;
    }
    if (s.help != 0)
        draw_help(pk::part(r, 0, 1, r.width, body), s.help);
    else if (s.diff)
        draw_diff(s, pane);
    else
        draw_pane(s, pane, canvas);
    draw_status(s, pk::part(r, 0, r.height - 1, r.width, 1));
}

} // namespace browse
