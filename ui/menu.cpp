// MENU, the menu layer: the vertical menu in its double-line box and the
// main menu built on it.
#include "ui/menu.h"

#include "pc/console/conio.h"
#include "pc/console/keys.h"

const char* const Menu1Text[8] = {
    "Load ORVEK Bank",
    "Save ORVEK Bank",
    "Print ORVEK Bank",
    "Receive...",
    "Transmit...",
    "Enter ORVEK Library",
    "Configure",
    "Exit",
};

static const char TITLE[] = "ORVEK Program Manager";
static const char MENUHEAD[] = "Menu 1";
static const char INSTRUCTIONS[] = "[ MAKE CHOICE BY CHOOSING HIGHLIGHTED LETTER ]";
static const char LEFTARROW[] = "->";
static const char RIGHTARROW[] = "<-";
static const char NOLEFTARROW[] = "  ";
static const char NORIGHTARROW[] = "  ";

// The first letter of each entry but "Exit" marks it, in either case.
static const struct {
    char Upper;
    char Lower;
    int Entry;
} HOTLETTERS[] = {
    {'L', 'l', LOADCHOICE},    {'S', 's', SAVECHOICE},    {'P', 'p', PRINTCHOICE},
    {'R', 'r', RECEIVECHOICE}, {'T', 't', TRANSMITCHOICE}, {'E', 'e', LIBRARYCHOICE},
    {'C', 'c', CONFIGURECHOICE},
};

static const char TOPLEFT[] = "\xC9";
static const char TOPRIGHT[] = "\xBB";
static const char BOTTOMLEFT[] = "\xC8";
static const char BOTTOMRIGHT[] = "\xBC";
static const char HORIZONTAL[] = "\xCD";
static const char VERTICAL[] = "\xBA";

void SHOWARROWS(int ArrowPos, int TopLeftX, int TopLeftY, int BottomRightX, int BottomRightY)
{
    const int r = TopLeftY + ArrowPos;

    (void)BottomRightY;
    gotoxy(TopLeftX + 1, r);
    cputs(LEFTARROW);
    gotoxy(BottomRightX - 2, r);
    cputs(RIGHTARROW);
    gotoxy(BottomRightX - 1, r);
}

void REMOVEARROWS(int ArrowPos, int TopLeftX, int TopLeftY, int BottomRightX, int BottomRightY)
{
    const int r = TopLeftY + ArrowPos;

    (void)BottomRightY;
    gotoxy(TopLeftX + 1, r);
    cputs(NOLEFTARROW);
    gotoxy(BottomRightX - 2, r);
    cputs(NORIGHTARROW);
}

// Marks entry k: the marker leaves the entry marked before and is drawn on k.
static void MarkEntry(int k, int* current, int* last, int TopLeftX, int TopLeftY, int BottomRightX,
                      int BottomRightY)
{
    *last = *current;
    *current = k;
    if (*last != 0)
        REMOVEARROWS(*last, TopLeftX, TopLeftY, BottomRightX, BottomRightY);
    SHOWARROWS(*current, TopLeftX, TopLeftY, BottomRightX, BottomRightY);
}

int ORVEKMENU(int NumEntries, int MaxWidth, const char* Instructions, const char* const* MenuItems)
{
    const int TopLeftX = 40 - (MaxWidth + 4) / 2 - 1;
    const int TopLeftY = 13 - (NumEntries + 2) / 2;
    const int BottomRightX = (MaxWidth + 4) / 2 + 41;
    const int BottomRightY = (NumEntries + 2) / 2 + 12;
    int current = 0;
    int last = 0;
    int RetVal = 0;
    int ok = 1;
    int i;
    int key;

    gotoxy(TopLeftX, TopLeftY);
    cputs(TOPLEFT);
    gotoxy(TopLeftX, BottomRightY);
    cputs(BOTTOMLEFT);
    for (i = TopLeftX + 1; i <= BottomRightX - 1; i++) {
        gotoxy(i, TopLeftY);
        cputs(HORIZONTAL);
        gotoxy(i, BottomRightY);
        cputs(HORIZONTAL);
    }
    gotoxy(BottomRightX, BottomRightY);
    cputs(BOTTOMRIGHT);
    gotoxy(BottomRightX, TopLeftY);
    cputs(TOPRIGHT);
    for (i = TopLeftY + 1; i <= BottomRightY - 1; i++) {
        gotoxy(TopLeftX, i);
        cputs(VERTICAL);
        gotoxy(BottomRightX, i);
        cputs(VERTICAL);
    }
    for (i = 1; i <= NumEntries; i++) {
        gotoxy(TopLeftX + 3, TopLeftY + i);
        cputs(MenuItems[i - 1]);
    }
    WRITEHLP(Instructions);
    gotoxy(1, 1);

    while (ok) {
        key = getch();
        if (key == 0) {
            // An extended key: only the arrows up and down move the marker.
            key = getch();
            if (key == pc::console::ScanUp)
                MarkEntry(current <= 1 ? NumEntries : current - 1, &current, &last, TopLeftX, TopLeftY,
                          BottomRightX, BottomRightY);
            else if (key == pc::console::ScanDown)
                MarkEntry(current >= NumEntries ? 1 : current + 1, &current, &last, TopLeftX, TopLeftY,
                          BottomRightX, BottomRightY);
            continue;
        }
        switch (key) {
        case pc::console::KeyEnter:
            RetVal = current;
            ok = 0;
            break;
        case pc::console::KeyEscape:
        case 'X':
        case 'x':
            RetVal = NumEntries;
            ok = 0;
            break;
        default:
            for (const auto& hot : HOTLETTERS)
                if (key == hot.Upper || key == hot.Lower)
                    MarkEntry(hot.Entry, &current, &last, TopLeftX, TopLeftY, BottomRightX, BottomRightY);
            break;
        }
    }
    return RetVal;
}

int ACTIVATEMENU()
{
    INITSCREEN();
    DRAWBORDER();
    WRITEHEADING1(TITLE);
    WRITEHEADING2(MENUHEAD);
    return ORVEKMENU(EXITCHOICE, 20, INSTRUCTIONS, Menu1Text);
}
