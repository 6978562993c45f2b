// The real program on a pseudo-terminal with real ports behind its UART: a
// private JACK server with jack_midi_dump or orvek-instrument on it, a
// pseudo-terminal with orvek-instrument or a far end scripted here, and the
// values of ORVEK_MIDI that can't be used.
#include "instrument/instrument.h"
#include "pc/cable/ports/ports.h"
#include "tests/harness/harness.h"
#include "tests/ports/support.h"
#include "tests/support/raw_pty.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <poll.h>
#include <sstream>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace ports_test;
using harness::keys::Enter;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<uint8_t>;

const std::string instrument_program = ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument";

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& data)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), data.size());
}

Bytes some_bank(uint8_t salt)
{
    instrument::Memory m{};
    for (std::size_t i = 0; i < m.size(); i++)
        m[i] = uint8_t(i * 31 + salt);
    m[1633] = instrument::checksum(m);
    return Bytes(m.begin(), m.end());
}

Bytes demo_bytes()
{
    instrument::Memory m = instrument::demo_bank();
    return Bytes(m.begin(), m.end());
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Program {
    harness::Session s;
    explicit Program(const std::string& orvek_midi) : s(options(orvek_midi)) {}
    static harness::Options options(const std::string& orvek_midi)
    {
        harness::Options o;
        o.env["ORVEK_MIDI"] = orvek_midi;
        return o;
    }
    testing::AssertionResult choose(const char* key)
    {
        if (!s.wait_text(16, "Exit", 30))
            return testing::AssertionFailure() << "no menu\n" << s.screen_text();
        s.send(key);
        s.send(Enter);
        return testing::AssertionSuccess();
    }
    testing::AssertionResult shows(const char* text)
    {
        if (s.wait_passing_text(22, text, 0, kTimeout))
            return testing::AssertionSuccess();
        return testing::AssertionFailure() << "not shown: " << text << "\n" << s.screen_text();
    }
    // The wall time from the key to the message.
    testing::AssertionResult receive(double* took = nullptr, const char* outcome = "Data received OK")
    {
        if (auto r = choose("r"); !r)
            return r;
        auto start = Clock::now();
        auto r = shows(outcome);
        if (took)
            *took = seconds(Clock::now() - start);
        return r;
    }
    testing::AssertionResult file_dialogue(const char* key, const std::string& name, const char* question,
                                           const char* done)
    {
        if (auto r = choose(key); !r)
            return r;
        if (auto r = shows("Please enter a filename"); !r)
            return r;
        s.type_line(name);
        if (auto r = shows(question); !r)
            return r;
        s.type_line("y");
        return shows(done);
    }
    testing::AssertionResult save(const std::string& name) { return file_dialogue("s", name, "OK? (y/n)", "...Data Ok."); }
    testing::AssertionResult load(const std::string& name)
    {
        return file_dialogue("l", name, "? (y/n)", "1634 bytes loaded.");
    }
    std::optional<int> exit()
    {
        if (!choose("x"))
            return std::nullopt;
        return s.wait_exit();
    }
};

class JackE2E : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }
    JackServer server;
};

TEST_F(JackE2E, TransmitArrivesAtJackMidiDumpAsTheLoadedBanksDump)
{
    const Bytes bank = some_bank(7);
    EXPECT_TRUE(retry_on_xrun(server, [&]() -> testing::AssertionResult {
        Child dump({"jack_midi_dump", "-a", "orvek-dump"});
        if (!dump.started() || !wait_port("orvek-dump"))
            return testing::AssertionFailure() << "jack_midi_dump did not start: " << dump.output();
        Program p("jack:orvek-dump");
        if (!p.s.started())
            return testing::AssertionFailure() << p.s.error();
        write_file(p.s.dir() + "/bank.pch", bank);
        if (auto r = p.load("bank"); !r)
            return r;
        if (auto r = p.choose("t"); !r)
            return r;
        Bytes got;
        std::vector<long> frames;
        const Bytes want = dump_bytes(bank);
        dump.wait_output([&](const std::string& out) {
            parse_dump(out, got, frames);
            return got.size() >= want.size();
        });
        if (got != want)
            return testing::AssertionFailure() << got.size() << " bytes reached jack_midi_dump, not the dump";
        double span = double(frames.back() - frames.front()) / 48000;
        long smallest = frames[1] - frames[0];
        for (std::size_t i = 1; i < frames.size(); ++i)
            smallest = std::min(smallest, frames[i] - frames[i - 1]);
        std::cout << "JACK Transmit: " << span << " s at jack_midi_dump, ratio " << span / 3.273
                  << "; smallest gap " << double(smallest) / 48 << " ms\n";
        RecordProperty("transmit_span_s", std::to_string(span));
        if (span < 3.27)
            return testing::AssertionFailure() << "the dump took only " << span << " s at the far end";
        // Every byte at its own frame, as the UART sent it: none closer than
        // 0.9 ms to the one before.
        if (double(smallest) / 48 < 0.9)
            return testing::AssertionFailure() << "two bytes only " << double(smallest) / 48 << " ms apart";
        if (p.exit() != 0)
            return testing::AssertionFailure() << "orvek did not end with status 0";
        return testing::AssertionSuccess();
    }));
}

// The reply at wire pace byte by byte, and handed over whole once its last
// byte is in: either way "Data received OK" comes about as soon as the wire
// allows (1.08 s), not after the reply has crossed the UART a second time
// (2.1 s). The bound leaves room for a slow machine.
TEST_F(JackE2E, ReceiveFromOrvekInstrumentThenSaveGivesItsBank)
{
    const Bytes bank = some_bank(99);
    std::string bank_file = temp_dir() + "/jack-e2e-bank.pch";
    write_file(bank_file, bank);
    for (bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "reply whole" : "reply byte by byte");
        std::vector<std::string> argv = {instrument_program, "--bank", bank_file};
        if (whole)
            argv.push_back("--whole");
        argv.push_back("jack");
        Child synth(argv);
        ASSERT_TRUE(synth.wait_line("ready")) << synth.output();
        EXPECT_TRUE(retry_on_xrun(server, [&]() -> testing::AssertionResult {
            Program p("jack:orvek-instrument");
            if (!p.s.started())
                return testing::AssertionFailure() << p.s.error();
            double took = 0;
            if (auto r = p.receive(&took); !r)
                return r;
            std::cout << "JACK Receive (" << (whole ? "whole" : "byte by byte") << "): " << took << " s, ratio "
                      << took / 1.078 << "\n";
            RecordProperty(whole ? "receive_whole_s" : "receive_s", std::to_string(took));
            if (took > 1.6)
                return testing::AssertionFailure() << "the Receive took " << took << " s";
            if (auto r = p.save("got"); !r)
                return r;
            if (read_file(p.s.dir() + "/got.pch") != bank)
                return testing::AssertionFailure() << "the saved bank is not the instrument's";
            if (p.exit() != 0)
                return testing::AssertionFailure() << "orvek did not end with status 0";
            return testing::AssertionSuccess();
        })) << synth.output();
    }
}

TEST_F(JackE2E, ServerStoppedWhileRunningLeavesTheMenuWorking)
{
    Child synth({instrument_program, "jack"});
    ASSERT_TRUE(synth.wait_line("ready")) << synth.output();
    Program p("jack:orvek-instrument");
    ASSERT_TRUE(p.s.started()) << p.s.error();
    ASSERT_TRUE(p.s.wait_text(16, "Exit", 30)) << p.s.screen_text();
    server.stop();

    ASSERT_TRUE(p.receive(nullptr, "No reply from the instrument - try again!"));
    ASSERT_TRUE(p.choose("t"));
    ASSERT_TRUE(p.save("after"));
    EXPECT_EQ(read_file(p.s.dir() + "/after.pch"), Bytes(1634, 0)) << "the failed Receive changed the bank";
    EXPECT_EQ(p.exit(), 0);
    for (const char* text : {"jack", "JACK", "Jack", "RtMidi", "Midi"})
        EXPECT_EQ(p.s.output().find(text), std::string::npos) << "a library wrote \"" << text << "\" to the terminal";
}

TEST_F(JackE2E, PortThatMatchesNothingIsToldBeforeTheScreen)
{
    Program p("jack:no-such-instrument");
    ASSERT_TRUE(p.s.started()) << p.s.error();
    EXPECT_EQ(p.s.wait_exit(), 0);
    EXPECT_NE(p.s.output().find("ORVEK_MIDI=jack:no-such-instrument: no MIDI port matches \"no-such-instrument\""),
              std::string::npos)
        << p.s.output();
    EXPECT_FALSE(p.s.alt_screen());
}

TEST(PortsE2E, ValuesThatCannotBeUsedAreToldBeforeTheScreen)
{
    struct Case {
        std::string value;
        std::string message;
    };
    std::vector<Case> cases = {
        {"jack", "ORVEK_MIDI=jack: no JACK server is running - start one first (jackd, qjackctl)."},
        {"jack:anything", "ORVEK_MIDI=jack:anything: no JACK server is running"},
        {"/nonexistent/midi1", "ORVEK_MIDI=/nonexistent/midi1: cannot open /nonexistent/midi1 (No such file or directory)"},
        {"list", "MIDI ports for ORVEK_MIDI:"},
    };
    if (!std::filesystem::exists("/dev/snd/seq")) // this route can only fail here
        cases.push_back({"alsa", "ORVEK_MIDI=alsa: no ALSA sequencer"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        harness::Options o;
        o.env["ORVEK_MIDI"] = c.value;
        o.env["JACK_DEFAULT_SERVER"] = "orvek-nobody-" + std::to_string(getpid());
        harness::Session s(o);
        ASSERT_TRUE(s.started()) << s.error();
        EXPECT_EQ(s.wait_exit(), 0);
        EXPECT_NE(s.output().find(c.message), std::string::npos) << s.output();
        EXPECT_EQ(s.output().find("Cannot connect"), std::string::npos) << "libjack spoke:\n" << s.output();
        EXPECT_EQ(s.output().find("ALSA lib"), std::string::npos) << "alsa-lib spoke:\n" << s.output();
        EXPECT_FALSE(s.alt_screen());
    }
}

struct Pty {
    int master = -1;
    std::string slave;
    Pty() { master = testing_support::open_raw_pty(slave); }
    ~Pty()
    {
        if (master >= 0)
            close(master);
    }
};

TEST(PtyE2E, ReceiveAndTransmitWithOrvekInstrument)
{
    std::string saved = temp_dir() + "/pty-e2e-saved.pch";
    Child synth({instrument_program, "--save", saved, "pty"});
    auto ready = synth.wait_line("ORVEK_MIDI=");
    ASSERT_TRUE(ready) << synth.output();
    Program p(ready->substr(ready->find("ORVEK_MIDI=") + 11));
    ASSERT_TRUE(p.s.started()) << p.s.error();

    double took = 0;
    ASSERT_TRUE(p.receive(&took));
    std::cout << "pty Receive: " << took << " s, ratio " << took / 1.078 << "\n";
    ASSERT_TRUE(p.save("got"));
    EXPECT_EQ(read_file(p.s.dir() + "/got.pch"), demo_bytes());

    const Bytes bank = some_bank(3);
    write_file(p.s.dir() + "/other.pch", bank);
    ASSERT_TRUE(p.load("other"));
    ASSERT_TRUE(p.choose("t"));
    ASSERT_TRUE(synth.wait_line("saved to")) << synth.output();
    EXPECT_EQ(read_file(saved), bank);
    EXPECT_EQ(p.exit(), 0);
    EXPECT_EQ(synth.stop(), 0);
}

TEST(PtyE2E, TransmitKeepsTheBytePacingAtAScriptedFarEnd)
{
    Pty pty;
    ASSERT_FALSE(pty.slave.empty());
    Program p(pty.slave);
    ASSERT_TRUE(p.s.started()) << p.s.error();
    const Bytes bank = some_bank(42);
    write_file(p.s.dir() + "/bank.pch", bank);
    ASSERT_TRUE(p.load("bank"));
    ASSERT_TRUE(p.choose("t"));

    const Bytes want = dump_bytes(bank);
    Bytes got;
    Clock::time_point first{}, last{};
    auto end = Clock::now() + kTimeout;
    while (got.size() < want.size() && Clock::now() < end) {
        pollfd f{pty.master, POLLIN, 0};
        if (poll(&f, 1, 20) <= 0) {
            p.s.settle(std::chrono::milliseconds(0)); // keep the program's terminal drained meanwhile
            continue;
        }
        uint8_t chunk[256];
        ssize_t n = read(pty.master, chunk, sizeof chunk);
        if (n <= 0)
            continue;
        last = Clock::now();
        if (got.empty())
            first = last;
        got.insert(got.end(), chunk, chunk + n);
    }
    ASSERT_EQ(got, want);
    double span = seconds(last - first);
    std::cout << "pty Transmit: " << span << " s at the far end, ratio " << span / 3.273 << "\n";
    // One per millisecond spans 3.273 s, the UART's own pace 1.05 s; a
    // reader that a busy machine ran late to the first bytes sees less.
    EXPECT_GE(span, 3.2) << "the bytes were not paced one per millisecond";
    EXPECT_EQ(p.exit(), 0);
}

} // namespace
