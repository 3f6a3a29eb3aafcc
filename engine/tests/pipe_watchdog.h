// Test helper: named pipes in a scratch folder, and a watchdog that keeps a test from hanging on them.
// Code that opens a pipe for reading waits for a writer; when the body under test has not returned in
// time, the watchdog opens each pipe for writing and closes it again until the body returns, so a
// blocked reader sees an empty file and goes on. The test then fails instead of hanging.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// Makes a named pipe; false when it cannot be made.
inline bool MakePipe(const std::string& path) { return ::mkfifo(path.c_str(), 0600) == 0; }

// Runs body; true when it returned within `limit` without the watchdog having to open a pipe.
inline bool ReturnsWithoutWaitingOnPipes(const std::vector<std::string>& pipes,
                                         const std::function<void()>& body,
                                         std::chrono::seconds limit = std::chrono::seconds(20)) {
  std::atomic<bool> done{false};
  std::atomic<bool> helped{false};
  std::thread watchdog([&] {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    while (!done) {
      helped = true;
      for (const std::string& pipe : pipes) {
        const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  });
  body();
  done = true;
  watchdog.join();
  return !helped;
}
