// Faults the library meets and survives: a kill in the middle of an
// import, commands at once, libraries of another version, damaged files,
// a full disk. Whatever happens, every snapshot is whole or absent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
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

// The library sound, and every snapshot in it whole: its image and its 64 slots.
void expect_whole(const std::string& path)
{
    Db db(path);
    ASSERT_TRUE(db.ok());
    EXPECT_EQ(db.scalar("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM snapshot s LEFT JOIN image i ON i.id = s.image"
                        " WHERE i.id IS NULL OR length(i.bytes) != 1634"),
              "0");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM snapshot s"
                        " WHERE (SELECT count(*) FROM slot WHERE snapshot = s.id) != 64"),
              "0");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM slot l LEFT JOIN program p ON p.id = l.program WHERE p.id IS NULL"),
              "0");
}

std::vector<std::string> bank_files(int count, unsigned seed, const std::string& folder)
{
    mkdir(folder.c_str(), 0755);
    std::vector<std::string> names;
    for (int i = 0; i < count; i++) {
        char name[64];
        std::snprintf(name, sizeof name, "%s/%05d.pch", folder.c_str(), i);
        write(name, text(random_image(seed + static_cast<unsigned>(i))));
        names.push_back(name);
    }
    return names;
}

// kill -9, Ctrl-C and SIGTERM in the middle of an import of 2,000 files:
// the library opens sound, every snapshot in it is whole, a line was
// printed for each one kept (Ctrl-C and SIGTERM: exactly those), and the
// import again adds exactly what is missing.
TEST(LibraryFaults, StoppedInTheMiddleOfAnImport)
{
    const struct {
        int signal;
        int exit_status;   // -1: killed by the signal
    } cases[] = {{SIGKILL, -1}, {SIGINT, 128 + SIGINT}, {SIGTERM, 128 + SIGTERM}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        LibraryFolder f;
        bank_files(2000, 1000, "banks");
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 2);
            execl(ORVEK_BINARY_DIR "/app/orvek", "orvek", "import", "banks", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        // Stopped once some snapshots are in, far from the end.
        std::string seen;
        auto read_some = [&](int wait_ms) {
            pollfd p{out[0], POLLIN, 0};
            if (poll(&p, 1, wait_ms) <= 0)
                return false;
            char chunk[4096];
            const ssize_t n = ::read(out[0], chunk, sizeof chunk);
            if (n > 0)
                seen.append(chunk, static_cast<std::size_t>(n));
            return n > 0;
        };
        const auto until = cli_test::Clock::now() + cli_test::kTimeout;
        while (std::count(seen.begin(), seen.end(), '\n') < 50 && cli_test::Clock::now() < until)
            read_some(100);
        kill(pid, c.signal);
        // What it printed up to its end.
        while (read_some(static_cast<int>(cli_test::kTimeout / std::chrono::milliseconds(1))))
            ;
        int status = 0;
        waitpid(pid, &status, 0);
        close(out[0]);
        if (c.exit_status < 0)
            ASSERT_TRUE(WIFSIGNALED(status)) << "the import ended before the kill";
        else
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exit_status) << status;

        expect_whole(f.library());
        const int kept = std::stoi(Db(f.library()).scalar("SELECT count(*) FROM snapshot"));
        const int printed = static_cast<int>(std::count(seen.begin(), seen.end(), '\n'));
        EXPECT_GE(kept, 50);
        EXPECT_LT(kept, 2000);
        if (c.exit_status < 0)
            EXPECT_GE(kept, printed);
        else
            EXPECT_EQ(kept, printed);
        const Result again = run({"import", "banks"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(Db(f.library()).scalar("SELECT count(*) FROM snapshot"), "2000");
        expect_whole(f.library());
    }
}

TEST(LibraryFaults, CommandsAtOnce)
{
    LibraryFolder f;
    bank_files(150, 5000, "one");
    bank_files(150, 6000, "two");
    write("seed.pch", text(random_image(7000)));
    ASSERT_EQ(run({"import", "seed.pch"}).status, 0);
    Result a, b;
    std::vector<Result> reads(3);
    std::thread first([&] { a = run({"import", "one"}); });
    std::thread second([&] { b = run({"import", "two"}); });
    std::vector<std::thread> readers;
    for (Result& r : reads)
        readers.emplace_back([&r] { r = run({"programs", "--where", "41>10"}); });
    first.join();
    second.join();
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    for (const Result& r : reads)
        EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Db(f.library()).scalar("SELECT count(*) FROM snapshot"), "301");
    expect_whole(f.library());
}

TEST(LibraryFaults, OtherVersionsAndFilesThatAreNoLibrary)
{
    LibraryFolder f;
    write("a.pch", text(random_image(1)));
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    std::string bytes_before;
    {
        Db db(f.library(), true);
        ASSERT_EQ(db.scalar("PRAGMA wal_checkpoint(TRUNCATE)"), "0");
        db.scalar("PRAGMA user_version = 99");
    }
    bytes_before = read(f.library());
    for (const std::vector<std::string>& args :
         std::vector<std::vector<std::string>>{{"import", "a.pch"}, {"snapshots"}, {"programs"}, {"convert", "@1", "o.pch"}}) {
        const Result r = run(args);
        EXPECT_EQ(r.status, 1) << args[0];
        EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(has(r.err, "version 99, newer than")) << r.err;
    }
    EXPECT_TRUE(read(f.library()) == bytes_before);

    // Files that are not a library, or a damaged one, are refused untouched.
    const std::string sound = [] {
        files::Folder other;
        setenv("ORVEK_LIBRARY", (other.path() + "/l.sqlite").c_str(), 1);
        for (int i = 0; i < 30; i++)
            write("b" + std::to_string(i) + ".pch", text(random_image(100 + static_cast<unsigned>(i))));
        std::vector<std::string> args = {"import"};
        for (int i = 0; i < 30; i++)
            args.push_back("b" + std::to_string(i) + ".pch");
        run(args);
        Db(other.path() + "/l.sqlite", true).scalar("PRAGMA wal_checkpoint(TRUNCATE)");
        return read(other.path() + "/l.sqlite");
    }();
    setenv("ORVEK_LIBRARY", f.library().c_str(), 1);
    std::string damaged = sound;
    // The middle pages overwritten: the tree no longer holds together.
    for (std::size_t at = sound.size() / 2; at < sound.size() / 2 + 16384; at++)
        damaged[at] = static_cast<char>(at * 7);
    const struct {
        const char* name;
        std::string content;
        const char* says;
    } files[] = {
        {"text", "this is not a library at all, but it is long enough to be read as one" + std::string(4096, '.'),
         "not a library"},
        {"other sqlite", "", "not a library"},
        {"damaged", damaged, "damaged"},
    };
    for (const auto& c : files) {
        SCOPED_TRACE(c.name);
        unlink(f.library().c_str());
        unlink((f.library() + "-wal").c_str());
        unlink((f.library() + "-shm").c_str());
        if (std::string(c.name) == "other sqlite") {
            sqlite3* raw = nullptr;
            sqlite3_open(f.library().c_str(), &raw);
            sqlite3_exec(raw, "CREATE TABLE t (x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
            sqlite3_close(raw);
        } else {
            write(f.library(), c.content);
        }
        const std::string before = read(f.library());
        for (const std::vector<std::string>& args :
             std::vector<std::vector<std::string>>{{"import", "a.pch"}, {"backup"}, {"name", "a.pch:11", "x"}}) {
            const Result r = run(args);
            EXPECT_EQ(r.status, 1) << args[0];
            EXPECT_EQ(lines(r.err).size(), 1u) << r.err;
            EXPECT_TRUE(has(r.err, c.says)) << args[0] << ": " << r.err;
            EXPECT_TRUE(read(f.library()) == before) << args[0];
        }
    }
}

TEST(LibraryFaults, AnOlderLibraryIsMigratedAfterACopy)
{
    LibraryFolder f;
    {
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(f.library().c_str(), &raw), SQLITE_OK);
        std::string error;
        ASSERT_TRUE(library::migrate(raw, 1, error)) << error;
        sqlite3_close(raw);
    }
    const std::string schema_sql = "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_schema ORDER BY name)";
    const std::string old = Db(f.library()).scalar(schema_sql);
    write("a.pch", text(random_image(3)));
    const Result r = run({"import", "a.pch"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The copy is the library as it was: version 1, its objects.
    EXPECT_EQ(Db(f.library() + ".v1.bak").scalar(schema_sql), old);
    EXPECT_EQ(Db(f.library() + ".v1.bak").scalar("SELECT count(*) FROM snapshot"), "0");
    Db db(f.library());
    EXPECT_NE(db.scalar("PRAGMA user_version"), "1");
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_schema WHERE name = 'snapshot_file'"), "1");
    EXPECT_EQ(Db(f.library() + ".v1.bak").scalar("PRAGMA user_version"), "1");
    expect_whole(f.library());
}

TEST(LibraryFaults, FullDiskInTheMiddleOfAnImport)
{
    LibraryFolder f;
    bank_files(5, 9000, "first");
    ASSERT_EQ(run({"import", "first"}).status, 0);
    {
        Db db(f.library(), true);
        db.scalar("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    bank_files(200, 9100, "more");
    // Room for a few more banks in the log, not for all of them.
    Options o;
    o.file_size_limit = 64 * 1024;
    const Result r = run({"import", "more"}, o);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.err, "not imported")) << r.err;
    expect_whole(f.library());
    const int kept = std::stoi(Db(f.library()).scalar("SELECT count(*) FROM snapshot"));
    EXPECT_LT(kept, 205);
    // With room again, everything goes in.
    EXPECT_EQ(run({"import", "more"}).status, 0);
    EXPECT_EQ(Db(f.library()).scalar("SELECT count(*) FROM snapshot"), "205");
    expect_whole(f.library());
}

TEST(LibraryFaults, ReadOnlyFolderAndLibrary)
{
    LibraryFolder f;
    write("a.pch", text(random_image(11)), 0644);
    write("b.pch", text(random_image(12)), 0644);
    ASSERT_EQ(run({"import", "a.pch"}).status, 0);
    ASSERT_EQ(chmod(f.library().c_str(), 0444), 0);
    const std::string before = read(f.library());
    // The folder holding the library is not the child's to write in.
    ASSERT_EQ(chmod(".", 0755), 0);
    mkdir("library.sqlite.d", 0755);
    mkdir("library.sqlite.d/closed", 0555);
    const struct {
        std::string library;
        std::vector<std::string> args;
    } cases[] = {
        {f.library(), {"import", "b.pch"}},
        {f.library(), {"name", "a.pch:11", "lead"}},
        {f.library() + ".d/closed/sub/library.sqlite", {"import", "b.pch"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.library + " " + c.args[0]);
        setenv("ORVEK_LIBRARY", c.library.c_str(), 1);
        const auto [status, err] = run_without_rights(c.args);
        EXPECT_EQ(status, 1) << err;
        EXPECT_EQ(lines(err).size(), 1u) << err;
    }
    setenv("ORVEK_LIBRARY", f.library().c_str(), 1);
    // Reading needs no rights over the folder.
    ASSERT_EQ(chmod(".", 0555), 0);
    int listed = 0;
    const auto [status, err] = run_without_rights({"programs"}, &listed);
    ASSERT_EQ(chmod(".", 0755), 0);
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(listed, 64) << err;
    EXPECT_TRUE(read(f.library()) == before);
    EXPECT_FALSE(files::exists("library.sqlite.d/closed/sub"));
    expect_whole(f.library());
}

} // namespace
