// Replacing a file without ever destroying it: the new content goes to a
// fresh file beside the target, and only a complete one takes its place.
// The bank files, the report, the command line and the instrument tool all
// write this way.
#pragma once

#include <cstddef>
#include <cstdio>

// Room for the name of the file beside a target: a folder part as long as a
// path may be, and the new file's own name.
constexpr int BESIDESIZE = 4096 + 16;

// `file` may be a symbolic link: then the file it leads to is the one
// replaced, beside itself, and the link stays a link to it. A link that leads
// nowhere is refused (ENOENT), as is an empty name.

// Opens a new file beside `file` for writing ("wb"), its name stored in
// `beside`, with the permissions of the file it will replace (or those a new
// file gets). Fails (no stream, nothing created, errno set) when `file` names
// something other than a regular file, a file that may not be written, or
// when its folder takes no new file.
FILE* OPENBESIDE(const char* file, char* beside);
// Flushes, syncs and closes the stream; 1 when all of it succeeded, else 0.
int CLOSEBESIDE(FILE* stream);
// Reads the file `beside` back: 1 when it holds exactly `data`.
int VERIFYBESIDE(const char* beside, const unsigned char* data, size_t size);
// Puts the file `beside` in the place of `file` in one step; 1 on success.
// On failure the new file is removed and `file` stays as it was.
int REPLACEWITH(const char* beside, const char* file);
// Removes the file `beside` (a write or a check that failed).
void DROPBESIDE(const char* beside);

// The whole replacement in one call: written beside, synced, read back,
// renamed. 1 on success; on failure `file` is as it was, nothing is left
// beside it, and errno tells why (0 when the read-back differed).
int REPLACEFILE(const char* file, const unsigned char* data, size_t size);

// Whether `file` could be replaced now: a file is opened beside it and
// removed again. 1 when it could; else 0 with errno as OPENBESIDE sets it.
// A command checks this before work that would be lost if the write failed.
int CANREPLACE(const char* file);
