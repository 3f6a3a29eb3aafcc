// A GUI program run where nobody can answer it (Qt's "offscreen" or "minimal" platform, no display):
// every box it would show goes to standard error instead, every question takes its safe answer (No,
// Cancel), every dialog is cancelled and a password prompt refused, and the program ends with a failing
// status once its work is done (display_env.h: NobodyToAnswer, TellUnseen, AnswerUnasked,
// UnattendedExitCode). The programs' services seams ask NobodyToAnswer before they show anything.
#pragma once

namespace corvalin {

// Decides, once the QApplication is made, whether a person can answer this program (`nobody` forces
// "nobody": a batch or silent run). When nobody can, a modal window that is shown all the same (one that
// did not go through a services seam) is named on standard error and cancelled at once, so that the
// program never waits for an answer nobody can give; the run is then marked failed.
void StartAttendance(const char* program, bool nobody = false);

}  // namespace corvalin
