// The print command: the dialogue that names the report file, asks before
// replacing one, and writes the report beside it until it is complete.
#include "report/report.h"

#include <cstring>

#include "bank/bankfile.h"
#include "bank/suffixes.h"
#include "ui/menu.h"

int PRINT_BANK(const ORVEKBANK& temp)
{
    char name[80];
    char file[13];
    char msg[80];
    char beside[BESIDESIZE];
    FILE* fptr;
    int16_t Response;
    int16_t save = 0;

    TempBank = temp;
    GETPROMPT("Please enter a filename (up to 8 characters): ", name);
    MAKENAME(file, name, REPORTSUFFIX);

    strcpy(msg, "Saving as ");
    strcat(msg, file);
    strcat(msg, " ... OK? (y/n) ");
    Response = GETCONFIRMATION(msg);
    if (Response != 1)
        return 1;

    fptr = fopen(file, "r");
    if (!fptr) {
        save = 1;
    } else {
        Response = GETCONFIRMATION("File exists! Overwrite? (y/n)");
        if (Response == 1)
            save = 1;
        fclose(fptr);
    }
    if (save != 1)
        return 1;

    // The report goes beside an existing one and takes its place only when
    // complete, so a full disk never costs the old report.
    fptr = OPENBESIDE(file, beside);
    if (!fptr) {
        WRITEMSG("File couldn't be opened...");
        return 1;
    }
    WRITEMSG("saving file...");
    PRINTSECTIONS(fptr);

    int ok = CLOSEBESIDE(fptr);
    if (!ok)
        DROPBESIDE(beside);
    else
        ok = REPLACEWITH(beside, file);
    WRITEMSG(ok ? "...saved." : "...Data error.");
    return 1;
}
