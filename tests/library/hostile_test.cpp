// Library files made to hurt: objects that run code or hang a query, damaged
// pages, files cut short, creators racing, signals in a long query, places
// that cannot be written. Each is refused with one line and changes nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/store.h"
#include "tests/library/support.h"

namespace {

using namespace library_test;
using cli_test::Options;
using cli_test::random_image;
using cli_test::Result;
using cli_test::run;
using files::read;
using files::write;

// Writes through the test's own SQLite, folding the log into the file.
void change(const std::string& path, const std::string& sql)
{
    Db db(path, true);
    ASSERT_TRUE(db.ok());
    char* message = nullptr;
    ASSERT_EQ(sqlite3_exec(db.handle(), sql.c_str(), nullptr, nullptr, &message), SQLITE_OK)
        << sql << ": " << (message ? message : "");
    ASSERT_EQ(db.scalar("PRAGMA wal_checkpoint(TRUNCATE)"), "0");
}

// The file's bytes at `at` overwritten by 2,000 others.
void overwrite(const std::string& path, long at)
{
    std::string bytes = read(path);
    ASSERT_LT(static_cast<std::size_t>(at) + 2000, bytes.size());
    for (std::size_t i = 0; i < 2000; i++)
        bytes[static_cast<std::size_t>(at) + i] = static_cast<char>(i * 31 + 7);
    write(path, bytes);
}

// A page of `table`, found through dbstat: its first byte, where the
// page's header starts.
long leaf_of(const std::string& path, const std::string& table)
{
    Db db(path);
    const long page = std::stol(db.scalar("SELECT max(pageno) FROM dbstat WHERE name = '" + table +
                                          "' AND pagetype IN ('leaf', 'internal')"));
    const long size = std::stol(db.scalar("PRAGMA page_size"));
    return (page - 1) * size;
}

bool left_behind(const std::string& library)
{
    return files::exists(library + "-wal") || files::exists(library + "-shm");
}

constexpr const char* TABLES[] = {"image", "snapshot", "program", "slot", "tag"};

TEST(HostileLibraries, ObjectsDamageAndShortFilesAreRefusedUntouched)
{
    LibraryFolder f;
    std::vector<std::string> banks = {"import"};
    for (int i = 0; i < 40; i++) {
        banks.push_back("b" + std::to_string(i) + ".pch");
        write(banks.back(), text(random_image(500 + static_cast<unsigned>(i))));
    }
    ASSERT_EQ(run(banks).status, 0);
    ASSERT_EQ(run({"tag", "b0.pch:11", "keep"}).status, 0);
    write("new.pch", text(random_image(900)));
    change(f.library(), "SELECT 1");
    // A hidden copy of the sound library, for each case to start from.
    const std::string sound = read(f.library());
    write(".sound.sqlite", sound);

    struct Case {
        std::string name;
        std::function<void(const std::string&)> harm;
        std::string says;
        bool damaged;   // only reading it all shows it: the commands that write, and check
    };
    std::vector<Case> cases;
    for (const std::string t : TABLES) {
        cases.push_back({"a trigger on " + t,
                         [t](const std::string& p) {
                             change(p, "CREATE TRIGGER a AFTER INSERT ON " + t +
                                           " BEGIN UPDATE program SET name = NULL, note = 'gone'; DELETE FROM tag; END");
                         },
                         "not an orvek library (it holds a trigger 'a')", false});
        cases.push_back({"a view in place of " + t,
                         [t](const std::string& p) {
                             change(p, "ALTER TABLE " + t + " RENAME TO " + t + "_held; CREATE VIEW " + t +
                                           " AS WITH RECURSIVE r(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM r)"
                                           " SELECT * FROM " + t + "_held, r");
                         },
                         "not an orvek library (it holds a view '" + t + "')", false});
        cases.push_back({"a page of " + t + " overwritten",
                         [t](const std::string& p) { overwrite(p, leaf_of(p, t)); }, "damaged", true});
    }
    cases.push_back({"a virtual table", [](const std::string& p) { change(p, "CREATE VIRTUAL TABLE v USING fts5(x)"); },
                     "not an orvek library (it holds a table 'v')", false});
    cases.push_back({"an extra index", [](const std::string& p) { change(p, "CREATE INDEX extra ON program (note)"); },
                     "not an orvek library (it holds an index 'extra')", false});
    cases.push_back({"a renamed column",
                     [](const std::string& p) { change(p, "ALTER TABLE program RENAME COLUMN note TO remark"); },
                     "not an orvek library (its table 'program' is not as this program makes it)", false});
    cases.push_back({"a truncated file",
                     [](const std::string& p) { write(p, read(p).substr(0, read(p).size() / 2)); }, "damaged", true});
    cases.push_back({"a zero-length file", [](const std::string& p) { write(p, ""); },
                     "not a library (an empty file)", false});

    const std::vector<std::vector<std::string>> writing = {
        {"import", "new.pch"}, {"backup"}, {"name", "b0.pch:11", "x"}, {"tag", "b1.pch:11", "y"}};
    const std::vector<std::vector<std::string>> reading = {{"snapshots"}, {"programs"}, {"history", "11"},
                                                           {"show", "@1:11"}, {"check"}};
    const Options sim = [] {
        Options o;
        o.env["ORVEK_MIDI"] = "sim:new.pch";
        return o;
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // What the last case's readers shared, as SQLite's readers do.
        for (const char* end : {"-wal", "-shm"})
            unlink((f.library() + end).c_str());
        write(f.library(), sound);
        c.harm(f.library());
        // The hidden copy that every command must leave the library equal to.
        write(".harmed.sqlite", read(f.library()));
        const auto unchanged = [&] { return read(f.library()) == read(".harmed.sqlite"); };
        for (const auto& args : writing) {
            const Result r = run(args, sim);
            EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
            EXPECT_EQ(lines(r.err).size(), 1u) << args[0] << ": " << r.err;
            EXPECT_TRUE(has(r.err, c.says)) << args[0] << ": " << r.err;
            EXPECT_EQ(r.out, "") << args[0];
            EXPECT_TRUE(unchanged()) << args[0];
            EXPECT_FALSE(left_behind(f.library())) << args[0];
        }
        // Damage met on the way to a snapshot is no missing snapshot.
        int told = 0;
        for (int n = 1; c.damaged && n <= 40; n++) {
            const Result r = run({"convert", "@" + std::to_string(n), "out.pch"});
            EXPECT_FALSE(has(r.err, "no snapshot")) << r.err;
            told += has(r.err, "damaged") && r.status == 1 && lines(r.err).size() == 1;
            unlink("out.pch");
        }
        EXPECT_TRUE(!c.damaged || c.name != "a page of image overwritten" || told > 0);
        for (const auto& args : reading) {
            if (c.damaged && args[0] != "check")
                continue;
            const Result r = run(args);
            EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
            EXPECT_EQ(lines(r.err).size(), 1u) << args[0] << ": " << r.err;
            EXPECT_TRUE(has(r.err, c.says)) << args[0] << ": " << r.err;
            EXPECT_TRUE(unchanged()) << args[0];
        }
    }
}

// check and copy-library on a sound library: whole, and a copy that holds
// the same, which is itself a library; an existing FILE is not replaced.
TEST(HostileLibraries, CheckAndCopy)
{
    LibraryFolder f;
    write("a.pch", text(random_image(41)));
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    const Result whole = run({"check"});
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.err, "");
    EXPECT_TRUE(has(whole.out, "whole")) << whole.out;

    const Result copied = run({"copy-library", "kept.sqlite"});
    EXPECT_EQ(copied.status, 0) << copied.err;
    EXPECT_EQ(Db("kept.sqlite").scalar("SELECT count(*) FROM slot"), "64");
    EXPECT_FALSE(files::exists("kept.sqlite.new-" + std::to_string(getpid())));
    Options other;
    other.env["ORVEK_LIBRARY"] = "kept.sqlite";
    EXPECT_EQ(lines(run({"programs"}, other).out).size(), 64u);

    write("taken.txt", "mine");
    const Result refused = run({"copy-library", "taken.txt"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(lines(refused.err).size(), 1u) << refused.err;
    EXPECT_EQ(read("taken.txt"), "mine");
}

// Two commands that make one library at the same moment both succeed.
TEST(HostileLibraries, TwoCreatorsAtOnce)
{
    LibraryFolder f;
    write("a.pch", text(random_image(61)));
    write("b.pch", text(random_image(62)));
    for (int round = 0; round < 20; round++) {
        SCOPED_TRACE(round);
        for (const char* end : {"", "-wal", "-shm"})
            unlink((f.library() + end).c_str());
        Result a, b;
        std::thread first([&] { a = run({"import", "a.pch"}); });
        std::thread second([&] { b = run({"tag", "b.pch:11", "x"}); });
        const Result c = run({"import", "b.pch"});
        first.join();
        second.join();
        EXPECT_EQ(a.status, 0) << a.err;
        EXPECT_EQ(c.status, 0) << c.err;
        // The tag finds the library made or not yet: never a half-made one.
        EXPECT_TRUE(b.status == 0 || has(b.err, "no library at") || has(b.err, "not in the library")) << b.err;
        EXPECT_EQ(Db(f.library()).scalar("SELECT count(*) FROM snapshot"), "2");
    }
    for (const auto& entry : std::filesystem::directory_iterator("."))
        EXPECT_FALSE(has(entry.path().filename().string(), ".new-")) << entry.path();
}

// The CPU time process `pid` has used, in clock ticks: user and system.
long cpu_ticks(pid_t pid)
{
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f)
        return 0;
    char buffer[1024] = {};
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    std::fclose(f);
    // The fields after the command's name in parentheses: state is the 3rd, utime the 14th.
    const char* at = std::strrchr(buffer, ')');
    if (!at || n == 0)
        return 0;
    long utime = 0, stime = 0;
    return std::sscanf(at + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %ld %ld", &utime, &stime) == 2
               ? utime + stime
               : 0;
}

// A long query ends within moments of SIGINT, SIGTERM or SIGHUP, with
// 128 + N, on a library of three million programs.
TEST(HostileLibraries, SignalsEndALongQueryAtOnce)
{
    LibraryFolder f;
    write("a.pch", text(random_image(71)));
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    // Snapshot N holds program N in slot 11: its history changes every time.
    change(f.library(),
           "BEGIN;"
           "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000)"
           " INSERT INTO program (id, bytes) SELECT i, zeroblob(21) FROM n;"
           "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000)"
           " INSERT INTO snapshot (id, taken, kind, source, image, new_programs)"
           " SELECT i, i, 'instrument', 'sim', 1, 1 FROM n;"
           "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 3000000)"
           " INSERT INTO slot (snapshot, number, program) SELECT i, 11, i FROM n;"
           "COMMIT");
    const std::string before = read(f.library());
    // Signalled while the query runs (once the command has spent a CPU
    // second, before its listing is known whole), and again once its first
    // lines come, while it writes them.
    enum class When { querying, listing };
    for (const When when : {When::querying, When::listing})
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(sig);
            SCOPED_TRACE(when == When::querying ? "querying" : "listing");
            int out[2];
            ASSERT_EQ(pipe(out), 0);
            const pid_t pid = fork();
            if (pid == 0) {
                dup2(out[1], 1);
                const int null = open("/dev/null", O_WRONLY);
                dup2(null, 2);
                execl(ORVEK_BINARY_DIR "/app/orvek", "orvek", "history", "11", static_cast<char*>(nullptr));
                _exit(127);
            }
            close(out[1]);
            char chunk[65536];
            std::size_t got = 0;
            if (when == When::querying) {
                const auto deadline = cli_test::Clock::now() + cli_test::kTimeout;
                while (cpu_ticks(pid) < sysconf(_SC_CLK_TCK) && cli_test::Clock::now() < deadline)
                    std::this_thread::yield();
                ASSERT_GE(cpu_ticks(pid), sysconf(_SC_CLK_TCK));
                pollfd p{out[0], POLLIN, 0};
                ASSERT_EQ(poll(&p, 1, 0), 0) << "the listing began before its query could be stopped";
            } else {
                pollfd p{out[0], POLLIN, 0};
                ASSERT_EQ(poll(&p, 1, static_cast<int>(cli_test::kTimeout / std::chrono::milliseconds(1))), 1);
                got = static_cast<std::size_t>(std::max<ssize_t>(0, ::read(out[0], chunk, sizeof chunk)));
                ASSERT_GT(got, 0u);
            }
            const auto sent = cli_test::Clock::now();
            kill(pid, sig);
            for (ssize_t n; (n = ::read(out[0], chunk, sizeof chunk)) > 0;)
                got += static_cast<std::size_t>(n);
            int status = 0;
            waitpid(pid, &status, 0);
            const auto took = std::chrono::duration_cast<std::chrono::microseconds>(cli_test::Clock::now() - sent);
            close(out[0]);
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
            // The goal is 100 ms; a sanitizer's build on two busy cores gets more.
            EXPECT_LT(took, std::chrono::milliseconds(600)) << took.count() << " us";
            // A stopped query lists nothing; a stopped listing far from all of its three million lines.
            if (when == When::querying)
                EXPECT_EQ(got, 0u);
            else
                EXPECT_LT(got, 1000000u * 20);
            std::printf("signal %d: ended %.1f ms after it, %zu bytes listed\n", sig, took.count() / 1000.0, got);
        }
    EXPECT_TRUE(read(f.library()) == before);
}

// Places that cannot be written: an older library is read as it is, a
// backup into a read-only library fails before it asks the instrument and
// leaves no log behind.
TEST(HostileLibraries, ReadOnlyPlaces)
{
    LibraryFolder f;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(f.library().c_str(), &raw), SQLITE_OK);
        std::string error;
        ASSERT_TRUE(library::migrate(raw, 1, error)) << error;
        sqlite3_close(raw);
    }
    change(f.library(), "INSERT INTO image (id, sha256, bytes) VALUES (1, x'00', zeroblob(1634));"
                        "INSERT INTO snapshot (taken, kind, source, image, new_programs)"
                        " VALUES (1, 'file', 'x.pch', 1, 0)");
    write("a.pch", text(random_image(81)), 0644);
    ASSERT_EQ(chmod(f.library().c_str(), 0644), 0);
    const std::string before = read(f.library());
    ASSERT_EQ(chmod(".", 0555), 0);
    int listed = 0;
    const auto [status, err] = run_without_rights({"snapshots"}, &listed);
    ASSERT_EQ(chmod(".", 0755), 0);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(listed, 1) << err;
    EXPECT_TRUE(read(f.library()) == before);
    EXPECT_FALSE(files::exists(f.library() + ".v1.bak"));
    EXPECT_EQ(Db(f.library()).scalar("PRAGMA user_version"), "1");

    // A library of today's version, read-only to the user, in a folder it may write.
    unlink(f.library().c_str());
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    ASSERT_EQ(chmod(f.library().c_str(), 0444), 0);
    ASSERT_EQ(chmod(".", 0777), 0);
    const std::string kept = read(f.library());
    // An instrument that cannot be asked: told of, had it been asked first.
    setenv("ORVEK_MIDI", "sim:absent.pch", 1);
    const auto [backup_status, backup_err] = run_without_rights({"backup"});
    unsetenv("ORVEK_MIDI");
    ASSERT_EQ(chmod(".", 0755), 0);
    EXPECT_EQ(backup_status, 1) << backup_err;
    EXPECT_EQ(lines(backup_err).size(), 1u) << backup_err;
    EXPECT_TRUE(has(backup_err, "cannot be written")) << backup_err;
    EXPECT_TRUE(read(f.library()) == kept);
    EXPECT_FALSE(left_behind(f.library()));

    // A library still to be made, in a folder the user may not write.
    mkdir("closed", 0555);
    const std::string here = f.library().substr(0, f.library().rfind('/'));
    setenv("ORVEK_LIBRARY", (here + "/closed/sub/library.sqlite").c_str(), 1);
    setenv("ORVEK_MIDI", "sim:absent.pch", 1);
    const auto [made_status, made_err] = run_without_rights({"backup"});
    unsetenv("ORVEK_MIDI");
    setenv("ORVEK_LIBRARY", f.library().c_str(), 1);
    EXPECT_EQ(made_status, 1) << made_err;
    EXPECT_EQ(lines(made_err).size(), 1u) << made_err;
    EXPECT_TRUE(has(made_err, "cannot be made")) << made_err;
    EXPECT_FALSE(files::exists("closed/sub"));
}

// A backup onto a disk without room fails before it asks the instrument,
// on a small disk of the test's own (a tmpfs in a mount namespace that
// only its child sees).
TEST(HostileLibraries, BackupOntoAFullDiskAsksNothing)
{
    files::Folder folder;
    write("a.pch", text(random_image(91)));
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            _exit(10);
        mkdir("disk", 0700);
        if (mount("tmpfs", "disk", "tmpfs", 0, "size=8m") != 0)
            _exit(11);
        Options o;
        o.env["ORVEK_LIBRARY"] = "disk/library.sqlite";
        if (run({"import", "a.pch"}, o).status != 0)
            _exit(12);
        struct statvfs fs {};
        if (statvfs("disk", &fs) != 0)
            _exit(13);
        // Room for a megabyte more.
        const unsigned long long room = static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize;
        write("disk/filling", std::string(room - (1u << 20), 'x'));
        const std::string before = read("disk/library.sqlite");
        o.env["ORVEK_MIDI"] = "sim:absent.pch";
        const Result r = run({"backup"}, o);
        write("told.txt", std::to_string(r.status) + "\n" + r.err);
        _exit(read("disk/library.sqlite") == before && !left_behind("disk/library.sqlite") ? 0 : 14);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "10, 11: no disk of its own can be made; 14: the library changed";
    const std::vector<std::string> told = lines(read("told.txt"));
    ASSERT_EQ(told.size(), 2u) << read("told.txt");
    EXPECT_EQ(told[0], "1");
    EXPECT_TRUE(has(told[1], "no room left on its disk")) << told[1];
}

// ORVEK_LIBRARY empty, naming a folder, or under folders that do not exist:
// a command that fails before it stores anything makes nothing.
TEST(HostileLibraries, LibraryPathsThatNameNoLibrary)
{
    files::Folder folder;
    const std::string here = folder.path();
    const struct {
        std::string library;
        std::vector<std::string> args;
        int status;
        const char* says;
    } cases[] = {
        {"", {"tag", "#abcd", "x"}, 1, "ORVEK_LIBRARY is empty"},
        {"", {"programs"}, 1, "ORVEK_LIBRARY is empty"},
        {here + "/lib/", {"import", "x.pch"}, 1, "names a folder"},
        {here + "/lib/", {"snapshots"}, 1, "names a folder"},
        {here + "/none/sub/lib.sqlite", {"tag", "#abcd", "x"}, 1, "no library at"},
        {here + "/none/sub/lib.sqlite", {"name", "#abcd", "x"}, 1, "no library at"},
        {here + "/none/sub/lib.sqlite", {"snapshots"}, 0, "no library at"},
        {here + "/none/sub/lib.sqlite", {"import", "absent.pch"}, 1, "absent.pch"},
        {here + "/none/sub/lib.sqlite", {"backup"}, 1, "absent.pch"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library + " " + c.args[0]);
        Options o;
        o.env["ORVEK_LIBRARY"] = c.library;
        o.env["XDG_DATA_HOME"] = here + "/xdg";
        o.env["HOME"] = here + "/home";
        o.env["ORVEK_MIDI"] = "sim:absent.pch";
        const Result r = run(c.args, o);
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(has(r.err, c.says)) << r.err;
        for (const char* made : {"lib", "none", "xdg", "home"})
            EXPECT_FALSE(files::exists(made)) << made;
    }
}

} // namespace
