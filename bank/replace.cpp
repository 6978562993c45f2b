// The safe replacement of a file.
#include "bank/replace.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(BESIDESIZE >= PATH_MAX, "a resolved link's name fits");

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

// The file that replacing `file` replaces, into `target`: the one a
// symbolic link leads to, else `file` itself. 0 with errno set when there
// is none.
static int TARGETOF(const char* file, char* target)
{
    struct stat st;
    if (file[0] == '\0') {
        errno = ENOENT;
        return 0;
    }
    if (lstat(file, &st) == 0 && S_ISLNK(st.st_mode)) {
        // realpath takes PATH_MAX bytes, which BESIDESIZE holds.
        return realpath(file, target) != nullptr;
    }
    if (strlen(file) >= (size_t)BESIDESIZE) {
        errno = ENAMETOOLONG;
        return 0;
    }
    strcpy(target, file);
    return 1;
}

FILE* OPENBESIDE(const char* name, char* beside)
{
    static bool registered = false;
    char file[BESIDESIZE];
    if (!TARGETOF(name, file))
        return nullptr;
    struct stat st;
    bool exists = stat(file, &st) == 0;
    mode_t mode;

    if (exists) {
        // What could not be opened for writing in place is not replaced either.
        if (!S_ISREG(st.st_mode)) {
            errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
            return nullptr;
        }
        if (faccessat(AT_FDCWD, file, W_OK, AT_EACCESS) != 0)
            return nullptr;
        mode = st.st_mode & 07777;
    } else {
        if (errno != ENOENT)
            return nullptr;
        mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }

    static const char NEWNAME[] = ".orvek-XXXXXX";
    size_t folder = FOLDERLEN(file);
    if (folder + sizeof NEWNAME > (size_t)BESIDESIZE) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    memcpy(beside, file, folder);
    strcpy(beside + folder, NEWNAME);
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
        int why = errno;
        close(fd);
        DROPBESIDE(beside);
        errno = why;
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

int VERIFYBESIDE(const char* beside, const unsigned char* data, size_t size)
{
    // A count the write reports is not trusted alone: read the file back.
    FILE* fptr = fopen(beside, "rb");
    if (!fptr)
        return 0;
    int same = 1;
    for (size_t i = 0; i < size && same; i++)
        same = fgetc(fptr) == data[i];
    if (same)
        same = fgetc(fptr) == EOF;
    fclose(fptr);
    return same;
}

int REPLACEWITH(const char* beside, const char* name)
{
    char file[BESIDESIZE];
    if (!TARGETOF(name, file) || rename(beside, file) != 0) {
        int why = errno;
        DROPBESIDE(beside);
        errno = why;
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

int REPLACEFILE(const char* file, const unsigned char* data, size_t size)
{
    char beside[BESIDESIZE];
    FILE* fptr = OPENBESIDE(file, beside);
    if (!fptr)
        return 0;
    // The reason is the first failure's: a write, or the flush and sync
    // that bring out what the buffer held.
    errno = 0;
    int ok = fwrite(data, 1, size, fptr) == size;
    int why = ok ? 0 : errno;
    errno = 0;
    if (!CLOSEBESIDE(fptr)) {
        if (ok)
            why = errno;
        ok = 0;
    }
    if (ok && !VERIFYBESIDE(beside, data, size)) {
        ok = 0;
        why = 0;
    }
    if (!ok) {
        DROPBESIDE(beside);
        errno = why;
        return 0;
    }
    return REPLACEWITH(beside, file);
}

int CANREPLACE(const char* file)
{
    char beside[BESIDESIZE];
    FILE* fptr = OPENBESIDE(file, beside);
    if (!fptr)
        return 0;
    fclose(fptr);
    DROPBESIDE(beside);
    return 1;
}
