// Giving back the loader's pages: the leading read-only segments of the loaded objects leave the
// resident set, and everything that reads them later (symbol look-up, loading a library, unwinding an
// exception, virtual calls through relocated tables) still works, reading them again from the file.
#include "resident_memory.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

using namespace corvalin;

namespace {

// The resident kilobytes of this process's file mappings that start at offset 0 and are read-only
// (the objects' leading segments), from /proc/self/smaps.
long LeadingSegmentsResidentKb() {
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool leading = false;
  long kb = 0;
  while (std::getline(smaps, line)) {
    unsigned long from = 0, to = 0, offset = 0;
    char perms[8] = {};
    char path[512] = {};
    if (std::sscanf(line.c_str(), "%lx-%lx %7s %lx %*s %*s %511s", &from, &to, perms, &offset, path) >= 4 &&
        line.find(':') != std::string::npos && line.rfind("Rss:", 0) != 0 && std::string(perms).size() == 4) {
      leading = offset == 0 && std::string(perms) == "r--p" && path[0] == '/';
      continue;
    }
    long value = 0;
    if (leading && std::sscanf(line.c_str(), "Rss: %ld kB", &value) == 1) kb += value;
  }
  return kb;
}

int Thrower(int n) {
  if (n > 2) throw std::runtime_error("deep " + std::to_string(n));
  return Thrower(n + 1) + 1;
}

}  // namespace

TEST(ResidentMemory, LoaderPagesLeaveAndComeBackOnUse) {
  const long before = LeadingSegmentsResidentKb();
  ASSERT_GT(before, 0) << "the loaded objects' leading segments are resident after loading";
  EXPECT_GT(ReleaseLoaderPages(), 0u);
  const long after = LeadingSegmentsResidentKb();
  EXPECT_LT(after, before) << "before " << before << " kB, after " << after << " kB";

  // Symbol look-up through the released hash and symbol tables.
  EXPECT_NE(dlsym(RTLD_DEFAULT, "malloc"), nullptr);
  EXPECT_NE(dlsym(RTLD_DEFAULT, "_ZNSt13runtime_errorC1EPKc"), nullptr);
  // Loading a library binds it against the released tables.
  void* library = dlopen("libresolv.so.2", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  EXPECT_NE(dlsym(library, "__res_state"), nullptr);
  dlclose(library);
  // Unwinding reads the program headers; streams call through relocated virtual tables.
  std::ostringstream text;
  try {
    Thrower(0);
  } catch (const std::runtime_error& e) {
    text << e.what() << ' ' << 42;
  }
  EXPECT_EQ(text.str(), "deep 3 42");

  // Settling twice is harmless.
  SettleAtRest();
  SettleAtRest();
  EXPECT_NE(dlsym(RTLD_DEFAULT, "free"), nullptr);
}
