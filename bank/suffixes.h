// The endings of the file names the program makes or tells apart, in one
// list: the menu adds them to a typed name, the command line reads them.
#pragma once

// Save and Load: the dump image as raw bytes.
constexpr char BANKSUFFIX[] = ".pch";
// Print: the bank report.
constexpr char REPORTSUFFIX[] = ".out";
// The command line's SysEx files, told by this ending in any case.
constexpr char SYXSUFFIX[] = ".syx";
