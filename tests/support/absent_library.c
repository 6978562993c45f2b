/* Preloaded into a program under test: a dlopen() of a library named in
   ORVEK_TEST_ABSENT (sonames, ':' between them) fails as it does where the
   library is not installed, and dlerror() says so. Everything else goes to
   the real dlopen() and dlerror(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static __thread char refused[512];

static int absent(const char* file)
{
    const char* list = getenv("ORVEK_TEST_ABSENT");
    const size_t length = strlen(file);
    while (list && *list) {
        const char* end = strchr(list, ':');
        const size_t n = end ? (size_t)(end - list) : strlen(list);
        if (n == length && strncmp(list, file, n) == 0)
            return 1;
        list = end ? end + 1 : NULL;
    }
    return 0;
}

void* dlopen(const char* file, int mode)
{
    if (file && absent(file)) {
        snprintf(refused, sizeof refused, "%s: cannot open shared object file: No such file or directory", file);
        return NULL;
    }
    void* (*real)(const char*, int);
    /* POSIX's way from dlsym()'s object pointer to a function's. */
    *(void**)&real = dlsym(RTLD_NEXT, "dlopen");
    return real(file, mode);
}

char* dlerror(void)
{
    static __thread char told[512];
    if (refused[0]) {
        memcpy(told, refused, sizeof told);
        refused[0] = '\0';
        return told;
    }
    char* (*real)(void);
    *(void**)&real = dlsym(RTLD_NEXT, "dlerror");
    return real();
}
