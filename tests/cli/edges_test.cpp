// The command line at its edges, through the real program: a file's kind
// told by its content; "-", devices, FIFOs and symbolic links as what is
// read and what is written; an output that is the input; what receive
// refuses before it asks the instrument; usage errors and names quoted in
// messages.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/support.h"
#include "tests/support/files.h"

namespace {

using namespace cli_test;
using files::Folder;
using files::names;
using files::read;
using files::write;

Options from_stdin(const std::string& path)
{
    Options o;
    o.stdin_path = path;
    return o;
}

// The far end of a FIFO: opens it for writing and writes `head`, then, with
// `endless`, zeros until the reader has gone; `ready` once `head` is out.
// Without `endless` it holds the FIFO open until `release`.
class FifoWriter {
public:
    FifoWriter(std::string path, std::string head, bool endless)
        : path_(std::move(path)), thread_([this, head = std::move(head), endless] {
              const int fd = open(path_.c_str(), O_WRONLY);
              if (fd < 0)
                  return;
              bool open_end = ::write(fd, head.data(), head.size()) == static_cast<ssize_t>(head.size());
              ready_ = true;
              const std::string zeros(65536, '\0');
              while (open_end && endless && !release_)
                  open_end = ::write(fd, zeros.data(), zeros.size()) > 0;
              while (!endless && !release_)
                  std::this_thread::sleep_for(std::chrono::milliseconds(5));
              close(fd);
          })
    {
    }
    ~FifoWriter()
    {
        release_ = true;
        // A writer still waiting for a reader is let through by one.
        if (!ready_) {
            const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK);
            if (fd >= 0)
                close(fd);
        }
        thread_.join();
    }
    bool ready() const { return ready_; }

private:
    std::string path_;
    std::atomic<bool> ready_{false};
    std::atomic<bool> release_{false};
    std::thread thread_;
};

// The bytes a FIFO's reader gets until the writer closes it.
class FifoReader {
public:
    explicit FifoReader(const std::string& path)
        : thread_([this, path] {
              const int fd = open(path.c_str(), O_RDONLY);
              char chunk[4096];
              for (ssize_t n; fd >= 0 && (n = ::read(fd, chunk, sizeof chunk)) > 0;)
                  got_.append(chunk, static_cast<std::size_t>(n));
              if (fd >= 0)
                  close(fd);
          })
    {
    }
    std::string take()
    {
        thread_.join();
        return got_;
    }

private:
    std::string got_;
    std::thread thread_;
};

class Edges : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A FIFO whose reader has gone fails the writer's write instead.
        std::signal(SIGPIPE, SIG_IGN);
        image_ = random_image(21);
        write("bank.pch", text(image_));
        write("bank.syx", text(dump_of(image_)));
    }
    Folder folder_;
    Bytes image_;
};

TEST_F(Edges, AFilesKindIsToldByItsContent)
{
    Bytes wrong = image_;
    wrong.back() ^= 0xFF;
    const std::string noise = "\x90\x40\x7f";
    struct Case {
        const char* name;
        std::string content;
        int status;
        // What convert writes to a bank file, or the reason it refuses.
        std::string bank;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"noext", text(dump_of(image_)), 0, text(image_), nullptr},
        {"dump.pch", text(dump_of(image_)), 0, text(image_), nullptr},
        {"raw", text(image_), 0, text(image_), nullptr},
        // A name ending in .syx is read leniently: bytes before the dump go.
        {"noisy.syx", noise + text(dump_of(image_)), 0, text(image_), nullptr},
        // Without it too: only exactly 1634 bytes make a bank file.
        {"noisy", noise + text(dump_of(image_)), 0, text(image_), nullptr},
        {"image.syx", text(image_), 1, "", "no ORVEK dump"},
        {"wrongsum", text(dump_of(wrong)), 1, "", "checksum is wrong"},
        {"cut", text(dump_of(image_)).substr(0, 2000), 1, "", "cut short"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.name, c.content);
        for (const bool standard : {false, true}) {
            // Standard input has no name: its content alone tells.
            if (standard && std::string(c.name).ends_with(".syx"))
                continue;
            SCOPED_TRACE(standard ? "as standard input" : "by name");
            const Result r = standard ? run({"convert", "-", "out.pch"}, from_stdin(c.name))
                                      : run({"convert", c.name, "out.pch"});
            EXPECT_EQ(r.status, c.status) << r.err;
            if (c.status == 0) {
                EXPECT_TRUE(read("out.pch") == c.bank);
            } else {
                EXPECT_TRUE(mentions(r.err, c.reason)) << r.err;
                EXPECT_FALSE(files::exists("out.pch"));
            }
            unlink("out.pch");
        }
    }
}

TEST_F(Edges, TransmitSendsOnlyABank)
{
    Bytes wrong = image_;
    wrong.back() ^= 0x5A;
    write("noext", text(dump_of(image_)));
    write("wrong.pch", text(wrong));
    struct Case {
        std::vector<std::string> args;
        int status;
        Bytes sent;
        const char* said;
    };
    const std::vector<Case> cases = {
        {{"transmit", "noext"}, 0, dump_of(image_), nullptr},
        {{"transmit", "wrong.pch"}, 1, {}, "orvek compose FIXED BROKEN"},
        {{"transmit", "wrong.pch", "--force"}, 0, dump_of(wrong), nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        PtyFarEnd::Behaviour quiet;
        quiet.answers = false;
        PtyFarEnd far(random_image(22), quiet);
        ASSERT_TRUE(far.ok());
        const Result r = run(c.args, with_env({{"ORVEK_MIDI", far.path()}}));
        EXPECT_EQ(r.status, c.status) << r.err;
        // The far end may still be reading the last bytes the program wrote.
        for (const auto until = Clock::now() + kTimeout; far.received().size() < c.sent.size() && Clock::now() < until;)
            std::this_thread::sleep_for(1ms);
        EXPECT_EQ(far.received(), c.sent);
        if (c.said) {
            EXPECT_TRUE(mentions(r.err, c.said)) << r.err;
            EXPECT_TRUE(mentions(r.err, "'wrong.pch': its checksum is wrong")) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    }
    // show reads the suffixless SysEx file as the bank it holds.
    const Result shown = run({"show", "noext", "11"});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(shown.out, run({"show", "bank.pch", "11"}).out);
}

TEST_F(Edges, StandardStreamsDevicesFifosAndLinksAsOut)
{
    ASSERT_EQ(mkfifo("pipe.syx", 0644), 0);
    ASSERT_EQ(mkdir("real", 0755), 0);
    write("real/target.pch", "old target", 0640);
    ASSERT_EQ(symlink("real/target.pch", "link.pch"), 0);
    ASSERT_EQ(symlink("nowhere.pch", "dangling.pch"), 0);
    struct Case {
        const char* out;
        int status;
        // What standard output gets, and what the FIFO's reader gets.
        std::string stdout_bytes;
        std::string fifo_bytes;
        const char* said;
    };
    const std::vector<Case> cases = {
        // Standard output has no name: convert gives it the other kind.
        {"-", 0, text(dump_of(image_)), "", nullptr},
        {"/dev/stdout", 0, text(image_), "", nullptr},
        {"/dev/null", 0, "", "", nullptr},
        {"pipe.syx", 0, "", text(dump_of(image_)), nullptr},
        {"link.pch", 0, "", "", nullptr},
        {"dangling.pch", 1, "", "", "'dangling.pch': not written: a symbolic link to 'nowhere.pch'"},
        {"/dev/full", 1, "", "", "'/dev/full': not written: No space left on device"},
    };
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        std::optional<FifoReader> reader;
        if (c.out == std::string("pipe.syx"))
            reader.emplace("pipe.syx");
        const Result r = run({"convert", "bank.pch", c.out});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_TRUE(r.out == c.stdout_bytes) << r.out.size() << " bytes on standard output";
        if (reader) {
            EXPECT_TRUE(reader->take() == c.fifo_bytes);
        }
        if (c.said) {
            EXPECT_TRUE(mentions(r.err, c.said)) << r.err;
        }
        EXPECT_EQ(names(), before) << "a file made or a link replaced";
    }
    // The link's target was replaced beside itself, keeping its mode.
    struct stat st {};
    ASSERT_EQ(lstat("link.pch", &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_TRUE(read("real/target.pch") == text(image_));
    EXPECT_EQ(files::mode_of("real/target.pch") & 0777, 0640u);
    EXPECT_EQ(names("real"), std::vector<std::string>{"target.pch"});
    EXPECT_FALSE(files::exists("nowhere.pch"));

    // receive to standard output: the bank file's bytes.
    const Result received = run({"receive", "-"}, with_env({{"ORVEK_MIDI", "sim:bank.pch"}}));
    EXPECT_EQ(received.status, 0) << received.err;
    EXPECT_TRUE(received.out == text(image_));
    EXPECT_EQ(names(), before);
}

TEST_F(Edges, StandardInputFifosAndLinksAsInput)
{
    ASSERT_EQ(symlink("bank.syx", "link.syx"), 0);
    const Result shown = run({"show", "bank.pch", "45"});
    ASSERT_EQ(shown.status, 0);
    EXPECT_EQ(run({"show", "link.syx", "45"}).out, shown.out);
    EXPECT_EQ(run({"show", "-", "45"}, from_stdin("bank.syx")).out, shown.out);
    EXPECT_EQ(run({"print", "-"}, from_stdin("bank.syx")).out, run({"print", "bank.pch"}).out);
    EXPECT_EQ(run({"diff", "-", "bank.pch"}, from_stdin("bank.syx")).status, 0);

    // A FIFO that goes on after the dump: the bank is its first dump, and
    // reading stops there (the writer never ends).
    ASSERT_EQ(mkfifo("endless", 0644), 0);
    {
        FifoWriter writer("endless", text(dump_of(image_)), true);
        const Result r = run({"convert", "endless", "out.pch"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(read("out.pch") == text(image_));
    }
    // Nothing but zeros, read as a SysEx file: refused after 64 MiB.
    ASSERT_EQ(mkfifo("zeros.syx", 0644), 0);
    {
        FifoWriter writer("zeros.syx", "", true);
        const Result r = run({"convert", "zeros.syx", "none.pch"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(mentions(r.err, "'zeros.syx': no whole dump in its first 64 MiB")) << r.err;
    }
    // A regular file beyond 64 MiB is refused before it is read.
    {
        const int fd = open("huge.syx", O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, (off_t{64} << 20) + 1), 0);
        close(fd);
        const Result r = run({"show", "huge.syx"});
        EXPECT_EQ(r.status, 1);
        EXPECT_TRUE(mentions(r.err, "'huge.syx': 67108865 bytes, more than the 64 MiB")) << r.err;
    }
    EXPECT_FALSE(files::exists("none.pch"));
}

TEST_F(Edges, ASignalEndsAReadThatWaits)
{
    // Half a dump, then a writer that holds the FIFO open: the read waits.
    const std::string half = text(dump_of(image_)).substr(0, 1500);
    for (const int sig : {SIGINT, SIGTERM}) {
        for (const bool standard : {false, true}) {
            SCOPED_TRACE(std::to_string(sig) + (standard ? " on standard input" : " on a named FIFO"));
            ASSERT_EQ(mkfifo("slow.syx", 0644), 0);
            FifoWriter writer("slow.syx", half, false);
            Options o = standard ? from_stdin("slow.syx") : Options{};
            o.signal = sig;
            o.signal_when = [&](const std::string&) { return writer.ready(); };
            const Result r = run({"convert", standard ? "-" : "slow.syx", "out.pch"}, o);
            EXPECT_EQ(r.status, 128 + sig) << r.err;
            EXPECT_EQ(r.err, "") << "the read failed instead of ending";
            EXPECT_FALSE(files::exists("out.pch"));
            unlink("slow.syx");
        }
    }
}

TEST_F(Edges, AnOutThatIsTheInputIsRefusedWhereItWouldDestroyIt)
{
    ASSERT_EQ(symlink("bank.pch", "alias.syx"), 0);
    ASSERT_EQ(link("bank.pch", "hard.out"), 0);
    Bytes swapped = image_;
    std::swap_ranges(swapped.begin() + 288, swapped.begin() + 288 + 21, swapped.begin() + 288 + 21);
    swapped = with_checksum(swapped);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string bank_after;
    };
    const std::vector<Case> cases = {
        {{"print", "bank.pch", "bank.pch"}, 1, text(image_)},
        {{"print", "bank.pch", "hard.out"}, 1, text(image_)},
        // The same file through a link, written as the other kind.
        {{"convert", "bank.pch", "alias.syx"}, 1, text(image_)},
        // The same kind in place, and compose in place, read it all first.
        {{"convert", "bank.pch", "bank.pch"}, 0, text(image_)},
        {{"compose", "bank.pch", "bank.pch", "11=bank.pch:12", "12=bank.pch:11"}, 0, text(swapped)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[2]);
        write("bank.pch", text(image_));
        const Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.status != 0) {
            EXPECT_TRUE(mentions(r.err, "'bank.pch' and '" + c.args[2] + "' are the same file")) << r.err;
        }
        EXPECT_TRUE(read("bank.pch") == c.bank_after);
    }
}

TEST_F(Edges, ReceiveRefusesAnUnwritableFileBeforeAskingTheInstrument)
{
    ASSERT_EQ(mkdir("folder", 0755), 0);
    ASSERT_EQ(symlink("gone/x.pch", "dangling.pch"), 0);
    struct Case {
        const char* out;
        const char* said;
    };
    const std::vector<Case> cases = {
        {"", "'': not written: an empty name"},
        {"folder", "'folder': not written: Is a directory"},
        {"missing/x.pch", "'missing/x.pch': not written: No such file or directory"},
        // No user may make a file there.
        {"/sys/orvek.pch", "'/sys/orvek.pch': not written: Permission denied"},
        {"dangling.pch", "'dangling.pch': not written: a symbolic link to 'gone/x.pch', which does not exist"},
    };
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        PtyFarEnd far(image_, PtyFarEnd::Behaviour{});
        ASSERT_TRUE(far.ok());
        const Result r = run({"receive", c.out}, with_env({{"ORVEK_MIDI", far.path()}}));
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, std::string("orvek: ") + c.said + "\n");
        EXPECT_TRUE(far.received().empty()) << "the instrument was asked";
        EXPECT_EQ(names(), before);
    }
}

TEST_F(Edges, UsageAndQuoting)
{
    write("--odd.pch", text(image_));
    write("x y.syx", text(dump_of(image_)));
    struct Case {
        std::vector<std::string> args;
        std::string locale;
        int status;
        std::string err; // exactly, or empty: nothing
    };
    const std::string esc = "a\x1b[31mb.pch";
    const std::vector<Case> cases = {
        // Options after operands, and "--" before a name that looks like one.
        {{"transmit", "bank.pch", "--verify"}, "C", 0, ""},
        {{"transmit", "--", "--odd.pch"}, "C", 0, ""},
        {{"show", "--", "--odd.pch", "11"}, "C", 0, ""},
        {{"transmit", "--fast", "bank.pch"}, "C", 2, "orvek: transmit takes no option '--fast'\nTry 'orvek --help'.\n"},
        {{"show", "bank.pch", "-x"}, "C", 2, "orvek: show takes no option '-x'\nTry 'orvek --help'.\n"},
        {{esc}, "C", 2, "orvek: no command 'a'$'\\033''[31mb.pch'\nTry 'orvek --help'.\n"},
        {{"show", esc}, "C", 1, "orvek: 'a'$'\\033''[31mb.pch': No such file or directory\n"},
        {{"show", "new\nline.pch"}, "C", 1, "orvek: 'new'$'\\n''line.pch': No such file or directory\n"},
        {{"show", "it's.pch"}, "C", 1, "orvek: \"it's.pch\": No such file or directory\n"},
        {{"show", "it's $5.pch"}, "C", 1, "orvek: 'it'\\''s $5.pch': No such file or directory\n"},
        {{"show", "caf\xc3\xa9.pch"}, "C", 1, "orvek: 'caf'$'\\303\\251''.pch': No such file or directory\n"},
        {{"show", "caf\xc3\xa9.pch"}, "C.UTF-8", 1, "orvek: 'caf\xc3\xa9.pch': No such file or directory\n"},
        // A C1 control (CSI) is no printable character in any locale.
        {{"show", "x\xc2\x9b" "1m.pch"}, "C.UTF-8", 1, "orvek: 'x'$'\\302\\233''1m.pch': No such file or directory\n"},
        // Words echoed in a usage error are quoted where they need it.
        {{"show", "bank.pch", "1\x1b[2J"}, "C", 2,
         "orvek: no program '1'$'\\033''[2J'; the programs are 11 to 18, 21 to 28, 31 to 38, 41 to 48, 51 to 58, "
         "61 to 68, 71 to 78, 81 to 88\nTry 'orvek --help'.\n"},
        {{"compose", "out.pch", "bank.pch", "11=x\x1b"}, "C", 2,
         "orvek: not NN=FILE:MM: '11=x'$'\\033'\nTry 'orvek --help'.\n"},
    };
    for (const Case& c : cases) {
        std::string trace;
        for (const std::string& a : c.args)
            trace += a + " ";
        SCOPED_TRACE(trace + c.locale);
        const Result r = run(c.args, with_env({{"LC_ALL", c.locale}, {"ORVEK_MIDI", std::nullopt}}));
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
    }
    // compose's lines quote a name only when it needs it.
    const Result moved = run({"compose", "out.pch", "bank.pch", "11=x y.syx:12", "12=bank.syx:11"});
    EXPECT_EQ(moved.status, 0) << moved.err;
    EXPECT_EQ(moved.out, "11 <- 'x y.syx' 12\n12 <- bank.syx 11\n");
    // With OUT on standard output the bank goes there, and the lines to
    // standard error.
    const Result piped = run({"compose", "-", "bank.syx", "11=bank.pch:12"});
    EXPECT_EQ(piped.status, 0);
    Bytes moved_image = image_;
    std::copy(image_.begin() + 288 + 21, image_.begin() + 288 + 42, moved_image.begin() + 288);
    EXPECT_TRUE(piped.out == text(dump_of(with_checksum(moved_image))));
    EXPECT_EQ(piped.err, "11 <- bank.pch 12\n");

    // Help and version to a full device fail, saying so.
    for (const char* word : {"--help", "--version"}) {
        SCOPED_TRACE(word);
        Options full;
        full.stdout_path = "/dev/full";
        const Result r = run({word}, full);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "orvek: standard output: No space left on device\n");
    }
}

} // namespace
