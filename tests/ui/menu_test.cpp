// The vertical menu and the main menu against the console's screen model.
#include <gtest/gtest.h>

#include <string>

#include "tests/ui/model_util.h"
#include "ui/menu.h"

namespace {

using model::at;
using model::blanks;
using model::text;

const std::string kUp = "\x1b[A";
const std::string kDown = "\x1b[B";

// The row carrying the marker, 0 for none, -1 for a broken marker.
int marked_row()
{
    int found = 0;
    for (int row = 9; row <= 16; ++row) {
        const bool left = text(28, row, 2) == "->";
        const bool right = text(51, row, 2) == "<-";
        if (left != right || (left && found != 0))
            return -1;
        if (!left && (text(28, row, 2) != blanks(2) || text(51, row, 2) != blanks(2)))
            return -1;
        if (left)
            found = row;
    }
    return found;
}

TEST(MainMenu, LayoutOfTheMainMenu)
{
    pc::console::start_headless();
    bool looked = false;
    pc::console::on_wait([&] {
        if (looked)
            return;
        looked = true;
        struct {
            int col, row;
            std::string text;
        } const cases[] = {
            {30, 3, "ORVEK Program Manager"},
            {37, 4, "Menu 1"},
            {27, 8, "\xC9" + std::string(25, '\xCD') + "\xBB"},
            {27, 17, "\xC8" + std::string(25, '\xCD') + "\xBC"},
            {30, 9, "Load ORVEK Bank"},
            {30, 10, "Save ORVEK Bank"},
            {30, 11, "Print ORVEK Bank"},
            {30, 12, "Receive..."},
            {30, 13, "Transmit..."},
            {30, 14, "Enter ORVEK Library"},
            {30, 15, "Configure"},
            {30, 16, "Exit"},
            {17, 23, "[ MAKE CHOICE BY CHOOSING HIGHLIGHTED LETTER ]"},
        };
        for (const auto& c : cases)
            EXPECT_EQ(text(c.col, c.row, static_cast<int>(c.text.size())), c.text) << c.row;
        for (int row = 9; row <= 16; ++row) {
            EXPECT_EQ(at(27, row).ch, 0xBA) << row;
            EXPECT_EQ(at(53, row).ch, 0xBA) << row;
            // Nothing under the box between the edge and the entry, or after it.
            EXPECT_EQ(text(28, row, 2), blanks(2)) << row;
        }
        EXPECT_EQ(text(48, 14, 6), "y    \xBA");
        for (int row = 1; row <= 24; ++row)
            for (int col = 1; col <= 80; ++col) {
                ASSERT_EQ(at(col, row).fg, 15);
                ASSERT_EQ(at(col, row).bg, 1);
            }
        EXPECT_EQ(at(1, 25).bg, 0);
        EXPECT_EQ(model::cursor_col(), 1);
        EXPECT_EQ(model::cursor_row(), 1);
        EXPECT_EQ(marked_row(), 0);
        pc::console::type("x");
    });
    EXPECT_EQ(ACTIVATEMENU(), 8);
    EXPECT_TRUE(looked);
    EXPECT_FALSE(pc::console::starved());
}

TEST(MainMenu, KeyTable)
{
    struct {
        const char* name;
        std::string keys;
        int result;
        int row; // marked when the menu ended; 0 none
    } const cases[] = {
        {"Enter first", "\r", 0, 0},
        {"line feed is Enter", "\n", 0, 0},
        {"Up first marks Exit", kUp + "\r", 8, 16},
        {"Down first marks the first", kDown + "\r", 1, 9},
        {"Down wraps from the last", kUp + kDown + "\r", 1, 9},
        {"Up wraps from the first", "l" + kUp + "\r", 8, 16},
        {"Down Down", kDown + kDown + "\r", 2, 10},
        {"SS3 arrows", "\x1bOB\x1bOB\x1bOA\r", 1, 9},
        {"l", "l\r", 1, 9},
        {"L then S", "LS\r", 2, 10},
        {"p", "p\r", 3, 11},
        {"P is a letter, not Down", "P\r", 3, 11},
        {"R r", "Rr\r", 4, 12},
        {"t", "t\r", 5, 13},
        {"E", "E\r", 6, 14},
        {"c", "c\r", 7, 15},
        {"H is no Up", "tH\r", 5, 13},
        {"other letters ignored", "tqz9 \t\r", 5, 13},
        {"X ends at once", "X", 8, 0},
        {"x ends at once", "tx", 8, 13},
        {"Escape ends at once", "r\x1b", 8, 12},
        {"Escape then a letter", "\x1bl\r", 8, 0},
        {"Left Right Home End", "t\x1b[D\x1b[C\x1b[H\x1b[F\r", 5, 13},
        {"Page keys, Insert, Delete", "t\x1b[5~\x1b[6~\x1b[2~\x1b[3~\r", 5, 13},
        {"function keys", "t\x1bOP\x1b[15~\x1b[24~\x1b[[A\r", 5, 13},
        {"unknown sequences", "t\x1b[99~\x1b[200z\r", 5, 13},
        {"marking the marked again", "tt\r", 5, 13},
        {"Ctrl-Up moves like Up", "t\x1b[1;5A\r", 4, 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::console::start_headless();
        pc::console::type(c.keys);
        EXPECT_EQ(ACTIVATEMENU(), c.result);
        EXPECT_FALSE(pc::console::starved());
        EXPECT_EQ(marked_row(), c.row);
        if (c.row != 0) {
            EXPECT_EQ(model::cursor_col(), 52);
            EXPECT_EQ(model::cursor_row(), c.row);
        }
    }
}

TEST(MainMenu, MarkerOfEntryThreeThenS)
{
    pc::console::start_headless();
    pc::console::type("p");
    bool seen_eleven = false;
    bool seen_ten = false;
    pc::console::on_wait([&] {
        const int row = marked_row();
        if (row == 11 && !seen_eleven) {
            seen_eleven = true;
            EXPECT_EQ(text(28, 11, 2), "->");
            EXPECT_EQ(text(51, 11, 2), "<-");
            EXPECT_EQ(text(30, 11, 16), "Print ORVEK Bank");
            EXPECT_EQ(model::cursor_col(), 52);
            EXPECT_EQ(model::cursor_row(), 11);
            pc::console::type("S");
        } else if (row == 10 && !seen_ten) {
            // After the S only row 10 carries the marker.
            seen_ten = true;
            EXPECT_EQ(text(28, 11, 2), blanks(2));
            EXPECT_EQ(text(51, 11, 2), blanks(2));
            EXPECT_EQ(model::cursor_row(), 10);
            pc::console::type("\r");
        }
    });
    EXPECT_EQ(ACTIVATEMENU(), 2);
    EXPECT_TRUE(seen_eleven);
    EXPECT_TRUE(seen_ten);
}

TEST(MainMenu, EveryShowingStartsAfresh)
{
    pc::console::start_headless();
    pc::console::type("t\r");
    EXPECT_EQ(ACTIVATEMENU(), 5);
    EXPECT_EQ(marked_row(), 13);
    // A message left on the screen by a command goes with the next menu.
    gotoxy(10, 20);
    cputs("left over");
    pc::console::type("\r");
    EXPECT_EQ(ACTIVATEMENU(), 0);
    EXPECT_EQ(marked_row(), 0);
    EXPECT_EQ(text(10, 20, 9), blanks(9));
    EXPECT_EQ(model::cursor_col(), 1);
    EXPECT_EQ(model::cursor_row(), 1);
}

TEST(MainMenu, ArrowsOfAnyBox)
{
    // The markers follow the box given; the cursor rests on the "-" of "<-".
    struct {
        int pos, tlx, tly, brx, bry;
    } const cases[] = {{1, 27, 8, 53, 17}, {8, 27, 8, 53, 17}, {2, 5, 3, 40, 9}};
    for (const auto& c : cases) {
        pc::console::start_headless();
        INITSCREEN();
        SHOWARROWS(c.pos, c.tlx, c.tly, c.brx, c.bry);
        const int row = c.tly + c.pos;
        EXPECT_EQ(text(c.tlx + 1, row, 2), "->");
        EXPECT_EQ(text(c.brx - 2, row, 2), "<-");
        EXPECT_EQ(model::cursor_col(), c.brx - 1);
        EXPECT_EQ(model::cursor_row(), row);
        gotoxy(1, 1);
        REMOVEARROWS(c.pos, c.tlx, c.tly, c.brx, c.bry);
        EXPECT_EQ(text(c.tlx + 1, row, 2), blanks(2));
        EXPECT_EQ(text(c.brx - 2, row, 2), blanks(2));
        // REMOVEARROWS leaves the cursor after the blanks it wrote.
        EXPECT_EQ(model::cursor_col(), c.brx);
    }
}

} // namespace
