// The library's query against what `programs` prints: over one fixture
// library, each query's rows (made in this process) are the lines that the
// program prints for the same terms, the old options give the same lines
// as the terms that replace them, the rows narrowed in memory are the
// rows listed, and each set of programs is the one the
// fixture was built to give. A library damaged under a listing gives an
// error, never part of the rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "library/query.h"
#include "tests/library/support.h"

namespace {

using namespace library_test;
using cli_test::random_image;
using cli_test::Result;
using cli_test::run;
using cli_test::with_checksum;
using files::read;
using files::write;

// A name as the listing shows it: quoted when a blank would blur its column
// (these names hold no quote or control character).
std::string listed(const std::string& name)
{
    return name.find(' ') == std::string::npos ? name : "'" + name + "'";
}

// Program p of the fixture bank has VCF CUTOFF p (byte 6, its low 7 bits).
Bytes cutoff_bank(unsigned seed)
{
    Bytes image = random_image(seed);
    for (int p = 0; p < 64; p++)
        image[program_at(p, 6)] = static_cast<uint8_t>((image[program_at(p, 6)] & 0x80) | p);
    return with_checksum(image);
}

std::unique_ptr<library::Library> opened(const LibraryFolder& f)
{
    std::string error;
    std::unique_ptr<library::Library> lib = library::Library::open(f.library(), library::Access::read, error);
    EXPECT_TRUE(lib) << error;
    return lib;
}

std::vector<library::ProgramRow> rows_of(library::Library& lib, const library::Query& q)
{
    std::vector<library::ProgramRow> rows;
    std::string error;
    EXPECT_TRUE(library::programs(lib, q, rows, error)) << error;
    return rows;
}

class Query : public ::testing::Test {
protected:
    void SetUp() override
    {
        bank_ = cutoff_bank(40);
        write("bank.pch", text(bank_));
        ASSERT_EQ(run({"import", "bank.pch"}).status, 0);
        for (const auto& [p, name] : std::vector<std::pair<int, std::string>>{{10, "warm pad"}, {20, "Warm lead"}}) {
            const Result r = run({"name", "bank.pch:" + number(p), name});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        for (const auto& [p, tag] : std::vector<std::pair<int, std::string>>{{30, "warm"}, {10, "bass"}, {50, "bass"}})
            ASSERT_EQ(run({"tag", "bank.pch:" + number(p), tag}).status, 0);
        ASSERT_EQ(run({"note", "bank.pch:" + number(40), "very WARM indeed"}).status, 0);
    }

    // The report's number of image program p: 11 for 0, 12 for 1, ... 88.
    static std::string number(int p) { return std::to_string(10 * (p / 8 + 1) + p % 8 + 1); }
    std::string id(int p) const { return id_of(program_of(bank_, p)); }
    std::set<std::string> ids(std::initializer_list<int> programs) const
    {
        std::set<std::string> s;
        for (int p : programs)
            s.insert(id(p));
        return s;
    }
    static std::set<std::string> ids_in(const std::string& out)
    {
        std::set<std::string> s;
        for (const std::string& l : lines(out))
            s.insert(l.substr(0, 8));
        return s;
    }

    LibraryFolder folder_;
    Bytes bank_;
};

TEST_F(Query, TermsGiveTheRowsTheCommandPrints)
{
    // Programs p >= 60 of the bank, for ranges that meet the top.
    std::set<std::string> mode_on;
    for (int p = 0; p < 64; p++)
        if (bank_[program_at(p, 2)] & 0x40)
            mode_on.insert(id(p));
    const struct {
        std::vector<std::string> terms;
        std::set<std::string> want;
    } cases[] = {
        // Words: name (any case), tag, note, id prefix; ANDed.
        {{"warm"}, ids({10, 20, 30, 40})},
        {{"WARM", "pad"}, ids({10})},
        {{"warm", "tag:bass"}, ids({10})},
        {{"warm", "-tag:bass"}, ids({20, 30, 40})},
        {{"tag:bass", "-tag:bass"}, {}},
        {{"tag:a=b"}, {}},   // a tag, not a condition
        {{"indeed"}, ids({40})},
        {{"\"warm pad\""}, ids({10})},
        {{"#" + id(33).substr(0, 6)}, ids({33})},
        {{id(33).substr(0, 6)}, ids({33})},
        {{"nowhere"}, {}},
        // Conditions as --where takes them, quoted headings, ranges.
        {{"\"vcf cutoff\"=40"}, ids({40})},
        {{"\"VCF CUTOFF\">=62"}, ids({62, 63})},
        {{"41:40..42"}, ids({40, 41, 42})},
        {{"\"vcf cutoff\":0..1", "41!=0"}, ids({1})},
        {{"41:5..5"}, ids({5})},
        {{"cutoff>61"}, ids({62, 63})},
        {{"Cutoff:40..41"}, ids({40, 41})},
        {{"41:9..3"}, {}},
        {{"41<=3", "tag:bass"}, {}},
        {{"41>=10", "41<=20", "tag:bass"}, ids({10})},
        // A field blank without MODE meets no condition, not even !=.
        {{"dco 2 octave>=0"}, mode_on},
        {{"\"dco 2 octave\":0..9"}, mode_on},
    };
    const std::unique_ptr<library::Library> lib = opened(folder_);
    ASSERT_TRUE(lib);
    const std::vector<library::ProgramRow> every = rows_of(*lib, library::Query{});
    for (const auto& c : cases) {
        std::string trace;
        for (const std::string& t : c.terms)
            trace += t + " ";
        SCOPED_TRACE(trace);
        std::string why;
        const std::optional<library::Query> q = library::parse_query(c.terms, why);
        ASSERT_TRUE(q) << why;
        const std::vector<library::ProgramRow> rows = rows_of(*lib, *q);
        // Every row narrowed in memory gives the same rows, in order.
        std::vector<int64_t> narrowed, queried;
        for (const library::ProgramRow& row : every)
            if (library::matches(*q, row))
                narrowed.push_back(row.id);
        for (const library::ProgramRow& row : rows)
            queried.push_back(row.id);
        EXPECT_EQ(narrowed, queried);
        std::vector<std::string> args = {"programs", "--"};
        args.insert(args.end(), c.terms.begin(), c.terms.end());
        const Result r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(ids_in(r.out), c.want) << r.out;
        // Row for line, in order: id, name, tags, counts and same-sound mark.
        const std::vector<std::string> printed = lines(r.out);
        ASSERT_EQ(printed.size(), rows.size());
        for (std::size_t i = 0; i < rows.size(); i++) {
            const library::ProgramRow& row = rows[i];
            std::string tags;
            for (const std::string& t : row.tags)
                tags += (tags.empty() ? "" : ",") + t;
            char counts[32];
            std::snprintf(counts, sizeof counts, "  %3d %4d  ", row.snapshots, row.slots);
            EXPECT_TRUE(printed[i].starts_with(library::id_text(row.id) + "  " + (row.name ? listed(*row.name) : "-") + "  " +
                                               (tags.empty() ? "-" : tags) + counts))
                << printed[i];
            EXPECT_EQ(printed[i].ends_with("~" + (row.same_sound ? library::id_text(*row.same_sound) : "")),
                      row.same_sound.has_value())
                << printed[i];
        }
    }
}

TEST_F(Query, OldOptionsAndTheirTermsListTheSame)
{
    write("other.pch", text(random_image(41)));
    ASSERT_EQ(run({"import", "other.pch"}).status, 0);
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> terms;
        std::set<std::string> want;   // of the first bank; none from the other
    } cases[] = {
        {{"--tag", "bass"}, {"tag:bass"}, ids({10, 50})},
        {{"--where", "vcf cutoff>60"}, {"41>60"}, ids({61, 62, 63})},
        {{"--where", "41>=10", "--where", "41<=12"}, {"41:10..12"}, ids({10, 11, 12})},
        {{"--in", "bank.pch", "--where", "41<2"}, {"41<2"}, ids({0, 1})},
        {{"--name", "*a*", "--where", "41>15"}, {"lead"}, ids({20})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options[0] + " " + c.options[1]);
        std::vector<std::string> old_args = {"programs"}, new_args = {"programs"};
        old_args.insert(old_args.end(), c.options.begin(), c.options.end());
        new_args.insert(new_args.end(), c.terms.begin(), c.terms.end());
        const Result old_way = run(old_args), new_way = run(new_args);
        ASSERT_EQ(old_way.status, 0) << old_way.err;
        ASSERT_EQ(new_way.status, 0) << new_way.err;
        // The other bank's random cutoffs may meet a condition too.
        std::set<std::string> listed = ids_in(old_way.out);
        std::set<std::string> ours;
        std::set_intersection(listed.begin(), listed.end(), c.want.begin(), c.want.end(),
                              std::inserter(ours, ours.begin()));
        EXPECT_EQ(ours, c.want) << old_way.out;
        if (c.options[0] != "--where") {
            EXPECT_EQ(listed, c.want) << old_way.out;
        }
        if (c.options[0] != "--in") {
            EXPECT_EQ(new_way.out, old_way.out);
        }
    }
    // The options and the terms together: every one of them holds.
    EXPECT_EQ(ids_in(run({"programs", "--tag", "bass", "41>40"}).out), ids({50}));
    EXPECT_EQ(ids_in(run({"programs", "--in", "other.pch", "tag:bass"}).out), std::set<std::string>{});
}

TEST_F(Query, SortAndLimit)
{
    // A second snapshot holds program 5 in every slot, and a near twin of
    // program 33 (its cutoff one more) that no other program is as near to.
    Bytes second = bank_;
    Bytes twin = program_of(bank_, 33);
    twin[6] = static_cast<uint8_t>((twin[6] & 0x80) | 34);
    for (int p = 0; p < 64; p++)
        std::copy_n(p == 63 ? twin.begin() : bank_.begin() + program_at(5), 21, second.begin() + program_at(p));
    write("second.pch", text(with_checksum(second)));
    ASSERT_EQ(run({"import", "second.pch"}).status, 0);
    const std::unique_ptr<library::Library> lib = opened(folder_);
    ASSERT_TRUE(lib);
    library::Query q;

    q.sort = library::Query::Sort::name;
    std::vector<library::ProgramRow> rows = rows_of(*lib, q);
    ASSERT_EQ(rows.size(), 65u);
    EXPECT_EQ(rows[0].name, "Warm lead");
    EXPECT_EQ(rows[1].name, "warm pad");
    for (std::size_t i = 2; i < rows.size(); i++) {
        EXPECT_FALSE(rows[i].name);
        if (i > 2) {
            EXPECT_LT(static_cast<uint64_t>(rows[i - 1].id), static_cast<uint64_t>(rows[i].id));
        }
    }

    q.sort = library::Query::Sort::most_used;
    rows = rows_of(*lib, q);
    EXPECT_EQ(library::id_text(rows[0].id), id(5));
    EXPECT_EQ(rows[0].slots, 64);
    EXPECT_EQ(rows[0].snapshots, 2);

    q.sort = library::Query::Sort::first_seen;
    rows = rows_of(*lib, q);
    EXPECT_EQ(library::id_text(rows.back().id), id_of(twin));
    EXPECT_EQ(rows.back().first_snapshot, 2);
    EXPECT_EQ(rows.front().first_snapshot, 1);

    q.sort = library::Query::Sort::nearest;
    std::copy(twin.begin(), twin.end(), q.near.begin());
    q.limit = 2;
    rows = rows_of(*lib, q);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(library::id_text(rows[0].id), id_of(twin));
    EXPECT_EQ(library::id_text(rows[1].id), id(33));

    q.limit = 0;
    EXPECT_TRUE(rows_of(*lib, q).empty());
}

TEST(QueryTerms, FilterLineAndBadTerms)
{
    EXPECT_EQ(library::query_terms("  \"vcf cutoff\">40 warm\ttag:a  "),
              (std::vector<std::string>{"\"vcf cutoff\">40", "warm", "tag:a"}));
    EXPECT_EQ(library::query_terms("\"dco 1 level\":1..4"), (std::vector<std::string>{"\"dco 1 level\":1..4"}));
    EXPECT_TRUE(library::query_terms(" ").empty());

    const struct {
        const char* term;
        const char* says;
    } bad[] = {
        {"tag:", "no tag"},
        {"-tag:", "no tag"},
        {"bogus>1", "41 VCF CUTOFF"},
        {"bogus:1..2", "41 VCF CUTOFF"},
        {"41=>5", "41 VCF CUTOFF"},
        {"octave:1..2", "ambiguous"},
        {"\"vcf cutoff\"", ""},
    };
    for (const auto& b : bad) {
        std::string why;
        const std::vector<std::string> terms = {b.term};
        const std::optional<library::Query> q = library::parse_query(terms, why);
        if (*b.says == '\0') {
            // Quotes alone make no condition: a phrase, one word.
            ASSERT_TRUE(q) << b.term;
            EXPECT_EQ(q->words, std::vector<std::string>{"vcf cutoff"});
            continue;
        }
        EXPECT_FALSE(q) << b.term;
        EXPECT_TRUE(has(why, b.says)) << b.term << ": " << why;
        const Result r = run({"programs", "--", b.term});
        EXPECT_EQ(r.status, 2) << b.term;
        EXPECT_TRUE(has(r.err, b.says)) << r.err;
    }
}

// The leaf pages of one table of the library file, by dbstat.
std::vector<long> leaf_pages(const std::string& path, const char* table)
{
    Db db(path);
    std::vector<long> pages;
    sqlite3_stmt* s = nullptr;
    const std::string sql = std::string("SELECT pageno FROM dbstat WHERE name = '") + table +
                            "' AND pagetype = 'leaf' ORDER BY pageno";
    EXPECT_EQ(sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &s, nullptr), SQLITE_OK) << sqlite3_errmsg(db.handle());
    while (s && sqlite3_step(s) == SQLITE_ROW)
        pages.push_back(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    return pages;
}

TEST(QueryFaults, ADamagedPageMidListingGivesAnErrorNotRows)
{
    LibraryFolder f;
    std::vector<std::string> args = {"import"};
    for (int i = 0; i < 80; i++) {
        const std::string name = "b" + std::to_string(i) + ".pch";
        write(name, text(random_image(300 + static_cast<unsigned>(i))));
        args.push_back(name);
    }
    ASSERT_EQ(run(args).status, 0);
    const std::string ref = "b0.pch:11";
    {
        // As the instrument's, for history.
        Db db(f.library(), true);
        db.scalar("UPDATE snapshot SET kind = 'instrument'");
        EXPECT_EQ(db.scalar("PRAGMA wal_checkpoint(TRUNCATE)"), "0");
    }
    // A leaf in the middle of the programs, the slots and the images: the listings
    // have rows from the pages before it when they meet it.
    std::string file = read(f.library());
    const long page_size = std::stol(Db(f.library()).scalar("PRAGMA page_size"));
    for (const char* table : {"program", "slot", "image"}) {
        const std::vector<long> leaves = leaf_pages(f.library(), table);
        ASSERT_GE(leaves.size(), 3u) << table;
        const std::size_t at = static_cast<std::size_t>((leaves[leaves.size() / 2] - 1) * page_size);
        // The page's cells pointed past its end.
        for (std::size_t b = at + 8; b < at + 64; b++)
            file[b] = static_cast<char>(0xFF);
    }
    write(f.library(), file);

    const std::vector<std::string> listings[] = {
        {"programs"}, {"programs", "41>0"}, {"similar", ref}, {"history", "11"}};
    for (const std::vector<std::string>& listing : listings) {
        SCOPED_TRACE(listing[0]);
        const Result r = run(listing);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
    }
    // The same through the query, in this process.
    std::string error;
    const std::unique_ptr<library::Library> lib = library::Library::open(f.library(), library::Access::read, error);
    ASSERT_TRUE(lib) << error;
    std::vector<library::ProgramRow> rows(1);
    EXPECT_FALSE(library::programs(*lib, {}, rows, error));
    EXPECT_TRUE(rows.empty());
    EXPECT_TRUE(has(error, "malformed") || has(error, "corrupt")) << error;
    std::vector<library::HistoryRow> history(1);
    EXPECT_FALSE(library::history(*lib, 11, history, error));
    EXPECT_TRUE(history.empty());
    // The snapshots' own table is sound: they are listed whole.
    std::vector<library::SnapshotRow> snapshots;
    EXPECT_TRUE(library::snapshots(*lib, snapshots, error)) << error;
    EXPECT_EQ(snapshots.size(), 80u);
}

} // namespace
