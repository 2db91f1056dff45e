#pragma once
// The start-up profile: when KANVIO_STARTUP_TRACE names a file, each step of the start
// appends one line to it (its name, the monotonic clock, the process's CPU time, the heap in
// use and the resident set), so bench/startup_bench can show which step a change made
// dearer. Without the variable a mark costs one test of a flag. Any thread.
//
// The floors of the benchmark (bench/bare_window.cpp, bench/japanese_window.cpp) compile this
// file too, and so add nothing of ours beyond it.

namespace kanvio::startup_trace {

// `step` names what ended just now: a literal without spaces.
void mark(const char* step);

} // namespace kanvio::startup_trace
