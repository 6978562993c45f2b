// orvek explore through the real program: generations stored with their
// lineage and read back, pick and drop from them, the same bytes from the
// same seed, bad input, a library that can't take the generation, --out,
// and a generation sent to orvek-instrument on a pseudo-terminal.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "library/sql.h"
#include "library/store.h"
#include "program/model.h"
#include "tests/library/support.h"
#include "tests/ports/support.h"

namespace {

using namespace library_test;
using cli_test::Options;
using cli_test::random_image;
using cli_test::Result;
using cli_test::run;
using files::read;
using files::write;

// A library holding two imported banks, @1 and @2.
struct Banks {
    // The folder member is complete before this body runs, so the files and the library have their
    // place. Failures are reported with EXPECT because gtest's ASSERT macros return from the
    // function, which a constructor doesn't allow.
    Banks()
    {
        write("a.pch", text(random_image(1)));
        write("b.pch", text(random_image(2)));
        EXPECT_EQ(run({"import", "a.pch", "b.pch"}).status, 0);
    }
    // A Db declared after a Banks in the same test is destroyed first, so the connection is closed
    // before the folder goes.
    LibraryFolder folder;
};

// The snapshot a generation was stored as: the "@N" its first line starts with.
std::string stored_as(const Result& r)
{
    EXPECT_EQ(r.status, 0) << r.err;
    // A failed run still gives a reference of the usual form. The failure is already reported
    // above, and the callers can go on to build their SQL without an empty number in it.
    if (!r.out.starts_with("@"))
        return "@0";
    return r.out.substr(0, r.out.find(' '));
}

std::string number_of(const std::string& at)
{
    // "@3" becomes "3". An empty string would make substr throw, which the "@0" of stored_as
    // prevents.
    return at.substr(1);
}

// Slot NN's program id of snapshot `at`, as the library holds it.
std::string slot(Db& db, const std::string& at, int nn)
{
    // The id comes back as text, so tests can compare ids directly or paste them into further SQL.
    return db.scalar("SELECT program FROM slot WHERE snapshot = " + number_of(at) + " AND number = " +
                     std::to_string(nn));
}

std::string count(Db& db, const std::string& what)
{
    // `what` is pasted in after FROM, and the count comes back as text, such as "2".
    return db.scalar("SELECT count(*) FROM " + what);
}

std::vector<int> child_slots()
{
    // Rows 2 to 8 of the 8 by 8 grid, 21 to 88 in ascending order: 7 x 8 = 56 slots. Row 1 is left
    // out because it holds the parents.
    std::vector<int> out;
    for (int row = 2; row <= 8; row++)
        for (int col = 1; col <= 8; col++)
            out.push_back(10 * row + col);
    return out;
}

TEST(ExploreCommand, AGenerationIsStoredWithItsLineageAndPrinted)
{
    Banks banks;
    // Parameter 41 is both kept and allowed here, so that the stored holds show the two lists
    // being recorded separately.
    const Result r = run({"explore", "@1:11", "@2:23", "--rate", "0.3", "--keep", "VCF CUTOFF", "--only", "DEG 1",
                          "--only", "41", "--seed", "42"});
    const std::string at = stored_as(r);
    // The queries below name snapshot 3 outright, so there is no point in going on with another
    // number.
    ASSERT_EQ(at, "@3");
    const std::vector<std::string> out = lines(r.out);
    // One heading and 56 children. The test stops on another count, because the loop below indexes
    // these lines.
    ASSERT_EQ(out.size(), 57u) << r.out;
    EXPECT_TRUE(has(out[0], "mutate") && has(out[0], "seed 42")) << out[0];
    // One line a child: its slot, its id, its distance.
    const std::vector<int> children = child_slots();
    for (std::size_t i = 0; i < children.size(); i++)
        EXPECT_TRUE(out[i + 1].starts_with(std::to_string(children[i]) + "  ")) << out[i + 1];

    Db db(banks.folder.library());
    EXPECT_EQ(db.scalar("SELECT kind FROM snapshot WHERE id = 3"), "explore");
    // The rate is stored as a whole number of millionths, 0.3 as 300000. In SQL, joining anything
    // to NULL gives NULL, so ifnull turns the distance and origin that were not given into "-".
    EXPECT_EQ(db.scalar("SELECT method || ' ' || seed || ' ' || rate || ' ' || ifnull(distance, '-') || ' ' || "
                        "ifnull(origin, '-') FROM generation WHERE snapshot = 3"),
              "mutate 42 300000 - -");
    // The group name is stored as its single parameters: DEG 1 becomes 51 to 56. The inner query
    // sorts the rows so that the joined text has a fixed order.
    EXPECT_EQ(db.scalar("SELECT group_concat(how || parameter, ' ') FROM "
                        "(SELECT how, parameter FROM generation_hold WHERE snapshot = 3 ORDER BY how, parameter)"),
              "keep41 only41 only51 only52 only53 only54 only55 only56");
    // Slots 11 and 12 the parents, 13 to 18 the first again; every child
    // bred from one of them.
    const std::string first = slot(db, "@1", 11);
    const std::string second = slot(db, "@2", 23);
    EXPECT_EQ(slot(db, at, 11), first);
    EXPECT_EQ(slot(db, at, 12), second);
    // Two parents don't fill the eight slots of the first row, so the first one is repeated in the
    // six left over.
    for (int nn = 13; nn <= 18; nn++)
        EXPECT_EQ(slot(db, at, nn), first) << nn;
    // Either parent may come first in a child's record, but the two must differ: all 56 children
    // are crossings of both programs.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM lineage WHERE snapshot = 3 AND role = 'child' AND first IN (" + first +
                        ", " + second + ") AND second IN (" + first + ", " + second + ") AND first != second"),
              "56");
    // The repeats in 13 to 18 count as parents too, so the lineage has 8 + 56 = 64 rows, one for
    // each slot.
    EXPECT_EQ(db.scalar("SELECT count(*) FROM lineage WHERE snapshot = 3 AND role = 'parent'"), "8");
    // A child is a program like any other.
    EXPECT_EQ(run({"name", "@3:45", "glass bell"}).status, 0);
    // The name belongs to the program and not to the slot, so the slot must still point at the
    // program that now carries it.
    EXPECT_EQ(db.scalar("SELECT program FROM slot WHERE snapshot = 3 AND number = 45"),
              db.scalar("SELECT id FROM program WHERE name = 'glass bell'"));

    const Result tree = run({"explore", "tree"});
    EXPECT_EQ(tree.status, 0) << tree.err;
    // The tree names a parent by the id worked out from its bytes. Program 0 of the first bank is
    // the one in slot 11.
    EXPECT_TRUE(has(tree.out, "@3  ") && has(tree.out, "mutate of " + id_of(program_of(random_image(1), 0))))
        << tree.out;
}

// pick: the picked slots become slots 11 on, best first, the first
// repeated; the lineage says where they came from. drop: every slot not
// dropped keeps its program, the dropped ones hold new ones.
TEST(ExploreCommand, PicksBecomeTheNextParentsAndDropsAreReplacedInPlace)
{
    Banks banks;
    const std::string first = stored_as(run({"explore", "@1:11", "--seed", "1"}));
    // No --from is given: the pick works on the one generation there is, which the origin below
    // confirms.
    const std::string picked = stored_as(run({"explore", "pick", "45", "23", "--seed", "2"}));
    Db db(banks.folder.library());
    EXPECT_EQ(slot(db, picked, 11), slot(db, first, 45));
    EXPECT_EQ(slot(db, picked, 12), slot(db, first, 23));
    for (int nn = 13; nn <= 18; nn++)
        EXPECT_EQ(slot(db, picked, nn), slot(db, first, 45)) << nn;
    EXPECT_EQ(db.scalar("SELECT method || ' ' || origin FROM generation WHERE snapshot = " + number_of(picked)),
              "pick " + number_of(first));
    // Sorted by position, the choices come back in the order they were typed. Sorting by slot
    // number would give 23 45 and lose which one was best.
    EXPECT_EQ(db.scalar("SELECT group_concat(number, ' ') FROM (SELECT number FROM generation_choice WHERE snapshot = " +
                        number_of(picked) + " ORDER BY position)"),
              "45 23");

    // Two generations exist by now, so --from names the older one. Slot 12 is in the parents' row,
    // which shows that parents can be dropped as well.
    const Result dropped_run = run({"explore", "drop", "21", "88", "12", "--from", first, "--seed", "3"});
    const std::string dropped = stored_as(dropped_run);
    // A heading and one line for each of the three replaced slots; the 61 that stay are not
    // listed.
    EXPECT_EQ(lines(dropped_run.out).size(), 4u) << dropped_run.out;
    // Collects the programs of the slots that stay, to be held against the new ones afterwards.
    std::set<std::string> others;
    for (int row = 1; row <= 8; row++)
        for (int col = 1; col <= 8; col++) {
            const int nn = 10 * row + col;
            if (nn == 21 || nn == 88 || nn == 12)
                continue;
            EXPECT_EQ(slot(db, dropped, nn), slot(db, first, nn)) << nn;
            others.insert(slot(db, dropped, nn));
        }
    // Slot 12 repeated the program of slot 11, which stays, so this also fails if the drop leaves
    // slot 12 as it was.
    for (int nn : {21, 88, 12})
        EXPECT_EQ(others.count(slot(db, dropped, nn)), 0u) << nn;
    EXPECT_NE(slot(db, dropped, 21), slot(db, dropped, 88));

    // Asked about the picked generation, the tree still starts at its root and shows the dropped
    // one beside it. Two spaces of indent mark a generation made from the one above, and "<-" the
    // one asked about.
    const Result tree = run({"explore", "tree", picked});
    EXPECT_EQ(tree.status, 0) << tree.err;
    const std::vector<std::string> shown = lines(tree.out);
    ASSERT_EQ(shown.size(), 3u) << tree.out;
    EXPECT_TRUE(shown[0].starts_with(first + "  ")) << tree.out;
    EXPECT_TRUE(shown[1].starts_with("  " + picked + "  ") && has(shown[1], "pick 45 23 from " + first) &&
                has(shown[1], "<-"))
        << tree.out;
    EXPECT_TRUE(shown[2].starts_with("  " + dropped + "  ") && has(shown[2], "drop 21 88 12")) << tree.out;
}

TEST(ExploreCommand, TheMorphsCornersStandInTheFourCorners)
{
    Banks banks;
    // The four references fill the corners in reading order: top left 11, top right 18, bottom
    // left 81, bottom right 88.
    const std::string at = stored_as(run({"explore", "--morph", "@1:11", "@1:12", "@2:13", "@2:14", "--seed", "5"}));
    Db db(banks.folder.library());
    EXPECT_EQ(slot(db, at, 11), slot(db, "@1", 11));
    EXPECT_EQ(slot(db, at, 18), slot(db, "@1", 12));
    EXPECT_EQ(slot(db, at, 81), slot(db, "@2", 13));
    EXPECT_EQ(slot(db, at, 88), slot(db, "@2", 14));
    // All 64 slots hold different programs, so no step between the corners repeats another slot.
    EXPECT_EQ(db.scalar("SELECT count(DISTINCT program) FROM slot WHERE snapshot = " + number_of(at)), "64");
}

// The same library, arguments and seed give the same bank; another seed another.
TEST(ExploreCommand, TheSameSeedGivesTheSameBytes)
{
    std::vector<std::string> banks;
    // Each round builds a library of its own, which is gone at the end of the round. Equal banks
    // therefore can't come from something an earlier round stored.
    for (const char* seed : {"77", "77", "78"}) {
        Banks library;
        const std::string at =
            stored_as(run({"explore", "@1:11", "@2:12", "@1:13", "--distance", "2", "--seed", seed}));
        EXPECT_EQ(run({"convert", at, "g.pch"}).status, 0);
        // The bank is read into memory here, before the round's folder is destroyed.
        banks.push_back(read("g.pch"));
    }
    // The size is checked first, since two empty reads would also compare equal.
    EXPECT_EQ(banks[0].size(), 1634u);
    EXPECT_TRUE(banks[0] == banks[1]);
    EXPECT_FALSE(banks[0] == banks[2]);
}

// Without --seed one is chosen and printed: given again, it draws the same.
TEST(ExploreCommand, AChosenSeedIsPrintedAndDrawsTheSameAgain)
{
    Banks banks;
    const Result r = run({"explore", "@1:11"});
    const std::string at = stored_as(r);
    const std::string head = lines(r.out).at(0);
    // The 5 skips "seed " itself, leaving the position of the first digit.
    const std::size_t seed_at = head.find("seed ") + 5;
    // If the seed ends the line, find gives npos and substr simply takes the rest.
    const std::string seed = head.substr(seed_at, head.find(' ', seed_at) - seed_at);
    const std::string again = stored_as(run({"explore", "@1:11", "--seed", seed}));
    Db db(banks.folder.library());
    // Both snapshots must point at the same stored image. A single different byte in the second
    // draw would give it an image of its own and a count of 2.
    EXPECT_EQ(db.scalar("SELECT count(DISTINCT image) FROM snapshot WHERE id IN (" + number_of(at) + ", " +
                        number_of(again) + ")"),
              "1");
}

// Status 2 stands for a command that asks for something impossible or malformed, status 1 for a
// reference or file that can't be found.
TEST(ExploreCommand, BadInputIsRefusedAndStoresNothing)
{
    Banks banks;
    // Before any generation: pick and drop have nothing to choose from.
    for (const char* verb : {"pick", "drop"}) {
        const Result r = run({"explore", verb, "23"});
        EXPECT_EQ(r.status, 2) << verb;
        EXPECT_TRUE(has(r.err, "no generation")) << r.err;
    }
    // Keeps each parameter by its number, so that nothing is left for a mutation to change. It has
    // to be complete before the table below copies it.
    std::vector<std::string> every = {"explore", "@1:11"};
    for (const program::Param& p : program::PARAMS) {
        every.push_back("--keep");
        every.push_back(std::to_string(p.number));
    }
    struct Case {
        std::vector<std::string> args;
        int status;
        // Text that must appear in the first line of standard error.
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"explore", "#nosuch"}, 1, "#nosuch"},
        {{"explore", "@1:11", "@9:11"}, 1, "@9"},
        {{"explore", "missing.pch:11"}, 1, "missing.pch"},
        {{"explore", "@1:11", "--rate", "1.5"}, 2, "--rate takes a number from 0 to 1"},
        {{"explore", "@1:11", "--rate", "-0.1"}, 2, "--rate"},
        {{"explore", "@1:11", "--rate", "fast"}, 2, "--rate"},
        {{"explore", "@1:11", "--distance", "-1"}, 2, "--distance takes a number from 0"},
        {{"explore", "@1:11", "--keep", "frobnicate"}, 2, "--keep 'frobnicate'"},
        {{"explore", "@1:11", "--only", "DEG 9"}, 2, "--only 'DEG 9'"},
        {{"explore", "@1:11", "--seed", "-4"}, 2, "--seed"},
        {{"explore", "@1:11", "--frobnicate"}, 2, "--frobnicate"},
        {{"explore", "@1:11", "--rate"}, 2, "--rate takes a value"},
        {{"explore"}, 2, "1 to 8 REFs"},
        {{"explore", "@1:11", "@1:12", "@1:13", "@1:14", "@1:15", "@1:16", "@1:17", "@1:18", "@1:21"}, 2, "1 to 8"},
        {{"explore", "--morph", "@1:11", "@1:12", "@1:13"}, 2, "four REFs"},
        {{"explore", "--morph", "@1:11", "@1:12", "@1:13", "@1:14", "--rate", "0.2"}, 2, "--morph takes no --rate"},
        {{"explore", "pick", "19"}, 2, "no slot '19'"},
        {{"explore", "pick", "91"}, 2, "no slot '91'"},
        {{"explore", "drop", "00"}, 2, "no slot '00'"},
        {{"explore", "pick", "23", "23"}, 2, "twice"},
        {{"explore", "pick"}, 2, "pick takes"},
        {{"explore", "tree", "23"}, 2, "tree takes"},
        {every, 2, "no parameter to change"},
        {{"explore", "@1:11", "--only", "13", "--keep", "13"}, 2, "no parameter to change"},
        {{"explore", "@1:11", "--only", "13", "--only", "14"}, 2, "too few"},
        {{"explore", "@1:11", "--base", "nothere.pch"}, 1, "nothere.pch"},
    };
    Db db(banks.folder.library());
    for (const Case& c : cases) {
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_TRUE(r.err.starts_with("orvek: ") && has(lines(r.err).at(0), c.says)) << r.err;
        // The "too few" case is a well-formed command whose breeding fails, so it ends with status
        // 2 but without the hint about --help.
        if (c.status == 2 && c.says.find("too few") == std::string::npos) {
            EXPECT_TRUE(has(r.err, "Try 'orvek --help'.")) << r.err;
        }
        EXPECT_EQ(r.out, "");
    }
    // After all the refusals the library still holds just the two imported banks.
    EXPECT_EQ(count(db, "snapshot"), "2");
    EXPECT_EQ(count(db, "generation"), "0");
    // A snapshot that is no generation can't be picked from or shown as
    // one; one that does not exist is an unknown reference.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"explore", "pick", "23", "--from", "@1"}, {"explore", "tree", "@1"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 2) << args[1];
        EXPECT_TRUE(has(r.err, "no generation")) << r.err;
    }
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"explore", "drop", "23", "--from", "@9"}, {"explore", "tree", "@9"}}) {
        // An unknown snapshot gives status 1, while the existing snapshot @1, which is no
        // generation, gave 2 above.
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << args[1];
        EXPECT_TRUE(has(r.err, "no snapshot 9")) << r.err;
    }
}

// A library that fills up in the middle of the generation keeps none of
// it; with room again the same command stores it whole.
TEST(ExploreCommand, AFullDiskStoresNoHalfGeneration)
{
    Banks banks;
    {
        Db db(banks.folder.library(), true);
        // Moves the whole log into the database file and empties it, so that the limit below is
        // met by what the generation writes and not by what the import left.
        db.scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    Options o;
    // The log's index, and a frame or two of the log.
    o.file_size_limit = 40 * 1024;
    const Result full = run({"explore", "@1:11", "--seed", "8"}, o);
    // Going past the limit raises SIGXFSZ, which by default kills a program. Status 1 instead of
    // 128 + n shows that the program met the error and reported it.
    EXPECT_EQ(full.status, 1);
    EXPECT_TRUE(has(full.err, "not stored")) << full.err;
    Db db(banks.folder.library());
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(count(db, "snapshot"), "2");
    for (const char* table : {"generation", "lineage", "generation_hold", "generation_choice"})
        EXPECT_EQ(count(db, table), "0") << table;
    // The failed attempt must not use up a number: the generation gets the id it would have had at
    // first.
    EXPECT_EQ(stored_as(run({"explore", "@1:11", "--seed", "8"})), "@3");
    EXPECT_EQ(count(db, "lineage"), "64");
}

// A library of the version before generations, with a snapshot in it, is
// migrated with every row kept, to the schema a new library has, and
// takes generations.
TEST(ExploreCommand, AnOlderLibraryKeepsItsRowsAndTakesGenerations)
{
    std::string fresh_schema;
    // Sorted by name, because a migrated library may have created its tables in another order than
    // a new one.
    const std::string schema = "SELECT group_concat(sql, ';') FROM (SELECT sql FROM sqlite_schema ORDER BY name)";
    {
        Banks banks;
        // The Db is a temporary, closed at the end of this statement and so before the Banks
        // folder is destroyed.
        fresh_schema = Db(banks.folder.library()).scalar(schema);
    }
    LibraryFolder f;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(f.library().c_str(), &raw), SQLITE_OK);
        std::string error;
        // Stops the migration at version 2, which leaves the library as it was before generations
        // existed.
        ASSERT_TRUE(library::migrate(raw, 2, error)) << error;
        sqlite3_close(raw);
    }
    const Bytes image = random_image(1);
    {
        // What an import of that version left, written directly.
        Db db(f.library(), true);
        sqlite3_stmt* s = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "INSERT INTO image (sha256, bytes) VALUES (x'01', ?1)", -1, &s,
                                     nullptr),
                  SQLITE_OK);
        // SQLITE_TRANSIENT makes SQLite take its own copy of the bytes, so the vector need not
        // outlive the statement.
        sqlite3_bind_blob(s, 1, image.data(), static_cast<int>(image.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        const Bytes program = program_of(image, 0);
        // The id 7 is not one that SQLite would hand out first, so a migration that numbers the
        // programs anew is noticed.
        ASSERT_EQ(sqlite3_prepare_v2(db.handle(), "INSERT INTO program (id, bytes, name) VALUES (7, ?1, 'kept')", -1,
                                     &s, nullptr),
                  SQLITE_OK);
        sqlite3_bind_blob(s, 1, program.data(), static_cast<int>(program.size()), SQLITE_TRANSIENT);
        EXPECT_EQ(sqlite3_step(s), SQLITE_DONE);
        sqlite3_finalize(s);
        // The image inserted above is the first row of its table and so has id 1, which the image
        // column refers to.
        db.scalar("INSERT INTO snapshot (taken, kind, source, file_sha256, image, new_programs, note)"
                  " VALUES (1700000000, 'file', 'a.pch', x'02', 1, 1, 'old')");
        // The test on the last digit skips numbers such as 19, 20, 29 and 30, which are no slots;
        // 8 x 8 = 64 remain.
        for (int nn = 11; nn <= 88; nn++)
            if (nn % 10 >= 1 && nn % 10 <= 8)
                db.scalar("INSERT INTO slot (snapshot, number, program) VALUES (1, " + std::to_string(nn) + ", 7)");
        EXPECT_EQ(db.scalar("SELECT count(*) FROM slot"), "64");
    }
    // No separate step migrates the library: this command finds version 2, brings it up to date
    // and then stores its generation.
    const std::string at = stored_as(run({"explore", "@1:11", "--seed", "3"}));
    EXPECT_EQ(at, "@2");
    Db db(f.library());
    EXPECT_EQ(db.scalar("PRAGMA user_version"), std::to_string(library::sql::VERSION));
    // The expected text is the columns run together: 1700000000, file, a.pch, 02, 1, 1, old. A
    // column that came out NULL would make the whole result NULL.
    EXPECT_EQ(db.scalar("SELECT taken || kind || source || hex(file_sha256) || image || new_programs || note"
                        " FROM snapshot WHERE id = 1"),
              "1700000000filea.pch0211old");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM slot WHERE snapshot = 1 AND program = 7"), "64");
    EXPECT_EQ(db.scalar("SELECT name FROM program WHERE id = 7"), "kept");
    EXPECT_EQ(db.scalar("SELECT kind FROM snapshot WHERE id = 2"), "explore");
    EXPECT_EQ(db.scalar("PRAGMA foreign_key_check"), "");
    EXPECT_EQ(db.scalar(schema), fresh_schema);
}

// The check of the library runs beside the breeding: a damaged library
// still gets no generation, and is left as it was.
TEST(ExploreCommand, ADamagedLibraryIsLeftUntouched)
{
    LibraryFolder f;
    std::vector<std::string> args = {"import"};
    // Thirty different banks make the file large enough for the damage. The images alone take 30 x
    // 1634 = 49020 bytes, so 16384 bytes from the middle onwards stay inside the file.
    for (int i = 0; i < 30; i++) {
        write("b" + std::to_string(i) + ".pch", text(random_image(100 + static_cast<unsigned>(i))));
        args.push_back("b" + std::to_string(i) + ".pch");
    }
    ASSERT_EQ(run(args).status, 0);
    // Without this, newer copies of the pages could still be in the log, and SQLite would read
    // those in place of the damaged ones.
    Db(f.library(), true).scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    std::string damaged = read(f.library());
    // The middle pages overwritten: the tree no longer holds together.
    for (std::size_t at = damaged.size() / 2; at < damaged.size() / 2 + 16384; at++)
        damaged[at] = static_cast<char>(at * 7);
    write(f.library(), damaged);
    const Result r = run({"explore", "@1:11", "--seed", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(has(r.err, "a damaged library")) << r.err;
    // The file must equal the damaged bytes exactly: no repair was tried and no part of a
    // generation was written.
    EXPECT_TRUE(read(f.library()) == damaged);
}

TEST(ExploreCommand, AReadOnlyLibraryStoresNothing)
{
    Banks banks;
    {
        Db db(banks.folder.library(), true);
        // With the log emptied, the database file holds everything, and comparing that one file
        // before and after is enough.
        db.scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const std::string before = read(banks.folder.library());
    const auto [status, err] = library_test::run_without_rights({"explore", "@1:11", "--seed", "8"});
    EXPECT_EQ(status, 1) << err;
    // The message has to name the library, so that the user knows which file can't be written.
    EXPECT_TRUE(has(err, banks.folder.library())) << err;
    EXPECT_EQ(lines(err).size(), 1u) << err;
    EXPECT_TRUE(read(banks.folder.library()) == before);
}

// --out writes what convert writes of the snapshot; a --transmit that
// fails leaves the generation stored and says so.
TEST(ExploreCommand, OutWritesTheBankAndAFailedTransmitKeepsTheGeneration)
{
    Banks banks;
    const std::string at = stored_as(run({"explore", "@1:11", "--seed", "4", "--out", "gen.syx"}));
    EXPECT_EQ(run({"convert", at, "same.syx"}).status, 0);
    EXPECT_TRUE(read("gen.syx") == read("same.syx"));

    Options o;
    // Removed explicitly, because run() otherwise supplies a default ULTRASND and the program
    // would have a setting to send with.
    o.env["ULTRASND"] = std::nullopt;
    const Result r = run({"explore", "@1:11", "--seed", "5", "--transmit"}, o);
    EXPECT_EQ(r.status, 1);
    // The generation is stored before it is sent, so a failed transmit ends with status 1 and yet
    // leaves @4 in the library.
    EXPECT_TRUE(has(r.err, "the generation is stored as @4 but was not sent")) << r.err;
    Db db(banks.folder.library());
    EXPECT_EQ(db.scalar("SELECT method FROM generation WHERE snapshot = 4"), "mutate");

    const Result nowhere = run({"explore", "@1:11", "--out", "missing/gen.pch"});
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_TRUE(has(nowhere.err, "missing")) << nowhere.err;
    // The two are @3 and @4 from above. The path that can't be written must not leave a third
    // behind.
    EXPECT_EQ(count(db, "generation"), "2") << "a refused --out stores nothing";
}

// The whole way: a generation sent with --transmit reaches orvek-instrument
// on a pseudo-terminal, whose saved memory is the generation's bank.
TEST(ExploreCommand, AGenerationSentToTheInstrumentIsItsMemory)
{
    Banks banks;
    const std::string saved = banks.folder.library() + ".taken.pch";
    ports_test::Child instrument(
        {ORVEK_BINARY_DIR "/instrument/tool/orvek-instrument", "--save", saved, "pty"});
    ASSERT_TRUE(instrument.started());
    // The instrument prints its route once the pseudo-terminal exists. Until then there is nothing
    // for the explore command to open.
    const std::optional<std::string> ready = instrument.wait_line("ORVEK_MIDI=");
    ASSERT_TRUE(ready) << instrument.output();
    // The 11 is the length of "ORVEK_MIDI=", so what remains is the bare value for the
    // environment.
    const std::string route = ready->substr(ready->find("ORVEK_MIDI=") + 11);

    Options o;
    o.env["ORVEK_MIDI"] = route;
    const Result r = run({"explore", "@1:11", "@2:12", "--distance", "1.5", "--seed", "12", "--transmit"}, o);
    const std::string at = stored_as(r);
    // The end of the explore command doesn't mean that the instrument has written its file, so the
    // test waits for its message before it reads it.
    ASSERT_TRUE(instrument.wait_line("saved to")) << instrument.output();
    EXPECT_EQ(run({"convert", at, "expected.pch"}).status, 0);
    // Checked by itself, so that two missing or cut-short files can't pass as equal.
    EXPECT_EQ(read(saved).size(), 1634u);
    EXPECT_TRUE(read(saved) == read("expected.pch"));
    EXPECT_EQ(instrument.stop(), 0) << instrument.output();
}

} // namespace
