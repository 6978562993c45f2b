// The main menu of the real program on a pseudo-terminal.
#include <signal.h>

#include "tests/ui/e2e_util.h"

namespace {

using harness::keys::Enter;
using harness::keys::Escape;

TEST(MainMenu, ScreenLayoutAndColours)
{
    harness::Session s;
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
    EXPECT_TRUE(s.alt_screen());

    // Frame and interior: white on blue on rows 1-24; row 25 black.
    for (int row = 1; row <= 25; ++row) {
        for (int col = 1; col <= 80; ++col) {
            const harness::Cell c = s.cell(col, row);
            ASSERT_EQ(c.bg, row <= 24 ? 1 : 0) << "(" << col << "," << row << ")\n" << s.screen_text();
            if (c.ch != " ") {
                ASSERT_EQ(c.fg, 15) << "(" << col << "," << row << ")";
            }
        }
    }
    std::string top = "╔";
    for (int i = 0; i < 78; ++i)
        top += "═";
    EXPECT_EQ(s.row_text(1), top + "╗");
    EXPECT_EQ(s.text(1, 24, 1), "╚");
    EXPECT_EQ(s.text(80, 24, 1), "╝");
    for (int row = 2; row <= 23; ++row) {
        EXPECT_EQ(s.text(1, row, 1), "║") << row;
        EXPECT_EQ(s.text(80, row, 1), "║") << row;
    }

    struct {
        int col, row;
        const char* text;
    } const texts[] = {
        {30, 3, "ORVEK Program Manager"},
        {37, 4, "Menu 1"},
        {27, 8, "╔═════════════════════════╗"},
        {27, 17, "╚═════════════════════════╝"},
        {27, 9, "║  Load ORVEK Bank"},
        {30, 10, "Save ORVEK Bank"},
        {30, 11, "Print ORVEK Bank"},
        {30, 12, "Receive..."},
        {30, 13, "Transmit..."},
        {30, 14, "Enter ORVEK Library"},
        {30, 15, "Configure"},
        {30, 16, "Exit"},
        {53, 12, "║"},
        {17, 23, "[ MAKE CHOICE BY CHOOSING HIGHLIGHTED LETTER ]"},
    };
    for (const auto& t : texts)
        EXPECT_TRUE(s.wait_text(t.row, t.text, t.col, std::chrono::milliseconds(0)))
            << t.text << "\n" << s.screen_text();
    EXPECT_EQ(s.text(2, 3, 28), std::string(28, ' '));
    EXPECT_EQ(s.cursor_col(), 1);
    EXPECT_EQ(s.cursor_row(), 1);
    EXPECT_EQ(e2e::marked_row(s), 0);
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(MainMenu, KeysMarkEntries)
{
    harness::Session s;
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
    // Each step's keys, then the row that carries the marker. Ignored keys
    // are followed by a move, so that a key taken wrongly shows.
    struct {
        std::string keys;
        int row;
    } const steps[] = {
        {std::string(harness::keys::Up), 16},       // first key Up: Exit
        {std::string(harness::keys::Down), 9},      // Down on the last wraps to the first
        {std::string(harness::keys::Up), 16},       // Up on the first wraps to the last
        {std::string(harness::keys::DownSS3), 9},   // the other form of the arrows
        {std::string(harness::keys::DownSS3), 10},
        {std::string(harness::keys::UpSS3), 9},
        {"S", 10}, {"s", 10}, {"P", 11}, {"p", 11}, {"R", 12}, {"r", 12},
        {"T", 13}, {"t", 13}, {"E", 14}, {"e", 14}, {"C", 15}, {"c", 15},
        {"L", 9},  {"l", 9},
        {"H" + std::string(harness::keys::Down), 10},   // H is no arrow
        {"hqz9 " + std::string(harness::keys::Down), 11}, // other plain keys do nothing
        {std::string(harness::keys::Left) + std::string(harness::keys::Right) + std::string(harness::keys::Home)
             + std::string(harness::keys::End) + std::string(harness::keys::PageUp)
             + std::string(harness::keys::PageDown) + std::string(harness::keys::Insert)
             + std::string(harness::keys::Delete) + std::string(harness::keys::F1)
             + std::string(harness::keys::F5) + std::string(harness::keys::F12) + std::string(harness::keys::Down),
         12},
        {"\x1b[1;5A", 11}, // Ctrl-Up still moves up
    };
    for (const auto& step : steps) {
        s.send(step.keys);
        ASSERT_TRUE(e2e::wait_marked(s, step.row)) << "after " << testing::PrintToString(step.keys) << "\n"
                                                   << s.screen_text();
        // The marker's colours are the drawing colours.
        EXPECT_EQ(s.cell(28, step.row).fg, 15);
        EXPECT_EQ(s.cell(28, step.row).bg, 1);
    }
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(MainMenu, ChoicesThatDoNothingBringTheMenuBack)
{
    harness::Session s;
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
    // 6 and 7 come back to a fresh menu: nothing marked, cursor at (1,1).
    for (const char* hot : {"e", "c", "E", "C"}) {
        s.send(hot);
        ASSERT_TRUE(e2e::wait_marked(s, hot[0] == 'e' || hot[0] == 'E' ? 14 : 15)) << s.screen_text();
        s.send(Enter);
        ASSERT_TRUE(s.wait_until([&] { return e2e::marked_row(s) == 0 && s.cursor_col() == 1 && s.cursor_row() == 1; }))
            << hot << "\n" << s.screen_text();
        EXPECT_TRUE(e2e::wait_menu(s));
    }
    // 0: Enter with nothing marked; the menu still answers.
    s.send(Enter);
    s.send(harness::keys::Down);
    ASSERT_TRUE(e2e::wait_marked(s, 9)) << s.screen_text();
    EXPECT_FALSE(s.exited());
    s.send("x");
    EXPECT_EQ(s.wait_exit(), 0);
    e2e::expect_restored(s);
}

TEST(MainMenu, ExitKeysEndWithAClearedScreenAndTheTerminalRestored)
{
    struct {
        const char* name;
        std::string keys;
    } const cases[] = {
        {"X", "X"},
        {"x", "x"},
        {"Escape", std::string(Escape)},
        {"x after marking", "t" + std::string("x")},
        {"Escape after marking", "r" + std::string(Escape)},
        {"Exit entry", std::string(harness::keys::Up) + std::string(Enter)},
        {"Ctrl-C", std::string(harness::keys::CtrlC)},
        {"Ctrl-C after marking", "s" + std::string(harness::keys::CtrlC)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Session s;
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
        s.send(c.keys);
        ASSERT_EQ(s.wait_exit(), 0) << s.screen_text();
        e2e::expect_restored(s);
        // The primary screen is back as it was: blank here.
        for (int row = 1; row <= 25; ++row)
            EXPECT_EQ(s.row_text(row), std::string(80, ' ')) << row;
        // Just before leaving, the screen had been cleared light grey on black.
        const harness::Snapshot last(e2e::before_leaving(s));
        for (int row = 1; row <= 25; ++row)
            for (int col = 1; col <= 80; col += 13) {
                const harness::Cell cell = last.cell(col, row);
                ASSERT_EQ(cell.ch, " ") << "(" << col << "," << row << ")\n" << last.screen_text();
                ASSERT_EQ(cell.fg, 7);
                ASSERT_EQ(cell.bg, 0);
            }
    }
}

TEST(MainMenu, SignalsRunTheNormalShutdown)
{
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        harness::Session s;
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
        s.send("p");
        ASSERT_TRUE(e2e::wait_marked(s, 11)) << s.screen_text();
        s.signal(sig);
        ASSERT_EQ(s.wait_exit(), 0);
        e2e::expect_restored(s);
        const harness::Snapshot last(e2e::before_leaving(s));
        EXPECT_EQ(last.row_text(11), std::string(80, ' '));
        EXPECT_EQ(last.cell(40, 11).bg, 0);
    }
}

TEST(MainMenu, CrashSignalRestoresTheTerminal)
{
    for (const int sig : {SIGSEGV, SIGABRT}) {
        SCOPED_TRACE(strsignal(sig));
        harness::Session s;
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
        s.signal(sig);
        ASSERT_EQ(s.wait_exit(), 128 + sig);
        e2e::expect_restored(s);
    }
}

TEST(MainMenu, SmallTerminalGetsAMessageUntilItIsLargeEnough)
{
    harness::Options o;
    o.cols = 70;
    o.rows = 20;
    harness::Session s(o);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_text(1, "The terminal is 70 x 20 characters.", 1)) << s.screen_text();
    EXPECT_TRUE(s.wait_text(2, "needs at least 80 x 24")) << s.screen_text();
    EXPECT_EQ(s.text(1, 3, 30), "please make the window larger.");

    // Rows are still too few.
    s.resize(80, 23);
    ASSERT_TRUE(s.wait_text(1, "The terminal is 80 x 23 characters.", 1)) << s.screen_text();

    // 24 rows are enough: the screen is drawn whole, without row 25.
    s.resize(80, 24);
    ASSERT_TRUE(s.wait_text(16, "Exit", 30)) << s.screen_text();
    EXPECT_TRUE(s.wait_text(24, "╚", 1)) << s.screen_text();
    EXPECT_TRUE(s.wait_text(23, "[ MAKE CHOICE BY CHOOSING HIGHLIGHTED LETTER ]", 17));
    s.send("t");
    ASSERT_TRUE(e2e::wait_marked(s, 13)) << s.screen_text();

    // Growing again draws everything again, marker included.
    s.resize(100, 30);
    ASSERT_TRUE(s.wait_until([&] { return s.cell(40, 25).bg == 0 && s.cell(40, 24).bg == 1; })) << s.screen_text();
    ASSERT_TRUE(e2e::wait_marked(s, 13)) << s.screen_text();
    EXPECT_TRUE(s.wait_text(1, "╗", 80)) << s.screen_text();
    EXPECT_EQ(s.cell(81, 1).ch, " ");
    EXPECT_EQ(s.cell(40, 25).bg, 0);

    // Of the keys only Ctrl-C acts while the terminal is too small;
    // shutting down restores it.
    s.resize(60, 20);
    ASSERT_TRUE(s.wait_text(1, "The terminal is 60 x 20 characters.", 1)) << s.screen_text();
    s.send(harness::keys::CtrlC);
    ASSERT_EQ(s.wait_exit(), 0);
    e2e::expect_restored(s);
}

TEST(MainMenu, StandardInputRedirectedLeavesTheKeysToTheTerminal)
{
    const std::string dir = harness::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/in.txt") << "x\nx\n";
    harness::Options o;
    o.stdin_file = dir + "/in.txt";
    o.cwd = dir;
    harness::Session s(o);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(e2e::wait_menu(s)) << s.screen_text();
    s.send("l");
    ASSERT_TRUE(e2e::wait_marked(s, 9)) << s.screen_text();
    EXPECT_FALSE(s.exited());
    s.send(Escape);
    EXPECT_EQ(s.wait_exit(), 0);
    e2e::expect_restored(s);
    std::filesystem::remove_all(dir);
}

} // namespace
