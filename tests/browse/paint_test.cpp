// The grid, its regions and the painter, read back through a terminal
// emulator: what each kind of terminal shows, and that a change sends only
// itself.
#include <gtest/gtest.h>

#include <string>

#include "pc/console/grid.h"
#include "pc/console/paint.h"
#include "tests/harness/harness.h"

using namespace pc::console;

namespace {

struct Kind {
    const char* term;
    const char* codeset;
    harness::Emulation emulation;
    const char* braille; // how a braille cell shows
};

// The two xterm rows differ in codeset, so the "?" for braille comes from the codeset and not from
// the terminal type. The frame is expected as line characters in all four.
const Kind kKinds[] = {
    {"xterm-256color", "UTF-8", {}, "⣿"},
    {"xterm-256color", "ANSI_X3.4-1968", {false, false}, "?"},
    {"vt100", "ANSI_X3.4-1968", {false, false}, "?"},
    {"linux", "UTF-8", {true, true}, "⣿"},
};

Canvas canvas_of(const Kind& k)
{
    Capabilities caps;
    EXPECT_EQ(read_capabilities(k.term, -1, caps), Lack::nothing) << k.term;
    return make_canvas(caps, k.codeset);
}

// `n` characters of row `row` from column `col` (1-based), as shown.
template <typename Shown>
std::string chars(const Shown& shown, int col, int row, int n)
{
    std::string out;
    for (int c = col; c < col + n; ++c)
        out += shown.cell(c, row).ch;
    return out;
}

void draw(Grid& g)
{
    const Region all = whole(g);
    // Counted from 0 here and from 1 in the emulator: this box of 20 x 5 at (2, 1) shows in
    // columns 3 to 22 and rows 2 to 6.
    const Region box = part(all, 2, 1, 20, 5);
    frame(box, " List ", Style{});
    const Region inside = part(box, 1, 1, box.width - 2, box.height - 2);
    text(inside, 0, 0, "warm pad ⣿", Style{3, 4, true});
    // Cut at the region's right edge, and dimmed.
    text(inside, 0, 1, "a long line that does not fit", Style{-1, -1, false, true});
    // The last cell of an 80 x 24 screen. Writing there can make a terminal scroll, which would
    // move all the rows checked.
    put(all, 79, 23, U'x', Style{-1, -1, false, false, true});
}

TEST(Paint, EachTerminalShowsTheGrid)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(std::string(k.term) + " " + k.codeset);
        const Canvas c = canvas_of(k);
        Grid g;
        g.resize(80, 24);
        draw(g);
        Painted p;
        std::string out;
        paint(g, p, c, out);
        harness::Snapshot shown(out, 80, 24, k.emulation);
        EXPECT_EQ(chars(shown, 1, 2, 22), "  ┌ List ────────────┐") << shown.screen_text();
        // Braille takes one column whether it shows as itself or as "?", so 10 characters and 8
        // blanks fill the 18 columns.
        EXPECT_EQ(chars(shown, 1, 3, 22), std::string("  │warm pad ") + k.braille + "        │");
        EXPECT_EQ(chars(shown, 1, 4, 22), "  │a long line that d│");
        EXPECT_EQ(chars(shown, 1, 6, 22), "  └──────────────────┘");
        EXPECT_EQ(shown.cell(80, 24).ch, "x");
        EXPECT_TRUE(shown.cell(80, 24).reverse);
        if (!c.utf8) {
            for (const char ch : out)
                EXPECT_LT(static_cast<unsigned char>(ch), 0x80) << "a byte above 0x7F in " << k.codeset;
        }
    }
}

TEST(Paint, AChangeSendsOnlyItselfAndASizeChangeAll)
{
    const Canvas c = canvas_of(kKinds[0]);
    Grid g;
    g.resize(132, 43);
    draw(g);
    // Carried from one paint to the next, which is how a later call can send the difference alone.
    Painted p;
    std::string out;
    paint(g, p, c, out);
    std::string again;
    paint(g, p, c, again);
    EXPECT_EQ(again, "") << "an unchanged grid sends nothing";

    text(whole(g), 40, 20, "moved", Style{});
    std::string delta;
    paint(g, p, c, delta);
    EXPECT_LT(delta.size(), 32u);
    // The delta makes sense only on top of the bytes before it, so both are replayed together.
    harness::Snapshot shown(out + delta, 132, 43);
    EXPECT_EQ(chars(shown, 41, 21, 5), "moved");
    EXPECT_EQ(chars(shown, 4, 3, 8), "warm pad");

    Grid small;
    small.resize(80, 24);
    draw(small);
    std::string whole_again;
    paint(small, p, c, whole_again);
    // All the bytes go into an 80 x 24 emulator, so what was meant for 132 x 43 lands there first
    // and the last paint has to clear it.
    harness::Snapshot resized(out + delta + whole_again, 80, 24);
    EXPECT_EQ(chars(resized, 41, 21, 5), "     ") << "a new size clears what was there";
}

TEST(Paint, RegionsClipAndTextCountsCharacters)
{
    Grid g;
    g.resize(10, 4);
    const Region r = part(whole(g), 8, 2, 5, 5); // cut to 2 x 2
    EXPECT_EQ(r.width, 2);
    EXPECT_EQ(r.height, 2);
    text(r, 0, 0, "abc", Style{});
    // Starting at -1, the x is lost and the y takes the region's first column; text is cut on the
    // left, not shifted.
    text(r, -1, 1, "xyz", Style{});
    EXPECT_EQ(g.at(8, 2).ch, U'a');
    EXPECT_EQ(g.at(9, 2).ch, U'b');
    EXPECT_EQ(g.at(8, 3).ch, U'y');
    EXPECT_EQ(g.at(9, 3).ch, U'z');
    EXPECT_EQ(g.at(7, 2).ch, U' ');
    EXPECT_EQ(width_of("⣿a─"), 3);
    // The escape and the broken byte 0xFF each take one cell: "[31m" fills columns 1 to 4, which
    // puts the second "?" in column 5.
    text(whole(g), 0, 0, "\x1b[31m\xff", Style{});
    EXPECT_EQ(g.at(0, 0).ch, U'?') << "a control character never reaches the terminal";
    EXPECT_EQ(g.at(5, 0).ch, U'?');
}

} // namespace
