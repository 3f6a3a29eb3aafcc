#include "window_part.h"

#include <unistd.h>

#include <cstdio>
#include <string>

#include "file_system.h"

#ifndef CORVALIN_WINDOW_PART
#define CORVALIN_WINDOW_PART "libcorvalin_desktop_window.so"
#endif
#ifndef CORVALIN_WINDOW_PART_LIBDIR
#define CORVALIN_WINDOW_PART_LIBDIR "lib"
#endif

namespace corvalin {

namespace {

struct WindowPart {
  void* library = nullptr;
  std::string path;  // the file loaded, or the one looked for first
  std::string error;
};

const WindowPart& LoadWindowPart() {
  static const WindowPart part = [] {
    WindowPart p;
    const std::string folder = ProgramFolder();
    if (folder.empty()) {
      p.path = WindowPartName();
      p.error = "the program's own file (/proc/self/exe) could not be read";
      return p;
    }
    // The folder above the program's (folder ends in '/'): an install's bin/ beside its lib/.
    const std::string above = folder.substr(0, folder.find_last_of('/', folder.size() - 2) + 1);
    const std::string candidates[] = {folder + WindowPartName(),
                                      above + CORVALIN_WINDOW_PART_LIBDIR "/" + WindowPartName()};
    for (const std::string& candidate : candidates) {
      if (::access(candidate.c_str(), F_OK) != 0) continue;
      p.path = candidate;
      // The window part is linked to bind every name of its own when it is loaded ("-z now"), so that a
      // Qt that lacks one is refused here, naming it; the system libraries it brings in (fonts, X,
      // D-Bus...) bind their own calls at first use, as in any program.
      p.library = FileSystem::Default()->LoadLibrary(candidate, &p.error, FileSystem::Binding::AtFirstUse);
      return p;
    }
    p.path = candidates[0];
    p.error = "it is neither beside the program nor in " + candidates[1];
    return p;
  }();
  return part;
}

}  // namespace

const char* WindowPartName() { return CORVALIN_WINDOW_PART; }

void* WindowPartEntry(const char* symbol) {
  const WindowPart& part = LoadWindowPart();
  std::string error = part.error;
  void* entry = part.library ? FileSystem::Default()->LibrarySymbol(part.library, symbol) : nullptr;
  if (part.library && !entry) error = std::string("its entry point ") + symbol + " is missing";
  if (!entry) {
    std::fprintf(stderr, "CorvalinDesktop: The window library %s could not be loaded: %s\n", part.path.c_str(),
                 error.c_str());
    std::fflush(stderr);
  }
  return entry;
}

}  // namespace corvalin
