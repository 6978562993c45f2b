// Ctrl-Break in the application: at the menu, inside a command or twice, it
// runs the shutdown once, in order, and the process ends with status 0.
#include <gtest/gtest.h>

#include <cstdio>

#include "app/app.h"
#include "bank/bankfile.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "pc/dos.h"
#include "report/report.h"
#include "ui/menu.h"

namespace {

// Where the break comes in the double of each step.
enum class At { Menu, Command, MenuAndShutdown };
At g_at = At::Menu;

// A break as the console's wait for a key or a line takes it.
void press_ctrl_break()
{
    pc::dos::raise_break();
    pc::dos::service_break();
}

void say(const char* what)
{
    fprintf(stderr, "%s\n", what);
}

} // namespace

void ENABLEMIDI() { say("ENABLEMIDI"); }
void MIDISHUTDOWN()
{
    say("MIDISHUTDOWN");
    if (g_at == At::MenuAndShutdown)
        press_ctrl_break(); // a second break lets the first one finish
}
void MENUSHUTDOWN() { say("MENUSHUTDOWN"); }
int ACTIVATEMENU()
{
    say("ACTIVATEMENU");
    if (g_at != At::Command)
        press_ctrl_break();
    return 2;
}
ORVEKBANK LOAD_BANK(int) { return ORVEKBANK{}; }
int SAVE_BANK(const ORVEKBANK&)
{
    say("SAVE_BANK");
    press_ctrl_break();
    return 1;
}
int PRINT_BANK(const ORVEKBANK&) { return 1; }
ORVEKBANK RECEIVE_BANK(int) { return ORVEKBANK{}; }
int SEND_BANK(const ORVEKBANK&) { return 1; }

namespace {

TEST(CtrlBreak, RunsTheShutdownOnceAndEndsWithStatusZero)
{
    struct {
        const char* name;
        At at;
        const char* said;
    } const cases[] = {
        {"at the menu", At::Menu, "^ENABLEMIDI\nACTIVATEMENU\nMIDISHUTDOWN\nMENUSHUTDOWN\n$"},
        {"inside a command", At::Command, "^ENABLEMIDI\nACTIVATEMENU\nSAVE_BANK\nMIDISHUTDOWN\nMENUSHUTDOWN\n$"},
        {"again during the shutdown", At::MenuAndShutdown, "^ENABLEMIDI\nACTIVATEMENU\nMIDISHUTDOWN\nMENUSHUTDOWN\n$"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_at = c.at;
        EXPECT_EXIT(MAIN(0, nullptr), testing::ExitedWithCode(0), c.said);
    }
}

} // namespace
