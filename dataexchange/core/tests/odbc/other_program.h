// "Another program" for stop tests (exchange_odbc_test's helper mode, main.cpp), shared by the exchange
// tool's test programs.
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace exchange_test {

// "Another program" that sets TerminateSync while an exchange runs: this test program in its helper mode
// (main.cpp), started by the test. It waits until the PostgreSQL server writes into a named pipe (from a
// function that SignalStatement() gives, called by a view or a trigger at a chosen row), writes the value
// into the registry and answers on a second pipe, which the server function waits for: when the server
// goes on, the value is set.
class OtherProgram {
 public:
  // `program`: a test program of this suite that has the helper mode (exchange_odbc_test); empty for this
  // process's own program.
  OtherProgram(const std::filesystem::path& folder, const std::string& registry, const std::string& program = {})
      : go_((folder / "go.fifo").string()),
        done_((folder / "done.fifo").string()),
        registry_(registry),
        program_(program) {
    ::mkfifo(go_.c_str(), 0666);
    ::mkfifo(done_.c_str(), 0666);
    ::chmod(go_.c_str(), 0666);  // written and read by the server's account
    ::chmod(done_.c_str(), 0666);
  }
  ~OtherProgram() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  // The server function other_program(k integer) that signals at row `k` and returns k.
  std::string SignalFunction(int row) const {
    return "create or replace function other_program(k integer) returns integer language plpgsql as $$ begin "
           "if k = " + std::to_string(row) + " then copy (select 'go') to '" + go_ + "'; "
           "create temp table if not exists answer (t text); copy answer from '" + done_ + "'; "
           "end if; return k; end $$";
  }
  // Starts the program, which will write `value`.
  void Start(const std::string& value) {
    char self[4096] = {};
    if (program_.empty() && ::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return;
    if (!program_.empty()) std::snprintf(self, sizeof self, "%s", program_.c_str());
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl(self, self, "--set-terminate-sync", registry_.c_str(), value.c_str(), go_.c_str(), done_.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  // Waits for the program: its exit code (0 when it wrote the value).
  int Finish() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  std::string go_, done_, registry_, program_;
  pid_t pid_ = -1;
};

}  // namespace exchange_test
