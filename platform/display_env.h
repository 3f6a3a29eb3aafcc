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

namespace corvalin {

// Whether a person can answer this process's boxes, questions and dialogs. A GUI program decides it once
// Qt has chosen its window system (qtwidgets' unattended_run.h): nobody can on a platform without a
// screen ("offscreen", "minimal") or without a display; a batch or conversion run may say so itself.
// Until a program decides, a person can (test programs drive their dialogs through scripted doubles).
void SetNobodyToAnswer(const char* program, bool nobody);
bool NobodyToAnswer();
// True for the window systems that show nothing to anybody ("offscreen", "minimal").
bool PlatformShowsNothing(const char* platform);
// A box nobody can see: "<program>: <caption>: <text>" on standard error, and the run is marked failed.
void TellUnseen(const char* caption, const char* text);
// A question or dialog nobody can answer, taken as its safe answer ("No", "cancelled"):
// "<program>: <caption>: <answer> (nobody to ask)" on standard error, and the run is marked failed.
void AnswerUnasked(const char* caption, const char* answer);
// The exit status a program ends with: `code`, or 1 when `code` is 0 and a box, question or dialog was
// needed that nobody could answer.
int UnattendedExitCode(int code);

}  // namespace corvalin
