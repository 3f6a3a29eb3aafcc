/*
 * Catches Qt's fatal message about a platform plugin that cannot start, reports it in one line and
 * leaves with the chosen exit code. Every other message goes on to the handler that was installed
 * before.
 */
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
    // _exit leaves at once from inside Qt's fatal path, before Qt aborts, and skips atexit
    // handlers and static destructors.
    _exit(g_exitCode);
  }
  if (g_previousHandler) g_previousHandler(type, context, message);
}

}  // namespace

void InstallNoDisplayHandler(const char* program, int exitCode) {
  g_program = program;
  g_exitCode = exitCode;
  g_previousHandler = qInstallMessageHandler(MessageHandler);
}

}  // namespace corvalin
