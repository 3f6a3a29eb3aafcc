// Starting the programs of a synchronisation run: the user's commands (one shell command each, run with
// "sh -c") and the data exchange tool (a program and its arguments). The run waits for each. Tests put
// their own runner in place or use the real one on scripts of their own.
#pragma once

#include <string>
#include <vector>

namespace corvalin {

class SyncProcesses {
 public:
  virtual ~SyncProcesses() = default;
  // Runs the command text with "sh -c" and waits for it: its exit code, -1 when it could not start or
  // did not end normally.
  virtual int RunShellCommand(const std::string& command);
  // Starts the program (argument 0 is its path, then `args`) in a process group of its own and waits for
  // it, at most `timeoutSeconds` when that is above 0; a program still running then is ended with its
  // group and *timedOut is set. Its exit code; -1 when it could not start, was ended or did not end
  // normally.
  virtual int RunProgram(const std::string& program, const std::vector<std::string>& args, int timeoutSeconds,
                         bool* timedOut);
};

// The runner that starts real processes.
SyncProcesses& SystemSyncProcesses();

}  // namespace corvalin
