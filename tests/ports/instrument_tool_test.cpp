// orvek-instrument's start: usage errors, the files it is given, and a bank
// read and saved in the kinds the commands read and write.
#include "instrument/instrument.h"
#include "pc/cable/ports/raw_cable.h"
#include "tests/ports/support.h"
#include "tests/support/dump_message.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>

namespace {

using namespace ports_test;
using Bytes = std::vector<uint8_t>;

const std::string program = ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument";

void write_file(const std::string& path, const Bytes& data)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}

Bytes file_bytes(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

Bytes bank(uint8_t salt, bool right_checksum = true)
{
    instrument::Memory m{};
    for (std::size_t i = 0; i < m.size(); ++i)
        m[i] = uint8_t(i * 7 + salt);
    m[1633] = uint8_t(instrument::checksum(m) + (right_checksum ? 0 : 1));
    return {m.begin(), m.end()};
}

std::vector<std::string> with_program(std::vector<std::string> args)
{
    args.insert(args.begin(), program);
    return args;
}

TEST(OrvekInstrumentStart, UsageErrorsEndWithStatusTwoAndOneLine)
{
    const std::vector<std::vector<std::string>> cases = {
        {}, {"bogus"}, {"pty", "extra"}, {"--bank"}, {"--save"}, {"--frobnicate", "pty"}, {"--whole"},
    };
    for (const auto& args : cases) {
        std::string shown;
        for (const std::string& a : args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        Child child(with_program(args));
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait_exit(), 2) << child.output();
        EXPECT_EQ(child.output().find("ready"), std::string::npos) << child.output();
        EXPECT_NE(child.output().find("Try 'orvek-instrument --help'."), std::string::npos) << child.output();
    }
}

// Refused before the route is opened: nothing is ready, and a dump that
// could never be saved is not waited for.
TEST(OrvekInstrumentStart, FilesThatCannotBeUsedAreRefusedAtStart)
{
    const std::string dir = temp_dir();
    write_file(dir + "/wrong.syx", testing_support::dump_message(bank(3, false)));
    write_file(dir + "/short.pch", Bytes(100, 0x01));
    struct Case {
        std::vector<std::string> args;
        std::string mentions;
    };
    const std::vector<Case> cases = {
        {{"--save", "", "pty"}, "empty"},
        {{"--save", dir, "pty"}, dir},
        {{"--save", dir + "/missing/out.pch", "pty"}, dir + "/missing/out.pch"},
        // A folder that takes no new file, whoever runs the test.
        {{"--save", "/proc/out.pch", "pty"}, "/proc/out.pch"},
        {{"--bank", dir + "/wrong.syx", "pty"}, "checksum"},
        {{"--bank", dir + "/short.pch", "pty"}, dir + "/short.pch"},
        {{"--bank", dir + "/none.pch", "pty"}, dir + "/none.pch"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[1]);
        Child child(with_program(c.args));
        ASSERT_TRUE(child.started());
        EXPECT_EQ(child.wait_exit(), 1) << child.output();
        EXPECT_EQ(child.output().find("ready"), std::string::npos) << child.output();
        EXPECT_NE(child.output().find(c.mentions), std::string::npos) << child.output();
    }
}

// The receiving side of a cable, until enough bytes have come.
struct Received {
    std::mutex mutex;
    std::condition_variable changed;
    Bytes bytes;

    pc::MidiCable::Receiver receiver()
    {
        return [this](uint8_t b, pc::MidiCable::clock::time_point) {
            std::lock_guard lock(mutex);
            bytes.push_back(b);
            changed.notify_all();
        };
    }
    Bytes wait_for(std::size_t count)
    {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, kTimeout, [&] { return bytes.size() >= count; });
        return bytes;
    }
};

TEST(OrvekInstrumentOnPty, StartsFromASysExFileAndSavesInTheKindOfItsName)
{
    const std::string dir = temp_dir();
    const Bytes first = bank(11);
    write_file(dir + "/start.syx", testing_support::dump_message(first));
    const std::string saved = dir + "/taken.syx";
    Child child(with_program({"--bank", dir + "/start.syx", "--save", saved, "pty"}));
    ASSERT_TRUE(child.started());
    auto ready = child.wait_line("ORVEK_MIDI=");
    ASSERT_TRUE(ready) << child.output();
    EXPECT_EQ(ready->find("checksum is wrong"), std::string::npos) << *ready;
    const std::string path = ready->substr(ready->find("ORVEK_MIDI=") + 11);

    std::string error;
    auto cable = pc::ports::open_raw_cable(path, error, pc::ports::HandOver::own_thread);
    ASSERT_TRUE(cable) << error;
    Received got;
    cable->start(got.receiver());
    for (uint8_t b : {0xF0, 0x42, 0x21, 0x06, 0x10, 0xF7})
        cable->send(b, pc::MidiCable::clock::now());
    const Bytes reply = testing_support::dump_message(first);
    EXPECT_EQ(got.wait_for(reply.size()), reply) << "its memory is the SysEx file's bank";

    const Bytes other = bank(99);
    for (uint8_t b : testing_support::dump_message(other))
        cable->send(b, pc::MidiCable::clock::now());
    ASSERT_TRUE(child.wait_line("saved to")) << child.output();
    EXPECT_EQ(file_bytes(saved), testing_support::dump_message(other)) << "a .syx name is saved as a SysEx file";
    cable->stop();
    EXPECT_EQ(child.stop(), 0) << child.output();
}

} // namespace
