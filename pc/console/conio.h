// The PC text console as the system uses it: 80 x 25 cells of code page 437
// characters in 16 colours, single keys without echo, and lines typed on
// standard input.
#pragma once

// Colour of all output that follows: foreground 0 to 15, background 0 to 7.
void textcolor(int newcolor);
void textbackground(int newcolor);

// Blanks the whole screen in the current colours; the cursor goes to (1,1).
void clrscr();

// Moves the cursor to (x, y), counted from 1; a position off the screen is
// ignored.
void gotoxy(int x, int y);

// Writes a NUL-terminated code page 437 text at the cursor in the current
// colours; at column 80 the text carries on at column 1 of the next row.
// Returns the last character written.
int cputs(const char* str);

// Waits for a key and returns its code without echo. An extended key comes
// as 0, and the next call returns its scan code (Up 72, Down 80).
int getch();

// Reads one line typed on standard input into `line` (at most size - 1
// characters and a NUL; the rest of a longer line is dropped). When standard
// input is the terminal, what is typed is echoed at the cursor in the
// current colours, Backspace takes back the last character, and typing stops
// at column `last_column`. Returns 0 at the end of the input, else 1.
int getline_stdin(char* line, int size, int last_column);
