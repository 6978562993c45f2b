// The browser's screen as a model, without a terminal: its views, cursor,
// marks, filter, the detail pane's focus, the command line, and the working
// bank with its undo log. Keys go in, state comes out; drawing reads it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "browse/store.h"
#include "pc/console/keys.h"

namespace browse {

enum class View { programs = 1, bank = 2, snapshots = 3, history = 4, generations = 5 };

// What the keyboard is typed into.
enum class Input { list, pane, filter, command, prompt_tag, prompt_name };

struct State {
    Store* store = nullptr;
    bool writable = true;     // the library may be changed
    std::string why_read_only;

    std::vector<View> views{View::programs}; // the stack; back() is shown
    Input input = Input::list;

    // Programs.
    std::vector<ProgramRow> rows;
    int program_cursor = 0;
    std::string filter;       // as typed
    std::string kept_filter;  // the filter before '/' was pressed
    Sort sort = Sort::name;
    std::map<int64_t, program::Bytes> marks; // by program id

    // Bank: slot index 0 to 63 (slot 11 is 0).
    int slot_cursor = 0;
    // Snapshots and history.
    std::vector<SnapshotRow> snapshots;
    int snapshot_cursor = 0;
    std::vector<HistoryRow> history;
    int history_slot = 0;     // index
    int history_cursor = 0;
    std::vector<GenerationRow> generations;
    int generation_cursor = 0;

    // The detail pane: the parameter chosen (index into PARAMS), digits typed.
    int param = 0;
    std::string digits;

    // The command line and its history; a prompt's text.
    std::string line;
    std::vector<std::string> line_history;
    int history_at = 0;

    Working working;
    // Each slot's program as the library knows it (name and id), for the Bank view.
    std::array<std::optional<ProgramRow>, 64> slot_rows;
    std::optional<program::Bytes> yanked;
    std::string status;        // the status line's message
    std::string busy;          // a send or receive under way, with its progress
    bool status_error = false;
    int help = 0;              // '?' shows every key (1), then every parameter (2)
    bool diff = false;         // 'd' shows the program against its origin
    bool quit = false;
    // Asked of the screen above the model: send or receive the bank.
    bool want_transmit = false, want_receive = false;
    int list_height = 20;      // rows the list shows, for Page Up and Down
    // Where the list was drawn, for the mouse: its first cell, the index of
    // its first row, and for the bank each slot's width and rows.
    struct {
        int col = 0, row = 0, width = 0, height = 0;
        int top = 0;
        int slot_width = 0, slot_rows = 1;
    } list_at;

    View view() const { return views.back(); }
    const program::Image* bank() const;
};

// Loads the working bank and the first rows. `open` is a bank to open as
// the working bank (BANK on the command line); without one and without a
// kept working bank, the newest snapshot is opened.
bool start(State& s, const std::optional<std::string>& open, std::string& why);

// One key.
void press(State& s, const pc::console::Key& key);
// A key given as typed: a printable character, or one of the names
// "Up" "Down" "Left" "Right" "PageUp" "PageDown" "Home" "End" "Enter"
// "Escape" "Tab" "Backspace" "Space" "C-r" "C-l", for tables of keys.
pc::console::Key key_named(const std::string& name);

// A mouse press at a cell of the screen (from 0): on a row of the list it
// moves the cursor there (a second press there is Enter); the wheel (64
// up, 65 down) moves it three rows.
void click(State& s, int button, int col, int row);

// Runs a command line's text (without the ':').
void command(State& s, const std::string& text);

// The program under the cursor in the view shown; none on an empty list.
std::optional<program::Bytes> current(const State& s);
// The slot (0 to 63) a change goes to: the Bank view's cursor, else the
// first slot of the working bank that holds the current program; -1 for none.
int target_slot(const State& s);
// The bank as it was last opened, for the marks of changed slots and d.
const program::Image* opened(const State& s);
// Whether slot `p` differs from the bank as opened.
bool changed(const State& s, int p);

// The generation the working bank was last opened as; none when it was
// opened as something else.
std::optional<int64_t> generation_opened(const State& s);

// Re-reads the rows (after a filter or sort change, or Ctrl-L).
void refresh(State& s);

} // namespace browse
