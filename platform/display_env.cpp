/*
 * Decides from environment variables alone whether a window system can be reached, and keeps
 * process-wide flags for runs where no person can answer dialogs. DisplayAvailable and
 * ReportNoDisplay serve a program before it starts Qt. SetNobodyToAnswer records that decision
 * once. After it, TellUnseen and AnswerUnasked print boxes and questions on standard error and
 * mark the run unanswered, so UnattendedExitCode turns a would-be success into exit status 1.
 */
#include "display_env.h"

#include <atomic>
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
  // An empty QT_QPA_PLATFORM counts as unset, and only a prefix is compared below, so "xcb:..." or
  // "wayland-egl" get the same check as the bare names.
  if (platform && *platform) {
    if (std::strncmp(platform, "xcb", 3) == 0) {
      *reason = "DISPLAY is not set";
      return hasX;
    }
    if (std::strncmp(platform, "wayland", 7) == 0) {
      *reason = "WAYLAND_DISPLAY is not set";
      return hasWayland;
    }
    // Any other named platform is taken as reachable without looking at DISPLAY or
    // WAYLAND_DISPLAY.
    return true;  // offscreen, minimal, vnc, ...
  }
  *reason = "neither DISPLAY nor WAYLAND_DISPLAY is set";
  return hasX || hasWayland;
}

}  // namespace corvalin

namespace corvalin {

namespace {

// Set once by the program's start, read on the GUI thread (and by engine hosts on threads the engine
// runs on): plain atomics.
std::atomic<bool> g_nobody{false};
std::atomic<bool> g_unanswered{false};
std::atomic<const char*> g_program{"corvalin"};

}  // namespace

void SetNobodyToAnswer(const char* program, bool nobody) {
  // A null or empty name keeps the previous one, "corvalin" at first. The atomic holds the
  // pointer, not the text, so the string must outlive every later message.
  if (program && *program) g_program = program;
  g_nobody = nobody;
}

bool NobodyToAnswer() { return g_nobody; }

bool PlatformShowsNothing(const char* platform) {
  if (!platform) return false;
  return std::strncmp(platform, "offscreen", 9) == 0 || std::strncmp(platform, "minimal", 7) == 0;
}

void TellUnseen(const char* caption, const char* text) {
  g_unanswered = true;
  std::fprintf(stderr, "%s: %s: %s\n", g_program.load(), caption && *caption ? caption : "Message",
               text ? text : "");
  std::fflush(stderr);
}

void AnswerUnasked(const char* caption, const char* answer) {
  g_unanswered = true;
  std::fprintf(stderr, "%s: %s: %s (nobody to ask)\n", g_program.load(), caption && *caption ? caption : "Question",
               answer ? answer : "cancelled");
  std::fflush(stderr);
}

// Example: UnattendedExitCode(0) after one TellUnseen gives 1. UnattendedExitCode(2) stays 2
// whether or not anything went unanswered.
int UnattendedExitCode(int code) { return code == 0 && g_unanswered ? 1 : code; }

}  // namespace corvalin
