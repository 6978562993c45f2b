#include "app/app.h"

#include "app/gus.h"
#include "bank/bankfile.h"
#include "midi/dump.h"
#include "midi/orvekmidi.h"
#include "pc/dos.h"
#include "report/report.h"
#include "ui/menu.h"

ORVEKBANK CURRENTBANK;

// Ctrl-Break (and Ctrl-C) runs the normal shutdown, whatever the program is
// doing; the process then ends with exit status 0. A second break during the
// shutdown lets the first one finish it.
static int CTRLBREAK()
{
    static int closing = 0;

    if (closing)
        return 1;
    closing = 1;
    CLOSEDOWN();
    return 0;
}

int MAIN(int argc, char** argv)
{
    (void)argc;
    (void)argv;
    int MenuResponse = 0;

    HARDWARECHECK();
    ENABLEMIDI();
    ctrlbrk(CTRLBREAK);
    while (MenuResponse != 8) {
        MenuResponse = ACTIVATEMENU();
        MAINACTION(MenuResponse);
    }
    CLOSEDOWN();
    return 0;
}

int MAINACTION(int current)
{
    switch (current) {
    case 1:
        CURRENTBANK = LOAD_BANK(1);
        break;
    case 2:
        SAVE_BANK(CURRENTBANK);
        break;
    case 3:
        PRINT_BANK(CURRENTBANK);
        break;
    case 4:
        CURRENTBANK = RECEIVE_BANK(4);
        break;
    case 5:
        SEND_BANK(CURRENTBANK);
        break;
    default:
        // 6 "Enter ORVEK Library", 7 "Configure", 8 "Exit" and anything else.
        break;
    }
    return 0;
}

void CLOSEDOWN()
{
    MIDISHUTDOWN();
    HARDWARESHUTDOWN();
    MENUSHUTDOWN();
}
