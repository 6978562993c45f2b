// Prompts and confirmations on the real terminal, through a small program
// that asks for a word and a confirmation in turn and logs each result.
#include <signal.h>

#include "tests/ui/e2e_util.h"

namespace {

using harness::keys::Enter;

const char kPrompt[] = "Please enter a filename (up to 8 characters): ";
const char kQuestion[] = "Overwrite existing file? (y/n)";

harness::Options driver()
{
    harness::Options o;
    o.program = ORVEK_BINARY_DIR "/tests/ui/ui_prompt_driver";
    return o;
}

bool wait_prompt(harness::Session& s)
{
    return s.wait_text(22, kPrompt, 17) && s.wait_until([&] { return s.cursor_col() == 63 && s.cursor_row() == 22; });
}

bool wait_question(harness::Session& s)
{
    return s.wait_text(22, kQuestion, 25) && s.wait_until([&] { return s.cursor_col() == 55 && s.cursor_row() == 22; });
}

std::string log_of(const harness::Session& s)
{
    return e2e::read_file(s.dir() + "/log.txt");
}

TEST(Prompt, EchoesWhatIsTypedAndBlanksTheLineAfterwards)
{
    harness::Session s(driver());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    s.send("bankx");
    ASSERT_TRUE(s.wait_text(22, "bankx", 63)) << s.screen_text();
    for (int col = 63; col < 68; ++col) {
        EXPECT_EQ(s.cell(col, 22).fg, 15);
        EXPECT_EQ(s.cell(col, 22).bg, 1);
    }
    EXPECT_EQ(s.cursor_col(), 68);
    s.send(harness::keys::Backspace);
    s.send(harness::keys::Backspace);
    s.send("k1");
    ASSERT_TRUE(s.wait_text(22, "bank1 ", 63)) << s.screen_text();
    // Arrow keys have no place in a word.
    s.send(std::string(harness::keys::Left) + std::string(harness::keys::Up));
    s.send(Enter);
    ASSERT_TRUE(s.wait_text(20, "word=[bank1]", 3)) << s.screen_text();
    ASSERT_TRUE(wait_question(s)) << s.screen_text();
    // Everything from column 10 to 78 was blanked before the question came.
    EXPECT_EQ(s.text(10, 22, 15), std::string(15, ' '));
    EXPECT_EQ(s.text(56, 22, 23), std::string(23, ' '));
    s.type_line("n");
    ASSERT_TRUE(s.wait_text(20, "answer=[0]", 3)) << s.screen_text();
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    EXPECT_EQ(s.text(10, 22, 7), std::string(7, ' '));
    s.send(harness::keys::CtrlD); // the end of the input: an empty word ends the driver
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(log_of(s), "word=[bank1]\nanswer=[0]\nword=[]\n");
}

TEST(Message, ReachesTheTerminalForHalfASecondThenGoes)
{
    harness::Session s(driver());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    s.type_line("msg");
    ASSERT_TRUE(s.wait_passing_text(22, "Data received OK", 32)) << s.screen_text();
    const auto shown = std::chrono::steady_clock::now();
    // Alone on the line: the prompt and the echo were blanked first.
    EXPECT_EQ(s.text(10, 22, 22), std::string(22, ' '));
    EXPECT_EQ(s.text(48, 22, 31), std::string(31, ' '));
    EXPECT_EQ(s.cell(32, 22).fg, 15);
    EXPECT_EQ(s.cell(32, 22).bg, 1);
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    EXPECT_GE(std::chrono::steady_clock::now() - shown, std::chrono::milliseconds(450));
    EXPECT_EQ(s.text(63, 22, 16), std::string(16, ' '));
    s.send(harness::keys::CtrlD);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(log_of(s), "word=[msg]\nword=[]\n");
}

TEST(Message, CtrlCBreaksInDuringTheHalfSecond)
{
    harness::Session s(driver());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    s.type_line("msg");
    ASSERT_TRUE(s.wait_passing_text(22, "Data received OK", 32)) << s.screen_text();
    const size_t shown = s.bytes_received();
    s.send(harness::keys::CtrlC);
    ASSERT_EQ(s.wait_exit(), 0);
    e2e::expect_restored(s);
    EXPECT_EQ(log_of(s), "word=[msg]\nbreak=[]\n");
    // The shutdown came while the message stood: no prompt was shown again.
    EXPECT_EQ(s.output().find("Please enter", shown), std::string::npos);
}

TEST(Prompt, ConfirmationAnswers)
{
    struct {
        const char* typed;
        int answer;
    } const cases[] = {
        {"y", 1}, {"Y", 1}, {"j", 1}, {"1", 1}, {"yes", 1}, {"  y", 1}, {"nein?", 0},
        {"n", 0}, {"N", 0}, {"no", 0}, {"   N", 0}, {"No thanks", 0}, {"?", 1},
    };
    harness::Session s(driver());
    ASSERT_TRUE(s.started()) << s.error();
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
        s.type_line("w");
        ASSERT_TRUE(wait_question(s)) << s.screen_text();
        s.type_line(c.typed);
        const std::string shown = "answer=[" + std::to_string(c.answer) + "]";
        ASSERT_TRUE(s.wait_text(20, shown, 3)) << s.screen_text();
        // The next prompt stands alone on the line: the answer's echo is
        // gone up to column 79, the frame is intact.
        ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
        EXPECT_EQ(s.text(10, 22, 7), std::string(7, ' '));
        EXPECT_EQ(s.text(63, 22, 17), std::string(17, ' '));
        EXPECT_EQ(s.text(80, 22, 1), "║");
        expected += "word=[w]\n" + shown + "\n";
    }
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    s.send(Enter);
    s.send(harness::keys::CtrlD);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(log_of(s), expected + "word=[]\n");
}

TEST(Prompt, AWholeLineAnswersOnlyOnePrompt)
{
    // Mended: what is left on a line never answers the next prompt or
    // confirmation unasked.
    harness::Session s(driver());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    s.type_line("two words");
    ASSERT_TRUE(s.wait_text(20, "word=[two]", 3)) << s.screen_text();
    ASSERT_TRUE(wait_question(s)) << s.screen_text();
    s.type_line("no");
    ASSERT_TRUE(s.wait_text(20, "answer=[0]", 3)) << s.screen_text();
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    // The prompt waits: nothing of "no" was left for it.
    s.type_line("third");
    ASSERT_TRUE(s.wait_text(20, "word=[third]", 3)) << s.screen_text();
    ASSERT_TRUE(wait_question(s)) << s.screen_text();
    s.type_line("y");
    ASSERT_TRUE(s.wait_text(20, "answer=[1]", 3)) << s.screen_text();
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    s.send(harness::keys::CtrlD); // the end of the input: an empty word
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(log_of(s), "word=[two]\nanswer=[0]\nword=[third]\nanswer=[1]\nword=[]\n");
}

TEST(Prompt, EmptyLinesAskAgainInPlace)
{
    harness::Session s(driver());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    s.send(Enter);
    s.type_line("   ");
    // Still waiting after the prompt, frame and help line untouched.
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    s.type_line("late");
    ASSERT_TRUE(s.wait_text(20, "word=[late]", 3)) << s.screen_text();
    EXPECT_EQ(s.text(1, 23, 1), "║");
    EXPECT_EQ(s.text(1, 21, 1), "║");
    ASSERT_TRUE(wait_question(s)) << s.screen_text();
    s.send(Enter);
    ASSERT_TRUE(wait_question(s)) << s.screen_text();
    s.type_line("y");
    ASSERT_TRUE(s.wait_text(20, "answer=[1]", 3)) << s.screen_text();
    s.send(harness::keys::CtrlD);
    EXPECT_EQ(s.wait_exit(), 0);
    EXPECT_EQ(log_of(s), "word=[late]\nanswer=[1]\nword=[]\n");
}

TEST(Prompt, TypingStopsAtTheEndOfTheMessageLine)
{
    harness::Session s(driver());
    ASSERT_TRUE(s.started()) << s.error();
    ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
    s.send("abcdefghijklmnopqrstuvwxyz");
    ASSERT_TRUE(s.wait_text(22, "abcdefghijklmnop", 63)) << s.screen_text();
    s.send("!"); // one more, then check nothing went past column 78
    s.send(harness::keys::Backspace);
    ASSERT_TRUE(s.wait_text(22, "abcdefghijklmno ", 63)) << s.screen_text();
    EXPECT_EQ(s.text(79, 22, 2), " ║");
    EXPECT_EQ(s.text(1, 23, 1), "║");
    s.send(Enter);
    ASSERT_TRUE(s.wait_text(20, "word=[abcdefghijklmno]", 3)) << s.screen_text();
}

TEST(Prompt, StandardInputRedirectedIsReadAsAStreamToItsEnd)
{
    // Mended: at the end of the input a prompt stores an empty word and a
    // confirmation says no, so nothing waits or spins.
    struct {
        const char* name;
        std::string input;
        std::string log;
    } const cases[] = {
        {"words and answers", "first\ny\n\n  second  extra\nno\n", "word=[first]\nanswer=[1]\nword=[second]\nanswer=[0]\nword=[]\n"},
        {"ends inside a confirmation", "only\n", "word=[only]\nanswer=[0]\nword=[]\n"},
        {"no newline at the end", "last", "word=[last]\nanswer=[0]\nword=[]\n"},
        {"carriage returns", "dos\r\nY\r\n", "word=[dos]\nanswer=[1]\nword=[]\n"},
        {"empty", "", "word=[]\n"},
        {"a word longer than 79 characters", std::string(100, 'w') + "\n",
         "word=[" + std::string(79, 'w') + "]\nanswer=[0]\nword=[]\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string dir = harness::make_temp_dir();
        ASSERT_FALSE(dir.empty());
        std::ofstream(dir + "/in.txt") << c.input;
        harness::Options o = driver();
        o.cwd = dir;
        o.stdin_file = dir + "/in.txt";
        harness::Session s(o);
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_EQ(s.wait_exit(), 0) << s.screen_text();
        EXPECT_EQ(log_of(s), c.log);
        e2e::expect_restored(s);
        std::filesystem::remove_all(dir);
    }
}

TEST(Prompt, BreakWhileWaitingRunsTheShutdown)
{
    // Mended: Ctrl-C (a byte in raw mode) or a signal at a prompt ends the
    // program through its shutdown with exit status 0.
    struct {
        const char* name;
        bool at_question;
        int sig; // 0: Ctrl-C typed
    } const cases[] = {
        {"Ctrl-C at a prompt", false, 0},
        {"Ctrl-C at a confirmation", true, 0},
        {"SIGINT at a prompt", false, SIGINT},
        {"SIGTERM at a confirmation", true, SIGTERM},
        {"SIGHUP at a prompt", false, SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        harness::Session s(driver());
        ASSERT_TRUE(s.started()) << s.error();
        ASSERT_TRUE(wait_prompt(s)) << s.screen_text();
        if (c.at_question) {
            s.type_line("w");
            ASSERT_TRUE(wait_question(s)) << s.screen_text();
        }
        s.send("hal");
        ASSERT_TRUE(s.wait_text(22, "hal")) << s.screen_text();
        if (c.sig == 0)
            s.send(harness::keys::CtrlC);
        else
            s.signal(c.sig);
        ASSERT_EQ(s.wait_exit(), 0);
        e2e::expect_restored(s);
        EXPECT_EQ(log_of(s), std::string(c.at_question ? "word=[w]\n" : "") + "break=[]\n");
        const harness::Snapshot last(e2e::before_leaving(s));
        EXPECT_EQ(last.row_text(22), std::string(80, ' ')) << last.screen_text();
        EXPECT_EQ(last.cell(1, 1).bg, 0);
    }
}

} // namespace
