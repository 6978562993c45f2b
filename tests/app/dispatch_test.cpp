// The main loop and the dispatch, against doubles of every operation they call.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "app/app.h"
#include "bank/bankfile.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "report/report.h"
#include "ui/menu.h"

namespace {

std::vector<std::string> g_log;
std::deque<int> g_choices;
int g_serial = 0;
const ORVEKBANK* g_seen_address = nullptr;
int g_seen_mark = -1;

// Each bank a double hands back carries its own mark.
ORVEKBANK marked_bank()
{
    ORVEKBANK b;
    memset(&b, 0, sizeof b);
    b.SEQ[0] = static_cast<int16_t>(++g_serial);
    return b;
}

void seen(const std::string& what, const ORVEKBANK& bank)
{
    g_log.push_back(what);
    g_seen_address = &bank;
    g_seen_mark = bank.SEQ[0];
}

} // namespace

ORVEKBANK LOAD_BANK(int Status)
{
    g_log.push_back("LOAD_BANK " + std::to_string(Status));
    return marked_bank();
}
int SAVE_BANK(const ORVEKBANK& CurrentBank)
{
    seen("SAVE_BANK", CurrentBank);
    return 7;
}
int PRINT_BANK(const ORVEKBANK& temp)
{
    seen("PRINT_BANK", temp);
    return 7;
}
ORVEKBANK RECEIVE_BANK(int Status)
{
    g_log.push_back("RECEIVE_BANK " + std::to_string(Status));
    return marked_bank();
}
int SEND_BANK(const ORVEKBANK& CurrentBank)
{
    seen("SEND_BANK", CurrentBank);
    return 7;
}
void ENABLEMIDI() { g_log.push_back("ENABLEMIDI"); }
void MIDISHUTDOWN() { g_log.push_back("MIDISHUTDOWN"); }
void MENUSHUTDOWN() { g_log.push_back("MENUSHUTDOWN"); }
int ACTIVATEMENU()
{
    g_log.push_back("ACTIVATEMENU");
    if (g_choices.empty())
        return 8;
    const int c = g_choices.front();
    g_choices.pop_front();
    return c;
}

namespace {

bool bank_is_all_zero()
{
    const int16_t* e = reinterpret_cast<const int16_t*>(&CURRENTBANK);
    for (size_t i = 0; i < sizeof(ORVEKBANK) / sizeof(int16_t); i++)
        if (e[i] != 0)
            return false;
    return true;
}

// The bank as the program starts: looked at in a fresh run of this binary
// that runs nothing else first, so the tests before it in any order have
// written nothing into it.
TEST(Start, CurrentBankIsAllZero)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(bank_is_all_zero() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

class Dispatch : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_log.clear();
        g_choices.clear();
        g_serial = 0;
        g_seen_address = nullptr;
        g_seen_mark = -1;
        memset(&CURRENTBANK, 0, sizeof CURRENTBANK);
    }
};

struct Row {
    int current;
    std::vector<std::string> calls;
    int bank_mark_after;    // mark of CURRENTBANK afterwards (0: unchanged)
    bool reads_current;     // the operation was handed CURRENTBANK itself
};

TEST_F(Dispatch, EachEntryRunsItsOperation)
{
    const Row rows[] = {
        {0, {}, 0, false},
        {1, {"LOAD_BANK 1"}, 1, false},
        {2, {"SAVE_BANK"}, 0, true},
        {3, {"PRINT_BANK"}, 0, true},
        {4, {"RECEIVE_BANK 4"}, 1, false},
        {5, {"SEND_BANK"}, 0, true},
        {6, {}, 0, false},
        {7, {}, 0, false},
        {8, {}, 0, false},
        {9, {}, 0, false},
        {-1, {}, 0, false},
        {1000, {}, 0, false},
    };
    for (const Row& r : rows) {
        SetUp();
        CURRENTBANK.SEQ[0] = 0;
        EXPECT_EQ(MAINACTION(r.current), 0) << r.current;
        EXPECT_EQ(g_log, r.calls) << r.current;
        EXPECT_EQ(CURRENTBANK.SEQ[0], r.bank_mark_after) << r.current;
        if (r.reads_current) {
            EXPECT_EQ(g_seen_address, &CURRENTBANK) << r.current;
            EXPECT_EQ(g_seen_mark, 0) << r.current;
        }
    }
}

TEST_F(Dispatch, ReadingCommandsSeeTheBankLastLoaded)
{
    MAINACTION(1);
    MAINACTION(4);
    MAINACTION(2);
    EXPECT_EQ(g_seen_mark, 2);
    MAINACTION(1);
    MAINACTION(5);
    EXPECT_EQ(g_seen_mark, 3);
    MAINACTION(3);
    EXPECT_EQ(g_seen_mark, 3);
}

TEST_F(Dispatch, MainStartsLoopsAndShutsDownInOrder)
{
    g_choices = {0, 6, 2, 7, 8, 1};
    char name[] = "orvek";
    char bogus[] = "--load=x";
    char* argv[] = {name, bogus, nullptr};
    EXPECT_EQ(MAIN(2, argv), 0);
    const std::vector<std::string> expected = {
        "ENABLEMIDI",   "ACTIVATEMENU", "ACTIVATEMENU", "ACTIVATEMENU", "SAVE_BANK",
        "ACTIVATEMENU", "ACTIVATEMENU", "MIDISHUTDOWN", "MENUSHUTDOWN",
    };
    EXPECT_EQ(g_log, expected);
    // The choice after Exit was never asked for.
    EXPECT_EQ(g_choices.size(), 1u);
}

TEST_F(Dispatch, ExitAtOnceStillShutsDown)
{
    g_choices = {8};
    char name[] = "orvek";
    char* argv[] = {name, nullptr};
    EXPECT_EQ(MAIN(1, argv), 0);
    const std::vector<std::string> expected = {"ENABLEMIDI", "ACTIVATEMENU", "MIDISHUTDOWN", "MENUSHUTDOWN"};
    EXPECT_EQ(g_log, expected);
}

} // namespace
