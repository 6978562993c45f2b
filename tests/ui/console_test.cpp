// The console stand-in: screen model, code page 437, key decoding and the
// renderer, whose bytes are played into a terminal emulator.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "pc/console/conio.h"
#include "pc/console/console.h"
#include "pc/console/cp437.h"
#include "pc/console/keys.h"
#include "pc/console/loop.h"
#include "pc/console/paint.h"
#include "pc/console/render.h"
#include "pc/dos.h"
#include "tests/harness/harness.h"
#include "tests/ui/device_util.h"
#include "tests/ui/model_util.h"

namespace {

using namespace pc::console;

TEST(ScreenModel, WritingWrapsAndPositionsOffTheScreenAreIgnored)
{
    start_headless();
    textcolor(14);
    textbackground(4);
    gotoxy(78, 3);
    cputs("abcd");
    EXPECT_EQ(model::text(78, 3, 3), "abc");
    EXPECT_EQ(model::text(1, 4, 1), "d");
    EXPECT_EQ(model::at(1, 4), (Cell{'d', 14, 4}));
    EXPECT_EQ(model::cursor_col(), 2);
    EXPECT_EQ(model::cursor_row(), 4);
    struct {
        int x, y;
    } const off[] = {{0, 5}, {81, 5}, {5, 0}, {5, 26}, {-1, -1}};
    for (const auto& o : off) {
        gotoxy(o.x, o.y);
        EXPECT_EQ(model::cursor_col(), 2);
        EXPECT_EQ(model::cursor_row(), 4);
    }
    // The last cell is written; nothing scrolls, nothing runs past it.
    gotoxy(79, 25);
    cputs("yz!");
    EXPECT_EQ(model::text(79, 25, 2), "yz");
    EXPECT_EQ(model::text(1, 1, 1), " ");
    // Background keeps three bits, foreground four.
    textcolor(31);
    textbackground(9);
    EXPECT_EQ(screen().fg, 15);
    EXPECT_EQ(screen().bg, 1);
    clrscr();
    EXPECT_EQ(model::at(40, 12), (Cell{' ', 15, 1}));
    EXPECT_EQ(model::cursor_col(), 1);
    EXPECT_EQ(model::cursor_row(), 1);
}

TEST(CodePage437, BoxCharactersAndEveryCharacterBothWays)
{
    struct {
        uint8_t ch;
        char32_t u;
    } const known[] = {
        {0xC9, U'╔'}, {0xBB, U'╗'}, {0xC8, U'╚'}, {0xBC, U'╝'}, {0xCD, U'═'}, {0xBA, U'║'},
        {'A', U'A'},  {0x82, U'é'}, {0xE1, U'ß'}, {0x01, U'☺'}, {0x7F, U'⌂'}, {0xFF, U'\u00A0'},
    };
    for (const auto& k : known) {
        EXPECT_EQ(cp437_to_unicode(k.ch), k.u) << int(k.ch);
        EXPECT_EQ(unicode_to_cp437(k.u), k.ch) << int(k.ch);
    }
    for (int i = 1; i < 256; ++i)
        EXPECT_EQ(unicode_to_cp437(cp437_to_unicode(static_cast<uint8_t>(i))), i) << i;
    EXPECT_EQ(unicode_to_cp437(U'€'), -1);
    std::string out;
    append_utf8(out, 0xC9);
    append_utf8(out, 'x');
    append_utf8(out, 0x82);
    EXPECT_EQ(out, "╔xé");
}

TEST(KeyDecoding, SequencesAsThePcKeyboardsCodes)
{
    struct {
        const char* name;
        std::string bytes;
        bool complete;
        size_t length;
        int code, scan;
    } const cases[] = {
        {"letter", "a", false, 1, 'a', 0},
        {"Enter CR", "\r", false, 1, 13, 0},
        {"Enter LF", "\n", false, 1, 13, 0},
        {"Backspace DEL", "\x7f", false, 1, 8, 0},
        {"Backspace BS", "\x08", false, 1, 8, 0},
        {"Ctrl-C", "\x03", false, 1, 3, 0},
        {"Ctrl-@ as the PC gives it", std::string(1, '\0'), false, 1, 0, 3},
        {"Up CSI", "\x1b[A", false, 3, 0, 72},
        {"Down CSI", "\x1b[B", false, 3, 0, 80},
        {"Up SS3", "\x1bOA", false, 3, 0, 72},
        {"Down SS3", "\x1bOB", false, 3, 0, 80},
        {"Right", "\x1b[C", false, 3, 0, 77},
        {"Left", "\x1b[D", false, 3, 0, 75},
        {"Home", "\x1b[H", false, 3, 0, 71},
        {"Home tilde", "\x1b[1~", false, 4, 0, 71},
        {"End", "\x1bOF", false, 3, 0, 79},
        {"End tilde", "\x1b[4~", false, 4, 0, 79},
        {"Page Up", "\x1b[5~", false, 4, 0, 73},
        {"Page Down", "\x1b[6~", false, 4, 0, 81},
        {"Insert", "\x1b[2~", false, 4, 0, 82},
        {"Delete", "\x1b[3~", false, 4, 0, 83},
        {"F1 SS3", "\x1bOP", false, 3, 0, 59},
        {"F4 SS3", "\x1bOS", false, 3, 0, 62},
        {"F1 Linux", "\x1b[[A", false, 4, 0, 59},
        {"F5", "\x1b[15~", false, 5, 0, 63},
        {"F6", "\x1b[17~", false, 5, 0, 64},
        {"F10", "\x1b[21~", false, 5, 0, 68},
        {"F11", "\x1b[23~", false, 5, 0, 133},
        {"F12", "\x1b[24~", false, 5, 0, 134},
        {"Ctrl-Up", "\x1b[1;5A", false, 6, 0, 72},
        {"keypad Enter", "\x1bOM", false, 3, 13, 0},
        {"unknown CSI dropped", "\x1b[99~", false, 5, -1, 0},
        {"unknown final dropped", "\x1b[2z", false, 4, -1, 0},
        {"Escape alone, later", "\x1b", false, 0, -1, 0},
        {"Escape alone, after the pause", "\x1b", true, 1, 27, 0},
        {"CSI cut short, later", "\x1b[1", false, 0, -1, 0},
        {"CSI cut short, after the pause", "\x1b[1", true, 1, 27, 0},
        {"SS3 cut short, after the pause", "\x1bO", true, 1, 27, 0},
        {"Escape then a letter", "\x1bx", false, 1, 27, 0},
        {"Escape Escape", "\x1b\x1b", false, 1, 27, 0},
        {"UTF-8 letter", "\xC3\xA9", false, 2, 0x82, 0},
        {"UTF-8 cut short, later", "\xC3", false, 0, -1, 0},
        {"UTF-8 outside the code page", "\xE2\x82\xAC", false, 3, -1, 0},
        {"stray continuation byte", "\x80", false, 1, -1, 0},
        {"only the first key", "ab", false, 1, 'a', 0},
        {"arrow then more", "\x1b[Bx", false, 3, 0, 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Key k = decode_key(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.complete);
        EXPECT_EQ(k.length, c.length);
        if (c.length == 0)
            continue;
        EXPECT_EQ(k.code, c.code);
        EXPECT_EQ(k.scan, c.scan);
    }
}

TEST(KeyDecoding, GetchGivesExtendedKeysAsTwoCodes)
{
    start_headless();
    type("\x1b[Ax\x1bOB\x1b[24~");
    std::vector<int> codes;
    for (int i = 0; i < 7; ++i)
        codes.push_back(getch());
    EXPECT_EQ(codes, (std::vector<int>{0, 72, 'x', 0, 80, 0, 134}));
    EXPECT_FALSE(starved());
    // A lone Escape at the end of what has come is the Escape key.
    type("\x1b");
    EXPECT_EQ(getch(), 27);
    EXPECT_FALSE(starved());
    EXPECT_EQ(getch(), 27);
    EXPECT_TRUE(starved());
}

int say_break()
{
    fprintf(stderr, "break served\n");
    return 0;
}

TEST(KeyDecoding, CtrlCByteIsABreak)
{
    // A terminal whose interrupt key is not Ctrl-C sends it as a byte.
    struct {
        const char* name;
        void (*read)();
    } const cases[] = {
        {"at a key", [] {
             for (int i = 0; i < 6; ++i)
                 getch();
         }},
        {"at a typed line", [] {
             char line[80];
             getline_stdin(line, sizeof line, 78);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(
            {
                start_headless();
                ctrlbrk(say_break);
                type("ab\x03" "cd\r");
                c.read();
                fprintf(stderr, "not broken\n");
                exit(3);
            },
            testing::ExitedWithCode(0), "^break served\n$");
    }
}

// The renderer's bytes, played into a terminal emulator of each type, give
// the model's cells on it.
const devices::Kind kKinds[] = {devices::kXterm, devices::kLinux, devices::kScreen, devices::kVt100, devices::kXtermC};

TEST(Renderer, SendsOnlyWhatChangedAndTheTerminalMatchesTheModel)
{
    for (const auto& kind : kKinds) {
        SCOPED_TRACE(std::string(kind.term) + " " + kind.codeset);
        const Device device = devices::device(kind);
        Screen s;
        Shown shown;
        std::string all;
        std::string out;
        render(s, shown, 25, device, out);
        EXPECT_NE(out.find(device.caps.clear), std::string::npos);
        all += out;
        devices::expect_terminal_shows(kind, all, s);

        // Nothing changed: nothing is sent.
        out.clear();
        render(s, shown, 25, device, out);
        EXPECT_EQ(out, "");

        // Random writes in all colours: the terminal keeps up, and each render
        // sends far less than a whole screen.
        std::mt19937 rng(7);
        for (int round = 0; round < 40; ++round) {
            for (int n = 0; n < 12; ++n) {
                set_foreground(s, static_cast<int>(rng() % 16));
                set_background(s, static_cast<int>(rng() % 8));
                move_to(s, static_cast<int>(rng() % 80) + 1, static_cast<int>(rng() % 25) + 1);
                const int len = static_cast<int>(rng() % 6) + 1;
                for (int i = 0; i < len; ++i)
                    put(s, static_cast<uint8_t>(rng() % 256));
            }
            out.clear();
            render(s, shown, 25, device, out);
            EXPECT_LT(out.size(), 1200u);
            all += out;
            devices::expect_terminal_shows(kind, all, s);
        }
    }
}

TEST(Renderer, CursorAndTheLastColumn)
{
    const Device device = devices::device(devices::kXterm);
    Screen s;
    Shown shown;
    std::string out;
    render(s, shown, 25, device, out);
    struct {
        int col, row;
        const char* text;
        int cursor_col, cursor_row;
    } const cases[] = {
        {79, 5, "ab", 1, 6},   // a write ending in column 80 wraps the cursor
        {80, 7, "c", 1, 8},
        {1, 1, "", 1, 1},
        {52, 11, "", 52, 11},
        {10, 25, "zz", 12, 25},
    };
    for (const auto& c : cases) {
        move_to(s, c.col, c.row);
        for (const char* p = c.text; *p != '\0'; ++p)
            put(s, static_cast<uint8_t>(*p));
        std::string step;
        render(s, shown, 25, device, step);
        out += step;
        EXPECT_EQ(s.cursor_col(), c.cursor_col);
        EXPECT_EQ(s.cursor_row(), c.cursor_row);
        devices::expect_terminal_shows(devices::kXterm, out, s);
    }
}

TEST(Renderer, TwentyFourRowsLeaveOutTheLast)
{
    Screen s;
    set_background(s, 1);
    clear(s);
    move_to(s, 1, 25);
    put(s, 'Q');
    Shown shown;
    std::string out;
    render(s, shown, 24, devices::device(devices::kXterm), out);
    EXPECT_EQ(out.find('Q'), std::string::npos);
    devices::expect_terminal_shows(devices::kXterm, out, s, 24);
}

// In a window larger than the PC's screen, the screen takes its top left
// 80 x 25 and the rest stays the terminal's own blank; a new window size
// draws everything anew.
TEST(Renderer, TheScreenTakesTheTopLeftOfALargerWindow)
{
    for (const auto& kind : {devices::kXterm, devices::kVt100}) {
        SCOPED_TRACE(kind.term);
        const Device device = devices::device(kind);
        Screen s;
        set_foreground(s, White);
        set_background(s, Blue);
        clear(s);
        move_to(s, 78, 3);
        for (const char* p = "abcde"; *p != '\0'; ++p)
            put(s, static_cast<uint8_t>(*p));
        move_to(s, 80, 25);
        put(s, 0xC9);
        Shown shown;
        std::string out;
        render(s, shown, 100, 30, device, out);
        std::string change;
        move_to(s, 5, 5);
        put(s, 'x');
        render(s, shown, 100, 30, device, change);
        EXPECT_LT(change.size(), 24u) << "a change sends only itself";
        devices::expect_terminal_shows(kind, out + change, s);
        const harness::Snapshot term(out + change, 100, 30, kind.emulation);
        for (int row = 1; row <= 30; ++row)
            for (int col = row <= kRows ? kColumns + 1 : 1; col <= 100; ++col) {
                const harness::Cell c = term.cell(col, row);
                ASSERT_EQ(c.ch, " ") << col << "," << row;
                ASSERT_EQ(c.bg, -1) << col << "," << row;
            }

        std::string larger;
        render(s, shown, 120, 40, device, larger);
        const harness::Snapshot resized(out + change + larger, 120, 40, kind.emulation);
        EXPECT_EQ(resized.row_text(5).substr(0, 5), "    x");
        EXPECT_NE(larger.find(device.caps.clear), std::string::npos) << "a new size is drawn whole";
    }
}

// A region smaller than the screen gets the part of it that fits, and
// nothing outside the region is touched; the cursor stays inside.
TEST(Renderer, TheScreenIsCutToItsRegion)
{
    const Device device = devices::device(devices::kXterm);
    Screen s;
    set_foreground(s, White);
    set_background(s, Blue);
    clear(s);
    struct {
        int col, row;
        char ch;
    } const writes[] = {{1, 1, 'A'}, {50, 8, 'C'}, {51, 8, 'D'}, {1, 9, 'E'}};
    for (const auto& w : writes) {
        move_to(s, w.col, w.row);
        put(s, static_cast<uint8_t>(w.ch));
    }
    move_to(s, 60, 20);
    Grid g;
    g.resize(100, 30);
    fill(whole(g), Style{});
    for (int row = 0; row < g.rows; ++row)
        for (int col = 0; col < g.columns; ++col)
            g.at(col, row).ch = U'#';
    draw_screen(part(whole(g), 10, 3, 50, 8), s, device);
    struct {
        int col, row;
        char32_t ch;
    } const cells[] = {
        {10, 3, U'A'}, {11, 3, U' '}, {59, 10, U'C'}, // inside
        {60, 10, U'#'}, {10, 11, U'#'}, {9, 3, U'#'}, {10, 2, U'#'}, // outside
    };
    for (const auto& c : cells)
        EXPECT_EQ(g.at(c.col, c.row).ch, c.ch) << c.col << "," << c.row;
    EXPECT_EQ(g.at(10, 3).style, (Style{15, 4, false, false, false})) << "the PC's white on blue as ANSI colours";
    EXPECT_TRUE(g.show_cursor);
    EXPECT_EQ(g.cursor_col, 59);
    EXPECT_EQ(g.cursor_row, 10);
}

// The pen a style is drawn with on each kind of terminal.
TEST(Painter, PenOnEachTerminal)
{
    Capabilities xterm, linux_console, vt100;
    ASSERT_EQ(read_capabilities("xterm-256color", -1, xterm), Lack::nothing);
    ASSERT_EQ(read_capabilities("linux", -1, linux_console), Lack::nothing);
    ASSERT_EQ(read_capabilities("vt100", -1, vt100), Lack::nothing);
    Capabilities no_reverse = vt100;
    no_reverse.reverse.clear();
    struct {
        const char* what;
        const Capabilities& caps;
        Style in, out;
    } const cases[] = {
        {"16 colours: bright as they are", xterm, {12, 4, false, false, false}, {12, 4, false, false, false}},
        {"8 colours: a bright foreground is bold", linux_console, {15, 4, false, false, false}, {7, 4, true, false, false}},
        {"8 colours: others as they are", linux_console, {3, 0, true, false, true}, {3, 0, true, false, true}},
        {"no colours: reverse video kept", vt100, {15, 4, false, false, true}, {-1, -1, false, false, true}},
        {"no colours and no reverse video", no_reverse, {15, 4, false, false, true}, {-1, -1, false, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pen_on(c.caps, c.in), c.out) << c.what;
    // Half-bright only where the entry has it.
    ASSERT_FALSE(xterm.dim.empty());
    Capabilities no_dim = xterm;
    no_dim.dim.clear();
    const Style dim{-1, -1, false, true, false};
    EXPECT_TRUE(pen_on(xterm, dim).dim);
    EXPECT_FALSE(pen_on(no_dim, dim).dim);
}

// The one wait the loop and the menu's key reading share.
int g_breaks = 0;
int count_break()
{
    ++g_breaks;
    return 1;
}
int g_stops = 0;
void count_stop()
{
    ++g_stops;
}

TEST(LoopWait, BytesTimeoutEndAndBreaks)
{
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    g_breaks = g_stops = 0;
    ctrlbrk(count_break);
    pc::dos::on_stop(count_stop);
    std::string into = "k";

    loop::Woken w = loop::wait(input[0], into, 0);
    EXPECT_TRUE(w.timed_out);
    EXPECT_FALSE(w.bytes || w.ended);

    ASSERT_EQ(write(input[1], "ab", 2), 2);
    w = loop::wait(input[0], into, -1);
    EXPECT_TRUE(w.bytes);
    EXPECT_EQ(into, "kab");

    // A break and a stop are served by their handlers while waiting for ever.
    pc::dos::raise_stop();
    pc::dos::raise_break();
    w = loop::wait(input[0], into, -1);
    EXPECT_EQ(g_breaks, 1);
    EXPECT_EQ(g_stops, 1);
    EXPECT_TRUE(loop::wait(input[0], into, 0).timed_out) << "the break was taken";

    close(input[1]);
    w = loop::wait(input[0], into, -1);
    EXPECT_TRUE(w.ended);
    EXPECT_EQ(into, "kab");
    pc::dos::on_stop(nullptr);
    close(input[0]);
}

} // namespace
