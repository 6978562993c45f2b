// Bank files: the save and load dialogues, and the safe replacement of a file
// that both the bank files and the report use.
#include "bank/bankfile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/menu.h"

// The file beside a target while it is being written, so that a run ended in
// the middle (Ctrl-Break ends the process from inside a message's wait)
// leaves no stray file behind.
static char PENDING[BESIDESIZE];

static void DROPPENDING()
{
    if (PENDING[0] != '\0')
        unlink(PENDING);
}

// Length of the folder part of a name, its last '/' included.
static size_t FOLDERLEN(const char* file)
{
    const char* slash = strrchr(file, '/');
    return slash ? (size_t)(slash - file) + 1 : 0;
}

FILE* OPENBESIDE(const char* file, char* beside)
{
    static bool registered = false;
    struct stat st;
    bool exists = stat(file, &st) == 0;
    mode_t mode;

    if (exists) {
        // What could not be opened for writing in place is not replaced either.
        if (!S_ISREG(st.st_mode) || faccessat(AT_FDCWD, file, W_OK, AT_EACCESS) != 0)
            return nullptr;
        mode = st.st_mode & 07777;
    } else {
        if (errno != ENOENT)
            return nullptr;
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    size_t folder = FOLDERLEN(file);
    memcpy(beside, file, folder);
    strcpy(beside + folder, ".orvek-XXXXXX");
    if (!registered) {
        atexit(DROPPENDING);
        registered = true;
    }
    int fd = mkstemp(beside);
    if (fd < 0)
        return nullptr;
    strcpy(PENDING, beside);

    // Owner first: a change of owner may clear the set-id bits of the mode.
    if (exists && (st.st_uid != geteuid() || st.st_gid != getegid())) {
        if (fchown(fd, st.st_uid, st.st_gid) != 0) {
            // Only root may give a file away; otherwise it becomes ours, as
            // any file the user writes.
        }
    }
    FILE* stream = nullptr;
    if (fchmod(fd, mode) == 0)
        stream = fdopen(fd, "wb");
    if (!stream) {
        close(fd);
        DROPBESIDE(beside);
    }
    return stream;
}

int CLOSEBESIDE(FILE* stream)
{
    int ok = fflush(stream) == 0 && !ferror(stream);
    ok = fsync(fileno(stream)) == 0 && ok;
    ok = fclose(stream) == 0 && ok;
    return ok;
}

int REPLACEWITH(const char* beside, const char* file)
{
    if (rename(beside, file) != 0) {
        DROPBESIDE(beside);
        return 0;
    }
    PENDING[0] = '\0';

    // Make the new name itself last across a power failure.
    char folder[BESIDESIZE];
    size_t len = FOLDERLEN(file);
    memcpy(folder, file, len);
    strcpy(folder + len, ".");
    int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
    return 1;
}

void DROPBESIDE(const char* beside)
{
    unlink(beside);
    PENDING[0] = '\0';
}

void MAKENAME(char* file, const char* name, const char* ext)
{
    size_t len = strnlen(name, 8);
    memcpy(file, name, len);
    file[len] = '\0';
    strcat(file, ext);
}

static const char PROMPT[] = "Please enter a filename (up to 8 characters): ";

void SAVE_MEM(unsigned char* data)
{
    char name[80];
    char file[13];
    char msg[80];
    char beside[BESIDESIZE];

    GETPROMPT(PROMPT, name);
    MAKENAME(file, name, ".pch");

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

    // A count the write reports is not trusted alone: read the file back.
    WRITEMSG("Verifying Save...");
    fptr = fopen(beside, "rb");
    for (int i = 0; i < IMAGESIZE; i++) {
        int c = fptr ? fgetc(fptr) : EOF;
        if (c != data[i])
            flag = 0;
    }
    if (fptr)
        fclose(fptr);

    if (flag == 0)
        DROPBESIDE(beside);
    else if (!REPLACEWITH(beside, file))
        flag = 0;
    WRITEMSG(flag != 0 ? "...Data Ok." : "...Data error.");
}

int LOAD_MEM(unsigned char* data)
{
    // A short file must not leave `data` half replaced: read aside first.
    static unsigned char in[IMAGESIZE];
    char name[80];
    char file[13];
    char msg[80];

    GETPROMPT(PROMPT, name);
    MAKENAME(file, name, ".pch");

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
        WRITEMSG("1634 bytes loaded.");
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
