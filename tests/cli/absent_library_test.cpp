// The program where SQLite, alsa-lib or libjack is not installed: it opens
// them at run time, so what needs one fails naming it, changes nothing, and
// everything else works as before.
#include "tests/cli/support.h"
#include "tests/support/files.h"

#include <cstdlib>

namespace {

using namespace cli_test;
using files::Folder;
using files::names;
using files::read;
using files::write;

// The program run with the libraries `sonames` (':' between them) absent.
Options without(const std::string& sonames, Env env = {})
{
    env["LD_PRELOAD"] = ORVEK_ABSENT_LIBRARY;
    env["ORVEK_TEST_ABSENT"] = sonames;
    // A sanitizer's runtime wants to be first among the loaded libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":verify_asan_link_order=0";
    return with_env(std::move(env));
}

const char NO_SQLITE[] = "orvek: the SQLite library libsqlite3.so.0 cannot be loaded (libsqlite3.so.0: cannot open "
                         "shared object file: No such file or directory) - is SQLite installed?\n";

TEST(AbsentLibrary, LibraryCommandsFailNamingSqliteAndChangeNothing)
{
    Folder f;
    const std::string library = f.path() + "/library.sqlite";
    write("bank.pch", text(random_image(7)));
    write("other.pch", text(random_image(8)));
    ASSERT_EQ(run({"import", "bank.pch"}, with_env({{"ORVEK_LIBRARY", library}})).status, 0);
    const std::string before = read(library);
    const std::vector<std::string> files = names();

    const std::vector<std::vector<std::string>> commands = {
        {"import", "other.pch"}, {"snapshots"}, {"programs"}, {"name", "bank.pch:11", "lead"},
        {"print", "@1"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        const Result r = run(command, without("libsqlite3.so.0", {{"ORVEK_LIBRARY", library}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, NO_SQLITE);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read(library), before);
        EXPECT_EQ(names(), files);
    }

    // A library yet to be made: neither it nor its folder is.
    const Result r = run({"import", "bank.pch"}, without("libsqlite3.so.0", {{"ORVEK_LIBRARY", "new/library.sqlite"}}));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, NO_SQLITE);
    EXPECT_EQ(names(), files);
}

TEST(AbsentLibrary, AlsaRouteAndItsListingNameAlsaLib)
{
    Folder f;
    const char no_alsa[] = "the ALSA library libasound.so.2 cannot be loaded (libasound.so.2: cannot open shared "
                           "object file: No such file or directory) - is alsa-lib installed?";
    for (const char* route : {"alsa", "alsa:orvek-instrument"}) {
        SCOPED_TRACE(route);
        const Result r = run({"receive", "out.pch"}, without("libasound.so.2", {{"ORVEK_MIDI", route}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "orvek: ORVEK_MIDI=" + std::string(route) + ": " + no_alsa + "\n");
        EXPECT_EQ(names(), std::vector<std::string>{});
    }
    const Result listed = run({}, without("libasound.so.2", {{"ORVEK_MIDI", "list"}}));
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(mentions(listed.out, "ALSA sequencer:\n  (" + std::string(no_alsa) + ")\nJACK:\n")) << listed.out;
}

TEST(AbsentLibrary, JackRouteAndItsListingNameLibjack)
{
    Folder f;
    const char no_jack[] = "the JACK library libjack.so.0 cannot be loaded (libjack.so.0: cannot open shared "
                           "object file: No such file or directory) - is JACK installed?";
    for (const char* route : {"jack", "jack:orvek-instrument"}) {
        SCOPED_TRACE(route);
        const Result r = run({"receive", "out.pch"}, without("libjack.so.0", {{"ORVEK_MIDI", route}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "orvek: ORVEK_MIDI=" + std::string(route) + ": " + no_jack + "\n");
        EXPECT_EQ(names(), std::vector<std::string>{});
    }
    const Result listed = run({}, without("libjack.so.0", {{"ORVEK_MIDI", "list"}}));
    EXPECT_EQ(listed.status, 0);
    EXPECT_TRUE(mentions(listed.out, "JACK:\n  (" + std::string(no_jack) + ")\n")) << listed.out;
}

// The commands that need none of the libraries run as they do with them.
TEST(AbsentLibrary, ReceiveAndFileCommandsNeedNone)
{
    Folder f;
    const Options both = without("libsqlite3.so.0:libasound.so.2:libjack.so.0", {{"ORVEK_MIDI", "sim"}});
    const Result received = run({"receive", "bank.syx"}, both);
    EXPECT_EQ(received.status, 0) << received.err;
    EXPECT_EQ(received.err, "");
    EXPECT_EQ(read("bank.syx").size(), 3273u);

    const Result printed = run({"print", "bank.syx"}, both);
    EXPECT_EQ(printed.status, 0) << printed.err;
    EXPECT_EQ(printed.out, run({"print", "bank.syx"}).out);
}

} // namespace
