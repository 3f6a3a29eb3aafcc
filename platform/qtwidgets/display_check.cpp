#include "display_check.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace corvalin {

namespace {

QtMessageHandler g_previousHandler = nullptr;
const char* g_program = "";
int g_exitCode = kNoDisplayExitCode;

void MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtFatalMsg && message.contains(QStringLiteral("platform plugin"))) {
    ReportNoDisplay(g_program, "the display could not be opened");
    _exit(g_exitCode);
  }
  if (g_previousHandler) g_previousHandler(type, context, message);
}

}  // namespace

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

void InstallNoDisplayHandler(const char* program, int exitCode) {
  g_program = program;
  g_exitCode = exitCode;
  g_previousHandler = qInstallMessageHandler(MessageHandler);
}

}  // namespace corvalin
