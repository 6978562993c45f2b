// The screen layer against the console's screen model.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "tests/ui/model_util.h"
#include "ui/menu.h"

namespace {

using model::at;
using model::blanks;
using model::text;

class ScreenLayer : public testing::Test {
protected:
    void SetUp() override
    {
        pc::console::start_headless();
        INITSCREEN();
        DRAWBORDER();
    }
};

TEST_F(ScreenLayer, FrameFillsRowsOneToTwentyFourWhiteOnBlue)
{
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            const pc::console::Cell& c = at(col, row);
            ASSERT_EQ(c.fg, 15) << "(" << col << "," << row << ")";
            ASSERT_EQ(c.bg, row <= 24 ? 1 : 0) << "(" << col << "," << row << ")";
        }
    EXPECT_EQ(text(1, 1, 80), "\xC9" + std::string(78, '\xCD') + "\xBB");
    EXPECT_EQ(text(1, 24, 80), "\xC8" + std::string(78, '\xCD') + "\xBC");
    for (int row = 2; row <= 23; ++row)
        EXPECT_EQ(text(1, row, 80), "\xBA" + blanks(78) + "\xBA") << row;
    EXPECT_EQ(text(1, 25, 80), blanks(80));
    // The frame's last line leaves the cursor at the start of row 25.
    EXPECT_EQ(model::cursor_col(), 1);
    EXPECT_EQ(model::cursor_row(), 25);
}

TEST_F(ScreenLayer, HeadingsAndHelpLineAreCentred)
{
    struct {
        void (*write)(const char*);
        int row;
        const char* text;
        int first_col;
    } const cases[] = {
        {WRITEHEADING1, 3, "ORVEK Program Manager", 30},
        {WRITEHEADING2, 4, "Menu 1", 37},
        {WRITEHLP, 23, "[ MAKE CHOICE BY CHOOSING HIGHLIGHTED LETTER ]", 17},
        {WRITEHEADING1, 3, "A", 40},
        {WRITEHEADING2, 4, "odd", 39},
        {WRITEHLP, 23, "A message of sixty-one characters begins in column ten, here.", 10},
        {WRITEHLP, 23, "", 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        SetUp();
        const int len = static_cast<int>(strlen(c.text));
        c.write(c.text);
        EXPECT_EQ(text(c.first_col, c.row, len), c.text);
        EXPECT_EQ(at(c.first_col - 1, c.row).ch, c.first_col - 1 == 1 ? 0xBA : ' ');
        EXPECT_EQ(model::cursor_col(), c.first_col + len);
        EXPECT_EQ(model::cursor_row(), c.row);
        EXPECT_EQ(at(c.first_col, c.row).bg, 1);
    }
}

TEST_F(ScreenLayer, MessageShowsForHalfASecondThenColumnsTenToSeventyEightAreBlank)
{
    // Something in column 79 that the message's blanking must leave alone.
    gotoxy(79, 22);
    cputs("Z");
    std::vector<std::string> shown;
    pc::console::on_wait([&] { shown.push_back(text(1, 22, 80)); });
    const auto start = std::chrono::steady_clock::now();
    WRITEMSG("Data Checksum error - try again!");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(500));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].substr(23, 32), "Data Checksum error - try again!"); // columns 24-55
    EXPECT_EQ(text(10, 22, 69), blanks(69));
    EXPECT_EQ(text(79, 22, 2), "Z\xBA");
}

TEST_F(ScreenLayer, PromptStoresTheFirstWordOfTheLine)
{
    struct {
        const char* name;
        std::string typed;
        std::string word;
    } const cases[] = {
        {"a word", "bank1\r", "bank1"},
        {"leading blanks", "   lead\r", "lead"},
        {"two words", "two words\r", "two"},
        {"line feed ends it too", "lf\n", "lf"},
        {"empty lines passed over", "\r  \r\rlate\r", "late"},
        {"backspace edits", "abx\x7f" "c\r", "abc"},
        {"backspace past the start", "\x7f\x7f" "ok\r", "ok"},
        {"tab separates", "a\tb\r", "a"},
        {"extended keys dropped", "\x1b[Dk\x1bOAey\x1b[3~\r", "key"},
        {"escape dropped", "\x1b" "e\r", "e"},
        {"code page 437 letters", "caf\xC3\xA9\r", "caf\x82"},
        {"end of input", "", ""},
        {"Ctrl-D on an empty line", "\x04", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        pc::console::type(c.typed);
        char name[80];
        memset(name, 'q', sizeof name);
        GETPROMPT("Please enter a filename (up to 8 characters): ", name);
        EXPECT_EQ(std::string(name), c.word);
        EXPECT_EQ(c.typed.empty(), pc::console::starved());
        EXPECT_EQ(text(10, 22, 69), blanks(69));
    }
}

TEST_F(ScreenLayer, PromptEchoesAfterItselfInTheDrawingColours)
{
    gotoxy(79, 22);
    cputs("Z");
    // One key at each wait, as a user types; the echo is looked at first.
    const std::string keys = "ab\x7f" "c\r";
    size_t next = 0;
    std::vector<std::string> echoes;
    pc::console::on_wait([&] {
        echoes.push_back(text(63, 22, 6));
        EXPECT_EQ(at(63, 22).fg, 15);
        EXPECT_EQ(at(63, 22).bg, 1);
        if (next < keys.size())
            pc::console::type(keys.substr(next++, 1));
    });
    char name[80];
    GETPROMPT("Please enter a filename (up to 8 characters): ", name);
    EXPECT_EQ(std::string(name), "ac");
    const std::vector<std::string> expected = {"      ", "a     ", "ab    ", "a     ", "ac    "};
    EXPECT_EQ(echoes, expected);
    EXPECT_EQ(model::cursor_col(), 79); // after the blanking
    EXPECT_EQ(text(17, 22, 46), blanks(46));
    EXPECT_EQ(text(79, 22, 1), "Z");
}

TEST_F(ScreenLayer, PromptOnAStreamTakesAtMost79Characters)
{
    pc::console::redirect_stdin(std::string(120, 'w') + "\nnext word\n");
    char name[80];
    GETPROMPT("Name: ", name);
    EXPECT_EQ(std::string(name), std::string(79, 'w'));
    GETPROMPT("Name: ", name);
    EXPECT_EQ(std::string(name), "next");
    GETPROMPT("Name: ", name);
    EXPECT_EQ(std::string(name), "");
    // Nothing is echoed from a stream.
    EXPECT_EQ(text(10, 22, 69), blanks(69));
}

TEST_F(ScreenLayer, ConfirmationIsNoOnlyForNAndBlanksToColumnSeventyNine)
{
    struct {
        std::string typed;
        int result;
    } const cases[] = {
        {"y\r", 1}, {"Y\r", 1}, {"j\r", 1}, {"1\r", 1}, {"yes\r", 1}, {"\r\r  y\r", 1},
        {"n\r", 0}, {"N\r", 0}, {"no\r", 0}, {"Nope\r", 0}, {"  n  y\r", 0},
        {"", 0}, {"\x04", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        SetUp();
        gotoxy(79, 22);
        cputs("Z");
        pc::console::type(c.typed);
        EXPECT_EQ(GETCONFIRMATION("Overwrite existing file? (y/n)"), c.result);
        EXPECT_EQ(text(10, 22, 70), blanks(70));
        EXPECT_EQ(text(80, 22, 1), "\xBA");
    }
}

TEST_F(ScreenLayer, LeftoversOfALineAnswerNothingElse)
{
    // "no" at a confirmation, then a prompt: the "o" is gone, the prompt
    // waits for its own line.
    pc::console::type("no\rnext\r");
    EXPECT_EQ(GETCONFIRMATION("Save? (y/n)"), 0);
    char name[80];
    GETPROMPT("Name: ", name);
    EXPECT_EQ(std::string(name), "next");

    // Two words at a prompt, then a confirmation: the second word is gone.
    pc::console::type("one nope\ry\r");
    GETPROMPT("Name: ", name);
    EXPECT_EQ(std::string(name), "one");
    EXPECT_EQ(GETCONFIRMATION("Save? (y/n)"), 1);
    EXPECT_FALSE(pc::console::starved());

    // The same on a stream.
    pc::console::redirect_stdin("no\nnext\none nope\ny\n");
    EXPECT_EQ(GETCONFIRMATION("Save? (y/n)"), 0);
    GETPROMPT("Name: ", name);
    EXPECT_EQ(std::string(name), "next");
    GETPROMPT("Name: ", name);
    EXPECT_EQ(std::string(name), "one");
    EXPECT_EQ(GETCONFIRMATION("Save? (y/n)"), 1);
    EXPECT_EQ(GETCONFIRMATION("Save? (y/n)"), 0); // the end: no
}

TEST_F(ScreenLayer, ShutdownLeavesABlankScreenLightGreyOnBlack)
{
    WRITEHEADING1("ORVEK Program Manager");
    MENUSHUTDOWN();
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col)
            ASSERT_EQ(at(col, row), (pc::console::Cell{' ', 7, 0})) << "(" << col << "," << row << ")";
    EXPECT_EQ(model::cursor_col(), 1);
    EXPECT_EQ(model::cursor_row(), 1);
}

} // namespace
