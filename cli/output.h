// What a command tells: its lines on standard output, a failure as one line
// on standard error, and a failed write to standard output told once, with
// what was done nonetheless.
#pragma once

#include <cstdio>
#include <string_view>

namespace cli {

// One line "orvek: TEXT" on standard error, or on `stream`.
void fail(std::string_view text);
void fail(std::FILE* stream, std::string_view text);

// `text` on standard output. A write that fails is remembered for `finish`.
void put(std::string_view text);

// How a signal ends a command while it writes: `end` is called before a
// write once `stopped` says so, where the command has said its output may
// be cut (a listing: its rest is of no use), never otherwise (import's
// lines, each for a snapshot that was kept).
void end_output_when(bool (*stopped)(), int (*end)());
void output_may_be_cut();

// Standard output flushed, a failure remembered for `finish`.
void flush_out();

// Standard output flushed. When a write to it failed, one line saying so,
// after `kept` when the command kept something all the same ("the snapshot
// was kept as @41; standard output: No space left on device"), and
// `failed` is returned; otherwise `status`.
int finish(int status, std::string_view kept = {}, int failed = 1);

} // namespace cli
