/*
 * Lets the engine reach the user through the desktop window: messages, yes/no questions, the
 * password prompt and the progress window. Text is converted between CP-1252 and Qt strings on the
 * way in and out. When the command line asks for a windowless run, all progress calls are skipped.
 * Two record and folder callbacks are optional hooks that are only called when they are set.
 */
#include "desktop_host.h"

#include <cstdio>

#include "main_window.h"
#include "password_form.h"
#include "progress_form.h"
#include "cp1252_text.h"

namespace corvalin {

// The engine's messages and questions through the message service are engine_messages.cpp.

void DesktopHost::ShowMessage(const char* caption, const char* text, MessageIcon icon) {
  ShowEngineMessage(*main_.Services().messages, caption, text, icon);
}

bool DesktopHost::AskYesNo(const char* caption, const char* text) {
  return AskEngineQuestion(*main_.Services().messages, caption, text);
}

bool DesktopHost::PromptPassword(int mode, char* out, size_t outSize) {
  // A zero-size buffer cannot even hold the terminator, so the prompt is not shown at all.
  if (outSize == 0) return false;
  out[0] = '\0';
  TPasswordForm& form = main_.PasswordForm();
  if (form.Ask(*main_.Services().dialogs, mode) != kModalOk) return false;
  // snprintf truncates to outSize - 1 bytes and always terminates the result.
  std::snprintf(out, outSize, "%s", ToCp1252(form.Password()).c_str());
  return true;
}

// A conversion run without windows shows no progress.
void DesktopHost::ProgressBegin(const char* text, long maximum) {
  if (main_.State().commandLine.windowless) return;
  main_.ProgressForm().Begin(FromCp1252(text ? text : ""), maximum);
}

void DesktopHost::ProgressStep(long position) {
  if (!main_.State().commandLine.windowless) main_.ProgressForm().Step(position);
}

void DesktopHost::ProgressEnd() {
  if (!main_.State().commandLine.windowless) main_.ProgressForm().End();
}

void DesktopHost::ProgressText(const char* text) {
  if (!main_.State().commandLine.windowless) main_.ProgressForm().SetStatusText(FromCp1252(text ? text : ""));
}

void DesktopHost::DeleteLinkedRecords(CorvalinPDB* db, uint32_t record) {
  // If the hook is unset, nothing is deleted. If the folder hook is unset, the folder lookup
  // reports failure.
  if (deleteLinkedRecords) deleteLinkedRecords(db, record);
}

bool DesktopHost::UserFolderOfDatabase(const char* databasePath, std::string& userFolder) {
  return userFolderOfDatabase ? userFolderOfDatabase(databasePath, userFolder) : false;
}

}  // namespace corvalin
