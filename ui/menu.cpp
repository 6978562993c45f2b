// Main menu. Stand-in until the screen is built: the choice is read as a number.
#include "ui/menu.h"

#include <cstdio>
#include <cstring>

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

// Message line and prompts. Stand-in until the screen is built: plain lines.
void WRITEMSG(const char* MsgText)
{
    printf("%s\n", MsgText);
}

void GETPROMPT(const char* MsgText, char* OutText)
{
    printf("%s", MsgText);
    fflush(stdout);
    if (scanf("%79s", OutText) != 1)
        OutText[0] = '\0';
}

int GETCONFIRMATION(const char* MsgText)
{
    char name[80];
    printf("%s", MsgText);
    fflush(stdout);
    if (scanf("%1s", name) != 1)
        return 0;
    return (strcmp(name, "N") == 0 || strcmp(name, "n") == 0) ? 0 : 1;
}
