// The ODBC drivers this system has registered, found the way its driver manager finds them: the
// system's driver list (`odbcinst -q -d -n NAME` over the system's configuration, not a test's scratch
// one), so tests and benchmarks name a peer's driver by its registered name, never by a folder.
#pragma once

#include <stdio.h>

#include <string>

// The Driver= value that the system registers for the driver `name` (a path, or a library name that the
// driver manager resolves as it does for every client), or empty when the system has no such driver.
// `name` is a fixed driver name of the caller's, never outside input.
inline std::string SystemOdbcDriver(const std::string& name) {
  const std::string command =
      "env -u ODBCSYSINI -u ODBCINSTINI -u ODBCINI odbcinst -q -d -n '" + name + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string driver;
  char buffer[1024];
  while (::fgets(buffer, sizeof buffer, pipe)) {
    std::string line = buffer;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (line.rfind("Driver=", 0) == 0 && driver.empty()) driver = line.substr(7);
  }
  ::pclose(pipe);
  return driver;
}
