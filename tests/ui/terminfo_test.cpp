// What the console takes from a terminal type's terminfo entry and from the
// locale's codeset, and the cells a terminal without colours shows reversed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "pc/console/charset.h"
#include "pc/console/emphasis.h"
#include "pc/console/screen.h"
#include "pc/console/terminfo.h"

namespace {

using namespace pc::console;

TEST(Terminfo, WhatEachTerminalTypeOffers)
{
    struct {
        const char* term;
        Lack lack;
        int colours;
        bool alternate_screen;
        bool line_drawing;
        const char* reverse;
    } const cases[] = {
        {"xterm-256color", Lack::nothing, 256, true, true, "\x1b[7m"},
        {"tmux-256color", Lack::nothing, 256, true, true, "\x1b[7m"},
        {"linux", Lack::nothing, 8, false, true, "\x1b[7m"},
        // screen's smso is italics: rev comes first.
        {"screen", Lack::nothing, 8, true, true, "\x1b[7m"},
        // Its delays ($<2>) are left out.
        {"vt100", Lack::nothing, 0, false, true, "\x1b[7m"},
        {"vt52", Lack::nothing, 0, false, true, ""},
        {"dumb", Lack::cursor_addressing, 0, false, false, ""},
        {"no-such-terminal-type", Lack::type_unknown, 0, false, false, ""},
        {"", Lack::type_not_set, 0, false, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.term);
        Capabilities caps;
        EXPECT_EQ(read_capabilities(c.term, -1, caps), c.lack);
        EXPECT_EQ(caps.colours, c.colours);
        EXPECT_EQ(!caps.smcup.empty() && !caps.rmcup.empty(), c.alternate_screen);
        EXPECT_EQ(!caps.smacs.empty() && !caps.acsc.empty(), c.line_drawing);
        EXPECT_EQ(caps.reverse, c.reverse);
        for (const std::string* s : {&caps.cup, &caps.clear, &caps.sgr0, &caps.bold, &caps.reverse})
            EXPECT_EQ(s->find("$<"), std::string::npos) << *s;
    }
    Capabilities none;
    EXPECT_EQ(read_capabilities(nullptr, -1, none), Lack::type_not_set);
}

TEST(Terminfo, CursorAddressingAndThePen)
{
    Capabilities xterm;
    ASSERT_EQ(read_capabilities("xterm-256color", -1, xterm), Lack::nothing);
    EXPECT_TRUE(xterm.ecma_cup);
    EXPECT_TRUE(xterm.joinable_pen);
    EXPECT_EQ(cursor_to(xterm, 1, 5), "\x1b[5H");
    EXPECT_EQ(cursor_to(xterm, 52, 11), "\x1b[11;52H");
    EXPECT_EQ(xterm.fg[15], "\x1b[97m");
    EXPECT_EQ(xterm.bg[4], "\x1b[44m");

    // The VT52 addresses the cursor with characters: row, then column, from
    // a space up.
    Capabilities vt52;
    ASSERT_EQ(read_capabilities("vt52", -1, vt52), Lack::nothing);
    EXPECT_FALSE(vt52.ecma_cup);
    EXPECT_EQ(cursor_to(vt52, 1, 1), "\x1bY  ");
    EXPECT_EQ(cursor_to(vt52, 52, 11), "\x1bY*S");

    Capabilities linux_console;
    ASSERT_EQ(read_capabilities("linux", -1, linux_console), Lack::nothing);
    EXPECT_EQ(linux_console.fg[7], "\x1b[37m");
    EXPECT_EQ(linux_console.fg[8], "");
}

TEST(Terminfo, MessagesNameTheTerminalAndWhatItLacks)
{
    EXPECT_EQ(lack_message(Lack::cursor_addressing, "dumb"),
              "ORVEK Program Manager cannot show its screen on terminal type \"dumb\": it has no cursor addressing.");
    EXPECT_EQ(lack_message(Lack::type_unknown, "vt999"),
              "ORVEK Program Manager cannot show its screen on terminal type \"vt999\": terminfo has no entry "
              "for it, so its cursor addressing is not known.");
    // A type's control characters are not sent on.
    EXPECT_EQ(lack_message(Lack::type_unknown, "x\x1b[2J\xC3\xA9"),
              "ORVEK Program Manager cannot show its screen on terminal type \"x?[2J??\": terminfo has no entry "
              "for it, so its cursor addressing is not known.");
    EXPECT_EQ(lack_message(Lack::type_not_set, ""),
              "ORVEK Program Manager cannot show its screen: the terminal type is not set (TERM), so its "
              "cursor addressing is not known.");
}

constexpr char kVt100Acs[] = "``aaffggjjkkllmmnnooppqqrrssttuuvvwwxxyyzz{{||}}~~";

TEST(Charset, EachCodePage437CharacterInTheCodeset)
{
    struct {
        const char* codeset;
        const char* acsc;
        uint8_t ch;
        const char* bytes;
        bool line_drawing;
    } const cases[] = {
        {"UTF-8", kVt100Acs, 0xC9, "╔", false},
        {"utf8", "", 0xCD, "═", false},
        {"UTF-8", "", 0x82, "é", false},
        // Double lines as the line-drawing set's single ones.
        {"ANSI_X3.4-1968", kVt100Acs, 0xC9, "l", true},
        {"ANSI_X3.4-1968", kVt100Acs, 0xBB, "k", true},
        {"ANSI_X3.4-1968", kVt100Acs, 0xC8, "m", true},
        {"ANSI_X3.4-1968", kVt100Acs, 0xBC, "j", true},
        {"ANSI_X3.4-1968", kVt100Acs, 0xCD, "q", true},
        {"ANSI_X3.4-1968", kVt100Acs, 0xBA, "x", true},
        {"ANSI_X3.4-1968", kVt100Acs, 0xC5, "n", true},
        {"ANSI_X3.4-1968", kVt100Acs, 0xCC, "t", true},
        {"ANSI_X3.4-1968", kVt100Acs, 0xD1, "w", true},
        // A set that holds other characters than the VT100's for them.
        {"ANSI_X3.4-1968", "lAqB", 0xDA, "A", true},
        {"ANSI_X3.4-1968", "lAqB", 0xC4, "B", true},
        // ... and lacks some: those become plain characters.
        {"ANSI_X3.4-1968", "lAqB", 0xB3, "|", false},
        {"ANSI_X3.4-1968", "lAqB", 0xCE, "+", false},
        // No line drawing at all.
        {"ANSI_X3.4-1968", "", 0xC9, "+", false},
        {"ANSI_X3.4-1968", "", 0xCD, "-", false},
        {"ANSI_X3.4-1968", "", 0xBA, "|", false},
        {"ANSI_X3.4-1968", "", 'A', "A", false},
        {"ANSI_X3.4-1968", "", 0x00, " ", false},
        {"ANSI_X3.4-1968", "", 0x82, "?", false},
        {"ANSI_X3.4-1968", "", 0x01, "?", false},
        {"ANSI_X3.4-1968", "", 0xDB, "?", false},
        // An 8-bit codeset has some of them.
        {"ISO-8859-1", kVt100Acs, 0x82, "\xE9", false},
        {"ISO-8859-1", kVt100Acs, 0xAB, "\xBD", false},
        {"ISO-8859-1", kVt100Acs, 0xE1, "\xDF", false},
        {"ISO-8859-1", kVt100Acs, 0x01, "?", false},
        {"ISO-8859-1", kVt100Acs, 0xBA, "x", true},
        {"KOI8-R", "", 0xF7, "\x97", false}, // ≈
        {"KOI8-R", "", 0x82, "?", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.codeset) + " " + std::to_string(c.ch));
        const Glyphs g = make_glyphs(c.codeset, c.acsc);
        EXPECT_EQ(g[c.ch].bytes, c.bytes);
        EXPECT_EQ(g[c.ch].line_drawing, c.line_drawing);
    }
}

TEST(Charset, NoCharacterLeavesSevenBitsInTheCLocale)
{
    for (const char* acsc : {kVt100Acs, ""}) {
        const Glyphs g = make_glyphs("ANSI_X3.4-1968", acsc);
        for (int i = 0; i < 256; ++i) {
            ASSERT_EQ(g[static_cast<size_t>(i)].bytes.size(), 1u) << i;
            const auto b = static_cast<unsigned char>(g[static_cast<size_t>(i)].bytes[0]);
            EXPECT_TRUE(b >= 0x20 && b < 0x7F) << i;
        }
    }
}

Screen with_text(std::initializer_list<std::pair<std::pair<int, int>, const char*>> texts)
{
    Screen s;
    for (const auto& [at, text] : texts) {
        move_to(s, at.first, at.second);
        for (const char* p = text; *p != '\0'; ++p)
            put(s, static_cast<uint8_t>(*p));
    }
    return s;
}

// The marked columns of a row, as a string of '#' and '.' from column 1.
std::string marked(const Marks& m, int row)
{
    std::string s;
    for (int col = 1; col <= kColumns; ++col)
        s += m[static_cast<size_t>((row - 1) * kColumns + col - 1)] ? '#' : '.';
    return s;
}

std::string none()
{
    return std::string(kColumns, '.');
}

std::string span(int from, int to)
{
    std::string s(kColumns, '.');
    for (int col = from; col <= to; ++col)
        s[static_cast<size_t>(col - 1)] = '#';
    return s;
}

TEST(Emphasis, MarkedEntryAndMessageLine)
{
    struct {
        const char* name;
        Screen screen;
        int row;
        std::string marks;
    } const cases[] = {
        {"the marked entry, markers included",
         with_text({{{28, 10}, "->"}, {{30, 10}, "Save ORVEK Bank"}, {{51, 10}, "<-"}}), 10, span(28, 52)},
        {"a marker without its other half", with_text({{{28, 10}, "->  Save"}}), 10, none()},
        {"a message", with_text({{{32, 22}, "Data received OK"}}), kMessageRow, span(32, 47)},
        {"a prompt and what is typed", with_text({{{17, 22}, "Please enter a filename (up to 8 characters): "}, {{63, 22}, "demo"}}),
         kMessageRow, span(17, 66)},
        {"an empty message line", with_text({{{30, 21}, "x"}}), kMessageRow, none()},
        {"the frame's sides are not the message",
         with_text({{{1, 22}, "|"}, {{80, 22}, "|"}, {{40, 22}, "y"}}), kMessageRow, span(40, 40)},
        {"other rows are left alone", with_text({{{17, 23}, "[ MAKE CHOICE ]"}}), 23, none()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Marks m;
        m.fill(true);
        mark_emphasis(c.screen, m);
        EXPECT_EQ(marked(m, c.row), c.marks);
        int total = 0;
        for (const bool b : m)
            total += b;
        EXPECT_EQ(total, static_cast<int>(std::count(c.marks.begin(), c.marks.end(), '#')));
    }
}

} // namespace
