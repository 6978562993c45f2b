// The library at its edges: ids that share their first 8 digits, names and
// tags that could not be told apart, forgetting snapshots, and what the
// instrument's newest snapshot is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "library/core.h"
#include "library/forget.h"
#include "library/refs.h"
#include "library/sha256.h"
#include "tests/library/support.h"

extern char** environ;

namespace {

using namespace library_test;
using cli_test::random_image;
using cli_test::Result;
using cli_test::run;
using cli_test::with_checksum;
using files::write;

// `image` with program p's bytes replaced, checksum made right.
Bytes with_program(Bytes image, int p, const Bytes& program)
{
    std::copy(program.begin(), program.end(), image.begin() + program_at(p));
    return with_checksum(image);
}

std::string full_id(const Bytes& program)
{
    return library::hex(library::sha256(program.data(), program.size())).substr(0, 16);
}

// Two programs whose ids share their first 8 hexadecimal digits, found by
// counting through one byte pair of a zero program (about 2^16 tries).
std::pair<Bytes, Bytes> colliding_programs()
{
    std::map<std::string, Bytes> seen;
    Bytes p(21, 0);
    for (uint32_t n = 0;; n++) {
        p[0] = static_cast<uint8_t>(n);
        p[1] = static_cast<uint8_t>(n >> 8);
        p[3] = static_cast<uint8_t>(n >> 16);
        const std::string id = id_of(p);
        auto [at, fresh] = seen.try_emplace(id, p);
        if (!fresh)
            return {at->second, p};
    }
}

TEST(Ids, DigitsThatTellEveryIdApart)
{
    const struct {
        std::vector<uint64_t> ids;   // ascending as stored: signed
        int digits;
    } cases[] = {
        {{}, 8},
        {{0x1234567800000000}, 8},
        {{0x0000000100000000, 0x1000000000000000}, 8},
        {{0x37961af800000000, 0x37961af810000000}, 9},
        {{0x37961af800000000, 0x37961af8000000ff, 0x4000000000000000}, 15},
        {{0x37961af8abcdef00, 0x37961af8abcdef01}, 16},
        // The negative ids come first; across the sign the neighbours share nothing.
        {{0x8000000000000000, 0xffffffff00000000, 0xffffffff80000000, 0x0fffffff00000000}, 9},
    };
    for (const auto& c : cases) {
        std::vector<int64_t> ids;
        for (uint64_t id : c.ids)
            ids.push_back(static_cast<int64_t>(id));
        EXPECT_EQ(library::id_digits(ids), c.digits) << ids.size();
    }
    EXPECT_EQ(library::id_text(static_cast<int64_t>(0x37961af8abcdef01), 11), "37961af8abc");
    EXPECT_EQ(library::id_text(static_cast<int64_t>(0xff00000000000001)), "ff000000");
}

TEST(Ids, AnAmbiguousPrefixListsCandidatesThatDiffer)
{
    LibraryFolder f;
    const auto [a, b] = colliding_programs();
    const std::string ida = full_id(a), idb = full_id(b);
    ASSERT_EQ(ida.substr(0, 8), idb.substr(0, 8));
    std::size_t shared = 8;
    while (ida[shared] == idb[shared])
        shared++;
    Bytes image = random_image(5);
    std::copy(a.begin(), a.end(), image.begin() + program_at(0));
    std::copy(b.begin(), b.end(), image.begin() + program_at(1));
    write("twins.pch", text(with_checksum(image)));
    ASSERT_EQ(run({"import", "twins.pch"}).status, 0);

    const Result r = run({"show", "#" + ida.substr(0, 8)});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "ambiguous")) << r.err;
    EXPECT_TRUE(has(r.err, ida.substr(0, shared + 1)) && has(r.err, idb.substr(0, shared + 1))) << r.err;
    // The digits shown are enough to name each.
    for (const std::string& id : {ida, idb}) {
        const Result one = run({"show", "#" + id.substr(0, shared + 1)});
        EXPECT_EQ(one.status, 0) << one.err;
    }
    Db db(f.library());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM program"), "64");
}

TEST(Labels, NamesAndTagsThatCouldNotBeToldApart)
{
    LibraryFolder f;
    write("a.pch", text(random_image(8)));
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    ASSERT_EQ(run({"name", "a.pch:11", "kept"}).status, 0);
    const struct {
        const char* command;
        std::string word;
        const char* why;
    } refused[] = {
        {"name", " ", "not blank"},
        {"name", "  \t", "control character"},
        {"name", "\xe3\x80\x80", "not blank"},   // U+3000
        {"name", "-", "lists as none"},
        {"tag", "-", "lists as none"},
        {"tag", "warm,soft", "no comma"},
        {"name", "\xed\xa0\x80", "UTF-8"},        // a surrogate
        {"tag", "\xf4\x90\x80\x80", "UTF-8"},     // above U+10FFFF
        {"name", "\xe0\x80\xaf", "UTF-8"},        // an overlong '/'
        {"name", "\xf0\x82\x82\xac", "UTF-8"},    // an overlong euro sign
        {"name", "a\nb", "control character"},
        {"tag", "\x1b[2J", "control character"},
        {"name", "x\xc2\x9b", "control character"},   // C1 CSI
        {"name", "pad\x7f", "control character"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(std::string(c.command) + " " + cli_test::text(bytes(c.word)));
        const Result r = run({c.command, "a.pch:11", c.word});
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(has(r.err, c.why)) << r.err;
        EXPECT_EQ(lines(r.err).size(), 2u) << r.err;   // the reason, then where to read more
        EXPECT_FALSE(has(r.err, "\x1b") || has(r.err, "a\nb")) << r.err;
    }
    Db db(f.library());
    EXPECT_EQ(db.scalar("SELECT group_concat(name) FROM program WHERE name IS NOT NULL"), "kept");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM tag"), "0");
    // What stays allowed: a name with a comma, a tag of hex digits, any script.
    for (const auto& [command, word] : std::vector<std::pair<const char*, std::string>>{
             {"name", "warm, soft"}, {"tag", "beef"}, {"tag", "\xf0\x9f\x8e\xb9"}, {"name", "\xe6\x9d\xb1 -"}}) {
        const Result r = run({command, "a.pch:12", word});
        EXPECT_EQ(r.status, 0) << word << ": " << r.err;
    }
}

TEST(Show, AProgramWithItsLabelsAndAReferenceTakesNoNumbers)
{
    LibraryFolder f;
    const Bytes image = random_image(12);
    write("a.pch", text(image));
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    ASSERT_EQ(run({"name", "a.pch:11", "warm pad"}).status, 0);
    ASSERT_EQ(run({"tag", "a.pch:11", "soft", "bright"}).status, 0);
    ASSERT_EQ(run({"note", "a.pch:11", "from the \x1b[1mold\x1b[0m tape\nside B"}).status, 0);
    ASSERT_EQ(run({"note", "a.pch:12", "plain words"}).status, 0);
    const std::string id11 = id_of(program_of(image, 0)), id12 = id_of(program_of(image, 1));
    const struct {
        std::string ref;
        std::vector<std::string> head;   // the lines before the parameters
    } shown[] = {
        {"#warm pad", {"Program '#warm pad' (" + id11 + ")", "Name: warm pad", "Tags: bright,soft",
                       "Note: 'from the '$'\\033''[1mold'$'\\033''[0m tape'$'\\n''side B'"}},
        {"@1:12", {"Program @1:12 (" + id12 + ")", "Note: plain words"}},
        {"a.pch:13", {"Program a.pch:13 (" + id_of(program_of(image, 2)) + ")"}},
    };
    for (const auto& c : shown) {
        const Result r = run({"show", c.ref});
        ASSERT_EQ(r.status, 0) << r.err;
        std::vector<std::string> got = lines(r.out);
        got.resize(c.head.size() + 1);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end() - 1), c.head);
        EXPECT_TRUE(got.back().starts_with("  11  DCO 1 OCTAVE")) << got.back();
    }
    // A program reference is shown alone; the numbers go with a bank.
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"show", "#abc", "11"}, {"show", "#warm pad", "11", "12"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_TRUE(has(r.err, "names a program, shown alone")) << r.err;
        EXPECT_FALSE(has(r.err, "No such file")) << r.err;
    }
}

// Text from outside (file names, notes, names) never reaches the terminal
// raw, and each file keeps its one line.
TEST(Quoting, NamesFromOutsideStayOnTheirLine)
{
    LibraryFolder f;
    const std::string escape = "a\x1b[2J.pch", newline = "b\nc.pch";
    write(escape, text(random_image(14)));
    write(newline, text(random_image(15)));
    const Result imported = run({"import", escape, newline, "gone\x1b.pch"});
    EXPECT_EQ(imported.status, 1);
    EXPECT_EQ(lines(imported.out).size(), 2u) << imported.out;
    EXPECT_TRUE(has(imported.out, "from 'a'$'\\033''[2J.pch': 64 programs")) << imported.out;
    EXPECT_TRUE(has(imported.out, "from 'b'$'\\n''c.pch': 64 programs")) << imported.out;
    EXPECT_EQ(lines(imported.err).size(), 1u) << imported.err;
    EXPECT_TRUE(has(imported.err, "'gone'$'\\033''.pch'")) << imported.err;
    ASSERT_EQ(run({"name", "@1:11", "two words"}).status, 0);
    ASSERT_EQ(run({"backup", "--note", "night\x1b[1m\nshift"}, cli_test::with_env({{"ORVEK_MIDI", "sim:" + escape}}))
                  .status,
              0);
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"snapshots"}, {"programs", "--name", "two*"}, {"history", "11"}, {"similar", "@1:12", "-n", "64"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_FALSE(has(r.out, "\x1b")) << args[0] << ": " << r.out;
    }
    EXPECT_EQ(lines(run({"snapshots"}).out).size(), 3u);
    EXPECT_TRUE(has(run({"snapshots"}).out, "'night'$'\\033''[1m'$'\\n''shift'"));
    EXPECT_TRUE(has(run({"history", "11"}).out, "'two words'"));
}

// One JSON object a line for scripts; notes with --long; a header and
// aligned columns when standard output is a terminal.
TEST(Listings, JsonLongAndATerminal)
{
    LibraryFolder f;
    const Bytes image = random_image(16);
    write("a.pch", text(image));
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    ASSERT_EQ(run({"name", "a.pch:11", "warm \"pad\""}).status, 0);
    ASSERT_EQ(run({"tag", "a.pch:11", "soft", "b"}).status, 0);
    ASSERT_EQ(run({"note", "a.pch:11", "two\nlines"}).status, 0);
    const std::string id = library::hex(library::sha256(program_of(image, 0).data(), 21)).substr(0, 16);
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> lines;   // what each line holds
    } cases[] = {
        {{"programs", "--json", "--name", "warm*"},
         {"{\"id\":\"" + id + "\",\"name\":\"warm \\\"pad\\\"\",\"tags\":[\"b\",\"soft\"],"
          "\"note\":\"two\\u000alines\",\"snapshots\":1,\"slots\":1,\"first_seen\":"}},
        {{"programs", "--name", "warm*", "--long"}, {"  'two'$'\\n''lines'"}},
        {{"snapshots", "--json"}, {"{\"snapshot\":1,\"taken\":"}},
        {{"similar", "@1:12", "-n", "1", "--json"}, {"{\"distance\":"}},
        {{"history", "--json", "11"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> got = lines(r.out);
        ASSERT_EQ(got.size(), c.lines.size()) << r.out;
        for (std::size_t i = 0; i < got.size(); i++) {
            EXPECT_TRUE(has(got[i], c.lines[i])) << got[i];
            if (c.args[1] == "--json" || c.args.back() == "--json") {
                EXPECT_TRUE(got[i].starts_with("{") && got[i].ends_with("}")) << got[i];
            }
        }
    }
    EXPECT_TRUE(has(run({"snapshots", "--json"}).out, "\"kind\":\"file\",\"source\":\"a.pch\",\"new_programs\":64"));
    // On a terminal, under a header.
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    cli_test::Options on_terminal;
    on_terminal.stdout_path = ttyname(slave);
    const Result shown = run({"programs", "--name", "warm*"}, on_terminal);
    EXPECT_EQ(shown.status, 0) << shown.err;
    close(slave);
    std::string screen;
    char chunk[4096];
    for (ssize_t n; (n = read(master, chunk, sizeof chunk)) > 0;)
        screen.append(chunk, static_cast<std::size_t>(n));
    close(master);
    EXPECT_TRUE(screen.starts_with("ID        NAME          TAGS    SNAPSHOTS  SLOTS  FIRST SEEN")) << screen;
}

// A folder with problems in it: each told on its own line, the rest kept.
TEST(Import, AFolderTellsEachProblemAndKeepsTheRest)
{
    LibraryFolder f;
    namespace fs = std::filesystem;
    fs::create_directories("tree/deep");
    write("tree/1.pch", text(random_image(18)));
    write("tree/deep/2.pch", text(random_image(19)));
    fs::create_symlink("nowhere.pch", "tree/dangling.pch");
    fs::create_symlink("..", "tree/deep/loop");
    const Result r = run({"import", "tree"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.out).size(), 2u) << r.out;
    EXPECT_EQ(lines(r.err), (std::vector<std::string>{
                                "orvek: 'tree/dangling.pch': a link that leads nowhere",
                                "orvek: 'tree/deep/loop': a link back to a folder it is in; not followed"}));
    EXPECT_EQ(lines(run({"snapshots"}).out).size(), 2u);
}

TEST(Diff, TwoProgramsParameterByParameter)
{
    LibraryFolder f;
    // Program 11 all zeros but CUTOFF 40; program 12 the same with CUTOFF
    // 41 and a bit no parameter shows.
    Bytes image = random_image(13);
    Bytes a(21, 0);
    a[6] = 40;
    Bytes b = a;
    b[6] = 41;
    b[2] = 0x04;
    std::copy(a.begin(), a.end(), image.begin() + program_at(0));
    std::copy(b.begin(), b.end(), image.begin() + program_at(1));
    write("a.pch", text(with_checksum(image)));
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    ASSERT_EQ(run({"name", "a.pch:12", "brighter"}).status, 0);
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
        const char* err;
    } cases[] = {
        {{"diff", "a.pch:11", "#brighter"}, 1,
         "41 VCF CUTOFF: 40 -> 41\nbyte 3 (bits not in the report): 0x00 -> 0x04\n", ""},
        {{"diff", "@1:12", "#" + id_of(b)}, 0, "", ""},
        {{"diff", "#abc", "#apad"}, 2, "", "#abc: no program of that name in the library; an #ID takes 4 or more"},
        {{"diff", "#brighter", "a.pch"}, 2, "", "two banks or two programs; #brighter is a program and a.pch a bank"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_TRUE(has(r.err, c.err)) << r.err;
        EXPECT_FALSE(has(r.err, "No such file")) << r.err;
    }
}

TEST(Forget, ProgramsNobodyElseHoldsOrLabelledGoWithTheirSnapshots)
{
    LibraryFolder f;
    // Three banks: b shares 62 programs with a; c shares none.
    const Bytes a = random_image(20), c = random_image(22);
    Bytes b = a;
    const Bytes other = random_image(21);
    for (int p : {5, 6})
        std::copy(other.begin() + program_at(p), other.begin() + program_at(p) + 21, b.begin() + program_at(p));
    b = with_checksum(b);
    write("a.pch", text(a));
    write("b.pch", text(b));
    write("c.pch", text(c));
    ASSERT_EQ(run({"import", "a.pch", "b.pch", "c.pch"}).status, 0);
    ASSERT_EQ(run({"name", "c.pch:11", "kept by its name"}).status, 0);
    ASSERT_EQ(run({"tag", "c.pch:12", "kept"}).status, 0);
    ASSERT_EQ(run({"note", "c.pch:13", "kept by its note"}).status, 0);
    ASSERT_EQ(run({"note", "c.pch:14", ""}).status, 0);   // an empty note is none

    std::string error;
    const std::unique_ptr<library::Library> lib =
        library::Library::open(f.library(), library::Access::write, error);
    ASSERT_TRUE(lib) << error;
    // The ids of programs `from` to `to` - 1 of `image`, ascending.
    auto ids = [](const Bytes& image, int from, int to) {
        std::vector<int64_t> v;
        for (int p = from; p < to; p++) {
            const Bytes program = program_of(image, p);
            v.push_back(library::program_id(std::span<const unsigned char, 21>(program.data(), 21)));
        }
        std::sort(v.begin(), v.end());
        return v;
    };

    const struct {
        std::vector<int64_t> snapshots;
        bool dry_run;
        std::vector<int64_t> programs;   // what goes
        const char* remaining;           // snapshots left, as SQLite lists them
    } steps[] = {
        {{2}, true, ids(b, 5, 7), "1,2,3"},
        {{1, 1}, false, ids(a, 5, 7), "2,3"},   // b holds a's others
        {{3}, false, ids(c, 3, 64), "2"},  // not the three labelled
        {{2}, false, ids(b, 0, 64), ""},
    };
    Db db(f.library());
    for (const auto& s : steps) {
        SCOPED_TRACE(s.snapshots.front());
        library::Forgotten gone;
        ASSERT_TRUE(library::forget(*lib, s.snapshots, s.dry_run, gone, error)) << error;
        EXPECT_EQ(gone.programs, s.programs);
        EXPECT_EQ(db.scalar("SELECT coalesce(group_concat(id), '') FROM (SELECT id FROM snapshot ORDER BY id)"),
                  s.remaining);
    }
    // Left: the three labelled programs and no image, slot or snapshot.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM program"), "3");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM image") + db.scalar("SELECT count(*) FROM slot"), "00");
    EXPECT_EQ(db.scalar("PRAGMA foreign_key_check"), "");

    // An unknown snapshot removes nothing, even beside a known one; a
    // forgotten number is not given again.
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    EXPECT_EQ(db.scalar("SELECT id FROM snapshot"), "4");
    library::Forgotten gone;
    EXPECT_FALSE(library::forget(*lib, std::vector<int64_t>{4, 9}, false, gone, error));
    EXPECT_TRUE(has(error, "@9")) << error;
    EXPECT_EQ(db.scalar("SELECT count(*) FROM slot"), "64");
    // A forgotten file can be imported again.
    ASSERT_TRUE(library::forget(*lib, std::vector<int64_t>{4}, false, gone, error)) << error;
    const Result again = run({"import", "a.pch"});
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(has(again.out, "64 new")) << again.out;
}

// A generation goes with its lineage; one bred from it must go with it.
TEST(Forget, GenerationsAndWhatTheyWereBredFrom)
{
    LibraryFolder f;
    write("a.pch", text(random_image(17)));
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    ASSERT_EQ(run({"explore", "@1:11", "@1:12", "--seed", "3"}).status, 0);
    ASSERT_EQ(run({"explore", "pick", "21", "22", "--seed", "4"}).status, 0);
    Db db(f.library());
    const std::string programs = db.scalar("SELECT count(*) FROM program");
    const Result refused = run({"forget", "@2"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(has(refused.err, "@2: generation @3 was bred from it")) << refused.err;
    EXPECT_EQ(db.scalar("SELECT count(*) FROM program"), programs);
    const Result both = run({"forget", "@2", "@3"});
    EXPECT_EQ(both.status, 0) << both.err;
    EXPECT_EQ(db.scalar("SELECT count(*) FROM generation") + db.scalar("SELECT count(*) FROM lineage"), "00");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM snapshot"), "1");
    // What stays: the bank's programs, the explorer's parents among them.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM program"), "64");
    EXPECT_EQ(db.scalar("PRAGMA foreign_key_check"), "");
}

// Runs `orvek receive OUT` for each (memory, out) with the built-in
// instrument holding that memory, a batch at a time: each receive waits on
// the cable's pace more than it works. The whole reply must come within the
// instrument's few seconds, which a process held up on a loaded machine
// can miss: a night that says "No reply" is received again, as its owner
// would, a few times. What went wrong, or "" when every one ended with 0.
std::string receive_all(const std::vector<std::pair<std::string, std::string>>& nights, int tries = 3)
{
    constexpr std::size_t BATCH = 4;
    std::string wrong;
    std::vector<std::pair<std::string, std::string>> again;
    for (std::size_t from = 0; from < nights.size(); from += BATCH) {
        std::vector<std::pair<pid_t, std::size_t>> running;
        for (std::size_t n = from; n < std::min(nights.size(), from + BATCH); n++) {
            std::vector<std::string> env_text = {"ULTRASND=220,1,1,11,5", "ORVEK_MIDI=sim:" + nights[n].first};
            for (char** e = environ; *e; e++)
                if (!std::string(*e).starts_with("ORVEK_MIDI=") && !std::string(*e).starts_with("ULTRASND="))
                    env_text.emplace_back(*e);
            std::vector<char*> env;
            for (std::string& e : env_text)
                env.push_back(e.data());
            env.push_back(nullptr);
            std::string binary = ORVEK_BINARY_DIR "/app/orvek", command = "receive", out = nights[n].second;
            char* argv[] = {binary.data(), command.data(), out.data(), nullptr};
            const std::string errors = nights[n].second + ".err";
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            pid_t pid = 0;
            if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, env.data()) == 0)
                running.emplace_back(pid, n);
            else
                wrong += nights[n].second + ": not started\n";
            posix_spawn_file_actions_destroy(&actions);
        }
        for (const auto& [pid, n] : running) {
            int status = 0;
            const bool ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
            const std::string errors = nights[n].second + ".err";
            const std::string told = files::read(errors);
            if (!ok && tries > 1 && told.find("No reply from the instrument") != std::string::npos)
                again.push_back(nights[n]);
            else if (!ok)
                wrong += nights[n].second + ": status " + std::to_string(status) + ": " + told;
            std::filesystem::remove(errors);
        }
    }
    return again.empty() ? wrong : wrong + receive_all(again, tries - 1);
}

std::string local(std::time_t t)
{
    std::tm tm{};
    localtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
    return text;
}

// A year of the cron recipe: each night `receive` writes a dated file
// through the built-in instrument; then the year goes in with import --instrument,
// a wrong import and a changed night are forgotten, and tonight's backups
// run with --if-changed. history tells each slot's year as the nights
// that are left made it.
TEST(Year, NightlyReceivesImportedForgottenAndBackedUp)
{
    LibraryFolder f;
    namespace fs = std::filesystem;
    fs::create_directories("memory");
    fs::create_directories("nights");
    constexpr int NIGHTS = 365;
    const std::time_t start = std::time(nullptr) / 86400 * 86400 - 400 * 86400 + 3 * 3600 + 15 * 60;
    // Every fifth night a slot takes a program never seen before; night 101
    // changes only the MIDI channel.
    std::vector<Bytes> memory;
    Bytes now = random_image(300);
    std::vector<std::pair<std::string, std::string>> receives;
    std::vector<std::string> night_files;
    for (int n = 0; n < NIGHTS; n++) {
        if (n > 0 && n % 5 == 0)
            now = with_program(now, (n / 5 * 11) % 64, program_of(random_image(1000 + static_cast<unsigned>(n)), 0));
        if (n == 101) {
            now[0] = static_cast<uint8_t>(now[0] ^ 0x03);
            now = with_checksum(now);
        }
        const std::string night = "nights/" + local(start + 86400 * n).substr(0, 10) + ".pch";
        night_files.push_back(night);
        // A night whose memory is the night's before gets the same bytes:
        // its file is a copy of that receive's.
        if (n == 0 || now != memory.back()) {
            const std::string mem = "memory/" + std::to_string(n) + ".pch";
            write(mem, text(now));
            receives.emplace_back(mem, night);
        }
        memory.push_back(now);
    }
    ASSERT_EQ(receive_all(receives), "");
    for (int n = 1; n < NIGHTS; n++)
        if (memory[n] == memory[n - 1])
            fs::copy_file(night_files[n - 1], night_files[n]);
    for (int n = 0; n < NIGHTS; n++) {
        ASSERT_EQ(bytes(files::read(night_files[n])), memory[n]) << night_files[n];
        const timespec times[2] = {{start + 86400 * n, 0}, {start + 86400 * n, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, night_files[n].c_str(), times, 0), 0);
    }

    // The nights in name order, which is date order; a night whose memory
    // is a night's before it is the same file, already kept.
    const Result imported = run({"import", "--instrument", "nights"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    struct Kept {
        int64_t snapshot;
        int night;
    };
    std::vector<Kept> kept;
    for (int n = 0; n < NIGHTS; n++)
        if (n == 0 || memory[n] != memory[n - 1])
            kept.push_back({static_cast<int64_t>(kept.size() + 1), n});
    const std::vector<std::string> import_lines = lines(imported.out);
    ASSERT_EQ(import_lines.size(), static_cast<std::size_t>(NIGHTS));
    EXPECT_EQ(std::count_if(import_lines.begin(), import_lines.end(),
                            [](const std::string& l) { return has(l, "already in the library"); }),
              NIGHTS - static_cast<long>(kept.size()));
    EXPECT_EQ(lines(run({"snapshots"}).out).size(), kept.size());

    // A wrong import, forgotten with its programs; a dry run first removes nothing.
    write("junk.pch", text(random_image(301)));
    ASSERT_EQ(run({"import", "junk.pch"}).status, 0);
    const std::string junk = "@" + std::to_string(kept.size() + 1);
    const Result dry = run({"forget", "--dry-run", junk});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(lines(dry.out).back(), "would forget 1 snapshot and 64 programs");
    EXPECT_EQ(lines(run({"snapshots"}).out).size(), kept.size() + 1);
    const Result gone = run({"forget", junk});
    EXPECT_EQ(gone.status, 0) << gone.err;
    EXPECT_EQ(lines(gone.out).back(), "forgot 1 snapshot and 64 programs");

    // A night that brought a program, forgotten: the nights after it still
    // hold that program, so only the snapshot goes, and history tells the
    // change at the next night kept.
    const Kept forgotten = kept[10];
    ASSERT_EQ(forgotten.night % 5, 0);
    const Result one = run({"forget", "@" + std::to_string(forgotten.snapshot)});
    EXPECT_EQ(lines(one.out).back(), "forgot 1 snapshot and 0 programs") << one.out;
    kept.erase(kept.begin() + 10);

    // Tonight: the memory is last night's, then a slot and the MIDI channel change.
    write("tonight.pch", text(memory.back()));
    const Result same = run({"backup", "--if-changed"}, cli_test::with_env({{"ORVEK_MIDI", "sim:tonight.pch"}}));
    EXPECT_EQ(same.status, 0) << same.err;
    EXPECT_EQ(same.out, "the instrument's memory is as at snapshot " + std::to_string(kept.back().snapshot) +
                            "; nothing kept\n");
    Bytes changed = with_program(memory.back(), 63, program_of(random_image(302), 0));
    changed[0] = static_cast<uint8_t>(changed[0] ^ 0x01);
    changed = with_checksum(changed);
    write("tonight.pch", text(changed));
    const Result backed = run({"backup", "--if-changed"}, cli_test::with_env({{"ORVEK_MIDI", "sim:tonight.pch"}}));
    EXPECT_EQ(backed.status, 0) << backed.err;
    const std::vector<std::string> told = lines(backed.out);
    ASSERT_EQ(told.size(), 3u) << backed.out;
    EXPECT_EQ(told[0], "88: " + id_of(program_of(memory.back(), 63)) + " -> " + id_of(program_of(changed, 63)));
    EXPECT_TRUE(told[1].starts_with("MIDI channel: ")) << told[1];
    EXPECT_TRUE(has(told[2], "1 program new to the library; 1 slot changed since snapshot " +
                                 std::to_string(kept.back().snapshot) + ", and 1 byte outside the programs"))
        << told[2];

    // Each slot's year, from the nights that are left.
    for (int p = 0; p < 64; p++) {
        std::vector<std::string> want;
        std::string before;
        for (const Kept& k : kept) {
            const std::string id = id_of(program_of(memory[static_cast<std::size_t>(k.night)], p));
            if (id != before)
                want.push_back(local(start + 86400 * k.night) + "  @" + std::to_string(k.snapshot) + "  " + id + "  -");
            before = id;
        }
        const Result h = run({"history", std::to_string((p / 8 + 1) * 10 + p % 8 + 1)});
        ASSERT_EQ(h.status, 0) << h.err;
        std::vector<std::string> got = lines(h.out);
        if (p == 63) {
            ASSERT_FALSE(got.empty());
            EXPECT_TRUE(has(got.back(), id_of(program_of(changed, 63)))) << got.back();
            got.pop_back();
        }
        EXPECT_EQ(got, want) << "slot " << p;
    }
}

} // namespace
