// The harness against small shell programs whose terminal output is known.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "tests/harness/harness.h"

namespace {

harness::Options shell(const std::string& script)
{
    harness::Options o;
    o.program = "/bin/sh";
    o.args = {"-c", script};
    return o;
}

TEST(Harness, ReadsCharactersColoursAndCursor)
{
    // Bright white on blue, then red on brown (ANSI yellow), a box character, at (5,3).
    harness::Session s(shell("printf '\\033[3;5H\\033[97;44mA\\342\\225\\224\\033[31;43mz\\033[0m\\033[7;9H'; read x"));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_text(3, "A╔z", 5)) << s.screen_text();
    ASSERT_TRUE(s.wait_until([&] { return s.cursor_row() == 7; })) << s.screen_text();
    struct {
        int col;
        const char* ch;
        int fg, bg;
    } const cases[] = {{5, "A", 15, 1}, {6, "╔", 15, 1}, {7, "z", 4, 6}, {8, " ", -1, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.col);
        EXPECT_EQ(s.cell(c.col, 3).ch, c.ch);
        EXPECT_EQ(s.cell(c.col, 3).fg, c.fg);
        EXPECT_EQ(s.cell(c.col, 3).bg, c.bg);
    }
    EXPECT_EQ(s.cursor_col(), 9);
    EXPECT_EQ(s.row_text(3).size(), 80u + 2u); // 80 cells, one of them three bytes
    EXPECT_FALSE(s.exited());
    s.type_line("done");
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_TRUE(s.exited());
}

TEST(Harness, EnvironmentWorkingDirectoryAndExitStatus)
{
    harness::Options o = shell("printf '%s|%s|%s|' \"${ULTRASND-unset}\" \"${EXTRA-unset}\" \"$(pwd)\"; exit 3");
    o.env["EXTRA"] = "x1";
    harness::Session s(o);
    ASSERT_TRUE(s.started()) << s.error();
    EXPECT_EQ(s.wait_exit(), 3);
    EXPECT_EQ(s.output(), "220,1,1,11,5|x1|" + s.dir() + "|");

    harness::Options u = shell("printf '%s' \"${ULTRASND-unset}\"");
    u.env["ULTRASND"] = std::nullopt;
    harness::Session t(u);
    ASSERT_TRUE(t.started()) << t.error();
    EXPECT_EQ(t.wait_exit(), 0);
    EXPECT_EQ(t.row_text(1).substr(0, 5), "unset");
}

TEST(Harness, StandardInputFromAFileAndSignals)
{
    const std::string dir = harness::make_temp_dir();
    ASSERT_FALSE(dir.empty());
    std::ofstream(dir + "/in.txt") << "from-file\n";
    harness::Options o = shell("read x; printf '%s' \"$x\"; [ -t 0 ] || printf ' not-a-tty'; sleep 60");
    o.stdin_file = dir + "/in.txt";
    harness::Session s(o);
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_text(1, "from-file not-a-tty", 1)) << s.screen_text();
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 128 + SIGTERM);
    std::filesystem::remove_all(dir);
}

TEST(Harness, TerminalModesAndResize)
{
    harness::Session s(shell("stty raw -echo; printf 'raw'; read x; stty size; sleep 60"));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_text(1, "raw", 1)) << s.screen_text();
    EXPECT_NE(s.initial_modes().c_lflag & ICANON, 0u);
    EXPECT_EQ(s.modes().c_lflag & (ICANON | ECHO), 0u);
    s.resize(100, 30);
    s.send("\n");
    ASSERT_TRUE(s.wait_text(1, "30 100")) << s.screen_text();
    EXPECT_EQ(s.cell(100, 30).ch, " ");
    EXPECT_EQ(s.row_text(1).size(), 100u);
}

TEST(Harness, SeesWhatShowsOnlyForAMoment)
{
    // A message and its blanking in one write: only the passing wait sees it.
    harness::Session s(shell("printf '\\033[22;24HData received OK\\033[22;24H                \\033[1;1Hdone'; read x"));
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(s.wait_passing_text(22, "Data received OK", 24)) << s.screen_text();
    EXPECT_FALSE(s.has_text(1, "done", 1));
    ASSERT_TRUE(s.wait_text(1, "done", 1)) << s.screen_text();
    EXPECT_FALSE(s.has_text(22, "Data received OK"));
    EXPECT_EQ(s.bytes_received(), s.output().size());
    s.type_line("");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(Harness, FailsToStartAMissingProgram)
{
    harness::Options o;
    o.program = "/nonexistent/orvek";
    harness::Session s(o);
    EXPECT_FALSE(s.started());
    EXPECT_NE(s.error().find("/nonexistent/orvek"), std::string::npos);
}

} // namespace
