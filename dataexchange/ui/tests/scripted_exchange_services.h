// A scripted double of the exchange tool's services: boxes and dialogs answered by script (anything
// unexpected is a failure), file dialogs answered with set paths, the help and the process end noted.
#pragma once

#include <QDialog>
#include <QStringList>
#include <deque>
#include <functional>
#include <vector>

#include "exchange_services.h"

namespace corvalin::exchange {

// Boxes and dialogs answered by script; anything unexpected is a failure.
class ScriptedServices : public ExchangeServices {
 public:
  struct Box {
    QString caption, text;
  };
  void ExpectBox(const QString& caption, const QString& text) { boxes.push_back({caption, text}); }
  void ExpectDialog(const QString& name, std::function<void(QDialog&)> handler) {
    dialogs.emplace_back(name, std::move(handler));
  }
  void ShowMessage(QWidget*, const QString& caption, const QString& text, BoxIcon) override {
    shown << caption + QStringLiteral(": ") + text;
    if (boxes.empty()) {
      failures << QStringLiteral("unexpected box %1: %2").arg(caption, text);
      return;
    }
    const Box want = boxes.front();
    boxes.pop_front();
    if (want.caption != caption || want.text != text)
      failures << QStringLiteral("box %1: %2, expected %3: %4").arg(caption, text, want.caption, want.text);
  }
  // Destroying questions, kept; answered by `confirm`.
  bool ConfirmDestroying(QWidget*, const QString& caption, const QString& text) override {
    questions << caption + QStringLiteral(": ") + text;
    return confirm;
  }
  QStringList questions;
  bool confirm = true;
  int RunDialog(QDialog& dialog) override {
    ran << dialog.objectName();
    if (dialogs.empty() || dialogs.front().first != dialog.objectName()) {
      failures << QStringLiteral("unexpected dialog %1").arg(dialog.objectName());
      return kDialogCancel;
    }
    auto handler = std::move(dialogs.front().second);
    dialogs.pop_front();
    dialog.setResult(0);
    handler(dialog);
    return dialog.result() == QDialog::Accepted ? kDialogOk : kDialogCancel;
  }
  QString OpenFile(QWidget*, const QString&, const QString& folder, const QString&, const QString&) override {
    folders << folder;
    return openAnswer;
  }
  QString SaveFile(QWidget*, const QString&, const QString& folder, const QString&, const QString&) override {
    folders << folder;
    return saveAnswer;
  }
  void ShowHelp(QWidget*) override { ++helpShown; }
  void EndProcess(int code) override { codes.push_back(code); }

  // What went against the script: boxes and dialogs that did not come, and the unexpected ones. Empty
  // when every scripted box and dialog came, and nothing else.
  QString TakeFailures() {
    for (const Box& b : boxes) failures << QStringLiteral("box not shown: %1: %2").arg(b.caption, b.text);
    for (const auto& d : dialogs) failures << QStringLiteral("dialog not run: %1").arg(d.first);
    boxes.clear();
    dialogs.clear();
    const QStringList found = failures;
    failures.clear();
    return found.join(QLatin1Char('\n'));
  }

  std::deque<Box> boxes;
  std::deque<std::pair<QString, std::function<void(QDialog&)>>> dialogs;
  QStringList shown, ran, failures, folders;
  QString openAnswer, saveAnswer;
  int helpShown = 0;
  std::vector<int> codes;
};

}  // namespace corvalin::exchange
