#include "display_env.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace corvalin {

void ReportNoDisplay(const char* program, const char* reason) {
  std::fprintf(stderr,
               "%s: no display to show its windows on (%s); to run without a screen start it with "
               "QT_QPA_PLATFORM=offscreen.\n",
               program, reason);
  std::fflush(stderr);
}

bool DisplayAvailable(const char** reason) {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool hasX = display && *display;
  const bool hasWayland = wayland && *wayland;
  if (platform && *platform) {
    if (std::strncmp(platform, "xcb", 3) == 0) {
      *reason = "DISPLAY is not set";
      return hasX;
    }
    if (std::strncmp(platform, "wayland", 7) == 0) {
      *reason = "WAYLAND_DISPLAY is not set";
      return hasWayland;
    }
    return true;  // offscreen, minimal, vnc, ...
  }
  *reason = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return hasX || hasWayland;
}

}  // namespace corvalin
