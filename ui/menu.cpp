// Main menu. Stand-in until the screen is built: the choice is read as a number.
#include "ui/menu.h"

#include <cstdio>

int ACTIVATEMENU()
{
    int choice = 8;
    printf("1 Load  2 Save  3 Print  4 Receive  5 Transmit  8 Exit: ");
    fflush(stdout);
    if (scanf("%d", &choice) != 1)
        return 8;
    return choice;
}

void MENUSHUTDOWN()
{
}

void WRITEMSG(const char* MsgText)
{
    printf("%s\n", MsgText);
}
