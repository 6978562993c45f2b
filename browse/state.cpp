/*
 * Turns keys, clicks and typed commands into changes of one State, which the drawing code then
 * shows. press hands a key to the handler of the current input mode; the handlers, click and
 * command share the helpers here, which report their outcome through tell. Parameter edits, puts
 * and opened banks go through add_step, which saves a whole new image in the store before adding
 * it to the log, while undo and redo only move the position in that log. start comes first, since
 * it loads the log and the first rows; refresh reads rows, slot labels and the current view's list
 * again.
 */
#include "browse/state.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "files/bank_files.h"

namespace browse {

namespace {

using pc::console::Key;
namespace pk = pc::console;

// Slots are handled here by index, 0 to 63, in rows of eight; program::slot_number and slot_index
// convert to and from the numbers the user sees.
constexpr int kSlots = 64;

// Sets the text and the error flag together, so a plain message also clears an earlier error.
// breed and the :tag loop read the flag to learn how a helper that returns nothing fared.
void tell(State& s, std::string text, bool error = false)
{
    s.status = std::move(text);
    s.status_error = error;
}

// Declared early because filter_key calls it; the definition is in the second unnamed namespace,
// near refresh.
bool read_rows(State& s);

std::string slot_text(int p)
{
    return std::to_string(program::slot_number(p));
}

// Copies the program out of the image, so the result stays valid after the bank's step is dropped
// or the log grows.
program::Bytes bytes_of(program::View v)
{
    program::Bytes b;
    std::copy(v.begin(), v.end(), b.begin());
    return b;
}

// Returns a reference to the view's own cursor, so move and click can change it in place and a
// view keeps its position while another is shown.
int& cursor_of(State& s)
{
    switch (s.view()) {
    case View::programs: return s.program_cursor;
    case View::bank: return s.slot_cursor;
    case View::snapshots: return s.snapshot_cursor;
    case View::history: return s.history_cursor;
    case View::generations: return s.generation_cursor;
    }
    return s.program_cursor;
}

// The bank counts 64 even when none is open, so its cursor can still move; code that reads a slot
// must test bank() first.
int length_of(const State& s)
{
    switch (s.view()) {
    case View::programs: return static_cast<int>(s.rows.size());
    case View::bank: return kSlots;
    case View::snapshots: return static_cast<int>(s.snapshots.size());
    case View::history: return static_cast<int>(s.history.size());
    case View::generations: return static_cast<int>(s.generations.size());
    }
    return 0;
}

void move(State& s, int by)
{
    int& c = cursor_of(s);
    const int n = length_of(s);
    // Clamping also lets move(s, 0) repair a cursor after its list got shorter: at 9 in a list of
    // 5 it lands on 4. The empty list is handled apart because clamp must not be given an upper
    // bound of -1.
    c = n == 0 ? 0 : std::clamp(c + by, 0, n - 1);
}

// Looks the 64 slots up in the store by their bytes. It must run again whenever the bank or a
// label changes; a slot whose program the library does not know gets no row.
void label_slots(State& s)
{
    const program::Image* bank = s.bank();
    for (int p = 0; p < kSlots; ++p)
        s.slot_rows[static_cast<size_t>(p)] =
            bank == nullptr ? std::nullopt : s.store->program(bytes_of(program::program_at(*bank, p)));
}

// Keeps `step` as the log's next step, dropping any that were undone.
bool add_step(State& s, Step step)
{
    if (!s.writable) {
        tell(s, "changes are refused: " + s.why_read_only, true);
        return false;
    }
    std::string why;
    // With steps 0 to 4 and the position at 2, the new step is saved as 3, steps 3 and 4 go, and
    // the position becomes 3. An empty log stands at -1, so its first step is 0.
    const int at = s.working.at + 1;
    // Done before saving, so the stored step and the one held in memory carry the same checksum.
    program::mend_checksum(step.image);
    // The store comes first: if it refuses, the log in memory is untouched and still matches what
    // was saved.
    if (!s.store->save_step(at, &step, why)) {
        tell(s, "the change was not kept: " + why, true);
        return false;
    }
    s.working.steps.resize(static_cast<size_t>(at));
    s.working.steps.push_back(std::move(step));
    s.working.at = at;
    label_slots(s);
    return true;
}

// Moves the position without dropping steps, which is what leaves an undone step there for redo.
// The caller must pass an index inside the log.
bool move_log(State& s, int to)
{
    std::string why;
    if (!s.store->save_step(to, nullptr, why)) {
        tell(s, "the log was not kept: " + why, true);
        return false;
    }
    s.working.at = to;
    label_slots(s);
    return true;
}

void open_bank(State& s, const std::string& ref)
{
    program::Image image;
    std::string why;
    if (!s.store->read_bank(ref, image, why)) {
        tell(s, why, true);
        return;
    }
    // add_step has already told its own reason when it fails, so only success is reported here.
    if (add_step(s, Step{image, true, "opened " + ref}))
        tell(s, "opened " + ref + " as the working bank; u takes it back");
}

// Reads the lists that belong to a single view, each time that view is entered. The program rows
// and the slot labels are not read here: read_rows and label_slots keep those.
void load_view(State& s)
{
    switch (s.view()) {
    case View::snapshots:
        s.snapshots = s.store->snapshots();
        move(s, 0);
        break;
    case View::history:
        s.history = s.store->history(program::slot_number(s.history_slot));
        move(s, 0);
        break;
    case View::generations:
        s.generations = s.store->generations();
        move(s, 0);
        break;
    default:
        break;
    }
}

void show_view(State& s, View v)
{
    // Views form a stack that Escape pops. Asking for the view already shown adds nothing, so
    // Escape does not have to pass it twice, but its list is still read again.
    if (s.view() != v)
        s.views.push_back(v);
    load_view(s);
}

// The first slot of the working bank that holds `bytes`; -1 for none.
int slot_holding(const State& s, const program::Bytes& bytes)
{
    const program::Image* bank = s.bank();
    if (bank == nullptr)
        return -1;
    // The lowest index wins when several slots hold the same program, so an edit made from the
    // Programs or History view reaches only that slot.
    for (int p = 0; p < kSlots; ++p) {
        const program::View v = program::program_at(*bank, p);
        if (std::equal(v.begin(), v.end(), bytes.begin()))
            return p;
    }
    return -1;
}

// Sets parameter `param` of the target slot to `value`, as a change.
void set_param(State& s, const program::Param& param, int value)
{
    const int p = target_slot(s);
    if (p < 0) {
        tell(s, "no slot holds this program: put it into a slot first (y, then p in the Bank view)", true);
        return;
    }
    // The edit is made on a copy, since the current image has to stay as it is for undo.
    // target_slot gives an index only when a bank is open, so the pointer is not null here.
    program::Image image = *s.bank();
    const program::View old = program::program_at(image, p);
    const std::optional<int> before = program::get(old, param);
    std::string why;
    // program::set gives a new program or, with a reason, none. The range of a typed value is not
    // tested here before that call.
    const std::optional<program::Bytes> now = program::set(old, param, value, why);
    if (!now) {
        tell(s, why, true);
        return;
    }
    std::copy(now->begin(), now->end(), program::program_at(image, p).begin());
    const std::string what = "slot " + slot_text(p) + ": " + program::heading(param) + " " +
                             (before ? std::to_string(*before) : std::string("blank")) + " -> " +
                             std::to_string(value);
    if (!add_step(s, Step{image, false, what}))
        return;
    // The distance is measured from the bank last opened, not from the step before, so it shows
    // how far several edits have taken the slot. It is left out if no opened bank is found.
    char distance[32] = "";
    if (const program::Image* from = opened(s))
        snprintf(distance, sizeof distance, ", distance %.2f",
                 program::distance(program::program_at(*from, p), program::program_at(image, p)));
    tell(s, what + distance);
}

void step_param(State& s, int by)
{
    const program::Param& param = program::PARAMS[static_cast<size_t>(s.param)];
    const std::optional<program::Bytes> b = current(s);
    if (!b)
        return;
    // A blank parameter has no number to step from, so it is refused before the range is tested.
    // For one that runs from 0 to 31, stepping up from 31 gives 32 and is refused with the range
    // in the message.
    const std::optional<int> v = program::get(*b, param);
    if (!v) {
        tell(s, program::heading(param) + " is blank while MODE is off", true);
        return;
    }
    const int next = *v + by;
    if (next < param.lo || next > param.hi) {
        tell(s, program::heading(param) + " takes " + std::to_string(param.lo) + " to " + std::to_string(param.hi),
             true);
        return;
    }
    set_param(s, param, next);
}

// The programs a label goes to: the marked ones, or the one under the cursor.
std::vector<program::Bytes> labelled(const State& s)
{
    std::vector<program::Bytes> out;
    if (!s.marks.empty()) {
        for (const auto& [id, bytes] : s.marks)
            out.push_back(bytes);
        return out;
    }
    if (const auto b = current(s))
        out.push_back(*b);
    return out;
}

// Returns true when the change is refused, with the message already told, so a caller has only to
// return.
bool refuse_read_only(State& s)
{
    if (s.writable)
        return false;
    tell(s, "changes are refused: " + s.why_read_only, true);
    return true;
}

void label(State& s, const std::string& what, const std::string& text, bool add = true)
{
    if (refuse_read_only(s))
        return;
    const std::vector<program::Bytes> targets = labelled(s);
    if (targets.empty()) {
        tell(s, "no program to " + what, true);
        return;
    }
    if (text.empty()) {
        tell(s, what + " needs a text", true);
        return;
    }
    std::string why;
    // `what` chooses the store's call, and whatever is neither a name nor a note is a tag; `add`
    // matters only there. The first refusal ends the loop, and programs before it keep their new
    // label.
    for (const program::Bytes& b : targets) {
        const bool ok = what == "name" ? s.store->name(b, text, why)
                        : what == "note" ? s.store->note(b, text, why)
                                         : s.store->tag(b, text, add, why);
        if (!ok) {
            tell(s, why, true);
            return;
        }
    }
    // A label can move a row into or out of the filter and shows on the slots too, so both are
    // read again before the message is told.
    refresh(s);
    tell(s, what + (add ? "" : " taken") + ": " + text + " on " + std::to_string(targets.size()) +
                (targets.size() == 1 ? " program" : " programs"));
}

// Shared by the p key, which gives the program taken with y, and :put, which gives the one under
// the cursor. A negative index stands for a slot number that does not exist.
void put(State& s, int p, const std::optional<program::Bytes>& what)
{
    if (!what) {
        tell(s, "nothing taken: y takes the program under the cursor", true);
        return;
    }
    if (p < 0) {
        tell(s, "no slot: give NN from 11 to 88", true);
        return;
    }
    if (s.bank() == nullptr) {
        tell(s, "no working bank: :open BANK opens one", true);
        return;
    }
    program::Image image = *s.bank();
    std::copy(what->begin(), what->end(), program::program_at(image, p).begin());
    if (add_step(s, Step{image, false, "put into slot " + slot_text(p)}))
        tell(s, "put into slot " + slot_text(p));
}

void undo(State& s)
{
    // Step 0 cannot be undone: it is the first bank, and nothing before it could be shown.
    if (s.working.at <= 0) {
        tell(s, "nothing to undo");
        return;
    }
    // Undo names the step it leaves, so the text is taken before the move; redo names the step it
    // arrives at and reads it afterwards.
    const std::string what = s.working.steps[static_cast<size_t>(s.working.at)].what;
    if (move_log(s, s.working.at - 1))
        tell(s, "undone: " + what);
}

void redo(State& s)
{
    if (s.working.at + 1 >= static_cast<int>(s.working.steps.size())) {
        tell(s, "nothing to redo");
        return;
    }
    if (move_log(s, s.working.at + 1))
        tell(s, "redone: " + s.working.steps[static_cast<size_t>(s.working.at)].what);
}

// Splits at spaces outside double quotes and drops the quotes: tag "two words" x gives three
// words. An unclosed quote runs to the end of the text, and an empty pair gives no word.
std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::string w;
    bool quoted = false;
    for (const char c : text) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            if (!w.empty())
                words.push_back(std::move(w));
            // A moved-from string may hold anything, so it is cleared before the next word is
            // gathered.
            w.clear();
        } else {
            w += c;
        }
    }
    if (!w.empty())
        words.push_back(std::move(w));
    return words;
}

// The text after the command's first word.
std::string rest_of(const std::string& text)
{
    const size_t start = text.find_first_not_of(' ');
    if (start == std::string::npos)
        return {};
    const size_t space = text.find(' ', start);
    if (space == std::string::npos)
        return {};
    // Quotes and inner spaces stay as typed, unlike in words_of: from note  a "b" this returns a
    // "b". A command with nothing after it gives an empty text, which label refuses.
    const size_t from = text.find_first_not_of(' ', space);
    return from == std::string::npos ? std::string{} : text.substr(from);
}

void set_command(State& s, const std::vector<std::string>& w)
{
    if (w.size() < 3) {
        tell(s, "usage: :set PARAM VALUE", true);
        return;
    }
    // A parameter's name may have several words: the last word is the value, and those between it
    // and "set" are joined by single spaces.
    std::string name = w[1];
    for (size_t i = 2; i + 1 < w.size(); ++i)
        name += " " + w[i];
    std::string why;
    const program::Param* p = program::find(name, why);
    if (p == nullptr) {
        // The model's reason ends in the list of every name, which the help shows.
        const size_t list = why.find("; the parameters");
        // The reason is cut at the list of names or at the first line break, whichever comes
        // first. If neither is found, both positions are npos and substr keeps the whole text.
        tell(s, why.substr(0, std::min(list, why.find('\n'))) + " (? ? lists the parameters)", true);
        return;
    }
    char* end = nullptr;
    const long v = strtol(w.back().c_str(), &end, 10);
    // A leftover character refuses input such as "12x". The wide limit of 1000 either way only
    // makes the cast to int sound; the parameter's own range is left to program::set.
    if (w.back().empty() || *end != '\0' || v < -1000 || v > 1000) {
        tell(s, "VALUE is a number as the report shows it: " + program::heading(*p) + " takes " +
                    std::to_string(p->lo) + " to " + std::to_string(p->hi),
             true);
        return;
    }
    set_param(s, *p, static_cast<int>(v));
}

void enter(State& s)
{
    switch (s.view()) {
    case View::programs: {
        const auto b = current(s);
        if (!b)
            return;
        // Enter on a program leads to the first slot that holds it, and the cursor is set before
        // the Bank view is shown.
        const int p = slot_holding(s, *b);
        if (p < 0) {
            tell(s, "no slot of the working bank holds this program");
            return;
        }
        s.slot_cursor = p;
        show_view(s, View::bank);
        break;
    }
    case View::bank:
        s.history_slot = s.slot_cursor;
        show_view(s, View::history);
        break;
    case View::snapshots:
        if (!s.snapshots.empty()) {
            // Snapshots and generations are opened by the same kind of reference, id 12 as "@12".
            // The Bank view follows even if opening fails, with the error in the status line and
            // the former bank still in place.
            open_bank(s, "@" + std::to_string(s.snapshots[static_cast<size_t>(s.snapshot_cursor)].id));
            show_view(s, View::bank);
        }
        break;
    case View::generations:
        if (!s.generations.empty()) {
            open_bank(s, "@" + std::to_string(s.generations[static_cast<size_t>(s.generation_cursor)].id));
            show_view(s, View::bank);
        }
        break;
    case View::history:
        break;
    }
}

// Breeds the generation `ask` names, then opens it as the working bank.
void breed(State& s, const Breeding& ask)
{
    std::string why;
    int64_t id = 0;
    if (!s.store->explore(ask, id, why)) {
        tell(s, why, true);
        return;
    }
    s.marks.clear();
    open_bank(s, "@" + std::to_string(id));
    // open_bank returns nothing, but it has told either success or an error just now, so the flag
    // speaks for this call. An error message must not be replaced by the one below.
    if (!s.status_error)
        tell(s, "generation @" + std::to_string(id) + " is the working bank; u takes it back");
    s.generations = s.store->generations();
    s.generation_cursor = 0;
    show_view(s, View::bank);
}

void explore_command(State& s)
{
    if (refuse_read_only(s))
        return;
    Breeding ask;
    // Parents are chosen as for a label: the marked programs, otherwise the one under the cursor.
    // In the snapshot and generation views nothing is under the cursor, so marks are needed there.
    ask.parents = labelled(s);
    if (ask.parents.empty())
        tell(s, ":explore needs a program: mark some, or move onto one", true);
    else if (ask.parents.size() > 8)
        tell(s, ":explore takes 1 to 8 parents; " + std::to_string(ask.parents.size()) + " are marked", true);
    else
        breed(s, ask);
}

// :pick and :drop: the working bank's slots that hold a marked program, or
// the slot under the cursor.
void choose_command(State& s, const std::string& c)
{
    if (refuse_read_only(s))
        return;
    // Slots can be picked or dropped only from a generation; edits made since it was opened do not
    // matter, as generation_opened looks past them.
    const std::optional<int64_t> from = generation_opened(s);
    if (!from) {
        tell(s, ":" + c + " takes slots of a generation: open one from view 5 or :explore", true);
        return;
    }
    Breeding ask;
    ask.how = c == "pick" ? Breeding::How::pick : Breeding::How::drop;
    ask.from = *from;
    if (s.marks.empty()) {
        if (s.view() != View::bank) {
            tell(s, ":" + c + " takes the marked slots, or the one under the cursor in the Bank view", true);
            return;
        }
        ask.slots.push_back(program::slot_number(s.slot_cursor));
    } else {
        for (int p = 0; p < kSlots; ++p) {
            const std::optional<ProgramRow>& row = s.slot_rows[static_cast<size_t>(p)];
            // Marks are kept by library id, so a slot without a library row cannot match, while a
            // marked program held in two slots contributes both. The limit of 8 below counts
            // slots, not marks, and applies to pick alone.
            if (row && s.marks.count(row->id))
                ask.slots.push_back(program::slot_number(p));
        }
    }
    if (ask.slots.empty())
        tell(s, ":" + c + ": no slot of the working bank holds a marked program", true);
    else if (ask.how == Breeding::How::pick && ask.slots.size() > 8)
        tell(s, ":pick takes 1 to 8 slots; " + std::to_string(ask.slots.size()) + " are marked", true);
    else
        breed(s, ask);
}

void list_key(State& s, const Key& k)
{
    // A code of 0 means a key without a character, told apart by its scan code.
    if (k.code == 0) {
        switch (k.scan) {
        case pk::ScanUp: move(s, s.view() == View::bank ? -8 : -1); break;
        case pk::ScanDown: move(s, s.view() == View::bank ? 8 : 1); break;
        // Left and Right stay in the bank's row.
        case pk::ScanLeft: if (s.view() == View::bank && s.slot_cursor % 8 > 0) move(s, -1); break;
        case pk::ScanRight: if (s.view() == View::bank && s.slot_cursor % 8 < 7) move(s, 1); break;
        case pk::ScanPageUp: move(s, -s.list_height); break;
        case pk::ScanPageDown: move(s, s.list_height); break;
        // Home and End move by the list's whole length and let move clamp that to the first or
        // last row.
        case pk::ScanHome: move(s, -length_of(s)); break;
        case pk::ScanEnd: move(s, length_of(s)); break;
        default: break;
        }
        return;
    }
    switch (k.code) {
    // The digit is cast straight to a View, so the enum's values 1 to 5 must stay in step with
    // these keys.
    case '1': case '2': case '3': case '4': case '5': show_view(s, static_cast<View>(k.code - '0')); break;
    case pk::KeyEnter: enter(s); break;
    case pk::KeyEscape:
        // Escape closes one thing at a time: first the help and the comparison, then the top view.
        // The last view is not popped, so the stack does not become empty.
        if (s.help != 0 || s.diff) {
            s.help = 0;
            s.diff = false;
        } else if (s.views.size() > 1) {
            s.views.pop_back();
            load_view(s);
        }
        break;
    case '\t': s.input = Input::pane; s.digits.clear(); break;
    case '/': s.kept_filter = s.filter; s.input = Input::filter; if (s.view() != View::programs) show_view(s, View::programs); break;
    // history_at starts one past the newest entry, so the first Up brings back the latest command.
    case ':': s.input = Input::command; s.line.clear(); s.history_at = static_cast<int>(s.line_history.size()); break;
    case ' ':
        if (const auto b = current(s)) {
            int64_t id = 0;
            // A list row already has its id; elsewhere the program is looked up by its bytes. One
            // the library does not know keeps id 0 and is not marked, though the cursor still
            // moves on.
            if (s.view() == View::programs)
                id = s.rows[static_cast<size_t>(s.program_cursor)].id;
            else if (const auto row = s.store->program(*b))
                id = row->id;
            // erase returns 0 if the id was not marked, and only then is it added, so Space both
            // marks and unmarks.
            if (id != 0 && !s.marks.erase(id))
                s.marks.emplace(id, *b);
            move(s, 1);
        }
        break;
    case 'o':
        // Steps through the four orders and back to the first, which relies on the Sort values
        // running from 0 to 3.
        s.sort = static_cast<Sort>((static_cast<int>(s.sort) + 1) % 4);
        refresh(s);
        break;
    case 'y':
        if (const auto b = current(s)) {
            s.yanked = *b;
            tell(s, "taken: p puts it into the slot under the cursor in the Bank view");
        }
        break;
    case 'p':
        if (s.view() == View::bank)
            put(s, s.slot_cursor, s.yanked);
        break;
    case 'u': undo(s); break;
    case 18: redo(s); break;           // Ctrl-R
    case 12:                           // Ctrl-L: what another command added
        s.store->forget();
        refresh(s);
        break;
    case 't': if (!refuse_read_only(s)) { s.input = Input::prompt_tag; s.line.clear(); } break;
    case 'r': if (!refuse_read_only(s)) { s.input = Input::prompt_name; s.line.clear(); } break;
    case 'd': s.diff = !s.diff; break;
    // Cycles through 0, 1 and 2, where 0 is no help.
    case '?': s.help = (s.help + 1) % 3; break;
    // Only a request is left in the State here, as with R and q; no transfer is made by this code.
    case 'T': s.want_transmit = true; break;
    case 'R': s.want_receive = true; break;
    case 'q': s.quit = true; break;
    default: break;
    }
}

void pane_key(State& s, const Key& k)
{
    if (k.code == 0) {
        switch (k.scan) {
        // The digits go when the parameter changes, so a number begun for one is not entered into
        // another.
        case pk::ScanUp: s.param = std::max(s.param - 1, 0); s.digits.clear(); break;
        case pk::ScanDown: s.param = std::min(s.param + 1, program::COUNT - 1); s.digits.clear(); break;
        case pk::ScanLeft: step_param(s, -1); break;
        case pk::ScanRight: step_param(s, 1); break;
        default: break;
        }
        return;
    }
    if (k.code >= '0' && k.code <= '9') {
        // Four digits at most, which keeps the atoi below well inside an int. No sign can be
        // typed, as '-' steps the value down.
        if (s.digits.size() < 4)
            s.digits += static_cast<char>(k.code);
        return;
    }
    switch (k.code) {
    case '-': step_param(s, -1); break;
    case '+': case '=': step_param(s, 1); break;
    case pk::KeyBackspace: if (!s.digits.empty()) s.digits.pop_back(); break;
    case pk::KeyEnter:
        if (!s.digits.empty())
            set_param(s, program::PARAMS[static_cast<size_t>(s.param)], std::atoi(s.digits.c_str()));
        s.digits.clear();
        break;
    case '\t': case pk::KeyEscape: s.input = Input::list; s.digits.clear(); break;
    case 'u': undo(s); break;
    case 18: redo(s); break;
    default: break;
    }
}

// A typed character as UTF-8 (keys come as code page 437).
void append_char(std::string& line, int code)
{
    // Only the printable ASCII characters, 0x20 to 0x7E, are added; other codes leave the line
    // unchanged.
    if (code >= 0x20 && code < 0x7F)
        line += static_cast<char>(code);
}

void pop_char(std::string& line)
{
    while (!line.empty()) {
        const auto c = static_cast<unsigned char>(line.back());
        line.pop_back();
        // Bytes of the form 10xxxxxx continue a UTF-8 character, so removal goes on until its
        // first byte is gone: for C3 A9, A9 goes and the loop continues, then C3 goes and it
        // stops.
        if ((c & 0xC0) != 0x80)
            break;
    }
}

void line_key(State& s, const Key& k)
{
    if (k.code == 0) {
        if (s.input != Input::command)
            return;
        // Only commands have a history; the prompts ignore these keys. With three entries and
        // history_at at 3, Up shows entry 2, and Down from there returns to 3 and an empty line.
        const int n = static_cast<int>(s.line_history.size());
        if (k.scan == pk::ScanUp && s.history_at > 0)
            s.line = s.line_history[static_cast<size_t>(--s.history_at)];
        else if (k.scan == pk::ScanDown && s.history_at < n)
            s.line = ++s.history_at == n ? std::string{} : s.line_history[static_cast<size_t>(s.history_at)];
        return;
    }
    if (k.code == pk::KeyEscape) {
        s.input = Input::list;
        return;
    }
    if (k.code == pk::KeyBackspace) {
        pop_char(s.line);
        return;
    }
    if (k.code != pk::KeyEnter) {
        append_char(s.line, k.code);
        return;
    }
    const Input was = s.input;
    s.input = Input::list;
    const std::string text = s.line;
    if (was == Input::command) {
        // A command repeated directly is kept once, so Up does not have to step through copies of
        // it.
        if (!text.empty() && (s.line_history.empty() || s.line_history.back() != text))
            s.line_history.push_back(text);
        command(s, text);
    } else if (was == Input::prompt_tag) {
        label(s, "tag", text);
    } else {
        label(s, "name", text);
    }
}

void filter_key(State& s, const Key& k)
{
    // Escape drops the filter and reads everything again, while Enter keeps the filter and only
    // gives the keys back to the list.
    if (k.code == pk::KeyEscape) {
        s.filter.clear();
        s.input = Input::list;
        refresh(s);
        return;
    }
    if (k.code == pk::KeyEnter) {
        s.input = Input::list;
        return;
    }
    if (k.code == pk::KeyBackspace)
        pop_char(s.filter);
    else if (k.code > 0)
        append_char(s.filter, k.code);
    else
        return;
    // The slots' labels stay as they are: only the rows follow the filter.
    read_rows(s);
}

} // namespace

// The pointer goes into the step vector, so it holds only until a step is added or dropped; code
// that edits copies the image first. A position of -1 means that no bank is open.
const program::Image* State::bank() const
{
    return working.at < 0 ? nullptr : &working.steps[static_cast<size_t>(working.at)].image;
}

// Finds the latest opened bank at or before the current position. In a log of open, edit, open,
// edit, position 3 gives step 2, and after undoing to position 1 it gives step 0.
const program::Image* opened(const State& s)
{
    for (int i = s.working.at; i >= 0; --i)
        if (s.working.steps[static_cast<size_t>(i)].opened)
            return &s.working.steps[static_cast<size_t>(i)].image;
    return nullptr;
}

// Compares bytes and not steps, so a slot edited and then set back counts as unchanged. Without a
// bank nothing counts as changed.
bool changed(const State& s, int p)
{
    const program::Image* now = s.bank();
    const program::Image* from = opened(s);
    if (now == nullptr || from == nullptr)
        return false;
    const program::View a = program::program_at(*now, p), b = program::program_at(*from, p);
    return !std::equal(a.begin(), a.end(), b.begin());
}

// The cursors index without a range test here: read_rows and move keep them within their lists,
// and only the empty list needs a case of its own.
std::optional<program::Bytes> current(const State& s)
{
    switch (s.view()) {
    case View::programs:
        if (s.rows.empty())
            return std::nullopt;
        return s.rows[static_cast<size_t>(s.program_cursor)].bytes;
    case View::bank:
        if (s.bank() == nullptr)
            return std::nullopt;
        return bytes_of(program::program_at(*s.bank(), s.slot_cursor));
    case View::history:
        if (s.history.empty())
            return std::nullopt;
        return s.history[static_cast<size_t>(s.history_cursor)].bytes;
    case View::snapshots:
    case View::generations:
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<int64_t> generation_opened(const State& s)
{
    for (int at = s.working.at; at >= 0; --at) {
        const Step& step = s.working.steps[static_cast<size_t>(at)];
        if (!step.opened)
            continue;
        // The step's text is parsed, so the wording "opened @" in open_bank and start must not
        // change on its own; the 8 is its length. "opened @12" gives 12, while a bank opened from
        // a file gives none.
        if (!step.what.starts_with("opened @"))
            return std::nullopt;
        const int64_t id = std::atoll(step.what.c_str() + 8);
        // An ordinary snapshot is opened by the same form of reference, so the id counts only if
        // the store lists it as a generation.
        for (const GenerationRow& g : s.store->generations())
            if (g.id == id)
                return id;
        return std::nullopt;
    }
    return std::nullopt;
}

// The Bank view gives the slot under the cursor even if others hold the same program; other views
// search by the bytes. -1 covers no bank, no program and no slot that holds it.
int target_slot(const State& s)
{
    if (s.bank() == nullptr)
        return -1;
    if (s.view() == View::bank)
        return s.slot_cursor;
    const auto b = current(s);
    return b ? slot_holding(s, *b) : -1;
}

namespace {

// The rows again, for the filter and the order as they stand.
bool read_rows(State& s)
{
    std::string why;
    program::Bytes near{};
    // The program under the cursor is what the nearest order measures from. It is copied before
    // the rows are replaced; with none there, a default Bytes is passed.
    if (const auto b = current(s))
        near = *b;
    auto rows = s.store->programs(s.filter, s.sort, near, why);
    // An invalid filter, for one, ends here: its reason is shown and the former rows stay.
    if (!rows) {
        tell(s, why, true);
        return false;
    }
    s.rows = std::move(*rows);
    // The cursor keeps its index, not its program, and is pulled back if fewer rows came.
    s.program_cursor = s.rows.empty() ? 0 : std::clamp(s.program_cursor, 0, static_cast<int>(s.rows.size()) - 1);
    return true;
}

} // namespace

void refresh(State& s)
{
    // If the rows cannot be read, the labels and the view's list are left alone and read_rows'
    // message stays in the status line.
    if (!read_rows(s))
        return;
    label_slots(s);
    load_view(s);
}

bool start(State& s, const std::optional<std::string>& open, std::string& why)
{
    s.working = s.store->load_working();
    // The rows first: the library's check, which the first change waits
    // for, runs meanwhile.
    const bool read = read_rows(s);
    if (open) {
        program::Image image;
        if (!s.store->read_bank(*open, image, why))
            return false;
        // In a writable library a step that cannot be saved ends the start, with the message from
        // add_step as the reason. In a read-only one the refusal is expected, and the bank is held
        // in memory below instead.
        if (!add_step(s, Step{image, true, "opened " + *open}) && s.writable) {
            why = s.status;
            return false;
        }
        if (!s.writable)
            s.working = Working{{Step{image, true, "opened " + *open}}, 0};
    } else if (s.working.steps.empty()) {
        program::Image image;
        std::string none;
        if (s.store->read_bank("@", image, none)) {
            if (!s.writable || !add_step(s, Step{image, true, "opened @"}))
                s.working = Working{{Step{image, true, "opened @"}}, 0};
        } else {
            tell(s, "the library holds no snapshot: :open BANK opens one");
        }
    }
    if (read) {
        label_slots(s);
        load_view(s);
    }
    return true;
}

void click(State& s, int button, int col, int row)
{
    if (s.input != Input::list && s.input != Input::pane)
        return;
    // Buttons 64 and 65 are the wheel, up and down. A notch moves three rows, which in the bank is
    // 24 slots.
    if (button == 64 || button == 65) {
        move(s, (button == 64 ? -3 : 3) * (s.view() == View::bank ? 8 : 1));
        return;
    }
    const auto& at = s.list_at;
    if (button != 0 || col < at.col || row < at.row || col >= at.col + at.width || row >= at.row + at.height)
        return;
    s.input = Input::list;
    // at.top is the list index shown on the first row: with top 10 and the list starting at row 4,
    // a click on row 7 means index 13.
    int index = at.top + row - at.row;
    if (s.view() == View::bank) {
        // With slots 2 rows high and 9 columns wide, a click 5 down and 20 across gives 5 / 2 * 8
        // + 20 / 9 = 18. max(1, ...) avoids dividing by zero when no sizes are set.
        index = (row - at.row) / std::max(1, at.slot_rows) * 8 + (col - at.col) / std::max(1, at.slot_width);
        // Without this, a click to the right of the eighth column would count as a slot in the
        // next row.
        if ((col - at.col) / std::max(1, at.slot_width) > 7)
            return;
    } else if (s.view() == View::history) {
        index -= 1; // under the slot's heading
    }
    if (index < 0 || index >= length_of(s))
        return;
    int& cursor = cursor_of(s);
    // The first click selects a row, and a click on the row already selected acts as Enter.
    if (cursor == index)
        enter(s);
    else
        cursor = index;
}

void command(State& s, const std::string& text)
{
    const std::vector<std::string> w = words_of(text);
    if (w.empty())
        return;
    const std::string& c = w[0];
    // Both forms are needed: :name, :note and :keep take the raw text with its quotes, while :tag
    // and the others take separate words, where quotes hold a phrase together.
    const std::string rest = rest_of(text);
    if (c == "set") {
        set_command(s, w);
    } else if (c == "name" || c == "note") {
        label(s, c, rest);
    } else if (c == "tag" || c == "untag") {
        if (w.size() < 2)
            tell(s, ":" + c + " needs a tag", true);
        // Each further word is a tag of its own. The loop ends once an error has been told, so
        // that message stays visible.
        for (size_t i = 1; i < w.size() && !s.status_error; ++i)
            label(s, "tag", w[i], c == "tag");
    } else if (c == "put") {
        if (w.size() != 2) {
            tell(s, "usage: :put NN", true);
            return;
        }
        put(s, program::slot_index(std::atoi(w[1].c_str())), current(s));
    } else if (c == "open") {
        if (w.size() != 2)
            tell(s, "usage: :open BANK (a file, @N or @)", true);
        else
            open_bank(s, w[1]);
    } else if (c == "write") {
        std::string why;
        if (w.size() != 2)
            tell(s, "usage: :write FILE", true);
        else if (s.bank() == nullptr)
            tell(s, "no working bank to write", true);
        else if (!files::write_bank(w[1], *s.bank(), why))
            tell(s, why, true);
        else
            tell(s, "written: " + w[1]);
    } else if (c == "keep") {
        std::string why;
        int64_t id = 0;
        if (refuse_read_only(s))
            return;
        if (s.bank() == nullptr)
            tell(s, "no working bank to keep", true);
        else if (!s.store->keep(*s.bank(), rest, id, why))
            tell(s, why, true);
        else {
            tell(s, "kept as snapshot @" + std::to_string(id));
            refresh(s);
        }
    } else if (c == "explore") {
        explore_command(s);
    } else if (c == "pick" || c == "drop") {
        choose_command(s, c);
    } else if (c == "transmit") {
        s.want_transmit = true;
    } else if (c == "receive") {
        s.want_receive = true;
    } else if (c == "undo") {
        undo(s);
    } else if (c == "redo") {
        redo(s);
    } else if (c == "refresh") {
        // refresh alone could be answered from the rows the store has kept; forget makes it read
        // the library again.
        s.store->forget();
        refresh(s);
    } else if (c == "q" || c == "quit") {
        s.quit = true;
    } else {
        tell(s, "unknown command :" + c + " (? lists the commands)", true);
    }
}

void press(State& s, const Key& k)
{
    // A key in the list or the pane takes the last message away.
    if (s.input == Input::list || s.input == Input::pane) {
        s.status.clear();
        s.status_error = false;
    }
    // Tested before the input mode is looked at, so Ctrl-C quits from the filter and the prompts
    // too.
    if (k.code == pk::KeyCtrlC) {
        s.quit = true;
        return;
    }
    switch (s.input) {
    case Input::list: list_key(s, k); break;
    case Input::pane: pane_key(s, k); break;
    case Input::filter: filter_key(s, k); break;
    case Input::command:
    case Input::prompt_tag:
    case Input::prompt_name: line_key(s, k); break;
    }
}

Key key_named(const std::string& name)
{
    static const struct {
        const char* name;
        int code;
        int scan;
    } kNamed[] = {
        {"Up", 0, pk::ScanUp},          {"Down", 0, pk::ScanDown},     {"Left", 0, pk::ScanLeft},
        {"Right", 0, pk::ScanRight},    {"PageUp", 0, pk::ScanPageUp}, {"PageDown", 0, pk::ScanPageDown},
        {"Home", 0, pk::ScanHome},      {"End", 0, pk::ScanEnd},       {"Enter", pk::KeyEnter, 0},
        {"Escape", pk::KeyEscape, 0},   {"Tab", '\t', 0},              {"Backspace", pk::KeyBackspace, 0},
        {"Space", ' ', 0},              {"C-r", 18, 0},                {"C-l", 12, 0},
    };
    // Names match exactly, with upper and lower case distinct. Any other name gives its first
    // character, so "q" is the key q, and an empty name gives a space; the unsigned cast keeps
    // bytes above 0x7F from turning negative.
    for (const auto& n : kNamed)
        if (name == n.name)
            return Key{1, n.code, n.scan};
    return Key{1, static_cast<unsigned char>(name.empty() ? ' ' : name[0]), 0};
}

} // namespace browse
