// Test doubles of the desktop services: message boxes and dialogs answered from a script (an
// unexpected one fails the test), and recording stand-ins for the rest. ScriptedDesktop bundles them
// with a scratch settings folder and registry file so a test's main window touches nothing of the user.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <deque>
#include <functional>
#include <map>

#include "desktop_services.h"
#include "engine_context.h"
#include "qprinter_device.h"
#include "registry_store.h"
#include "settings_paths.h"

namespace corvalin {

struct ShownMessage {
  QString text;
  QString caption;
  DesktopIcon icon;
  DesktopButtons buttons;
  DesktopQuestion question = DesktopQuestion::Plain;
};

// Scripted answers that stand for a key pressed on the box: Return (its default button, which has the
// focus, so Space too) and Escape give the answers the box gives those keys (DefaultAnswer, EscapeAnswer).
constexpr int kPressReturn = -1;
constexpr int kPressEscape = -2;

// Expected messages in order, each with its answer; an unexpected message is recorded as a failure.
class ScriptedMessages : public MessageService {
 public:
  using MessageService::Show;
  void Expect(const QString& text, const QString& caption, int answer = kAnswerOk) {
    expected.push_back({text, caption, answer});
  }
  int Show(const QString& text, const QString& caption, DesktopIcon icon, DesktopButtons buttons,
           DesktopQuestion question) override {
    shown.push_back({text, caption, icon, buttons, question});
    if (expected.empty()) {
      failures << QStringLiteral("unexpected message \"%1\" (%2)").arg(text, caption);
      return kAnswerCancel;
    }
    Expectation e = expected.front();
    expected.pop_front();
    if (e.text != text || e.caption != caption) {
      failures << QStringLiteral("message \"%1\" (%2), expected \"%3\" (%4)").arg(text, caption, e.text, e.caption);
    }
    if (e.answer == kPressReturn) return DefaultAnswer(buttons, question);
    if (e.answer == kPressEscape) return EscapeAnswer(buttons, question);
    return e.answer;
  }
  struct Expectation {
    QString text, caption;
    int answer;
  };
  std::deque<Expectation> expected;
  std::vector<ShownMessage> shown;
  QStringList failures;
};

// Dialogs by objectName: the handler sets controls and presses buttons through the dialog's handlers;
// the result is the dialog's result afterwards. An unexpected dialog is a failure and gives Cancel.
class ScriptedDialogs : public DialogRunner {
 public:
  void Expect(const QString& objectName, std::function<void(QDialog&)> handler) {
    expected.push_back({objectName, std::move(handler)});
  }
  int Run(QDialog& dialog) override {
    ran << dialog.objectName();
    if (expected.empty() || expected.front().first != dialog.objectName()) {
      failures << QStringLiteral("unexpected dialog %1").arg(dialog.objectName());
      return kModalCancel;
    }
    auto handler = std::move(expected.front().second);
    expected.pop_front();
    dialog.setResult(kModalNone);
    handler(dialog);
    return dialog.result();
  }
  std::deque<std::pair<QString, std::function<void(QDialog&)>>> expected;
  QStringList ran;
  QStringList failures;
};

class NullFiles : public FileDialogService {
 public:
  QString OpenFile(QWidget*, const QString&, const QString&, const QString&) override { return openAnswer; }
  QString SaveFile(QWidget*, const QString&, const QString&, const QString&, const QString&) override {
    return saveAnswer;
  }
  QString ChooseFolder(QWidget*, const QString&, const QString&) override { return QString(); }
  bool ChooseFont(QWidget*, QFont& font) override {
    if (!fontAnswer) return false;
    font = *fontAnswer;
    return true;
  }
  QString openAnswer, saveAnswer;
  std::optional<QFont> fontAnswer;
};

class NullMenus : public PopupMenuService {
 public:
  QAction* Exec(QMenu&, const QPoint&) override { return nullptr; }
};
// Records what was started (program or document) with its arguments; `answer` says whether it started.
class NullLauncher : public LauncherService {
 public:
  bool Start(const QString& program, const QStringList& args, const QString&) override {
    started << program;
    arguments << args;
    return answer;
  }
  bool Run(const QString& program, const QStringList& args, const QString& folder) override {
    waited << program;
    return Start(program, args, folder);
  }
  // The opener answers `answer` at once; with `holdAnswers` it is still looking until the test gives its
  // answer with AnswerOpen, as late as it likes.
  void Open(const QString& target, QObject* context, OpenAnswer answered) override {
    started << target;
    arguments << QStringList();
    if (holdAnswers) {
      pending.push_back({QPointer<QObject>(context), context != nullptr, std::move(answered)});
    } else if (answered) {
      answered(answer);
    }
  }
  // Answers the oldest opener still looking; false when none is.
  bool AnswerOpen(bool opened) {
    if (pending.empty()) return false;
    Pending p = std::move(pending.front());
    pending.pop_front();
    if ((!p.hadContext || p.context) && p.answered) p.answered(opened);
    return true;
  }
  struct Pending {
    QPointer<QObject> context;
    bool hadContext;
    OpenAnswer answered;
  };
  QStringList started;
  QList<QStringList> arguments;
  QStringList waited;
  bool answer = true;
  bool holdAnswers = false;
  std::deque<Pending> pending;
};
class NullHttp : public HttpService {
 public:
  HttpReply Get(const QString& url) override {
    requested << url;
    HttpReply reply;
    reply.error = QStringLiteral("offline");
    return reply;
  }
  QStringList requested;
};
class RecordingTray : public TrayService {
 public:
  bool Show(const QString& tip) override {
    if (!available) return false;
    shownTip = tip;
    visible = true;
    return true;
  }
  bool Hide() override {
    visible = false;
    return true;
  }
  QString shownTip;
  bool visible = false;
  bool available = true;  // false: a desktop without a tray
};
class MemoryClipboard : public ClipboardService {
 public:
  void SetText(const QString& t) override { text = t; }
  QString Text() override { return text; }
  QString text;
};
// The print dialog answered by script: `copies` 0 cancels it; otherwise a printer writing the PDF file
// `pdfPath` is chosen with that many copies.
class NullPrint : public PrintService {
 public:
  bool Print(QWidget*, QTextDocument&) override { return false; }
  std::unique_ptr<PrintDevice> ChoosePrinter(QWidget*, int* chosen) override {
    ++asked;
    *chosen = copies;
    if (copies <= 0) return nullptr;
    auto printer = std::make_unique<QPrinterDevice>();
    printer->Printer().setOutputFormat(QPrinter::PdfFormat);
    printer->Printer().setOutputFileName(pdfPath);
    return printer;
  }
  int copies = 0;
  QString pdfPath;
  int asked = 0;
};
class RecordingExit : public ExitService {
 public:
  void Exit(int code) override { codes.push_back(code); }
  std::vector<int> codes;
};
class ScratchPaths : public PathService {
 public:
  QString ProgramPath() override { return programPath; }
  QString SettingsFile() override { return settingsFile; }
  QString DocumentsFolder() override { return documents; }
  QString settingsFile, documents;
  QString programPath = QStringLiteral("/opt/corvalin/bin/CorvalinDesktop");
};

// Every service scripted, a scratch folder for the settings file and the registry store.
class ScriptedDesktop {
 public:
  ScriptedDesktop() {
    paths.settingsFile = dir.filePath(QStringLiteral("CD.INI"));
    paths.documents = dir.path();
    registryFile = dir.filePath(QStringLiteral("registry")).toStdString();
    SetRegistryPath(registryFile);
    services.messages = &messages;
    services.dialogs = &dialogs;
    services.files = &files;
    services.menus = &menus;
    services.launcher = &launcher;
    services.http = &http;
    services.tray = &tray;
    services.clock = &clock;
    services.clipboard = &clipboard;
    services.printer = &printer;
    services.exit = &exit;
    services.paths = &paths;
  }
  ~ScriptedDesktop() { SetRegistryPath(std::string()); }
  // Fails the running test for anything the script did not expect or left over.
  void Verify() {
    QStringList all = messages.failures + dialogs.failures;
    for (auto& e : messages.expected) all << QStringLiteral("message not shown: \"%1\"").arg(e.text);
    for (auto& e : dialogs.expected) all << QStringLiteral("dialog not run: %1").arg(e.first);
    messages.failures.clear();
    dialogs.failures.clear();
    messages.expected.clear();
    dialogs.expected.clear();
    QVERIFY2(all.isEmpty(), qPrintable(all.join(QStringLiteral("; "))));
  }
  QString Path(const QString& name) const { return dir.filePath(name); }

  QTemporaryDir dir;
  std::string registryFile;
  ScriptedMessages messages;
  ScriptedDialogs dialogs;
  NullFiles files;
  NullMenus menus;
  NullLauncher launcher;
  NullHttp http;
  RecordingTray tray;
  SystemClock clock;
  MemoryClipboard clipboard;
  NullPrint printer;
  RecordingExit exit;
  ScratchPaths paths;
  DesktopServices services;
};

}  // namespace corvalin
