// Whether a Qt program has a display to show its windows on, judged before Qt starts (Qt aborts when
// the window system cannot be reached). The desktop manager and the forms designer end with
// kNoDisplayExitCode after one line on standard error; a program whose exit codes mean other things
// passes its own code to InstallNoDisplayHandler.
#pragma once

#include "display_env.h"

namespace corvalin {

// A display that is set but cannot be opened ends Qt's start with a fatal message: this handler says it
// plainly (ReportNoDisplay) and leaves with `exitCode` instead of a core dump.
void InstallNoDisplayHandler(const char* program, int exitCode = kNoDisplayExitCode);

}  // namespace corvalin
