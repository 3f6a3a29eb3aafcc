// Starting processes with posix_spawn and waiting for them.
#include "sync_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

extern char** environ;

namespace corvalin {

namespace {

// Starts argv[0] with the arguments; 0 and the pid, or -1.
pid_t Spawn(const std::vector<std::string>& argv, bool ownGroup) {
  // posix_spawn takes a null-terminated array of non-const char pointers; these borrow `argv`'s
  // strings, which live until the call returns.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  // A process-group id of 0 together with the flag makes the child lead a new group whose id is
  // its pid, which is what lets RunProgram end it and everything it started with kill(-pid).
  if (ownGroup) {
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  }
  pid_t pid = -1;
  // posix_spawn does no PATH search, so argv[0] must be a path that can be opened as given.
  const int error = posix_spawn(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  return error == 0 ? pid : -1;
}

// A child ended by a signal gives -1, which is the same value as a failed wait.
int ExitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int WaitFor(pid_t pid) {
  int status = 0;
  // A wait interrupted by a signal is retried; any other waitpid failure gives -1.
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return ExitCodeOf(status);
}

}  // namespace

// The shell stays in the caller's process group and has no timeout: the call blocks until the
// command ends.
int SyncProcesses::RunShellCommand(const std::string& command) {
  const pid_t pid = Spawn({"/bin/sh", "-c", command}, false);
  return pid < 0 ? -1 : WaitFor(pid);
}

int SyncProcesses::RunProgram(const std::string& program, const std::vector<std::string>& args,
                              int timeoutSeconds, bool* timedOut) {
  if (timedOut) *timedOut = false;
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  const pid_t pid = Spawn(argv, true);
  if (pid < 0) return -1;
  // A timeout of 0 or less means an unbounded wait.
  if (timeoutSeconds <= 0) return WaitFor(pid);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  // Polling pauses double after each miss (1, 2, 4 … 64, then 128 ms), so a program that ends late
  // in the wait is noticed within about 128 ms.
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return ExitCodeOf(status);
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(pause);
    if (pause < std::chrono::milliseconds(100)) pause *= 2;
  }
  ::kill(-pid, SIGKILL);
  WaitFor(pid);
  if (timedOut) *timedOut = true;
  return -1;
}

SyncProcesses& SystemSyncProcesses() {
  static SyncProcesses processes;
  return processes;
}

}  // namespace corvalin
