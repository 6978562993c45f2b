// The browser's screens as a terminal shows them: drawn from the model,
// painted for a terminal type and a codeset, read back through libvterm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "browse/draw.h"
#include "browse/state.h"
#include "pc/console/paint.h"
#include "tests/browse/fake_store.h"
#include "tests/harness/harness.h"

namespace {

using namespace pc::console;

struct Look {
    const char* codeset;
    harness::Emulation emulation;
};
const Look kUtf8{"UTF-8", {}};
const Look kC{"ANSI_X3.4-1968", {false, false}};

// One terminal over time: the model, the painter's memory and each byte sent so far. `s` points at
// `store` in the same object, so a copy would still use the first one's store.
struct Screen {
    fake::Store store;
    browse::State s;
    Screen()
    {
        s.store = &store;
        std::string why;
        EXPECT_TRUE(browse::start(s, std::nullopt, why));
    }
    // The screen at cols x rows on xterm in `look`, with every byte sent.
    std::string show(int cols, int rows, const Look& look, std::string* bytes = nullptr)
    {
        Capabilities caps;
        EXPECT_EQ(read_capabilities("xterm-256color", -1, caps), Lack::nothing);
        const Canvas canvas = make_canvas(caps, look.codeset);
        Grid g;
        g.resize(cols, rows);
        browse::draw(s, whole(g), canvas);
        std::string out;
        paint(g, painted, canvas, out);
        sent += out;
        if (bytes != nullptr)
            *bytes = out;
        // A later call paints only what changed since the one before, so the screen comes out
        // right only when all bytes so far are replayed. `sent` therefore grows and is not reset.
        harness::Snapshot shown(sent, cols, rows, look.emulation);
        return shown.screen_text();
    }
    Painted painted;
    std::string sent;
};

// Whether any cell of rows `from`..`to`, columns `col`.. shows a
// character of `set`.
bool shows_any(const harness::Snapshot& shown, int col, int cols, int from, int to, const std::vector<std::string>& set)
{
    for (int row = from; row <= to; ++row)
        for (int c = col; c <= cols; ++c)
            for (const std::string& ch : set)
                if (shown.cell(c, row).ch == ch)
                    return true;
    return false;
}

std::vector<std::string> braille()
{
    std::vector<std::string> out;
    // Starts after U+2800, the blank pattern, which would pass for a drawn curve on an empty plot.
    for (uint32_t cp = 0x2801; cp <= 0x28FF; ++cp)
        out.push_back(harness::utf8(cp));
    return out;
}

TEST(BrowseScreen, EachSizeAndCodesetShowsTheBankThePaneAndTheEnvelopes)
{
    struct Case {
        int cols, rows;
        const Look* look;
    };
    const Case cases[] = {{80, 24, &kUtf8}, {80, 24, &kC}, {132, 43, &kUtf8}, {132, 43, &kC}, {100, 30, &kUtf8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.cols) + " x " + std::to_string(c.rows) + " " + c.look->codeset);
        Screen sc;
        sc.s.views.push_back(browse::View::bank);
        // Six changes to slot 11, where the cursor starts. The last is the one the status line has
        // to name, so 56 must stay at the end.
        for (const char* set : {"set 51 10", "set 52 25", "set 53 12", "set 54 20", "set 55 28", "set 56 6"})
            browse::command(sc.s, set);
        std::string bytes;
        const std::string text = sc.show(c.cols, c.rows, *c.look, &bytes);
        harness::Snapshot shown(sc.sent, c.cols, c.rows, c.look->emulation);
        EXPECT_NE(shown.row_text(1).find("1 Programs"), std::string::npos) << text;
        // With changed bytes the program is no longer one of the library's rows, so no name such
        // as "warm strings" can follow the number.
        EXPECT_NE(text.find("11*(n"), std::string::npos) << "slot 11, changed\n" << text;
        // Slot 88 is position 63, where bank @2 holds 0x10 + 64 % 3 = 0x11, "warm strings".
        EXPECT_NE(text.find("88 wa"), std::string::npos) << "every slot shows\n" << text;
        EXPECT_NE(text.find("OCTAVE 2"), std::string::npos) << text;
        EXPECT_NE(text.find("DEG 1"), std::string::npos) << text;
        EXPECT_NE(shown.row_text(c.rows).find("? help"), std::string::npos) << text;
        EXPECT_NE(text.find("slot 11: DEG 1 RELEASE"), std::string::npos) << "the last change on the status line\n"
                                                                          << text;
        // The envelope of DEG 1 right of its label, in the pane's right part.
        const bool wide = c.cols >= 100;
        // The pane is beside the list in a wide layout, so the search starts at the middle, column
        // 50 of 100; otherwise it is below, and any column from 2 on counts.
        const int from = wide ? c.cols / 2 : 2;
        const std::vector<std::string> lines = {"┌", "┘", "┐", "└"};
        if (c.look == &kUtf8) {
            EXPECT_TRUE(shows_any(shown, from, c.cols, 2, c.rows - 1, braille())) << text;
        } else {
            // Without braille the envelope is made of the frames' own characters. A corner counts
            // when no upright line stands right beside it, and the outer two rows and columns are
            // left out.
            int inside = 0; // corners of the envelope's line, beyond the frames' four of each
            for (int row = 3; row < c.rows - 1; ++row)
                for (int col = 3; col < c.cols - 1; ++col)
                    for (const std::string& ch : lines)
                        inside += shown.cell(col, row).ch == ch && shown.cell(col - 1, row).ch != "│" &&
                                          shown.cell(col + 1, row).ch != "│"
                                      ? 1
                                      : 0;
            EXPECT_GE(inside, 4) << text;
            // ASSERT, so the first bad byte ends the test instead of reporting thousands.
            for (const char ch : sc.sent)
                ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "a byte above 0x7F in the C locale";
        }
    }
}

TEST(BrowseScreen, ACursorMoveSendsLittleAndTheOverlaysShow)
{
    for (const auto& [cols, rows] : {std::pair{80, 24}, std::pair{132, 43}}) {
        SCOPED_TRACE(cols);
        Screen sc;
        // The first showing sends the full screen; it has to be out of the way before the bytes of
        // one move can be counted.
        sc.show(cols, rows, kUtf8);
        browse::press(sc.s, browse::key_named("Down"));
        std::string bytes;
        const std::string text = sc.show(cols, rows, kUtf8, &bytes);
        EXPECT_LE(bytes.size(), 256u) << "one move to the next program\n" << text;
        EXPECT_GT(bytes.size(), 0u);

        browse::press(sc.s, browse::key_named("?"));
        const std::string help = sc.show(cols, rows, kUtf8);
        EXPECT_NE(help.find(":set PARAM VALUE"), std::string::npos) << help;
        EXPECT_EQ(help.find("warm pad"), std::string::npos) << "the help covers the list\n" << help;
        // The second press turns from the commands to the parameters, and Escape closes the help
        // before the list is needed again.
        browse::press(sc.s, browse::key_named("?"));
        const std::string names = sc.show(cols, rows, kUtf8);
        EXPECT_NE(names.find("41 VCF CUTOFF"), std::string::npos) << "the parameters' names\n" << names;
        EXPECT_NE(names.find("84 "), std::string::npos) << "the last of them\n" << names;
        browse::press(sc.s, browse::key_named("Escape"));

        browse::command(sc.s, "frob");
        const std::string error = sc.show(cols, rows, kUtf8);
        harness::Snapshot shown(sc.sent, cols, rows);
        EXPECT_NE(shown.row_text(rows).find("unknown command :frob"), std::string::npos) << error;

        browse::press(sc.s, browse::key_named("/"));
        for (const char ch : std::string("warm"))
            browse::press(sc.s, browse::key_named(std::string(1, ch)));
        const std::string filtered = sc.show(cols, rows, kUtf8);
        harness::Snapshot typed(sc.sent, cols, rows);
        EXPECT_EQ(typed.row_text(rows).substr(0, 5), "/warm") << filtered;
        EXPECT_NE(filtered.find("warm strings"), std::string::npos);
        EXPECT_EQ(filtered.find("brass"), std::string::npos) << "brass meets no filter\n" << filtered;
    }
}

TEST(BrowseScreen, TheMouseChoosesWhatItPressesAndTheWheelScrolls)
{
    Screen sc;
    // Shown first, because a click comes in screen cells and means something only against the
    // layout last drawn.
    sc.show(80, 24, kUtf8);
    // The list's rows start under the tabs and the frame's top.
    browse::click(sc.s, 0, 10, 4);
    EXPECT_EQ(sc.s.program_cursor, 2);
    // 65 goes down and 64 up, three rows at a time: 2 + 3 is held at 4, the last row, and 4 - 3
    // gives 1.
    browse::click(sc.s, 65, 10, 4);
    EXPECT_EQ(sc.s.program_cursor, 4) << "the wheel stops at the end";
    browse::click(sc.s, 64, 10, 4);
    EXPECT_EQ(sc.s.program_cursor, 1);
    browse::click(sc.s, 0, 10, 22);
    EXPECT_EQ(sc.s.program_cursor, 1) << "a press in the pane moves nothing";
    // The cursor is on 1, so this press only moves it to 0. The same press again finds it there
    // and opens the Bank view.
    browse::click(sc.s, 0, 10, 2);
    EXPECT_EQ(sc.s.program_cursor, 0);
    EXPECT_EQ(sc.s.view(), browse::View::programs);
    browse::click(sc.s, 0, 10, 2);
    EXPECT_EQ(sc.s.view(), browse::View::bank) << "a second press on the row zooms in as Enter does";

    // The view has changed, and `slot_width` has to be the Bank view's before it is used.
    sc.show(80, 24, kUtf8);
    const int w = sc.s.list_at.slot_width;
    // Past two whole slots, so inside the third, one row below the first: slot 23.
    browse::click(sc.s, 0, 1 + 2 * w + 1, 3);
    EXPECT_EQ(program::slot_number(sc.s.slot_cursor), 23);
}

} // namespace
