// A small program on the real screen layer that asks for words and
// confirmations in turn, for end-to-end tests of the prompts before the
// commands that use them exist. Each result is shown on row 20 and logged to
// log.txt in the working directory; an empty word ends it, the word "msg"
// shows a message instead of asking the question.
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pc/console/conio.h"
#include "pc/console/console.h"
#include "pc/dos.h"
#include "ui/menu.h"

namespace {

void log_line(const char* what, const char* value)
{
    FILE* f = fopen("log.txt", "a");
    if (f == nullptr)
        return;
    fprintf(f, "%s=[%s]\n", what, value);
    fclose(f);
}

void show(const char* what, const char* value)
{
    char text[120];
    snprintf(text, sizeof text, "%s=[%s]", what, value);
    gotoxy(3, 20);
    cputs("                                                                            ");
    gotoxy(3, 20);
    cputs(text);
    log_line(what, value);
}

int on_break()
{
    log_line("break", "");
    MENUSHUTDOWN();
    return 0;
}

} // namespace

int main()
{
    // The terminal as the program finds it, as orvek hands it to the console.
    std::setlocale(LC_CTYPE, "");
    const char* term = std::getenv("TERM");
    pc::console::set_terminal_type(term ? std::optional<std::string>(term) : std::nullopt);
    ctrlbrk(on_break);
    INITSCREEN();
    DRAWBORDER();
    WRITEHEADING1("Prompt test");
    for (;;) {
        char name[80];
        GETPROMPT("Please enter a filename (up to 8 characters): ", name);
        show("word", name);
        if (name[0] == '\0')
            break;
        if (strcmp(name, "msg") == 0) {
            WRITEMSG("Data received OK");
            continue;
        }
        const int yes = GETCONFIRMATION("Overwrite existing file? (y/n)");
        show("answer", yes == 1 ? "1" : yes == 0 ? "0" : "other");
    }
    MENUSHUTDOWN();
    return 0;
}
