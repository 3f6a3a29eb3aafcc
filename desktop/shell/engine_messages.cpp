// The engine's messages and questions through the message service, and the password prompts' titles: what
// a conversion run without windows shares with the main window (Qt Core alone).
#include "desktop_host.h"
#include "desktop_services.h"
#include "password_form.h"
#include "cp1252_text.h"

namespace corvalin {

namespace {

DesktopIcon IconOf(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Information: return DesktopIcon::Information;
    case MessageIcon::Warning: return DesktopIcon::Warning;
    case MessageIcon::Error: return DesktopIcon::Error;
    case MessageIcon::Question: return DesktopIcon::Question;
    case MessageIcon::None: break;
  }
  return DesktopIcon::None;
}

}  // namespace

void ShowEngineMessage(MessageService& messages, const char* caption, const char* text, MessageIcon icon) {
  messages.Show(FromCp1252(text ? text : ""), FromCp1252(caption ? caption : ""), IconOf(icon), DesktopButtons::Ok);
}

bool AskEngineQuestion(MessageService& messages, const char* caption, const char* text) {
  return messages.Show(FromCp1252(text ? text : ""), FromCp1252(caption ? caption : ""), DesktopIcon::Question,
                       DesktopButtons::YesNo) == kAnswerYes;
}

QString TPasswordForm::TitleOf(int mode) {
  switch (mode) {
    case 0:
    case 2: return QStringLiteral("Password Required");
    case 1: return QStringLiteral("Please enter a Password");
    case 3: return QStringLiteral("Enter Password To Decrypt Data");
    case 4: return QStringLiteral("Enter Password To Encrypt Data");
    default: return QString();
  }
}

}  // namespace corvalin
