// Bank files: the dump image saved and loaded as 1634 raw bytes (".pch").
#pragma once

#include <cstdio>

#include "bank/bank.h"

void SAVE_MEM(unsigned char* data);
int LOAD_MEM(unsigned char* data);
ORVEKBANK LOAD_BANK(int Status);
int SAVE_BANK(const ORVEKBANK& CurrentBank);

// The name of a file from a typed word: its first 8 characters exactly as
// typed, then `ext` (".pch" or ".out"). `file` has room for 13 characters.
void MAKENAME(char* file, const char* name, const char* ext);

// Replacing a file without ever destroying it: the new content goes to a
// fresh file beside the target, and only a complete one takes its place.
// Room for the name of the file beside a target of at most 12 characters.
constexpr int BESIDESIZE = 32;

// Opens a new file beside `file` for writing ("wb"), its name stored in
// `beside`, with the permissions of the file it will replace (or those a new
// file gets). Fails (no stream, nothing created) when `file` names something
// other than a regular file, a file that may not be written, or when its
// folder takes no new file.
FILE* OPENBESIDE(const char* file, char* beside);
// Flushes, syncs and closes the stream; 1 when all of it succeeded, else 0.
int CLOSEBESIDE(FILE* stream);
// Puts the file `beside` in the place of `file` in one step; 1 on success.
// On failure the new file is removed and `file` stays as it was.
int REPLACEWITH(const char* beside, const char* file);
// Removes the file `beside` (a write or a check that failed).
void DROPBESIDE(const char* beside);
