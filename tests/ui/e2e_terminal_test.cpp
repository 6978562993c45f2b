// The real program under each terminal type and locale: what its screen
// shows, what a terminal that cannot hold it is told, and that every way
// out puts the terminal back.
#include <gtest/gtest.h>

#include <signal.h>

#include <functional>
#include <optional>
#include <string>

#include "tests/harness/harness.h"
#include "tests/ui/device_util.h"
#include "tests/ui/e2e_util.h"

namespace {

struct Type {
    const char* term;
    const char* locale;
    harness::Emulation emulation;
    bool colours;          // white on blue; else the terminal's own colours
    bool alternate_screen; // the entry has smcup and rmcup
};

// linux and screen have 8 colours: white is bright through bold.
const Type kTypes[] = {
    {"xterm-256color", "C.UTF-8", {}, true, true},
    {"linux", "C.UTF-8", {true, true}, true, false},
    {"screen", "C.UTF-8", {true, true}, true, true},
    {"tmux-256color", "C.UTF-8", {}, true, true},
    {"vt100", "C", {false, false}, false, false},
    {"xterm-256color", "C", {false, false}, true, true},
};

harness::Options options_for(const Type& t)
{
    harness::Options o;
    o.env["TERM"] = t.term;
    o.env["LC_ALL"] = t.locale;
    o.emulation = t.emulation;
    return o;
}

// Every cell of `s` as the same cell of `reference` (an xterm-256color in
// UTF-8) looks on a terminal of type `t`; reversed where `reversed` holds.
::testing::AssertionResult same_cells(const harness::Snapshot& reference, const harness::Session& s, const Type& t,
                                      const std::function<bool(int, int)>& reversed)
{
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            const harness::Cell want = reference.cell(col, row);
            const harness::Cell got = s.cell(col, row);
            std::string ch = want.ch;
            if (!t.emulation.utf8 && static_cast<unsigned char>(ch[0]) >= 0x80) {
                ch = devices::single_lines(ch);
                if (ch.empty())
                    ch = "?";
            }
            const bool rev = reversed(col, row);
            if (got.ch != ch || got.fg != (t.colours ? want.fg : -1) || got.bg != (t.colours ? want.bg : -1) ||
                got.reverse != rev)
                return ::testing::AssertionFailure()
                       << "(" << col << "," << row << ") shows \"" << got.ch << "\" " << got.fg << " on " << got.bg
                       << (got.reverse ? " reversed" : "") << ", wanted \"" << ch << "\" " << want.fg << " on "
                       << want.bg << (rev ? " reversed" : "") << "\n"
                       << s.screen_text();
        }
    return ::testing::AssertionSuccess();
}

bool seven_bit(const std::string& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) > 0x7F)
            return false;
    return true;
}

bool nothing_reversed(int, int)
{
    return false;
}

// Waits until `s` shows what `reference` shows, as its type can.
::testing::AssertionResult shows(harness::Session& s, const harness::Snapshot& reference, const Type& t,
                                 const std::function<bool(int, int)>& reversed)
{
    if (s.wait_until([&] { return static_cast<bool>(same_cells(reference, s, t, reversed)); }))
        return ::testing::AssertionSuccess();
    return same_cells(reference, s, t, reversed);
}

TEST(TerminalTypes, TheScreenAsEachTerminalShowsIt)
{
    harness::Session reference;
    ASSERT_TRUE(reference.started()) << reference.error();
    // Drawn whole: the last cell, then the cursor put back at (1,1).
    ASSERT_TRUE(reference.wait_until([&] {
        return e2e::wait_menu(reference) && reference.cell(80, 24).ch == "╝" && reference.cursor_col() == 1 &&
               reference.cursor_row() == 1;
    })) << reference.screen_text();
    const harness::Snapshot menu(reference.output());
    // The reference itself: the frame in box characters, white on blue.
    EXPECT_EQ(reference.text(1, 1, 2), "╔═");
    EXPECT_EQ(reference.cell(1, 12).ch, "║");
    EXPECT_EQ(reference.cell(40, 12).fg, 15);
    EXPECT_EQ(reference.cell(40, 12).bg, 1);
    EXPECT_EQ(reference.cell(40, 25).bg, 0);
    reference.send(harness::keys::Down);
    ASSERT_TRUE(e2e::wait_marked(reference, 9)) << reference.screen_text();
    const harness::Snapshot marked(reference.output());

    for (const Type& t : kTypes) {
        SCOPED_TRACE(std::string(t.term) + " " + t.locale);
        harness::Session s(options_for(t));
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
        EXPECT_TRUE(shows(s, menu, t, nothing_reversed));
        EXPECT_EQ(s.alt_screen(), t.alternate_screen);

        // The marked entry; without colours it stands out reversed, from
        // marker to marker.
        s.send(harness::keys::Down);
        ASSERT_TRUE(e2e::wait_marked(s, 9)) << s.screen_text();
        EXPECT_TRUE(shows(s, marked, t, [&](int col, int row) {
            return !t.colours && row == 9 && col >= 28 && col <= 52;
        }));

        // A prompt on the message line, and what is typed after it.
        s.send(harness::keys::Enter);
        ASSERT_TRUE(s.wait_text(22, "Please enter a filename (up to 8 characters): ", 17)) << s.screen_text();
        s.send("ab");
        const auto message_line = [&] {
            for (int col = 2; col <= 79; ++col) {
                const bool inside = col >= 17 && col <= 64;
                if (s.cell(col, 22).reverse != (!t.colours && inside) || s.cell(col, 22).fg != (t.colours ? 15 : -1))
                    return false;
            }
            return s.has_text(22, "ab", 63);
        };
        EXPECT_TRUE(s.wait_until(message_line)) << s.screen_text();

        s.send(harness::keys::CtrlC);
        ASSERT_EQ(s.wait_exit(), 0) << s.screen_text();
        EXPECT_FALSE(s.alt_screen());
        EXPECT_TRUE(s.cursor_visible());
        EXPECT_TRUE(t.emulation.utf8 || seven_bit(s.output()));
    }
}

// What is written after the program has ended shows as plain text in the
// terminal's own colours: its character set, pen and cursor are back.
::testing::AssertionResult put_back(const harness::Session& s, const Type& t, int rows = 25)
{
    const harness::Snapshot after(s.output() + "\x1b[" + std::to_string(rows) + ";1Hqx", 80, rows, t.emulation);
    const harness::Cell q = after.cell(1, rows);
    if (q.ch != "q" || after.cell(2, rows).ch != "x" || q.fg != -1 || q.bg != -1 || q.reverse || q.bold)
        return ::testing::AssertionFailure() << "after the end \"qx\" shows as \"" << q.ch << after.cell(2, rows).ch
                                             << "\" " << q.fg << " on " << q.bg << (q.reverse ? " reversed" : "")
                                             << (q.bold ? " bold" : "");
    if (s.alt_screen() || !s.cursor_visible())
        return ::testing::AssertionFailure() << "the alternate screen or the hidden cursor stayed";
    const termios now = s.modes();
    if (now.c_lflag != s.initial_modes().c_lflag || now.c_iflag != s.initial_modes().c_iflag)
        return ::testing::AssertionFailure() << "the terminal's modes stayed changed";
    return ::testing::AssertionSuccess();
}

TEST(TerminalTypes, EveryWayOutPutsTheTerminalBack)
{
    struct {
        const char* name;
        std::function<void(harness::Session&)> end;
        int status;
        int rows;
    } const ways[] = {
        {"Ctrl-C", [](harness::Session& s) { s.send(harness::keys::CtrlC); }, 0, 25},
        {"SIGTERM", [](harness::Session& s) { s.signal(SIGTERM); }, 0, 25},
        {"a crash", [](harness::Session& s) { s.signal(SIGSEGV); }, 128 + SIGSEGV, 25},
        {"Exit", [](harness::Session& s) { s.send("x"); }, 0, 25},
        // On 24 rows, with nothing marked, the frame's last corner is the
        // last cell drawn: the terminal is still in its line-drawing set.
        {"a crash on 24 rows", [](harness::Session& s) { s.signal(SIGSEGV); }, 128 + SIGSEGV, 24},
        {"Ctrl-C on 24 rows", [](harness::Session& s) { s.send(harness::keys::CtrlC); }, 0, 24},
    };
    for (const Type& t : kTypes)
        for (const auto& way : ways) {
            SCOPED_TRACE(std::string(t.term) + " " + t.locale + ", " + way.name);
            harness::Options o = options_for(t);
            o.rows = way.rows;
            harness::Session s(o);
            ASSERT_TRUE(s.started()) << s.error();
            ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
            // A marked entry leaves the pen reversed on a terminal without
            // colours; the way out takes it back.
            if (way.rows == 25) {
                s.send("t");
                ASSERT_TRUE(e2e::wait_marked(s, 13)) << s.screen_text();
            } else {
                ASSERT_TRUE(s.wait_until([&] { return s.cell(80, 24).ch != " " && s.cursor_col() == 1; }))
                    << s.screen_text();
            }
            way.end(s);
            ASSERT_EQ(s.wait_exit(), way.status) << s.screen_text();
            EXPECT_TRUE(put_back(s, t, way.rows));
        }
}

TEST(TerminalTypes, ResizeAndStopDrawTheWholeScreenAgain)
{
    for (const Type& t : kTypes) {
        SCOPED_TRACE(std::string(t.term) + " " + t.locale);
        harness::Session s(options_for(t));
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
        s.send("r");
        ASSERT_TRUE(e2e::wait_marked(s, 12)) << s.screen_text();
        const harness::Snapshot before(s.output(), 80, 25, t.emulation);
        const auto as_before = [&] {
            for (int row = 1; row <= 25; ++row)
                for (int col = 1; col <= 80; ++col) {
                    const harness::Cell a = before.cell(col, row);
                    const harness::Cell b = s.cell(col, row);
                    if (a.ch != b.ch || a.fg != b.fg || a.bg != b.bg || a.reverse != b.reverse)
                        return false;
                }
            return s.cursor_col() == 52 && s.cursor_row() == 12;
        };

        s.resize(60, 20);
        ASSERT_TRUE(s.wait_text(1, "The terminal is 60 x 20 characters.", 1)) << s.screen_text();
        s.resize(80, 25);
        ASSERT_TRUE(s.wait_until(as_before)) << s.screen_text() << "before:\n" << before.screen_text();
        // Without a job-control shell the stop is refused and the screen
        // comes back at once, drawn anew.
        const size_t from = s.output().size();
        s.send(harness::keys::CtrlZ);
        ASSERT_TRUE(s.wait_until([&] { return s.output().size() > from + 1000 && as_before(); }))
            << s.screen_text();
        s.send(harness::keys::CtrlC);
        ASSERT_EQ(s.wait_exit(), 0);
        EXPECT_TRUE(put_back(s, t));
        EXPECT_TRUE(t.emulation.utf8 || seven_bit(s.output()));
    }
}

TEST(TerminalTypes, ATerminalThatCannotHoldTheScreenIsRefusedWithOneLine)
{
    const std::string start = "ORVEK Program Manager cannot show its screen";
    struct {
        std::optional<std::string> term;
        std::string line;
    } const cases[] = {
        {"dumb", start + " on terminal type \"dumb\": it has no cursor addressing."},
        {"no-such-terminal", start + " on terminal type \"no-such-terminal\": terminfo has no entry for it, so "
                                     "its cursor addressing is not known."},
        {std::nullopt, start + ": the terminal type is not set (TERM), so its cursor addressing is not known."},
        {"", start + ": the terminal type is not set (TERM), so its cursor addressing is not known."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term.value_or("(unset)"));
        harness::Options o;
        o.env["TERM"] = c.term;
        harness::Session s(o);
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_EQ(s.wait_exit(), 0) << s.screen_text();
        // Standard error is the terminal here: the line and nothing else.
        EXPECT_EQ(s.output(), c.line + "\r\n");
        EXPECT_EQ(s.modes().c_lflag, s.initial_modes().c_lflag);
    }
}

} // namespace
