// orvek browse end to end, on a pseudo-terminal read through libvterm: the
// screen at its sizes and in both codesets, a change kept and shown by the
// command line, a kill -9 that loses nothing kept, the built-in instrument
// giving the working bank back, a window too small, and a filter that
// sees the library's changes.
#include <gtest/gtest.h>

#include <signal.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "program/image.h"
#include "tests/harness/harness.h"
#include "tests/ports/support.h"

namespace {

using namespace harness;

const std::string kOrvek = ORVEK_BINARY_DIR "/app/orvek";

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A folder with a library that holds one imported bank of random programs.
struct Library {
    std::string dir = make_temp_dir();
    std::string library = dir + "/library.sqlite";
    Library()
    {
        program::Image image{};
        std::mt19937 random(7);
        for (int i = IMAGE_PROGS; i < IMAGE_CHKSUM; ++i)
            image[static_cast<size_t>(i)] = static_cast<unsigned char>(random());
        program::mend_checksum(image);
        std::ofstream(dir + "/gig.bank", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
        EXPECT_EQ(command("import " + dir + "/gig.bank").first, 0);
    }
    ~Library() { std::filesystem::remove_all(dir); }
    // Runs orvek with `args`: its status and standard output.
    std::pair<int, std::string> command(const std::string& args) const
    {
        const std::string line = "ORVEK_LIBRARY=" + library + " " + kOrvek + " " + args + " 2>&1";
        FILE* p = popen(line.c_str(), "r");
        std::string out;
        char buf[4096];
        for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
            out.append(buf, n);
        const int status = pclose(p);
        return {WEXITSTATUS(status), out};
    }
    Options options(int cols = 80, int rows = 24, bool utf8 = true) const
    {
        Options o;
        o.args = {"browse"};
        o.cols = cols;
        o.rows = rows;
        o.env["ORVEK_LIBRARY"] = library;
        o.env["ORVEK_MIDI"] = "sim";
        o.cwd = dir;
        if (!utf8) {
            o.env["LC_ALL"] = "C";
            o.emulation.utf8 = false;
        }
        return o;
    }
};

bool on_screen(Session& s, const std::string& text)
{
    return s.wait_until([&] { return s.screen_text().find(text) != std::string::npos; });
}

void type(Session& s, const std::string& line)
{
    s.send(line);
    s.send(keys::Enter);
}

TEST(BrowseEndToEnd, EachSizeAndLocaleShowsTheScreenAndPutsTheTerminalBack)
{
    Library lib;
    struct Case {
        int cols, rows;
        bool utf8;
    };
    for (const Case c : {Case{80, 24, true}, Case{80, 24, false}, Case{132, 43, true}, Case{132, 43, false}}) {
        SCOPED_TRACE(std::to_string(c.cols) + (c.utf8 ? " UTF-8" : " C"));
        Session s(lib.options(c.cols, c.rows, c.utf8));
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_TRUE(s.wait_text(1, "1 Programs")) << s.screen_text();
        EXPECT_TRUE(s.alt_screen());
        s.send("2");
        ASSERT_TRUE(on_screen(s, "88 ")) << s.screen_text();
        EXPECT_TRUE(on_screen(s, "DEG 3")) << s.screen_text();
        EXPECT_TRUE(s.wait_text(c.rows, "? help")) << s.screen_text();
        // A press on slot 21, where xterm reports the mouse.
        const int row21 = c.rows > 24 ? 5 : 4; // two rows to a slot row on the larger screen
        EXPECT_FALSE(s.cell(2, row21).reverse);
        s.send("\x1b[<0;3;" + std::to_string(row21) + "M\x1b[<0;3;" + std::to_string(row21) + "m");
        EXPECT_TRUE(s.wait_until([&] { return s.cell(2, row21).reverse; })) << s.screen_text();
        s.send("q");
        EXPECT_EQ(s.wait_exit(), 0);
        EXPECT_NE(s.output().find("\x1b[?1000h"), std::string::npos) << "mouse reports asked for";
        EXPECT_NE(s.output().find("\x1b[?1000l"), std::string::npos) << "and taken back";
        EXPECT_FALSE(s.alt_screen());
        EXPECT_TRUE(s.cursor_visible());
        if (!c.utf8) {
            for (const char ch : s.output())
                ASSERT_LT(static_cast<unsigned char>(ch), 0x80) << "a byte above 0x7F in the C locale";
        }
    }
}

TEST(BrowseEndToEnd, AChangeUndoneRedoneAndKeptIsWhatShowSees)
{
    Library lib;
    {
        Session s(lib.options());
        ASSERT_TRUE(s.wait_text(1, "1 Programs")) << s.error() << s.screen_text();
        // The library's rows, narrowed by the query's grammar as it is typed.
        ASSERT_TRUE(s.wait_text(1, "64 programs")) << s.screen_text();
        s.send("/tag:none");
        ASSERT_TRUE(on_screen(s, "no program meets the filter")) << s.screen_text();
        s.send(keys::Escape);
        ASSERT_TRUE(s.wait_text(1, "64 programs")) << s.screen_text();
        s.send("/cutoff<0");
        EXPECT_TRUE(s.wait_text(1, "0 programs")) << s.screen_text();
        s.send(keys::Escape);
        s.send("2");
        type(s, ":set cutoff 57");
        ASSERT_TRUE(on_screen(s, "slot 11: VCF CUTOFF")) << s.screen_text();
        EXPECT_TRUE(on_screen(s, "CUTOFF 57"));
        s.send("u");
        ASSERT_TRUE(on_screen(s, "undone:")) << s.screen_text();
        s.send("\x12"); // Ctrl-R
        ASSERT_TRUE(on_screen(s, "redone:")) << s.screen_text();
        type(s, ":keep from the screen");
        ASSERT_TRUE(on_screen(s, "kept as snapshot @2")) << s.screen_text();
        s.send("q");
        EXPECT_EQ(s.wait_exit(), 0);
    }
    const auto [status, out] = lib.command("show @:11");
    EXPECT_EQ(status, 0) << out;
    const size_t at = out.find("VCF CUTOFF");
    ASSERT_NE(at, std::string::npos) << out;
    EXPECT_NE(out.substr(at, out.find('\n', at) - at).find("57"), std::string::npos) << out;
}

TEST(BrowseEndToEnd, View5ShowsTheGenerationsAndExploreAndPickOpenNewOnes)
{
    Library lib;
    const auto [bred, line] = lib.command("explore @1:11 --seed 5");
    ASSERT_EQ(bred, 0) << line;
    ASSERT_EQ(line.rfind("@2  mutate  seed 5", 0), 0u) << line;
    {
        Session s(lib.options());
        ASSERT_TRUE(s.wait_text(1, "1 Programs")) << s.error() << s.screen_text();
        s.send("5");
        ASSERT_TRUE(s.wait_text(1, "5 Generations")) << s.screen_text();
        ASSERT_TRUE(on_screen(s, "> @2  ")) << s.screen_text();
        EXPECT_TRUE(on_screen(s, "mutate of ")) << s.screen_text();
        // Slot 21 of the imported bank, marked, breeds generation @3.
        s.send("2");
        s.send(keys::Down);
        s.send(" ");
        type(s, ":explore");
        ASSERT_TRUE(on_screen(s, "generation @3 is the working bank")) << s.screen_text();
        // The mark moved the cursor to 22; a child of @3 below it, picked,
        // becomes the parent of @4.
        s.send(keys::Down);
        type(s, ":pick");
        ASSERT_TRUE(on_screen(s, "generation @4 is the working bank")) << s.screen_text();
        s.send("5");
        ASSERT_TRUE(on_screen(s, "> @4  ")) << s.screen_text();
        EXPECT_TRUE(on_screen(s, "pick 32 from @3")) << s.screen_text();
        s.send("q");
        EXPECT_EQ(s.wait_exit(), 0);
    }
    const auto [status, tree] = lib.command("explore tree");
    EXPECT_EQ(status, 0) << tree;
    EXPECT_NE(tree.find("@3  "), std::string::npos) << tree;
    EXPECT_NE(tree.find("  @4  "), std::string::npos) << "@4 grows from @3: " << tree;
    // The pick is the parent of @4: slot 32 of @3 in its slot 11.
    const auto [picked_status, picked] = lib.command("show @3:32");
    const auto [parent_status, parent] = lib.command("show @4:11");
    EXPECT_EQ(picked_status, 0) << picked;
    EXPECT_EQ(parent_status, 0) << parent;
    EXPECT_EQ(picked.substr(picked.find('\n')), parent.substr(parent.find('\n')));
}

TEST(BrowseEndToEnd, AKillLosesNoChangeThatWasShownAndTheWindowTooSmallGetsOneLine)
{
    Library lib;
    {
        Session s(lib.options());
        ASSERT_TRUE(s.wait_text(1, "1 Programs")) << s.error() << s.screen_text();
        s.send("2");
        for (const int v : {10, 20, 33}) {
            type(s, ":set cutoff " + std::to_string(v));
            ASSERT_TRUE(on_screen(s, "-> " + std::to_string(v))) << s.screen_text();
        }
        s.signal(SIGKILL);
        EXPECT_EQ(s.wait_exit(), 128 + SIGKILL);
    }
    Session s(lib.options());
    ASSERT_TRUE(s.wait_text(1, "1 Programs")) << s.screen_text();
    s.send("2");
    ASSERT_TRUE(on_screen(s, "CUTOFF 33")) << "the working bank goes on where it was\n" << s.screen_text();
    s.send("u");
    ASSERT_TRUE(on_screen(s, "CUTOFF 20")) << "and so does its undo\n" << s.screen_text();

    s.resize(60, 20);
    ASSERT_TRUE(s.wait_text(1, "needs 80 x 24")) << s.screen_text();
    s.send("q");
    s.resize(80, 24);
    ASSERT_TRUE(s.wait_text(1, "1 Programs")) << "q did nothing unseen\n" << s.screen_text();
    EXPECT_TRUE(on_screen(s, "CUTOFF 20"));
    // A signal ends it through its way out: the terminal put back.
    s.signal(SIGTERM);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_FALSE(s.alt_screen());
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.modes().c_lflag & (ICANON | ECHO), s.initial_modes().c_lflag & (ICANON | ECHO));
}

TEST(BrowseEndToEnd, TheBuiltInInstrumentGivesTheTransmittedBankBack)
{
    Library lib;
    Session s(lib.options());
    ASSERT_TRUE(s.wait_text(1, "1 Programs")) << s.error() << s.screen_text();
    s.send("2");
    type(s, ":set cutoff 99");
    ASSERT_TRUE(on_screen(s, "-> 99")) << s.screen_text();
    type(s, ":write sent.bank");
    ASSERT_TRUE(on_screen(s, "written: sent.bank")) << s.screen_text();
    s.send("T");
    ASSERT_TRUE(s.wait_passing([&] { return s.screen_text().find("s left") != std::string::npos; }))
        << "the progress on the status line\n" << s.screen_text();
    ASSERT_TRUE(on_screen(s, "transmitted the working bank")) << s.screen_text();
    s.send("R");
    ASSERT_TRUE(on_screen(s, "received and kept as @2")) << s.screen_text();
    type(s, ":write back.bank");
    ASSERT_TRUE(on_screen(s, "written: back.bank")) << s.screen_text();
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    const std::string sent = read_file(lib.dir + "/sent.bank"), back = read_file(lib.dir + "/back.bank");
    EXPECT_EQ(sent.size(), static_cast<size_t>(IMAGESIZE));
    EXPECT_EQ(sent, back);
}

TEST(BrowseEndToEnd, TransmitToOrvekInstrumentOnAPtyLeavesItTheWorkingBank)
{
    Library lib;
    const std::string saved = lib.dir + "/taken.pch";
    ports_test::Child instrument({ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument", "--save", saved, "pty"});
    ASSERT_TRUE(instrument.started());
    const auto ready = instrument.wait_line("ORVEK_MIDI=");
    ASSERT_TRUE(ready) << instrument.output();
    Options o = lib.options();
    o.env["ORVEK_MIDI"] = ready->substr(ready->find("ORVEK_MIDI=") + 11);
    Session s(o);
    ASSERT_TRUE(s.wait_text(1, "1 Programs")) << s.error() << s.screen_text();
    s.send("2");
    type(s, ":set cutoff 77");
    ASSERT_TRUE(on_screen(s, "-> 77")) << s.screen_text();
    type(s, ":write sent.bank");
    ASSERT_TRUE(on_screen(s, "written: sent.bank")) << s.screen_text();
    // A quit at once: the dump, once begun, is never cut.
    type(s, ":transmit");
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
    ASSERT_TRUE(instrument.wait_line("saved to")) << instrument.output();
    EXPECT_EQ(read_file(saved), read_file(lib.dir + "/sent.bank")) << "its memory is the working bank, byte for byte";
    EXPECT_EQ(instrument.stop(), 0) << instrument.output();
}

// The filter narrows rows read before: a tag given on the screen and a name
// given by another command (after Ctrl-L) must both be among them.
TEST(BrowseEndToEnd, TheFilterSeesChangesMadeHereAndElsewhere)
{
    Library lib;
    Session s(lib.options());
    ASSERT_TRUE(s.wait_text(1, "64 programs")) << s.error() << s.screen_text();
    s.send("t");
    type(s, "quux");
    s.send("/tag:quux");
    EXPECT_TRUE(s.wait_text(1, " 1 programs")) << s.screen_text();
    s.send(keys::Backspace);
    s.send("z");
    EXPECT_TRUE(s.wait_text(1, " 0 programs")) << s.screen_text();
    s.send(keys::Backspace);
    s.send("x");
    EXPECT_TRUE(s.wait_text(1, " 1 programs")) << s.screen_text();
    s.send(keys::Escape);
    ASSERT_TRUE(s.wait_text(1, "64 programs")) << s.screen_text();

    const auto [status, out] = lib.command("name " + lib.dir + "/gig.bank:12 zebra");
    ASSERT_EQ(status, 0) << out;
    s.send("\x0c"); // Ctrl-L
    s.send("/zebra");
    EXPECT_TRUE(s.wait_text(1, " 1 programs")) << s.screen_text();
    EXPECT_TRUE(on_screen(s, "zebra")) << s.screen_text();
    s.send(keys::Escape);
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

TEST(BrowseEndToEnd, BadInputIsToldOnTheStatusLine)
{
    Library lib;
    Session s(lib.options());
    ASSERT_TRUE(s.wait_text(1, "1 Programs")) << s.error() << s.screen_text();
    s.send("2");
    const struct {
        const char* line;
        const char* says;
    } cases[] = {
        {":set cutoff 300", "takes 0 to 127"},
        {":set nothing 1", "lists the parameters"},
        {":frob", "unknown command :frob"},
        {":write /no/such/folder/x.bank", "x.bank"},
        {":open nowhere.bank", "nowhere.bank"},
    };
    for (const auto& c : cases) {
        type(s, c.line);
        EXPECT_TRUE(s.wait_text(24, c.says)) << c.line << "\n" << s.screen_text();
    }
    s.send("q");
    EXPECT_EQ(s.wait_exit(), 0);
}

} // namespace
