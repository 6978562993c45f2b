// The library's commands through the real program: import of both file
// kinds, identity and same-sound marks, every reference form and refusal,
// similar's ranking, history over backups, names as text, where it lives.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/sha256.h"
#include "tests/library/support.h"

namespace {

using namespace library_test;
using cli_test::Options;
using cli_test::random_image;
using cli_test::Result;
using cli_test::run;
using cli_test::with_checksum;
using files::read;
using files::write;

// `image` with program p's bytes replaced, checksum made right.
Bytes with_program(Bytes image, int p, const Bytes& program)
{
    std::copy(program.begin(), program.end(), image.begin() + program_at(p));
    return with_checksum(image);
}

Options env(std::map<std::string, std::optional<std::string>> vars)
{
    Options o;
    o.env = std::move(vars);
    return o;
}

TEST(Sha256, KnownDigests)
{
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(library::hex(library::sha256(c.input.data(), c.input.size())), c.digest) << c.input.size();
}

TEST(Import, BothKindsSeveralDumpsRefusalsAndFolders)
{
    LibraryFolder f;
    const Bytes r1 = random_image(1), r2 = random_image(2), r3 = random_image(3), r4 = random_image(4);
    write("a.pch", text(r1));
    write("b.syx", text(cli_test::dump_of(r2)));
    // Three dumps, a note-on, another SysEx message and real-time bytes between them.
    Bytes noisy = cli_test::dump_of(r3);
    noisy.insert(noisy.begin() + 100, 0xF8);
    write("m.syx", "\x90\x40\x7f" + text(noisy) + "\xF0\x7E\x00\x06\x01\xF7\xFE" + text(cli_test::dump_of(r4)) +
                       text(cli_test::dump_of(r2)));
    Bytes bad = cli_test::dump_of(random_image(5));
    bad[bad.size() - 2] ^= 0x01;
    write("bad.syx", text(bad));
    write("short.pch", std::string(100, 'x'));
    write("second-bad.syx", text(cli_test::dump_of(random_image(6))) + text(bad));
    mkdir("d", 0755);
    mkdir("d/sub", 0755);
    write("d/z.pch", text(random_image(7)));
    write("d/sub/a.SYX", text(cli_test::dump_of(random_image(8))));
    write("d/notes.txt", "not a bank");

    const struct Step {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> out;
        std::vector<std::string> err;
    } steps[] = {
        {{"import", "a.pch", "b.syx"},
         0,
         {"snapshot 1 from a.pch: 64 programs, 64 new to the library",
          "snapshot 2 from b.syx: 64 programs, 64 new to the library"},
         {}},
        // b.syx's bank again, in m.syx: a snapshot of its own, no program new.
        {{"import", "bad.syx", "m.syx", "short.pch", "second-bad.syx", "a.pch"},
         1,
         {"snapshots 3 to 5 from m.syx: 3 dumps, 192 programs, 128 new to the library",
          "a.pch: already in the library as snapshot 1"},
         {"'bad.syx': the dump's checksum is wrong", "'short.pch': 100 bytes, not the 1634 of a bank file",
          "'second-bad.syx': dump 2: the dump's checksum"}},
        {{"import", "d"},
         0,
         {"snapshot 6 from d/sub/a.SYX: 64 programs, 64 new to the library",
          "snapshot 7 from d/z.pch: 64 programs, 64 new to the library"},
         {}},
        {{"import", "nothing-here.pch", "a.pch"}, 1, {"a.pch: already in the library as snapshot 1"}, {"nothing-here.pch"}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.args[1]);
        const Result r = run(s.args);
        EXPECT_EQ(r.status, s.status) << r.err;
        EXPECT_EQ(lines(r.out), s.out);
        EXPECT_EQ(lines(r.err).size(), s.err.size()) << r.err;
        for (const std::string& e : s.err)
            EXPECT_TRUE(has(r.err, e)) << e << " not in " << r.err;
    }

    // Each snapshot holds its bank byte for byte, and its 64 slots.
    const std::map<int, Bytes> held = {{1, r1}, {2, r2}, {3, r3}, {4, r4}, {5, r2}};
    for (const auto& [n, image] : held) {
        ASSERT_EQ(run({"convert", "@" + std::to_string(n), "back.pch"}).status, 0);
        EXPECT_EQ(bytes(read("back.pch")), image) << n;
    }
    Db db(f.library());
    EXPECT_EQ(db.scalar("SELECT count(*) FROM snapshot"), "7");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM image"), "6");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM program"), "384");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM (SELECT snapshot FROM slot GROUP BY snapshot HAVING count(*) = 64)"), "7");
    EXPECT_EQ(db.scalar("SELECT group_concat(source, ' ') FROM snapshot"),
              "a.pch b.syx m.syx m.syx m.syx d/sub/a.SYX d/z.pch");
    const Result listed = run({"snapshots"});
    EXPECT_EQ(listed.status, 0);
    ASSERT_EQ(lines(listed.out).size(), 7u);
    EXPECT_TRUE(has(lines(listed.out)[4], "m.syx  0 new")) << listed.out;
}

TEST(Programs, IdentityAndSameSound)
{
    LibraryFolder f;
    Bytes p = program_of(random_image(20), 0);
    p[2] |= 0x40;                                  // MODE on
    Bytes hidden = p, mode_off = p, mode_off_dco2 = p, cutoff = p;
    hidden[2] ^= 0x04;                             // a bit no column shows
    mode_off[2] &= static_cast<uint8_t>(~0x40);
    mode_off_dco2 = mode_off;
    mode_off_dco2[0] ^= 0x04;                      // DCO 2 OCTAVE, blank without MODE
    cutoff[6] ^= 0x01;
    Bytes image = random_image(21);
    const std::vector<Bytes> programs = {p, hidden, mode_off, mode_off_dco2, cutoff, p};
    for (std::size_t i = 0; i < programs.size(); i++)
        image = with_program(image, static_cast<int>(i), programs[i]);
    write("bank.pch", text(image));
    ASSERT_EQ(run({"import", "bank.pch"}).out, "snapshot 1 from bank.pch: 64 programs, 63 new to the library\n");

    const Result r = run({"programs", "--in", "@1"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::map<std::string, std::string> line_of;
    for (const std::string& l : lines(r.out))
        line_of[l.substr(0, 8)] = l;
    EXPECT_EQ(line_of.size(), 63u);
    const struct {
        Bytes program;
        std::optional<Bytes> same;
        const char* counts;   // snapshots, slots
    } cases[] = {
        {p, hidden, "  1    2  "},
        {hidden, p, "  1    1  "},
        {mode_off, mode_off_dco2, "  1    1  "},
        {mode_off_dco2, mode_off, "  1    1  "},
        {cutoff, std::nullopt, "  1    1  "},
    };
    for (const auto& c : cases) {
        const std::string id = id_of(c.program);
        SCOPED_TRACE(id);
        ASSERT_TRUE(line_of.count(id)) << r.out;
        const std::string& l = line_of[id];
        EXPECT_TRUE(has(l, c.counts)) << l;
        if (c.same)
            EXPECT_TRUE(l.ends_with("~" + id_of(*c.same))) << l;
        else
            EXPECT_EQ(l.find('~'), std::string::npos) << l;
    }
}

TEST(Programs, WhereConditions)
{
    LibraryFolder f;
    // Program p has VCF CUTOFF p; MODE as the random bytes have it.
    Bytes image = random_image(30);
    int mode_on = 0;
    for (int p = 0; p < 64; p++) {
        image[program_at(p, 6)] = static_cast<uint8_t>((image[program_at(p, 6)] & 0x80) | p);
        mode_on += (image[program_at(p, 2)] & 0x40) != 0;
    }
    write("bank.pch", text(with_checksum(image)));
    ASSERT_EQ(run({"import", "bank.pch"}).status, 0);
    const struct {
        std::vector<std::string> where;
        std::size_t count;
    } cases[] = {
        {{"vcf cutoff>40"}, 23},
        {{"41>40"}, 23},
        {{" VCF Cutoff <= 10 "}, 11},
        {{"41=5"}, 1},
        {{"41!=5"}, 63},
        {{"41>=60", "41<62"}, 2},
        {{"dco 2 octave>=1"}, static_cast<std::size_t>(mode_on)},   // blank without MODE
        {{"18=2"}, static_cast<std::size_t>(mode_on)},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"programs"};
        for (const std::string& w : c.where)
            args.insert(args.end(), {"--where", w});
        const Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out).size(), c.count) << c.where[0];
    }
    for (const char* bad : {"bogus>1", "vcf cutoff", "41>x", ">5", "41=>5", "41 >> 5", "41<"}) {
        const Result r = run({"programs", "--where", bad});
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_TRUE(has(r.err, "41 VCF CUTOFF")) << bad << ": " << r.err;
        EXPECT_EQ(r.out, "");
    }
}

// Programs whose 4-digit id prefixes meet, from the seeds' banks.
std::optional<std::pair<std::string, std::string>> shared_prefix(int banks)
{
    std::map<std::string, std::string> by_prefix;
    for (int b = 0; b < banks; b++) {
        const Bytes image = random_image(static_cast<unsigned>(100 + b));
        for (int p = 0; p < 64; p++) {
            const std::string id = id_of(program_of(image, p));
            auto [at, fresh] = by_prefix.try_emplace(id.substr(0, 4), id);
            if (!fresh && at->second != id)
                return std::pair{at->second, id};
        }
    }
    return std::nullopt;
}

TEST(References, EveryFormAndEveryRefusal)
{
    LibraryFolder f;
    // With no library yet, a snapshot or a library program can't be found.
    write("a.pch", text(random_image(40)));
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"convert", "@1", "o.pch"}, {"show", "#lead"}, {"diff", "@", "a.pch"}}) {
        const Result r = run(args);
        EXPECT_NE(r.status, 0);
        EXPECT_TRUE(has(r.err, "no library at " + f.library())) << r.err;
    }

    constexpr int BANKS = 24;
    for (int b = 0; b < BANKS; b++)
        write("r" + std::to_string(b) + ".pch", text(random_image(static_cast<unsigned>(100 + b))));
    const Bytes r0 = random_image(100), r1 = random_image(101), last = random_image(100 + BANKS - 1);
    std::vector<std::string> import = {"import"};
    for (int b = 0; b < BANKS; b++)
        import.push_back("r" + std::to_string(b) + ".pch");
    ASSERT_EQ(run(import).status, 0);
    const std::string lead = id_of(program_of(r0, 0));
    ASSERT_EQ(run({"name", "#" + lead.substr(0, 5), "lead"}).status, 0);
    const auto twins = shared_prefix(BANKS);
    ASSERT_TRUE(twins) << "no two ids of these banks share 4 digits";

    // The parameter lines of show, without the heading and the labels.
    auto body = [](const std::string& shown) { return shown.substr(shown.find("\n  11 ")); };
    const std::string r0_11 = body(run({"show", "r0.pch", "11"}).out);
    const std::string r1_23 = body(run({"show", "r1.pch", "23"}).out);
    const struct {
        std::vector<std::string> args;
        std::string same_as;   // the program lines shown
    } programs[] = {
        {{"show", "#lead"}, r0_11},
        {{"show", "#" + lead.substr(0, 4)}, r0_11},
        {{"show", "#" + lead}, r0_11},
        {{"show", "@1:11"}, r0_11},
        {{"show", "r0.pch:11"}, r0_11},
        {{"show", "@2:23"}, r1_23},
    };
    for (const auto& c : programs) {
        SCOPED_TRACE(c.args[1]);
        const Result r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(body(r.out), c.same_as);
        EXPECT_TRUE(r.out.starts_with("Program " + c.args[1] + " (")) << r.out;
    }

    const struct {
        std::vector<std::string> args;
        Bytes image;   // what o.pch holds after it
    } banks[] = {
        {{"convert", "@1", "o.pch"}, r0},
        {{"convert", "@2", "o.pch"}, r1},
        {{"convert", "@", "o.pch"}, last},
        {{"compose", "o.pch", "@2", "11=#lead", "12=@1:13", "13=r0.pch:14", "14=#" + lead.substr(0, 6)},
         with_program(with_program(with_program(with_program(r1, 0, program_of(r0, 0)), 1, program_of(r0, 2)), 2,
                                   program_of(r0, 3)),
                      3, program_of(r0, 0))},
    };
    for (const auto& c : banks) {
        SCOPED_TRACE(c.args[1] + " " + c.args[2]);
        const Result r = run(c.args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(bytes(read("o.pch")), c.image);
    }
    EXPECT_EQ(run({"diff", "@1", "r0.pch"}).status, 0);
    EXPECT_EQ(run({"diff", "@1", "@2"}).status, 1);
    EXPECT_EQ(run({"print", "@2"}).out, run({"print", "r1.pch"}).out);
    EXPECT_EQ(lines(run({"programs", "--in", "@2"}).out).size(), 64u);

    write("o.pch", "kept");
    const struct {
        std::vector<std::string> args;
        int status;
        std::vector<std::string> err;
    } refusals[] = {
        {{"show", "@99"}, 1, {"@99: no snapshot 99"}},
        {{"convert", "@x", "o.pch"}, 1, {"@x: not @N"}},
        {{"convert", "@0", "o.pch"}, 1, {"@0: not @N"}},
        {{"show", "#nosuch"}, 1, {"#nosuch: no program of that name"}},
        {{"show", "#" + twins->first.substr(0, 4)}, 1, {"ambiguous", twins->first, twins->second}},
        {{"compose", "o.pch", "@1", "11=#nosuch"}, 1, {"#nosuch"}},
        {{"compose", "o.pch", "@1", "11=@77:11"}, 1, {"no snapshot 77"}},
        {{"show", "gone.pch:11"}, 1, {"gone.pch"}},
        {{"name", "#lead", "1234abcd"}, 2, {"hexadecimal"}},
        {{"name", "#lead", ""}, 2, {"not empty"}},
        {{"name", "#lead", "caf\xe9"}, 2, {"UTF-8"}},
        {{"tag", "#lead", "ok", ""}, 2, {"a tag is"}},
        {{"tag", "#lead", "\xff"}, 2, {"a tag is"}},
        {{"name", "r1.pch:12", "lead"}, 1, {"lead: already the name of " + lead}},
        {{"tag", "o2.pch:11", "x"}, 1, {"not in the library"}},
        {{"similar", "#nosuch"}, 1, {"#nosuch"}},
    };
    write("o2.pch", text(random_image(999)));
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.args[1] + (c.args.size() > 2 ? " " + c.args[2] : ""));
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        for (const std::string& e : c.err)
            EXPECT_TRUE(has(r.err, e)) << e << " not in " << r.err;
        EXPECT_EQ(read("o.pch"), "kept");
    }
}

TEST(Labels, NamesAndTagsAreText)
{
    LibraryFolder f;
    const Bytes image = random_image(50);
    write("a.pch", text(image));
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    const std::vector<std::string> names = {"it's", "100%", "a_b", "axb", "st*r", "ünï 東京", "x\"y;--"};
    for (std::size_t i = 0; i < names.size(); i++)
        ASSERT_EQ(run({"name", "a.pch:" + std::to_string(11 + i), names[i]}).status, 0) << names[i];
    for (std::size_t i = 0; i < names.size(); i++) {
        const Result r = run({"show", "#" + names[i]});
        EXPECT_TRUE(has(r.out, "(" + id_of(program_of(image, static_cast<int>(i))) + ")")) << names[i] << r.err;
    }
    const struct {
        const char* glob;
        std::set<std::string> names;
    } globs[] = {
        {"100%", {"100%"}},
        {"a_b", {"a_b"}},
        {"a?b", {"a_b", "axb"}},
        {"st\\*r", {"st*r"}},
        {"*'*", {"it's"}},
        {"ünï*", {"ünï 東京"}},
        {"*", {names.begin(), names.end()}},
        {"%", {}},
    };
    // As listed in a UTF-8 locale: quoted where a blank or a quote would
    // blur the column.
    const std::map<std::string, std::string> listed = {
        {"it's", "\"it's\""}, {"ünï 東京", "'ünï 東京'"}, {"x\"y;--", "'x\"y;--'"}};
    for (const auto& g : globs) {
        std::set<std::string> got;
        for (const std::string& l : lines(run({"programs", "--name", g.glob}, env({{"LC_ALL", "C.UTF-8"}})).out))
            for (const std::string& n : names)
                if (l.substr(10).starts_with((listed.count(n) ? listed.at(n) : n) + "  "))
                    got.insert(n);
        EXPECT_EQ(got, g.names) << g.glob;
    }
    ASSERT_EQ(run({"tag", "#100%", "warm", "50%_off"}).status, 0);
    ASSERT_EQ(run({"tag", "#a_b", "warm"}).status, 0);
    EXPECT_EQ(lines(run({"programs", "--tag", "warm"}).out).size(), 2u);
    EXPECT_EQ(lines(run({"programs", "--tag", "50%_off"}).out).size(), 1u);
    EXPECT_EQ(lines(run({"programs", "--tag", "%"}).out).size(), 0u);
    ASSERT_EQ(run({"untag", "#a_b", "warm"}).status, 0);
    EXPECT_EQ(lines(run({"programs", "--tag", "warm"}).out).size(), 1u);
    ASSERT_EQ(run({"name", "--clear", "#axb"}).status, 0);
    EXPECT_NE(run({"show", "#axb"}).status, 0);
    ASSERT_EQ(run({"note", "#it's", "bright; 'quoted'"}).status, 0);
    Db db(f.library());
    EXPECT_EQ(db.scalar("SELECT note FROM program WHERE name = 'it''s'"), "bright; 'quoted'");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM program WHERE name IS NOT NULL"), "6");
}

TEST(Similar, RankedByTheDistanceRule)
{
    LibraryFolder f;
    // All zeros but MODE, and variants at distances worked out by hand: the
    // sum over the columns of |a - b| / range.
    Bytes b(21, 0);
    b[2] = 0x40;
    auto variant = [&](std::initializer_list<std::pair<int, uint8_t>> set) {
        Bytes v = b;
        for (auto [at, value] : set)
            v[at] = value;
        return v;
    };
    const struct {
        Bytes program;
        const char* distance;
    } near[] = {
        {variant({{2, 0x44}}), "0.000"},             // a bit no column shows
        {variant({{6, 0x01}}), "0.008"},             // CUTOFF 1: 1/127
        {variant({{6, 0x40}}), "0.504"},             // CUTOFF 64: 64/127
        {variant({{6, 0x7F}}), "1.000"},             // CUTOFF 127
        {variant({{2, 0xC0}}), "1.000"},             // CHORUS flipped: 1/1
        {variant({{6, 0x01}, {9, 0x1F}}), "1.008"},  // and DEG 1 ATTACK 31: 31/31
        {variant({{2, 0x00}}), "16.000"},            // MODE off: MODE, and 15 fields blank in one
    };
    Bytes image = random_image(60);
    image = with_program(image, 0, b);
    for (std::size_t i = 0; i < std::size(near); i++)
        image = with_program(image, static_cast<int>(i + 1), near[i].program);
    // The rest of the bank repeats the reference, which similar leaves out.
    for (int p = 1 + static_cast<int>(std::size(near)); p < 64; p++)
        image = with_program(image, p, b);
    write("bank.pch", text(image));
    ASSERT_EQ(run({"import", "bank.pch"}).status, 0);

    // Ties in distance go by id; each is held in its one slot.
    std::vector<std::pair<std::string, std::string>> want;
    std::map<std::string, std::string> place;
    for (std::size_t i = 0; i < std::size(near); i++) {
        want.emplace_back(near[i].distance, id_of(near[i].program));
        place[id_of(near[i].program)] = "@1:" + std::to_string(12 + i);
    }
    std::stable_sort(want.begin(), want.end(), [](const auto& x, const auto& y) {
        return std::stod(x.first) != std::stod(y.first) ? std::stod(x.first) < std::stod(y.first) : x.second < y.second;
    });
    for (const std::string& ref : {"#" + id_of(b), std::string("bank.pch:11"), std::string("@1:88")}) {
        const Result r = run({"similar", ref, "-n", "7"});
        ASSERT_EQ(r.status, 0) << r.err;
        const std::vector<std::string> got = lines(r.out);
        ASSERT_EQ(got.size(), want.size()) << r.out;
        for (std::size_t i = 0; i < want.size(); i++) {
            EXPECT_TRUE(got[i].ends_with(want[i].first + "  " + want[i].second + "  -  " + place[want[i].second]))
                << i << ": " << got[i];
        }
    }
    EXPECT_EQ(lines(run({"similar", "#" + id_of(b), "-n", "2"}).out).size(), 2u);
    // The reference's own slots, the first four and a count of the rest.
    EXPECT_EQ(run({"similar", "#" + id_of(near[3].program), "-n", "2"}).out,
              "  0.496  " + id_of(near[2].program) + "  -  @1:14\n" + "  0.992  " + id_of(near[1].program) +
                  "  -  @1:13\n");
    EXPECT_EQ(run({"similar", "#" + id_of(near[0].program), "-n", "1"}).out,
              "  0.000  " + id_of(b) + "  -  @1:11 @1:21 @1:22 @1:23 +53 more\n");
    for (const std::vector<std::string>& bad :
         std::vector<std::vector<std::string>>{{"similar"}, {"similar", "#x", "-n", "0"}, {"similar", "#x", "-n"}}) {
        EXPECT_EQ(run(bad).status, 2);
    }
}

TEST(History, OverBackupsOfAChangingInstrument)
{
    LibraryFolder f;
    const Bytes h1 = random_image(70);
    const Bytes h2 = with_program(h1, 10, program_of(random_image(71), 0));   // slot 23
    const Bytes h3 = with_program(h2, 0, program_of(random_image(72), 0));    // slot 11
    write("h1.pch", text(h1));
    write("h2.pch", text(h2));
    write("h3.pch", text(h3));
    Bytes damaged = h1;
    damaged[1633] ^= 0xFF;
    write("damaged.pch", text(damaged));
    const std::string h1_23 = id_of(program_of(h1, 10)), h2_23 = id_of(program_of(h2, 10));
    const std::string h1_11 = id_of(program_of(h1, 0)), h3_11 = id_of(program_of(h3, 0));

    const struct {
        const char* memory;
        int status;
        std::vector<std::string> out;
    } backups[] = {
        {"h1.pch", 0, {"snapshot 1 from the instrument: 64 programs new to the library; the first from the instrument"}},
        {"h1.pch", 0, {"snapshot 2 from the instrument: 0 programs new to the library; 0 slots changed since snapshot 1"}},
        {"damaged.pch", 1, {}},
        {"h2.pch", 0,
         {"23: " + h1_23 + " -> " + h2_23,
          "snapshot 3 from the instrument: 1 program new to the library; 1 slot changed since snapshot 2"}},
        {"h3.pch", 0,
         {"11: " + h1_11 + " -> " + h3_11,
          "snapshot 4 from the instrument: 1 program new to the library; 1 slot changed since snapshot 3"}},
        {"h2.pch", 0,
         {"11: " + h3_11 + " -> " + h1_11,
          "snapshot 5 from the instrument: 0 programs new to the library; 1 slot changed since snapshot 4"}},
    };
    for (const auto& b : backups) {
        SCOPED_TRACE(b.memory);
        const Result r = run({"backup", "--note", "nightly"}, env({{"ORVEK_MIDI", std::string("sim:") + b.memory}}));
        EXPECT_EQ(r.status, b.status) << r.err;
        EXPECT_EQ(lines(r.out), b.out);
    }
    // A file's snapshot between backups is not the instrument's.
    ASSERT_EQ(run({"import", "h3.pch"}).status, 0);
    ASSERT_EQ(run({"name", "#" + h2_23, "new pad"}).status, 0);
    ASSERT_EQ(run({"backup"}, env({{"ORVEK_MIDI", "sim:h2.pch"}})).status, 0);

    auto history = [](const char* nn) {
        std::vector<std::string> rows;
        for (const std::string& l : lines(run({"history", nn}).out))
            rows.push_back(l.substr(l.find("  @") + 2));
        return rows;
    };
    EXPECT_EQ(history("23"), (std::vector<std::string>{"@1  " + h1_23 + "  -", "@3  " + h2_23 + "  'new pad'"}));
    EXPECT_EQ(history("11"), (std::vector<std::string>{"@1  " + h1_11 + "  -", "@4  " + h3_11 + "  -",
                                                       "@5  " + h1_11 + "  -"}));
    EXPECT_EQ(history("88").size(), 1u);
    EXPECT_EQ(run({"history", "19"}).status, 2);
    const Result listed = run({"snapshots"});
    EXPECT_EQ(lines(listed.out).size(), 7u);
    EXPECT_TRUE(has(lines(listed.out)[0], "instrument sim:h1.pch  64 new  nightly")) << listed.out;
}

// An instrument that keeps its memory from one command to the next, at the
// far end of a pseudo-terminal: backups follow what is sent to it, and a
// snapshot sent back puts it back as it was.
TEST(History, AnInstrumentPutBackAsItWas)
{
    LibraryFolder f;
    const Bytes first = random_image(90);
    const Bytes second = with_program(first, 20, program_of(random_image(91), 5));   // slot 35
    write("second.pch", text(second));
    cli_test::PtyFarEnd::Behaviour keeps;
    keeps.answers = true;
    keeps.takes_dumps = true;
    cli_test::PtyFarEnd far(first, keeps);
    ASSERT_TRUE(far.ok());
    const Options line = env({{"ORVEK_MIDI", far.path()}});
    const std::string was = id_of(program_of(first, 20)), now = id_of(program_of(second, 20));

    const struct {
        std::vector<std::string> args;
        std::vector<std::string> out;
    } steps[] = {
        {{"backup"}, {"snapshot 1 from the instrument: 64 programs new to the library; the first from the instrument"}},
        {{"transmit", "second.pch"}, {}},
        {{"backup"},
         {"35: " + was + " -> " + now,
          "snapshot 2 from the instrument: 1 program new to the library; 1 slot changed since snapshot 1"}},
        {{"transmit", "--verify", "@1"}, {}},
        {{"backup"},
         {"35: " + now + " -> " + was,
          "snapshot 3 from the instrument: 0 programs new to the library; 1 slot changed since snapshot 2"}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.args.back());
        const Result r = run(s.args, line);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines(r.out), s.out);
    }
    EXPECT_EQ(far.memory(), first);
    std::vector<std::string> changes;
    for (const std::string& l : lines(run({"history", "35"}).out))
        changes.push_back(l.substr(l.find("  @") + 2, 2 + 2 + 8));
    EXPECT_EQ(changes, (std::vector<std::string>{"@1  " + was, "@2  " + now, "@3  " + was}));
    EXPECT_TRUE(has(run({"snapshots"}).out, "instrument " + far.path())) << run({"snapshots"}).out;
}

TEST(RoundTrip, WrittenFilesComeBackExactly)
{
    LibraryFolder f;
    ASSERT_EQ(run({"receive", "got.syx"}).status, 0);
    ASSERT_EQ(run({"receive", "got.pch"}).status, 0);
    write("composed.syx", "");
    ASSERT_EQ(run({"compose", "composed.syx", "got.pch", "11=got.pch:88"}).status, 0);
    ASSERT_EQ(run({"import", "got.syx", "got.pch", "composed.syx"}).status, 0);
    const struct {
        const char* ref;
        const char* original;
        const char* out;
    } cases[] = {{"@1", "got.syx", "back.syx"}, {"@2", "got.pch", "back.pch"}, {"@3", "composed.syx", "back2.syx"}};
    for (const auto& c : cases) {
        ASSERT_EQ(run({"convert", c.ref, c.out}).status, 0);
        EXPECT_EQ(read(c.out), read(c.original)) << c.ref;
    }
}

TEST(Location, WhereTheLibraryLives)
{
    files::Folder folder;
    write("a.pch", text(random_image(80)));
    const std::string here = folder.path();
    const struct {
        std::map<std::string, std::optional<std::string>> vars;
        std::string path;
        std::string made;   // a folder it makes, mode 0700
    } cases[] = {
        {{{"ORVEK_LIBRARY", here + "/own/lib.db"}, {"XDG_DATA_HOME", here + "/xdg"}}, here + "/own/lib.db", here + "/own"},
        {{{"ORVEK_LIBRARY", std::nullopt}, {"XDG_DATA_HOME", here + "/xdg"}}, here + "/xdg/orvek/library.sqlite",
         here + "/xdg"},
        // A relative XDG_DATA_HOME is no base directory.
        {{{"ORVEK_LIBRARY", std::nullopt}, {"XDG_DATA_HOME", "xdg-here"}, {"HOME", here + "/home2"}},
         here + "/home2/.local/share/orvek/library.sqlite", here + "/home2/.local/share/orvek"},
        {{{"ORVEK_LIBRARY", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}, {"HOME", here + "/home"}},
         here + "/home/.local/share/orvek/library.sqlite", here + "/home/.local/share/orvek"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Options o = env(c.vars);
        // Reading first: nothing listed, where it looked told, status 0.
        for (const char* reading : {"snapshots", "programs"}) {
            const Result r = run({reading}, o);
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(has(r.err, c.path)) << r.err;
        }
        EXPECT_FALSE(files::exists(c.path));
        const Result r = run({"import", "a.pch"}, o);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(files::exists(c.path));
        EXPECT_EQ(files::mode_of(c.made) & 0777, 0700u);
        EXPECT_EQ(lines(run({"snapshots"}, o).out).size(), 1u);
        EXPECT_FALSE(files::exists("xdg-here"));
    }
}

} // namespace
