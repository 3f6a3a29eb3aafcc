// Whether a program has a display to show its windows on, judged from the environment alone (no window
// system library is loaded): a program can decide before it starts Qt, or before it starts its window
// program at all. The Qt programs' side of it is display_check.h.
#pragma once

namespace corvalin {

constexpr int kNoDisplayExitCode = 3;

// Prints the one line: "<program>: no display to show its windows on (<reason>); ...".
void ReportNoDisplay(const char* program, const char* reason);

// Whether the chosen window system can be reached; otherwise false with the reason.
bool DisplayAvailable(const char** reason);

}  // namespace corvalin
