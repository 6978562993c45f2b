// MENU: the text user interface (screen frame, message line, prompts, main menu).
#pragma once

void INITSCREEN();
void DRAWBORDER();
void WRITEHEADING1(const char* Head1String);
void WRITEHEADING2(const char* Head2String);
void WRITEMSG(const char* MsgText);
// Where WRITEMSG's messages go: the message line (null, from the start), or
// a sink of the caller's, such as a command's standard error.
typedef void (*MSGSINK)(const char* MsgText);
void SETMSGSINK(MSGSINK sink);
void WRITEHLP(const char* MsgText);
void GETPROMPT(const char* MsgText, char* OutText);
int GETCONFIRMATION(const char* MsgText);
void MENUSHUTDOWN();

// The main menu's entries, in menu order.
extern const char* const Menu1Text[8];

// The main menu's choices as ACTIVATEMENU returns them and MAINACTION takes
// them: an entry's place in Menu1Text, counted from 1; 0 when none was marked.
enum MENU1CHOICE {
    NOCHOICE = 0,
    LOADCHOICE = 1,
    SAVECHOICE = 2,
    PRINTCHOICE = 3,
    RECEIVECHOICE = 4,
    TRANSMITCHOICE = 5,
    LIBRARYCHOICE = 6,
    CONFIGURECHOICE = 7,
    EXITCHOICE = 8,
};

int ORVEKMENU(int NumEntries, int MaxWidth, const char* Instructions, const char* const* MenuItems);
void SHOWARROWS(int ArrowPos, int TopLeftX, int TopLeftY, int BottomRightX, int BottomRightY);
void REMOVEARROWS(int ArrowPos, int TopLeftX, int TopLeftY, int BottomRightX, int BottomRightY);
int ACTIVATEMENU();
