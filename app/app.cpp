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
    while (MenuResponse != EXITCHOICE) {
        MenuResponse = ACTIVATEMENU();
        MAINACTION(MenuResponse);
    }
    CLOSEDOWN();
    return 0;
}

int MAINACTION(int current)
{
    switch (current) {
    case LOADCHOICE:
        CURRENTBANK = LOAD_BANK(LOADCHOICE);
        break;
    case SAVECHOICE:
        SAVE_BANK(CURRENTBANK);
        break;
    case PRINTCHOICE:
        PRINT_BANK(CURRENTBANK);
        break;
    case RECEIVECHOICE:
        CURRENTBANK = RECEIVE_BANK(RECEIVECHOICE);
        break;
    case TRANSMITCHOICE:
        SEND_BANK(CURRENTBANK);
        break;
    default:
        // "Enter ORVEK Library", "Configure", "Exit" and anything else.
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
