// MENU, the screen layer: frame, headings, message line, prompts and the
// plain screen left at the end.
#include <cstdio>
#include <cstring>

#include "pc/console/conio.h"
#include "pc/dos.h"
#include "ui/menu.h"

// The frame, row by row: double lines around a blank interior.
static const char FRAMELINES[24][81] = {
    "\xC9"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xBB",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xBA                                                                              \xBA",
    "\xC8"
    "\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD\xCD"
    "\xBC",
};

// Blank the message line from column 10, short of the frame at column 80:
// to column 78 after a message or a prompt, to column 79 after a question,
// as the screen always was. Nothing put on the line reaches column 79 (texts
// end by column 70, typing by column 78), so the two look the same.
static const char BLANK69[] = "                                                                     ";
static const char BLANK70[] = "                                                                      ";

static_assert(sizeof BLANK69 == 70 && sizeof BLANK70 == 71);

// Room for a whole typed line; what lies beyond it is dropped.
#define LINESIZE 256

// A text of L characters starts at column 40 - L / 2.
static int CentreCol(const char* Text)
{
    return 40 - (int)strlen(Text) / 2;
}

void INITSCREEN()
{
    textcolor(15);
    textbackground(0);
    clrscr();
    textbackground(1);
}

void DRAWBORDER()
{
    int i;
    for (i = 0; i < 24; i++)
        cputs(FRAMELINES[i]);
}

void WRITEHEADING1(const char* Head1String)
{
    gotoxy(CentreCol(Head1String), 3);
    cputs(Head1String);
}

void WRITEHEADING2(const char* Head2String)
{
    gotoxy(CentreCol(Head2String), 4);
    cputs(Head2String);
}

static MSGSINK SINK = nullptr;

void SETMSGSINK(MSGSINK sink)
{
    SINK = sink;
}

void WRITEMSG(const char* MsgText)
{
    if (SINK != nullptr) {
        SINK(MsgText);
        return;
    }
    gotoxy(CentreCol(MsgText), 22);
    cputs(MsgText);
    delay(500);
    gotoxy(10, 22);
    cputs(BLANK69);
}

void WRITEHLP(const char* MsgText)
{
    gotoxy(CentreCol(MsgText), 23);
    cputs(MsgText);
}

// Shows the prompt and reads typed lines until one holds a non-blank
// character; a blank line asks again in the same place. The whole line is
// used up, so nothing typed for this prompt can answer the next one.
// Returns 0 at the end of the input.
static int ReadAnswer(const char* MsgText, char* line)
{
    for (;;) {
        gotoxy(CentreCol(MsgText), 22);
        cputs(MsgText);
        if (!getline_stdin(line, LINESIZE, 78))
            return 0;
        if (strspn(line, " \t\v\f") != strlen(line))
            return 1;
    }
}

void GETPROMPT(const char* MsgText, char* OutText)
{
    char line[LINESIZE];

    OutText[0] = '\0';
    if (ReadAnswer(MsgText, line))
        sscanf(line, "%79s", OutText);
    gotoxy(10, 22);
    cputs(BLANK69);
}

int GETCONFIRMATION(const char* MsgText)
{
    char line[LINESIZE];
    char name[80];

    // At the end of the input the answer is no.
    strcpy(name, "n");
    if (ReadAnswer(MsgText, line))
        sscanf(line, "%1s", name);
    if (strcmp(name, "N") == 0 || strcmp(name, "n") == 0) {
        gotoxy(10, 22);
        cputs(BLANK70);
        return 0;
    }
    gotoxy(10, 22);
    cputs(BLANK70);
    return 1;
}

void MENUSHUTDOWN()
{
    textbackground(0);
    textcolor(7);
    clrscr();
}
