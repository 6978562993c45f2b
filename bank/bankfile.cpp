// Bank files: the save and load dialogues.
#include "bank/bankfile.h"

#include <cstdio>
#include <cstring>

#include "bank/suffixes.h"
#include "ui/menu.h"

void MAKENAME(char* file, const char* name, const char* ext)
{
    size_t len = strnlen(name, 8);
    memcpy(file, name, len);
    file[len] = '\0';
    strcat(file, ext);
}

// Save and Load ask for a name in the same words.
static const char PROMPT[] = "Please enter a filename (up to 8 characters): ";

void SAVE_MEM(unsigned char* data)
{
    char name[80];
    char file[13];
    char msg[80];
    char beside[BESIDESIZE];

    GETPROMPT(PROMPT, name);
    MAKENAME(file, name, BANKSUFFIX);

    strcpy(msg, "Saving as ");
    strcat(msg, file);
    strcat(msg, " ... OK? (y/n) ");
    if (GETCONFIRMATION(msg) != 1)
        return;

    FILE* fptr = fopen(file, "r");
    if (fptr) {
        int Response = GETCONFIRMATION("File exists! Overwrite? (y/n)");
        fclose(fptr);
        if (Response != 1)
            return;
    }

    fptr = OPENBESIDE(file, beside);
    if (!fptr) {
        WRITEMSG("File couldn't be opened...");
        return;
    }
    WRITEMSG("saving file...");
    size_t flag = fwrite(data, 1, IMAGESIZE, fptr);
    WRITEMSG("...saved.");
    if (!CLOSEBESIDE(fptr))
        flag = 0;

    WRITEMSG("Verifying Save...");
    if (!VERIFYBESIDE(beside, data, IMAGESIZE))
        flag = 0;

    if (flag == 0)
        DROPBESIDE(beside);
    else if (!REPLACEWITH(beside, file))
        flag = 0;
    WRITEMSG(flag != 0 ? "...Data Ok." : "...Data error.");
}

int LOAD_MEM(unsigned char* data)
{
    // A short file must not leave `data` half replaced: read aside first.
    // Static like `buf`: the program keeps its image-sized stores off a DOS
    // program's stack of a few kilobytes.
    static unsigned char in[IMAGESIZE];
    char name[80];
    char file[13];
    char msg[80];

    GETPROMPT(PROMPT, name);
    MAKENAME(file, name, BANKSUFFIX);

    strcpy(msg, "Load ");
    strcat(msg, file);
    strcat(msg, " ? (y/n)");
    if (GETCONFIRMATION(msg) != 1)
        return 0;

    FILE* fptr = fopen(file, "rb");
    if (!fptr) {
        WRITEMSG("File doesn't exist!");
        return 0;
    }
    strcpy(msg, "Loading ...");
    strcat(msg, file);
    WRITEMSG(msg);

    int result = 0;
    if (fread(in, 1, IMAGESIZE, fptr) == (size_t)IMAGESIZE) {
        memcpy(data, in, IMAGESIZE);
        snprintf(msg, sizeof msg, "%d bytes loaded.", IMAGESIZE);
        WRITEMSG(msg);
        result = 1;
    } else {
        WRITEMSG("...Data Error.");
    }
    fclose(fptr);
    return result;
}

ORVEKBANK LOAD_BANK(int Status)
{
    if (Status != 0)
        LOAD_MEM(buf);
    CONVERTFROMBUF();
    return TempBank;
}

int SAVE_BANK(const ORVEKBANK& CurrentBank)
{
    TempBank = CurrentBank;
    CONVERTTOBUF();
    SAVE_MEM(buf);
    return 0;
}
