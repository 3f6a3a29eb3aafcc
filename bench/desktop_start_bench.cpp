// The desktop program's start, up to its first paint with the start-up step of the welcome timer done
// (CorvalinDesktop --quit-after-start on the offscreen platform), in a scratch settings folder and
// registry:
// - Empty: no reopen history, no handheld users, the DB Browser hidden;
// - Full: 20 history lines in the settings file, 256 custom handheld users (the directory keeps 255)
//   and the DB Browser shown, listing the first user's 50 databases.
// Aim: Full within 1.5x of Empty. Whole-program runs, so each iteration includes the process start.
#include <benchmark/benchmark.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "sample_database.h"
#include "registry_store.h"

using namespace corvalin;
namespace fs = std::filesystem;

namespace {

const char* const kProductKey = "\\Software\\Brevik Software\\Corvalin4";

struct Setup {
  fs::path folder;
  std::string registry;
};

Setup MakeSetup(const std::string& tag, bool full) {
  Setup s;
  s.folder = fs::temp_directory_path() / ("corvalin_start_bench_" + tag + "_" + std::to_string(getpid()));
  fs::remove_all(s.folder);
  fs::create_directories(s.folder);
  s.registry = (s.folder / "registry").string();
  RegistryStore store(s.registry);
  // No start-up checks: both intervals "never".
  store.WriteString(kProductKey, "UpdateCheckDays", "-1");
  store.WriteString(kProductKey, "NewsCheckDays", "-1");
  store.WriteString("SOFTWARE\\Brevik Software\\Corvalin4\\Desktop", "DBExplorer", full ? "Show" : "Hide");
  std::ofstream ini(s.folder / "CD.INI", std::ios::binary);
  ini << "SHOW WELCOME SCREEN=0\r\n";
  if (full) {
    for (int i = 1; i <= 20; ++i) ini << "HISTORY FILE #" << i << "=" << (s.folder / ("h" + std::to_string(i) + ".pdb")).string() << "\r\n";
    for (int u = 1; u <= 256; ++u) {
      const fs::path userFolder = s.folder / ("user" + std::to_string(u));
      fs::create_directories(userFolder);
      const std::string key = std::string(kProductKey) + "\\Users\\CustomUser" + std::to_string(u);
      store.WriteString(key, "UserName", "User " + std::to_string(u));
      store.WriteString(key, "UserType", "Tablet");
      store.WriteString(key, "UserPath", userFolder.string());
    }
    const fs::path first = s.folder / "user1" / "db0.pdb";
    CreateSampleDatabase(first.c_str());
    for (int d = 1; d < 50; ++d) fs::copy_file(first, s.folder / "user1" / ("db" + std::to_string(d) + ".pdb"));
  }
  return s;
}

// One run of the program; false when it did not end with 0.
bool RunProgram(const Setup& s) {
  const pid_t child = fork();
  if (child == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("CORVALIN_REGISTRY", s.registry.c_str(), 1);
    setenv("CORVALIN_SETTINGS_DIR", s.folder.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", s.folder.c_str(), 1);
    if (!std::freopen("/dev/null", "w", stderr)) _exit(126);
    execl(CORVALIN_DESKTOP_PROGRAM, CORVALIN_DESKTOP_PROGRAM, "--quit-after-start", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void Start(benchmark::State& state, bool full) {
  const Setup s = MakeSetup(full ? "full" : "empty", full);
  for (auto _ : state) {
    if (!RunProgram(s)) {
      state.SkipWithError("the program did not end with 0");
      break;
    }
  }
  // CORVALIN_BENCH_KEEP=1 keeps the set-up for a look (its folder goes to stderr).
  if (std::getenv("CORVALIN_BENCH_KEEP")) std::fprintf(stderr, "set-up kept in %s\n", s.folder.c_str());
  else fs::remove_all(s.folder);
}

void BM_StartEmpty(benchmark::State& state) { Start(state, false); }
void BM_StartFull(benchmark::State& state) { Start(state, true); }

BENCHMARK(BM_StartEmpty)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_StartFull)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

}  // namespace
