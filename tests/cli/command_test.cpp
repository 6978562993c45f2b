// The commands through the real program: file kinds, the report, diff,
// exit statuses, failed writes, and receive and transmit against the
// built-in instrument and against far ends on pseudo-terminals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "tests/cli/support.h"
#include "tests/ports/support.h"
#include "tests/support/files.h"

namespace {

using namespace cli_test;
using files::Folder;
using files::names;
using files::read;
using files::write;

const std::string FIXTURES = ORVEK_SOURCE_DIR "/tests/report/";

Bytes bytes(const std::string& s)
{
    return Bytes(s.begin(), s.end());
}

Bytes demo()
{
    const instrument::Memory m = instrument::demo_bank();
    return Bytes(m.begin(), m.end());
}

Options limited(long bytes)
{
    Options o;
    o.file_size_limit = bytes;
    return o;
}

PtyFarEnd::Behaviour behaviour(bool answers, bool takes_dumps, std::function<void(Bytes&)> damage = {})
{
    PtyFarEnd::Behaviour b;
    b.answers = answers;
    b.takes_dumps = takes_dumps;
    b.damage = std::move(damage);
    return b;
}

TEST(Commands, UsageHelpAndVersion)
{
    Folder f;
    const Result help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"receive", "transmit", "--verify", "print", "convert", "diff", ".syx", "bank file",
                             "ULTRASND", "ORVEK_MIDI", "Exit status", "0 done", "1 failed", "2 usage"})
        EXPECT_TRUE(mentions(help.out, word)) << word << " missing from:\n" << help.out;
    EXPECT_EQ(run({"-h"}).out, help.out);
    EXPECT_EQ(run({"help"}).out, help.out);
    // The help is read in an 80-column terminal without wrapping.
    std::istringstream lines(help.out);
    for (std::string line; std::getline(lines, line);)
        EXPECT_LT(line.size(), 80u) << line;

    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "orvek 1.0.0\n");

    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"bogus"},
                                               {"receive"},
                                               {"receive", "a", "b"},
                                               {"transmit", "--verify"},
                                               {"transmit", "--fast", "a.pch"},
                                               {"print"},
                                               {"convert", "a"},
                                               {"diff", "a", "b", "c"},
                                               {"--version", "x"}}) {
        SCOPED_TRACE(args[0] + (args.size() > 1 ? " " + args[1] : ""));
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        // One line on what is wrong, then the hint, not the whole usage.
        EXPECT_TRUE(r.err.starts_with("orvek: ")) << r.err;
        EXPECT_TRUE(r.err.ends_with("\nTry 'orvek --help'.\n")) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(names().empty());
}

TEST(Commands, ConvertRoundTripsAndRefusals)
{
    Folder f;
    for (unsigned seed = 1; seed <= 5; seed++) {
        const Bytes image = random_image(seed);
        write("in.pch", text(image));
        ASSERT_EQ(run({"convert", "in.pch", "mid.SYX"}).status, 0);
        EXPECT_EQ(bytes(read("mid.SYX")), dump_of(image));
        ASSERT_EQ(run({"convert", "mid.SYX", "out.pch"}).status, 0);
        EXPECT_EQ(bytes(read("out.pch")), image);
    }
    // A SysEx file is its first dump, named so or not.
    const Bytes image = random_image(9);
    write("noisy.syx", "\x90\x40\x7f" + text(dump_of(image)) + text(dump_of(random_image(10))));
    write("noisy", "\x90\x40\x7f" + text(dump_of(image)) + "trailing");
    for (const char* in : {"noisy.syx", "noisy"}) {
        SCOPED_TRACE(in);
        ASSERT_EQ(run({"convert", in, "x.pch"}).status, 0);
        EXPECT_EQ(bytes(read("x.pch")), image);
    }

    Bytes bad_sum = dump_of(image);
    bad_sum[10] ^= 1;
    write("bad.syx", text(bad_sum));
    write("short.pch", text(image).substr(0, 1000));
    // A bank file is exactly 1634 bytes.
    write("long.pch", text(image) + "trailing");
    write("kept.pch", "old");
    struct Case {
        const char* in;
        const char* reason;
    };
    for (const Case& c : {Case{"bad.syx", "checksum"}, Case{"short.pch", "1000 bytes"},
                          Case{"missing.syx", "No such file"}, Case{"short.pch", "1634"},
                          Case{"long.pch", "1642 bytes, not the 1634 of a bank file"}}) {
        SCOPED_TRACE(c.in);
        const Result r = run({"convert", c.in, "kept.pch"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(mentions(r.err, c.in)) << r.err;
        EXPECT_TRUE(mentions(r.err, c.reason)) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_EQ(read("kept.pch"), "old");
    }
}

TEST(Commands, WritesAreWholeOrNotAtAll)
{
    Folder f;
    const Bytes image = random_image(3);
    write("in.pch", text(image));
    write("old.syx", "the old file", 0640);

    // The dump is larger than the limit: the write stops part-way.
    const Result r = run({"convert", "in.pch", "old.syx"}, limited(2000));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(mentions(r.err, "old.syx")) << r.err;
    EXPECT_TRUE(mentions(r.err, "File too large")) << r.err;
    EXPECT_EQ(read("old.syx"), "the old file");
    EXPECT_EQ(names(), (std::vector<std::string>{"in.pch", "old.syx"}));

    const Result report = run({"print", "in.pch", "old.syx"}, limited(2000));
    EXPECT_EQ(report.status, 1);
    EXPECT_EQ(read("old.syx"), "the old file");
    EXPECT_EQ(names(), (std::vector<std::string>{"in.pch", "old.syx"}));

    // A write that succeeds keeps the old file's permissions.
    ASSERT_EQ(run({"convert", "in.pch", "old.syx"}).status, 0);
    EXPECT_EQ(bytes(read("old.syx")), dump_of(image));
    struct stat st {};
    ASSERT_EQ(stat("old.syx", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);

    struct Case {
        const char* out;
        const char* reason;
    };
    ASSERT_EQ(mkdir("taken.syx", 0755), 0);
    for (const Case& c : {Case{"no/such/folder.pch", "No such file or directory"}, Case{"taken.syx", "Is a directory"}}) {
        SCOPED_TRACE(c.out);
        const Result r = run({"convert", "in.pch", c.out});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(mentions(r.err, "'" + std::string(c.out) + "': not written: " + c.reason)) << r.err;
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"in.pch", "old.syx", "taken.syx"}));
}

TEST(Commands, PrintIsTheMenusReport)
{
    Folder f;
    const std::string crafted = read(FIXTURES + "crafted.pch");
    ASSERT_EQ(crafted.size(), 1634u);
    write("crafted.pch", crafted);
    write("crafted.syx", text(dump_of(bytes(crafted))));

    const Result out = run({"print", "crafted.pch"});
    EXPECT_EQ(out.status, 0) << out.err;
    EXPECT_TRUE(out.out == read(FIXTURES + "crafted.out")) << "standard output differs from the menu's report";
    EXPECT_EQ(run({"print", "crafted.syx", "-"}).out, out.out);

    write("crafted.out", "an older report");
    ASSERT_EQ(run({"print", "crafted.syx", "crafted.out"}).status, 0);
    EXPECT_TRUE(read("crafted.out") == read(FIXTURES + "crafted.out"));

    const Result full = run({"print", "crafted.pch", "/dev/full"});
    EXPECT_EQ(full.status, 1);
}

TEST(Commands, Diff)
{
    Folder f;
    Bytes a(1634, 0);
    // Program 11 with MODE set, so that its second oscillator shows.
    a[288 + 2] = 0x40;
    a.back() = 0x40;
    write("a.pch", text(a));
    write("a.syx", text(dump_of(a)));

    Bytes level = a;
    level[288 + 21 * 9 + 5] = 0x07; // program 22, DCO 1 LEVEL's high bits
    Bytes channel = a;
    channel[0] = 0x03;
    Bytes unused = a;
    unused[270] = 0xAB;
    Bytes mode = a;
    mode[288 + 2] = 0x00; // program 11 without MODE: its DCO 2 fields go blank
    mode[288 + 0] = 0x04; // and its DCO 2 OCTAVE changes under the blank
    Bytes hidden = a;
    hidden[288 + 21 * 63 + 2] ^= 0x08; // a bit no column shows
    struct Case {
        const char* what;
        Bytes b;
        std::string lines;
    };
    const std::vector<Case> cases = {
        {"identical", a, ""},
        // Bits 0-1 of DCO 1 LEVEL, and bit 0 of DCO 2 LEVEL, blank without MODE.
        {"one parameter and one under a blank", level,
         "program 22: 17 DCO 1 LEVEL: 0 -> 3\n"
         "program 22: 27 DCO 2 LEVEL: 0 (blank) -> 1 (blank)\n"},
        {"the MIDI channel", channel, "MIDI channel: 00000000 -> 00000011\n"},
        {"an unused byte", unused, "unused byte 270: 0x00 -> 0xAB\n"},
        {"MODE", mode,
         "program 11: 18 MODE: 2 -> 1\n"
         "program 11: 21 DCO 2 OCTAVE: 1 -> 2 (blank)\n"
         "program 11: 22 DCO 2 WAVEFORM: 1 -> 1 (blank)\n"
         "program 11: 23 DCO 2 16': 0 -> 0 (blank)\n"
         "program 11: 24 DCO 2 8': 0 -> 0 (blank)\n"
         "program 11: 25 DCO 2 4': 0 -> 0 (blank)\n"
         "program 11: 26 DCO 2 2': 0 -> 0 (blank)\n"
         "program 11: 27 DCO 2 LEVEL: 0 -> 0 (blank)\n"
         "program 11: 31 INTERVAL: 0 -> 0 (blank)\n"
         "program 11: 32 DETUNE: 0 -> 0 (blank)\n"
         "program 11: 61 DEG 2 ATTACK: 0 -> 0 (blank)\n"
         "program 11: 62 DEG 2 DELAY: 0 -> 0 (blank)\n"
         "program 11: 63 DEG 2 BREAK P: 0 -> 0 (blank)\n"
         "program 11: 64 DEG 2 SLOPE: 0 -> 0 (blank)\n"
         "program 11: 65 DEG 2 SUSTAIN: 0 -> 0 (blank)\n"
         "program 11: 66 DEG 2 RELEASE: 0 -> 0 (blank)\n"},
        {"bits the report does not show", hidden, "program 88: byte 3 (bits not in the report): 0x00 -> 0x08\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("b.pch", text(c.b));
        const Result r = run({"diff", "a.syx", "b.pch"});
        EXPECT_EQ(r.status, c.lines.empty() ? 0 : 1);
        EXPECT_EQ(r.out, c.lines);
        EXPECT_EQ(r.err, "");
    }
    const Result missing = run({"diff", "a.pch", "none.syx"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_TRUE(mentions(missing.err, "none.syx")) << missing.err;
}

TEST(Commands, ReceiveAndTransmitNeedUltrasnd)
{
    Folder f;
    write("in.pch", text(demo()));
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"receive", "out.pch"}, {"transmit", "in.pch"}}) {
        for (const std::optional<std::string>& value : {std::optional<std::string>(), std::optional<std::string>("220")}) {
            SCOPED_TRACE(args[0] + " ULTRASND=" + value.value_or("(unset)"));
            const Result r = run(args, with_env({{"ULTRASND", value}}));
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err, "ULTRASND environment string not found\nCheck your Ultrasound setup\n");
            EXPECT_EQ(r.out, "");
        }
    }
    const Result route = run({"receive", "out.pch"}, with_env({{"ORVEK_MIDI", "bogus"}}));
    EXPECT_EQ(route.status, 1);
    EXPECT_TRUE(mentions(route.err, "ORVEK_MIDI=bogus")) << route.err;
    EXPECT_EQ(names(), std::vector<std::string>{"in.pch"});
}

// The settings come from the environment of whichever program runs: the
// MIDI libraries' reports go to ORVEK_MIDI_LOG from the menu's start and from
// a command, and a command finds the card's settings refused before it opens
// any cable (nothing is logged then).
TEST(Commands, MidiLogAndTheOrderOfTheSettings)
{
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::optional<std::string> ultrasnd;
        int status;
        const char* told; // on standard output for the menu, else on standard error
        bool logged;
    };
    const std::vector<Case> cases = {
        {"menu", {}, "220,1,1,11,5", 0, "ORVEK_MIDI=jack: no JACK server is running", true},
        {"receive", {"receive", "out.pch"}, "220,1,1,11,5", 1, "orvek: ORVEK_MIDI=jack: no JACK server is running",
         true},
        {"receive without ULTRASND", {"receive", "out.pch"}, std::nullopt, 1,
         "ULTRASND environment string not found\nCheck your Ultrasound setup\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        const Result r = run(c.args, with_env({{"ULTRASND", c.ultrasnd},
                                               {"ORVEK_MIDI", "jack"},
                                               {"ORVEK_MIDI_LOG", "midi.log"},
                                               {"JACK_NO_START_SERVER", "1"},
                                               {"JACK_DEFAULT_SERVER", "orvek-nobody-" + std::to_string(getpid())}}));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(mentions(c.args.empty() ? r.out : r.err, c.told)) << r.out << r.err;
        if (c.logged) {
            EXPECT_TRUE(mentions(read("midi.log"), " jack: ")) << read("midi.log");
            EXPECT_EQ(names(), std::vector<std::string>{"midi.log"});
        } else {
            EXPECT_EQ(r.err, c.told);
            EXPECT_EQ(names(), std::vector<std::string>{});
        }
    }
}

TEST(Commands, ReceiveFromTheBuiltInInstrument)
{
    Folder f;
    const Result r = run({"receive", "bank.syx"}, with_env({{"ORVEK_MIDI", std::nullopt}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "") << "progress or messages without a terminal";
    EXPECT_EQ(bytes(read("bank.syx")), dump_of(demo()));

    // A transmitted bank replaces the instrument's memory, as it comes back.
    const Bytes image = random_image(4);
    write("sim.pch", text(image));
    ASSERT_EQ(run({"receive", "again.pch"}, with_env({{"ORVEK_MIDI", "sim:sim.pch"}})).status, 0);
    EXPECT_EQ(bytes(read("again.pch")), image);
}

TEST(Commands, TransmitVerifyToTheBuiltInInstrument)
{
    Folder f;
    write("bank.syx", text(dump_of(random_image(14))));
    const Result r = run({"transmit", "--verify", "bank.syx"}, with_env({{"ORVEK_MIDI", std::nullopt}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

TEST(Commands, ReceiveOverAPseudoTerminal)
{
    Folder f;
    const Bytes image = random_image(5);
    PtyFarEnd far(image, behaviour(true, true));
    ASSERT_TRUE(far.ok());
    const Result r = run({"receive", "bank.pch"}, with_env({{"ORVEK_MIDI", far.path()}}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(far.received(), (Bytes{0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7}));
    EXPECT_EQ(bytes(read("bank.pch")), image);
}

TEST(Commands, ReceiveFailuresTouchNoFile)
{
    struct Case {
        const char* what;
        PtyFarEnd::Behaviour behaviour;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"silent", behaviour(false, true), "No reply from the instrument - try again!"},
        {"damaged", behaviour(true, true, [](Bytes& reply) { reply[100] ^= 0x01; }), "Data Checksum error - try again!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        write("bank.pch", "old");
        PtyFarEnd far(random_image(6), c.behaviour);
        ASSERT_TRUE(far.ok());
        const Result r = run({"receive", "bank.pch"}, with_env({{"ORVEK_MIDI", far.path()}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(mentions(r.err, c.message)) << r.err;
        EXPECT_TRUE(mentions(r.err, "ORVEK_MIDI=" + far.path())) << r.err;
        EXPECT_EQ(read("bank.pch"), "old");
        EXPECT_EQ(names(), std::vector<std::string>{"bank.pch"});
    }
}

TEST(Commands, TransmitSendsTheDumpAtTheMenusPace)
{
    Folder f;
    const Bytes image = random_image(7);
    write("bank.syx", text(dump_of(image)));
    // The far end on JACK, where every byte arrives at the frame of its
    // wire time at the UART: the pace is judged by that record, which no
    // load on this test's side can shift.
    ports_test::JackServer server;
    ASSERT_TRUE(server.ok()) << server.error();
    EXPECT_TRUE(ports_test::retry_on_xrun(server, [&]() -> testing::AssertionResult {
        ports_test::Child dump({"jack_midi_dump", "-a", "orvek-dump"});
        if (!dump.started() || !ports_test::wait_port("orvek-dump"))
            return testing::AssertionFailure() << "jack_midi_dump did not start: " << dump.output();
        const Result r = run({"transmit", "bank.syx"}, with_env({{"ORVEK_MIDI", "jack:orvek-dump"}}));
        if (r.status != 0)
            return testing::AssertionFailure() << "status " << r.status << ": " << r.err;
        const Bytes want = dump_of(image);
        Bytes got;
        std::vector<long> frames;
        dump.wait_output([&](const std::string& out) {
            ports_test::parse_dump(out, got, frames);
            return got.size() >= want.size();
        });
        if (got != want)
            return testing::AssertionFailure() << got.size() << " bytes arrived, not the dump";
        // A byte every millisecond, on a timeline from the first: 3272 gaps,
        // less what the first byte was late for its timeline. The server runs
        // at 48000 frames a second.
        if (frames.size() != 3273u)
            return testing::AssertionFailure() << frames.size() << " frames";
        if (frames.back() - frames.front() < (3272 - 5) * 48)
            return testing::AssertionFailure() << "the dump took only " << frames.back() - frames.front() << " frames";
        std::size_t bunched = 0;
        for (std::size_t i = 1; i < frames.size(); i++)
            bunched += frames[i] - frames[i - 1] < 24;
        if (bunched != 0)
            return testing::AssertionFailure() << bunched << " bytes left less than 0.5 ms after the one before";
        return testing::AssertionSuccess();
    }));
}

TEST(Commands, TransmitVerify)
{
    struct Case {
        const char* what;
        PtyFarEnd::Behaviour behaviour;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"takes the dump", behaviour(true, true), 0, nullptr},
        {"ignores it", behaviour(true, false), 1, "first at program"},
        {"silent", behaviour(false, true), 1, "No reply from the instrument"},
    };
    const Bytes image = random_image(11);
    Bytes old = image;
    old[288 + 21 * 2 + 1] ^= 0x30; // program 13's two DCO 2 footages
    old = with_checksum(old);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        write("bank.pch", text(image));
        PtyFarEnd far(old, c.behaviour);
        ASSERT_TRUE(far.ok());
        const Result r = run({"transmit", "--verify", "bank.pch"}, with_env({{"ORVEK_MIDI", far.path()}}));
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message)
            EXPECT_TRUE(mentions(r.err, c.message)) << r.err;
        else
            EXPECT_EQ(r.err, "");
        const Bytes sent = far.received();
        ASSERT_GE(sent.size(), 3273u);
        EXPECT_EQ(Bytes(sent.begin(), sent.begin() + 3273), dump_of(image));
    }
}

TEST(Commands, VerifyNamesTheFirstDifference)
{
    Folder f;
    const Bytes image = random_image(12);
    Bytes old = image;
    old[288 + 21 * 2 + 0] ^= 0x03; // program 13, DCO 1 OCTAVE
    old = with_checksum(old);
    write("bank.pch", text(image));
    PtyFarEnd far(old, behaviour(true, false));
    ASSERT_TRUE(far.ok());
    const Result r = run({"transmit", "--verify", "bank.pch"}, with_env({{"ORVEK_MIDI", far.path()}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(mentions(r.err, "'bank.pch': first at program 13: 11 DCO 1 OCTAVE: ")) << r.err;
}

TEST(Commands, ProgressOnlyOnATerminal)
{
    Folder f;
    Options terminal = with_env({{"ORVEK_MIDI", std::nullopt}});
    terminal.stderr_terminal = true;
    const Result tty = run({"receive", "a.pch"}, terminal);
    EXPECT_EQ(tty.status, 0);
    EXPECT_TRUE(mentions(tty.err, "\rreceive")) << tty.err;
    EXPECT_TRUE(mentions(tty.err, "3273/3273")) << tty.err;
    EXPECT_EQ(tty.err.find('\x1b'), std::string::npos) << "an escape sequence";
    EXPECT_EQ(tty.err.back(), '\r') << "the line is cleared at the end";
    EXPECT_EQ(tty.err.find('\n'), std::string::npos);

    const Result pipe = run({"receive", "b.pch"}, with_env({{"ORVEK_MIDI", std::nullopt}}));
    EXPECT_EQ(pipe.status, 0);
    EXPECT_EQ(pipe.err, "");
}

TEST(Commands, ASignalEndsACommandCleanly)
{
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig);
        Folder f;
        write("bank.pch", "old");
        PtyFarEnd far(random_image(13), behaviour(false, true));
        ASSERT_TRUE(far.ok());
        Options o = with_env({{"ORVEK_MIDI", far.path()}});
        o.signal = sig;
        o.signal_when = [&](const std::string&) { return far.received().size() >= 6; };
        const Result r = run({"receive", "bank.pch"}, o);
        EXPECT_EQ(r.status, 128 + sig);
        EXPECT_EQ(read("bank.pch"), "old");
        EXPECT_EQ(names(), std::vector<std::string>{"bank.pch"});
    }
}

} // namespace
