// The test program, which is also the "other program" of its stop tests. Started as
//   exchange_odbc_test --set-terminate-sync REGISTRY-FILE VALUE GO-FIFO DONE-FIFO
// it waits until something is written into GO-FIFO, writes VALUE as TerminateSync into the registry file
// (as the device sync utility's Cancel does), and then writes a line into DONE-FIFO.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "registry_store.h"

// Under LeakSanitizer: the outside ODBC drivers keep a few allocations of their own until the process ends.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:psqlodbca.so\nleak:psqlodbcw.so\nleak:libsqlite3odbc\nleak:libodbc.so\nleak:libodbcinst.so\n";
}

int main(int argc, char** argv) {
  if (argc == 6 && std::strcmp(argv[1], "--set-terminate-sync") == 0) {
    std::string line;
    {
      std::ifstream go(argv[4]);
      std::getline(go, line);
    }
    corvalin::RegistryStore store(argv[2]);
    const bool written = store.WriteString("Software\\Brevik Software\\Corvalin4", "TerminateSync", argv[3]);
    {
      std::ofstream done(argv[5]);
      done << (written ? "written" : "failed") << "\n";
    }
    return written ? 0 : 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
