// Receive and Transmit in the real program on a pseudo-terminal, against
// the built-in instrument, with the card's MIDI IRQ on either controller.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "instrument/instrument.h"
#include "tests/harness/harness.h"

namespace {

using namespace std::chrono_literals;
using harness::keys::Enter;
using Bytes = std::string;

const char* const IRQS[] = {"220,1,1,11,5", "220,1,1,11,11"};

Bytes read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

Bytes bank_bytes(uint8_t salt)
{
    instrument::Memory m{};
    for (std::size_t i = 0; i < m.size(); i++)
        m[i] = static_cast<uint8_t>(i * 29 + salt);
    m[1633] = instrument::checksum(m);
    return Bytes(m.begin(), m.end());
}

struct Program {
    harness::Session s;

    explicit Program(const char* ultrasnd, const char* orvek_midi = nullptr) : s(options(ultrasnd, orvek_midi)) {}

    static harness::Options options(const char* ultrasnd, const char* orvek_midi)
    {
        harness::Options o;
        o.env["ULTRASND"] = ultrasnd;
        if (orvek_midi)
            o.env["ORVEK_MIDI"] = orvek_midi;
        else
            o.env["ORVEK_MIDI"] = std::nullopt;
        return o;
    }

    ::testing::AssertionResult choose(const char* key)
    {
        if (!s.wait_text(16, "Exit", 30))
            return ::testing::AssertionFailure() << "no menu\n" << s.screen_text();
        s.send(key);
        s.send(Enter);
        return ::testing::AssertionSuccess();
    }
    ::testing::AssertionResult shows(const char* text, std::chrono::milliseconds limit = 30s)
    {
        if (s.wait_passing_text(22, text, 0, limit))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "not shown: " << text << "\n" << s.screen_text();
    }
    ::testing::AssertionResult receive()
    {
        if (auto r = choose("r"); !r)
            return r;
        return shows("Data received OK");
    }
    ::testing::AssertionResult save(const std::string& name)
    {
        if (auto r = choose("s"); !r)
            return r;
        if (auto r = shows("Please enter a filename"); !r)
            return r;
        s.type_line(name);
        if (auto r = shows("OK? (y/n)"); !r)
            return r;
        s.type_line("y");
        return shows("...Data Ok.");
    }
    ::testing::AssertionResult load(const std::string& name)
    {
        if (auto r = choose("l"); !r)
            return r;
        if (auto r = shows("Please enter a filename"); !r)
            return r;
        s.type_line(name);
        if (auto r = shows("? (y/n)"); !r)
            return r;
        s.type_line("y");
        return shows("1634 bytes loaded.");
    }
    std::optional<int> exit()
    {
        if (!choose("x"))
            return std::nullopt;
        return s.wait_exit();
    }
};

TEST(MidiE2E, ReceiveThenSaveWritesTheInstrumentsMemory)
{
    const instrument::Memory demo = instrument::demo_bank();
    for (const char* ultrasnd : IRQS) {
        SCOPED_TRACE(ultrasnd);
        Program p(ultrasnd);
        ASSERT_TRUE(p.s.started()) << p.s.error();
        ASSERT_TRUE(p.receive());
        ASSERT_TRUE(p.save("got"));
        EXPECT_EQ(p.exit(), 0);
        EXPECT_EQ(read_file(p.s.dir() + "/got.pch"), Bytes(demo.begin(), demo.end()));
    }
}

TEST(MidiE2E, TransmitLoadAnotherReceiveGivesTheFirstBack)
{
    for (const char* ultrasnd : IRQS) {
        SCOPED_TRACE(ultrasnd);
        Program p(ultrasnd, "sim");
        ASSERT_TRUE(p.s.started()) << p.s.error();
        const Bytes first = bank_bytes(11);
        write_file(p.s.dir() + "/first.pch", first);
        write_file(p.s.dir() + "/other.pch", bank_bytes(200));
        ASSERT_TRUE(p.load("first"));
        ASSERT_TRUE(p.choose("t"));
        ASSERT_TRUE(p.load("other"));
        ASSERT_TRUE(p.receive());
        ASSERT_TRUE(p.save("back"));
        EXPECT_EQ(p.exit(), 0);
        EXPECT_EQ(read_file(p.s.dir() + "/back.pch"), first);
    }
}

TEST(MidiE2E, InstrumentStartsFromAFile)
{
    const std::string dir = harness::make_temp_dir();
    const Bytes image = bank_bytes(77);
    write_file(dir + "/start.bin", image + Bytes(100, '\x55'));
    const std::string value = "sim:" + dir + "/start.bin";
    Program p(IRQS[0], value.c_str());
    ASSERT_TRUE(p.s.started()) << p.s.error();
    ASSERT_TRUE(p.receive());
    ASSERT_TRUE(p.save("got"));
    EXPECT_EQ(p.exit(), 0);
    EXPECT_EQ(read_file(p.s.dir() + "/got.pch"), image);
    std::remove((dir + "/start.bin").c_str());
    std::remove(dir.c_str());
}

TEST(MidiE2E, SettingsThatNameNothingEndBeforeTheScreen)
{
    struct Case {
        const char* ultrasnd;
        const char* orvek_midi;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {IRQS[0], "nowhere", "ORVEK_MIDI=nowhere names no MIDI connection"},
        {IRQS[0], "sim:/no/such/file", "ORVEK_MIDI=sim:/no/such/file: '/no/such/file': No such file or directory"},
        {"220,1,1,11", nullptr, "ULTRASND environment string not found\r\nCheck your Ultrasound setup"},
        {"220,1,1,11,99", "sim", "ULTRASND environment string not found\r\nCheck your Ultrasound setup"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        Program p(c.ultrasnd, c.orvek_midi);
        ASSERT_TRUE(p.s.started()) << p.s.error();
        EXPECT_EQ(p.s.wait_exit(), 0);
        EXPECT_NE(p.s.output().find(c.shown), std::string::npos) << p.s.output();
        EXPECT_FALSE(p.s.alt_screen());
    }
}

} // namespace
