// The browser's model without a terminal: keys in, state out, as tables.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "browse/state.h"
#include "tests/browse/fake_store.h"

namespace {

using browse::Input;
using browse::State;
using browse::View;

// A browser on its own fake library, started without a bank named, so on @2, the newest of the
// two. `s` points at `store`, so a copied Fixture would go on using the first one's library.
struct Fixture {
    fake::Store store;
    State s;
    explicit Fixture(bool writable = true)
    {
        s.store = &store;
        s.writable = writable;
        s.why_read_only = "the library file may not be written";
        std::string why;
        EXPECT_TRUE(browse::start(s, std::nullopt, why)) << why;
    }
    void keys(const std::vector<std::string>& names)
    {
        for (const std::string& n : names)
            browse::press(s, browse::key_named(n));
    }
    // Characters typed one by one.
    void type(const std::string& text)
    {
        for (const char c : text)
            browse::press(s, browse::key_named(std::string(1, c)));
    }
    // The place among the parameters, not the number 41 that commands use. `find` is dereferenced
    // unchecked, so the name must be one it knows.
    int cutoff_index() const
    {
        std::string why;
        return program::index_of(*program::find("cutoff", why));
    }
    // `p` is a position from 0 to 63, not a slot number: slot 12 is 1. The parameter name has to
    // exist, as above.
    std::optional<int> slot_value(int p, const std::string& param) const
    {
        std::string why;
        return program::get(program::program_at(*s.bank(), p), *program::find(param, why));
    }
};

struct Case {
    const char* name;
    std::vector<std::string> keys;
    std::function<void(Fixture&)> check;
};

// Positions run from 0 to 63 and slot numbers from 11 to 88, row digit first, so position 0 is
// slot 11, 8 is 21 and 63 is 88.
const std::vector<Case> kMoves = {
    {"the bank starts on slot 11", {"2"}, [](Fixture& f) {
         EXPECT_EQ(f.s.view(), View::bank);
         EXPECT_EQ(f.s.slot_cursor, 0);
     }},
    {"the bank moves as its 8 x 8 grid", {"2", "Right", "Down", "Down", "Left", "Left"}, [](Fixture& f) {
         // 12, 22, 32, 31, and the second Left stays at the edge instead of going to the row
         // above.
         EXPECT_EQ(program::slot_number(f.s.slot_cursor), 31);
     }},
    {"the bank stops at its edges", {"2", "Up", "Left", "End", "Down", "Right"}, [](Fixture& f) {
         EXPECT_EQ(program::slot_number(f.s.slot_cursor), 88);
     }},
    {"the list stops at its ends", {"Up", "Down", "Down", "Down", "Down", "Down", "Down", "Down"}, [](Fixture& f) {
         EXPECT_EQ(f.s.program_cursor, 4);
     }},
    {"Home and Page Down", {"End", "Home", "Down"}, [](Fixture& f) { EXPECT_EQ(f.s.program_cursor, 1); }},
    {"views stack and Escape goes back", {"2", "3", "4", "Escape", "Escape"}, [](Fixture& f) {
         // Four views were stacked, the Programs view at the bottom; two Escapes leave it and the
         // Bank view.
         EXPECT_EQ(f.s.view(), View::bank);
         EXPECT_EQ(f.s.views.size(), 2u);
     }},
    {"Escape at the first view stays", {"Escape", "Escape"}, [](Fixture& f) {
         EXPECT_EQ(f.s.view(), View::programs);
     }},
    {"Enter on a slot shows its history", {"2", "Right", "Enter"}, [](Fixture& f) {
         EXPECT_EQ(f.s.view(), View::history);
         ASSERT_EQ(f.s.history.size(), 2u);
         // Slot 12 is position 1, where @1 holds 0x10 + 1 % 3 = 0x11. The rows come oldest first,
         // so @1 is row 0.
         EXPECT_EQ(f.s.history[0].bytes, fake::program_with(0x11));
     }},
    {"Enter on a program finds its slot", {"Down", "Enter"}, [](Fixture& f) {
         EXPECT_EQ(f.s.view(), View::bank);
         EXPECT_EQ(program::slot_number(f.s.slot_cursor), 11) << "@2 holds 0x11 first in slot 11";
     }},
    {"Enter on a snapshot opens it, undoably", {"3", "Enter"}, [](Fixture& f) {
         EXPECT_EQ(f.s.view(), View::bank);
         // The cursor starts on the first snapshot, @1, while the browser started on @2, so the
         // undo has another bank to go back to.
         EXPECT_EQ(*f.s.bank(), f.store.images[0]);
         browse::press(f.s, browse::key_named("u"));
         EXPECT_EQ(*f.s.bank(), f.store.images[1]);
     }},
};

const std::vector<Case> kFinding = {
    {"the filter narrows as it is typed", {"/", "w", "a"}, [](Fixture& f) {
         EXPECT_EQ(f.s.input, Input::filter);
         EXPECT_EQ(f.s.rows.size(), 2u);
     }},
    {"Escape clears the filter", {"/", "b", "Escape"}, [](Fixture& f) {
         EXPECT_EQ(f.s.filter, "");
         EXPECT_EQ(f.s.rows.size(), 5u);
         EXPECT_EQ(f.s.input, Input::list);
     }},
    {"Enter keeps the filter", {"/", "b", "Enter", "Down"}, [](Fixture& f) {
         EXPECT_EQ(f.s.filter, "b");
         EXPECT_EQ(f.s.rows.size(), 1u);
         EXPECT_EQ(f.s.program_cursor, 0);
     }},
    {"Backspace widens it again", {"/", "b", "x", "Backspace"}, [](Fixture& f) {
         EXPECT_EQ(f.s.filter, "b");
         EXPECT_EQ(f.s.rows.size(), 1u);
     }},
    {"a filter that does not parse keeps the rows and says why", {"/", "("}, [](Fixture& f) {
         EXPECT_EQ(f.s.rows.size(), 5u);
         EXPECT_TRUE(f.s.status_error);
         EXPECT_NE(f.s.status.find("does not parse"), std::string::npos);
     }},
    {"the cursor stays on the list as it narrows", {"End", "/", "b"}, [](Fixture& f) {
         // End put the cursor on 4, past the end of a list of one, so it has to come back to 0.
         EXPECT_EQ(f.s.program_cursor, 0);
     }},
    {"Space marks and moves on; again unmarks", {"Space", "Space", "Up", "Space"}, [](Fixture& f) {
         // The two marks leave the cursor on row 2. Up goes back to row 1, whose mark the third
         // Space takes off, so 100 alone is left.
         EXPECT_EQ(f.s.marks.size(), 1u);
         EXPECT_EQ(f.s.marks.count(100), 1u);
     }},
    {"a slot's program is marked by its id", {"2", "Right", "Space"}, [](Fixture& f) {
         // Position 1 of @2 holds 0x10 + 2 % 3 = 0x12, the row with id 102. The mark names the
         // program and not the slot.
         EXPECT_EQ(f.s.marks.count(102), 1u);
     }},
    {"o cycles the sort", {"o", "o", "o", "o", "o"}, [](Fixture& f) {
         EXPECT_EQ(f.s.sort, browse::Sort::first_seen);
     }},
};

void run(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // New for each case, so no marks, steps or bred banks carry over into the next.
        Fixture f;
        f.keys(c.keys);
        // An ASSERT inside a check returns from that lambda alone, so the cases after it still
        // run.
        c.check(f);
    }
}

TEST(BrowseState, Moves) { run(kMoves); }
TEST(BrowseState, Finding) { run(kFinding); }

// Keys that type a command line and run it.
std::vector<std::string> with_line(std::vector<std::string> keys, const std::string& line)
{
    // `keys` is a copy, so calls can be nested to type one line after another. A space is typed
    // under its key name.
    keys.push_back(":");
    for (const char c : line)
        keys.push_back(c == ' ' ? "Space" : std::string(1, c));
    keys.push_back("Enter");
    return keys;
}

std::vector<std::string> operator+(std::vector<std::string> keys, const char* key)
{
    keys.push_back(key);
    return keys;
}

// The fake's snapshots are @1 and @2 (the working bank at start); each
// generation bred is the next number, its parents in slots 11 on.
const std::vector<Case> kGenerations = {
    {":explore breeds from the marked programs and opens the generation", with_line({"Space", "Space"}, "explore"),
     [](Fixture& f) {
         ASSERT_EQ(f.store.asked.size(), 1u);
         EXPECT_EQ(f.store.asked[0].how, browse::Breeding::How::explore);
         EXPECT_EQ(f.store.asked[0].parents,
                   (std::vector<program::Bytes>{fake::program_with(0x10), fake::program_with(0x11)}));
         EXPECT_EQ(f.s.view(), View::bank);
         EXPECT_EQ(*f.s.bank(), f.store.images[2]);
         EXPECT_EQ(browse::generation_opened(f.s), 3);
         EXPECT_TRUE(f.s.marks.empty());
         EXPECT_FALSE(f.s.status_error) << f.s.status;
     }},
    {":explore without marks breeds from the program under the cursor", with_line({"Down", "Down"}, "explore"),
     [](Fixture& f) {
         ASSERT_EQ(f.store.asked.size(), 1u);
         EXPECT_EQ(f.store.asked[0].parents, std::vector<program::Bytes>{fake::program_with(0x12)});
     }},
    {"the bank before a generation stays undoable", with_line({}, "explore"), [](Fixture& f) {
         browse::press(f.s, browse::key_named("u"));
         EXPECT_EQ(*f.s.bank(), f.store.images[1]);
         // Undo goes back to @2, a plain snapshot, so no generation is open; redo brings 3 back
         // with its bank.
         EXPECT_EQ(browse::generation_opened(f.s), std::nullopt);
         browse::press(f.s, browse::key_named("C-r"));
         EXPECT_EQ(browse::generation_opened(f.s), 3);
     }},
    {"5 lists the generations newest first and Enter opens one", with_line(with_line({}, "explore"), "explore"),
     [](Fixture& f) {
         // The two lines bred @3 and @4. The newest comes first, so Down goes to @3, and the undo
         // returns to @4, which the second line had opened.
         f.keys({"5"});
         EXPECT_EQ(f.s.view(), View::generations);
         ASSERT_EQ(f.s.generations.size(), 2u);
         EXPECT_EQ(f.s.generations[0].id, 4);
         f.keys({"Down", "Enter"});
         EXPECT_EQ(f.s.view(), View::bank);
         EXPECT_EQ(*f.s.bank(), f.store.images[2]);
         EXPECT_EQ(browse::generation_opened(f.s), 3);
         f.keys({"u"});
         EXPECT_EQ(*f.s.bank(), f.store.images[3]) << "the generation opened before";
     }},
    {":pick takes the marked slots of the generation", with_line({"Space", "Space"}, "explore"), [](Fixture& f) {
         // @3 holds 0x10 in slot 11 and 0x11 in 12; marking 12 moves the cursor on to 13.
         f.keys({"Right", "Space"});
         browse::command(f.s, "pick");
         ASSERT_EQ(f.store.asked.size(), 2u);
         EXPECT_EQ(f.store.asked[1].how, browse::Breeding::How::pick);
         EXPECT_EQ(f.store.asked[1].from, 3);
         // Slot numbers go to the store, not positions, and only the marked one: the cursor, by
         // then on 13, is not taken.
         EXPECT_EQ(f.store.asked[1].slots, std::vector<int>{12});
         EXPECT_EQ(program::program_at(*f.s.bank(), 0)[0], 0x11);
         EXPECT_EQ(browse::generation_opened(f.s), 4);
     }},
    {":drop without marks takes the slot under the cursor", with_line({}, "explore"), [](Fixture& f) {
         f.keys({"Down", "Right"});
         browse::command(f.s, "drop");
         ASSERT_EQ(f.store.asked.size(), 2u);
         EXPECT_EQ(f.store.asked[1].how, browse::Breeding::How::drop);
         EXPECT_EQ(f.store.asked[1].from, 3);
         EXPECT_EQ(f.store.asked[1].slots, std::vector<int>{22});
     }},
};

TEST(BrowseState, Generations) { run(kGenerations); }

TEST(BrowseState, GenerationsRefused)
{
    struct Refusal {
        const char* name;
        std::vector<std::string> first; // keys before the refused command
        const char* command;
        const char* says;
        bool read_only = false;
        bool fail_writes = false;
    };
    const std::vector<Refusal> cases = {
        {"a pick on a bank that is no generation", {"2"}, "pick", "takes slots of a generation"},
        {"a drop after the generation was undone", with_line({}, "explore") + "u", "drop", "takes slots of a generation"},
        {"a pick outside the Bank view without marks", with_line({}, "explore") + "1", "pick",
         "under the cursor in the Bank view"},
        {":explore on a read-only library", {}, "explore", "may not be written", true},
        {":explore that the library refuses", {}, "explore", "the library is read-only", false, true},
        {":explore on an empty view", {"3"}, "explore", "mark some, or move onto one"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(!c.read_only);
        f.keys(c.first);
        // After the first keys, since those may breed a generation, which needs a library that
        // takes writes.
        f.store.fail_writes = c.fail_writes;
        const program::Image before = *f.s.bank();
        const auto steps = f.s.working.steps.size();
        const auto asked = f.store.asked.size();
        browse::command(f.s, c.command);
        EXPECT_TRUE(f.s.status_error);
        EXPECT_NE(f.s.status.find(c.says), std::string::npos) << f.s.status;
        // A refusal must not count as a generation asked for; the fake logs a request only after
        // its write check passes.
        EXPECT_EQ(f.store.asked.size(), asked);
        EXPECT_EQ(*f.s.bank(), before);
        EXPECT_EQ(f.s.working.steps.size(), steps);
    }
}

TEST(BrowseState, StartsOnTheKeptWorkingBankElseTheNewestSnapshot)
{
    Fixture first;
    ASSERT_NE(first.s.bank(), nullptr);
    EXPECT_EQ(*first.s.bank(), first.store.images.back());
    first.keys({"2"});
    browse::command(first.s, "set cutoff 9");
    const program::Image changed = *first.s.bank();

    // A second model on the same store stands for the next run: the change it shows can only come
    // from `kept`.
    State again;
    again.store = &first.store;
    std::string why;
    ASSERT_TRUE(browse::start(again, std::nullopt, why));
    EXPECT_EQ(*again.bank(), changed) << "the working bank goes on where it was";
    // The bank as opened and the change. Going on adds no step.
    EXPECT_EQ(again.working.steps.size(), 2u);

    State opened;
    opened.store = &first.store;
    // A bank named at the start goes on top of the log as a further step, and does not replace
    // what was kept.
    ASSERT_TRUE(browse::start(opened, std::string("@1"), why));
    EXPECT_EQ(*opened.bank(), first.store.images[0]);
    browse::press(opened, browse::key_named("u"));
    EXPECT_EQ(*opened.bank(), changed) << "the bank before BANK stays undoable";
    EXPECT_FALSE(browse::start(opened, std::string("@9"), why));
    EXPECT_NE(why.find("@9"), std::string::npos);
}

TEST(BrowseState, ChangesGoToTheSlotAndUndoRedoWithoutLimit)
{
    Fixture f;
    const int cutoff = f.cutoff_index();
    f.keys({"2", "Right", "Tab"});
    // Tab moved the keys to the parameters, where the cursor is on the first, so as many Downs as
    // its index reach the cutoff.
    for (int i = 0; i < cutoff; ++i)
        f.keys({"Down"});
    ASSERT_EQ(f.s.param, cutoff);
    f.type("57\r");
    EXPECT_EQ(f.slot_value(1, "cutoff"), 57);
    EXPECT_TRUE(browse::changed(f.s, 1));
    EXPECT_FALSE(browse::changed(f.s, 0));
    EXPECT_NE(f.s.status.find("slot 12: VCF CUTOFF"), std::string::npos) << f.s.status;
    EXPECT_NE(f.s.status.find("distance"), std::string::npos) << f.s.status;
    // Right adds 1 and - takes 1 off: 57, 58, 59, 58.
    f.keys({"Right", "Right", "-"});
    EXPECT_EQ(f.slot_value(1, "cutoff"), 58);
    // The bank as opened, then 57, 58, 59 and 58, one step for each change of the value.
    EXPECT_EQ(f.s.working.steps.size(), 5u);

    for (int i = 0; i < 4; ++i)
        f.keys({"u"});
    EXPECT_EQ(*f.s.bank(), f.store.images.back()) << "undone to the bank as opened";
    f.keys({"u"});
    EXPECT_EQ(f.s.status, "nothing to undo");
    // Two steps on from the opened bank: 57, then 58, the step at index 2.
    f.keys({"C-r", "C-r"});
    EXPECT_EQ(f.slot_value(1, "cutoff"), 58);
    EXPECT_EQ(f.store.kept.at, 2) << "the position is kept as it moves";
    // A change after an undo drops what was undone.
    f.type("0\r");
    // The new change goes in at index 3. The opened bank, 57 and 58 stay before it, and the undone
    // 59 and 58 are gone.
    EXPECT_EQ(f.s.working.steps.size(), 4u);
    EXPECT_EQ(f.store.kept.steps.size(), 4u);
    f.keys({"C-r"});
    EXPECT_EQ(f.s.status, "nothing to redo");
    // The model and the store each hold the log; a difference would show up only at the next
    // start.
    EXPECT_EQ(f.s.working.steps, f.store.kept.steps);
}

TEST(BrowseState, RefusedChangesChangeNothing)
{
    struct Refusal {
        const char* name;
        std::vector<std::string> keys;
        const char* says;
        bool read_only = false;
        // Run in the Bank view. It puts the first parameter at its lowest value, so that Left then
        // asks for one below the range.
        std::string first = {}; // a command run before
    };
    // Only 0x10 to 0x12 are in slots, so End, on 0x14, gives a program without a slot to change.
    const std::vector<Refusal> cases = {
        {"a value out of range gives the range", {"2", "Tab", "9", "9", "9", "Enter"}, "takes "},
        {"a step past the range", {"2", "Tab", "Left"}, "takes ", false,
         "set 11 " + std::to_string(program::PARAMS[0].lo)},
        {"a program no slot holds", {"End", "Tab", "Right"}, "put it into a slot first"},
        {"an unknown parameter", {":", "s", "e", "t", " ", "z", "z", " ", "1", "Enter"}, "? lists the parameters"},
        {"an unknown command", {":", "f", "r", "o", "b", "Enter"}, "unknown command :frob"},
        {"a read-only library", {"2", "Tab", "Right"}, "the library file may not be written", true},
        {"a read-only library refuses tags", {"t"}, "the library file may not be written", true},
        {"a put with nothing taken", {"2", "p"}, "nothing taken"},
        {"an open of no bank", {":", "o", "p", "e", "n", " ", "@", "7", "Enter"}, "no bank @7"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f(!c.read_only);
        f.keys({"2"});
        browse::command(f.s, c.first);
        f.keys({"1"});
        const program::Image before = *f.s.bank();
        const auto steps = f.s.working.steps.size();
        f.keys(c.keys);
        EXPECT_TRUE(f.s.status_error);
        EXPECT_NE(f.s.status.find(c.says), std::string::npos) << f.s.status;
        EXPECT_EQ(*f.s.bank(), before);
        EXPECT_EQ(f.s.working.steps.size(), steps);
    }
    // Browsing still works on a read-only library.
    Fixture ro(false);
    ro.keys({"Down", "2", "Right"});
    EXPECT_EQ(ro.s.slot_cursor, 1);
}

TEST(BrowseState, PickingBuildsABank)
{
    Fixture f;
    f.keys({"Down", "Down", "y", "2", "Right", "Right", "p"});
    // @2 has 0x10 at position 2, so 0x12 can only come from the program taken on row 2 of the
    // list.
    EXPECT_EQ(program::program_at(*f.s.bank(), 2)[0], 0x12);
    EXPECT_TRUE(browse::changed(f.s, 2));
    // :put takes the program under the cursor, not the one taken.
    f.keys({"Home"});
    // Slot 11 holds 0x11 and the program taken is 0x12, so the byte in slot 88 tells which of them
    // :put used.
    browse::command(f.s, "put 88");
    EXPECT_EQ(program::program_at(*f.s.bank(), 63)[0], 0x11);
    browse::command(f.s, "put 99");
    EXPECT_TRUE(f.s.status_error);
    // The bank as opened, the p and the put into 88. That slot held 0x11 already, yet the put
    // counts as a step; the refused 99 does not.
    EXPECT_EQ(f.s.working.steps.size(), 3u);
}

TEST(BrowseState, CommandsAndTheirHistory)
{
    Fixture f;
    f.keys({"2"});
    // Quotes hold a name with a space together. The full name, "cutoff" and the number 41 all mean
    // the same parameter.
    browse::command(f.s, "set \"vcf cutoff\" 40");
    EXPECT_EQ(f.slot_value(0, "cutoff"), 40);
    browse::command(f.s, "set 41 41");
    EXPECT_EQ(f.slot_value(0, "cutoff"), 41);
    browse::command(f.s, "undo");
    EXPECT_EQ(f.slot_value(0, "cutoff"), 40);
    browse::command(f.s, "redo");
    EXPECT_EQ(f.slot_value(0, "cutoff"), 41);
    browse::command(f.s, "set cutoff x");
    EXPECT_NE(f.s.status.find("takes 0 to 127"), std::string::npos) << f.s.status;

    f.keys({"1"});
    browse::command(f.s, "name soft pad");
    EXPECT_EQ(f.store.rows[0].name, "soft pad");
    // `s.rows` is the model's own copy, so a write to the store shows there only after a new read.
    EXPECT_EQ(f.s.rows[0].name, "soft pad") << "the rows are read again";
    // The two spaces must come through, so the text after the command is not split into words.
    browse::command(f.s, "note a b  c");
    EXPECT_EQ(f.store.rows[0].note, "a b  c");
    // Two marks, on rows 0 and 1; the tag goes to those and not to row 2, where the cursor now is.
    f.keys({"Space", "Space"});
    browse::command(f.s, "tag live");
    EXPECT_EQ(f.store.rows[0].tags, "live");
    EXPECT_EQ(f.store.rows[1].tags, "live");
    EXPECT_EQ(f.store.rows[2].tags, "");

    browse::command(f.s, "keep gig");
    EXPECT_EQ(f.store.images.size(), 3u);
    EXPECT_EQ(f.store.snaps.back().note, "gig");
    EXPECT_EQ(f.store.images.back(), *f.s.bank());

    f.keys({":"});
    f.type("undo");
    f.keys({"Enter", ":", "Up"});
    EXPECT_EQ(f.s.line, "undo");
    f.keys({"Down"});
    EXPECT_EQ(f.s.line, "");
    f.keys({"Escape"});
    EXPECT_EQ(f.s.input, Input::list);
    f.keys({"q"});
    EXPECT_TRUE(f.s.quit);
}

TEST(BrowseState, AFailedWriteKeepsTheBankAsItWas)
{
    Fixture f;
    f.store.fail_writes = true;
    const program::Image before = *f.s.bank();
    f.keys({"2", "Tab", "Right"});
    EXPECT_TRUE(f.s.status_error);
    EXPECT_NE(f.s.status.find("not kept"), std::string::npos) << f.s.status;
    EXPECT_EQ(*f.s.bank(), before);
    // The same model goes on: after a failed write the same key works again without a new start.
    f.store.fail_writes = false;
    f.keys({"Right"});
    EXPECT_NE(*f.s.bank(), before);
}

} // namespace
