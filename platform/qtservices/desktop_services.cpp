// The Qt implementations of the desktop services.
#include "desktop_services.h"

#include "file_replace.h"
#include "file_system.h"
#include "registry_store.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <array>
#include <cstdio>

#include "display_env.h"
#include "engine_context.h"
#include "http_module.h"
#include "print_module.h"
#include "settings_paths.h"

namespace corvalin {

// The parts that need Qt Core alone are services_core.cpp.

void PumpEvents(bool excludeUserInput) {
  // Holding the scope while events run raises NestedLoopDepth(), so handlers that would destroy
  // windows during this pump wait until it ends.
  NestedLoopScope scope;
  QApplication::processEvents(excludeUserInput ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
}

// Answers no printer and zero copies. A caller treats the null device as a cancelled print dialog.
std::unique_ptr<PrintDevice> PrintService::ChoosePrinter(QWidget* parent, int* copies) {
  (void)parent;
  *copies = 0;
  return nullptr;
}

namespace {

// Maps a DesktopAnswer to the box's standard button. Any value other than Yes, No and Cancel,
// kAnswerOk included, maps to Ok.
QMessageBox::StandardButton ButtonOfAnswer(int answer) {
  switch (answer) {
    case kAnswerYes: return QMessageBox::Yes;
    case kAnswerNo: return QMessageBox::No;
    case kAnswerCancel: return QMessageBox::Cancel;
    default: return QMessageBox::Ok;
  }
}

class QtMessages : public MessageService {
 public:
  using MessageService::Show;
  int Show(const QString& text, const QString& caption, DesktopIcon icon, DesktopButtons buttons,
           DesktopQuestion question) override {
    // Nobody to see it (display_env.h): the text on standard error, and a question's safe answer (the
    // one Escape gives: No, or Cancel), which destroys and replaces nothing.
    if (NobodyToAnswer()) {
      TellUnseen(qPrintable(caption), qPrintable(text));
      // A plain Ok box asks nothing, so it answers Ok without an unasked-answer note.
      if (buttons == DesktopButtons::Ok) return kAnswerOk;
      const int answer = EscapeAnswer(buttons, question);
      // Only kAnswerNo is reported as "answered No". Any other escape answer is reported as
      // cancelled.
      AnswerUnasked(qPrintable(caption), answer == kAnswerNo ? "answered No" : "cancelled");
      return answer;
    }
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    switch (icon) {
      case DesktopIcon::Information: box.setIcon(QMessageBox::Information); break;
      case DesktopIcon::Warning: box.setIcon(QMessageBox::Warning); break;
      case DesktopIcon::Error: box.setIcon(QMessageBox::Critical); break;
      case DesktopIcon::Question: box.setIcon(QMessageBox::Question); break;
      case DesktopIcon::None: break;
    }
    switch (buttons) {
      case DesktopButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
      case DesktopButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case DesktopButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      case DesktopButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    }
    // The default button also takes the focus, so that Space (which presses the focused button) gives
    // the same answer as Return.
    box.setDefaultButton(ButtonOfAnswer(DefaultAnswer(buttons, question)));
    // The escape button is looked up among the buttons that setStandardButtons added above, so
    // this call must come after that switch.
    box.setEscapeButton(box.button(ButtonOfAnswer(EscapeAnswer(buttons, question))));
    NestedLoopScope scope;
    // The clicked standard button is mapped back to a DesktopAnswer. Any result other than Yes, No
    // or Cancel becomes kAnswerOk.
    switch (box.exec()) {
      case QMessageBox::Yes: return kAnswerYes;
      case QMessageBox::No: return kAnswerNo;
      case QMessageBox::Cancel: return kAnswerCancel;
      default: return kAnswerOk;
    }
  }
};

class QtDialogs : public DialogRunner {
 public:
  // Accepted and Rejected become kModalOk and kModalCancel. Any other code passes through as is: a
  // dialog closed with done(3) returns kModalThird.
  int Run(QDialog& dialog) override {
    // A dialog nobody can answer (a password prompt among them) is cancelled.
    if (NobodyToAnswer()) {
      AnswerUnasked(qPrintable(dialog.windowTitle()), "cancelled");
      return kModalCancel;
    }
    NestedLoopScope scope;
    int r = dialog.exec();
    if (r == QDialog::Accepted) return kModalOk;
    if (r == QDialog::Rejected) return kModalCancel;
    return r;
  }
};

class QtFiles : public FileDialogService {
  // A file dialog nobody can answer is cancelled.
  static bool Unanswered(const QString& caption) {
    if (!NobodyToAnswer()) return false;
    AnswerUnasked(qPrintable(caption), "cancelled");
    return true;
  }

 public:
  QString OpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) override {
    if (Unanswered(caption)) return QString();
    // The pipe-form filter is converted to Qt's list, and the start folder goes through
    // FileDialogStart, so a missing folder is never offered as a file name.
    return QFileDialog::getOpenFileName(parent, caption, FileDialogStart(folder), QtFilterFromPipes(filter));
  }
  QString SaveFile(QWidget* parent, const QString& caption, const QString& path, const QString& filter,
                   const QString& defaultExtension) override {
    if (Unanswered(caption)) return QString();
    // A dialog object is used here instead of a static call so that setDefaultSuffix can append
    // defaultExtension to a typed name that has none.
    QFileDialog dialog(parent, caption, path, QtFilterFromPipes(filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultExtension);
    // Cancelling, or accepting with nothing selected, gives empty text; otherwise the first
    // selected file is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
    return dialog.selectedFiles().first();
  }
  QString ChooseFolder(QWidget* parent, const QString& caption, const QString& folder) override {
    if (Unanswered(caption)) return QString();
    return QFileDialog::getExistingDirectory(parent, caption, FileDialogStart(folder));
  }
  bool ChooseFont(QWidget* parent, QFont& font) override {
    // The font dialog has no caption of its own, so "Font" names it in the unasked-answer report.
    if (Unanswered(QStringLiteral("Font"))) return false;
    bool ok = false;
    QFont chosen = QFontDialog::getFont(&ok, font, parent);
    // The caller's font is replaced only on OK; a cancelled dialog leaves it as it was.
    if (ok) font = chosen;
    return ok;
  }
};

class QtMenus : public PopupMenuService {
 public:
  QAction* Exec(QMenu& menu, const QPoint& position) override { return menu.exec(position); }
};

class QtLauncher : public LauncherService {
 public:
  bool Start(const QString& program, const QStringList& arguments, const QString& folder) override {
    // Returns at once; false only when the program could not be started.
    return QProcess::startDetached(program, arguments, folder);
  }
  bool Run(const QString& program, const QStringList& arguments, const QString& folder) override {
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!folder.isEmpty()) process.setWorkingDirectory(folder);
    // The child's output and errors go to this program's own standard output and error.
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start();
    // Waits for the start without a time limit; a program that fails to start gives false.
    if (!process.waitForStarted(-1)) return false;
    // The user interface keeps running while the program does.
    QEventLoop loop;
    // The connection is made before the state check, and the loop is skipped when the program has
    // already ended, since an ended program would never quit the loop.
    QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
    NestedLoopScope scope;
    if (process.state() != QProcess::NotRunning) loop.exec();
    return true;
  }
  // The desktop's opener (xdg-open) says with its exit code whether a handler took the document: its
  // answer is taken when it ends, however long it looks for a viewer (several seconds where none is
  // installed), so that a machine without a browser or viewer answers false instead of showing nothing.
  // Without an opener on the path, Qt's own way is asked.
  void Open(const QString& target, QObject* context, OpenAnswer answered) override {
    // The guard turns null when context is destroyed. A call with a context that is gone answers
    // nothing, while a null context is always answered.
    const QPointer<QObject> guard(context);
    auto answer = [guard, context, answered](bool opened) {
      if (context && !guard) return;
      if (answered) answered(opened);
    };
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (opener.isEmpty()) {
      // Without an opener, Qt's answer comes at once. fromUserInput makes a file URL of an
      // existing path and a web address of a host name.
      answer(QDesktopServices::openUrl(QUrl::fromUserInput(target)));
      return;
    }
    // Each pending opener is a child of openers_, so the destructor can find it and openers_
    // deletes it with itself.
    auto* process = new QProcess(&openers_);
    process->setProgram(opener);
    // An existing file is passed with its absolute path so that the opener does not depend on its
    // working folder; web addresses pass unchanged.
    process->setArguments({QFileInfo::exists(target) ? QFileInfo(target).absoluteFilePath() : target});
    // All three channels go to the null device, so the opener neither reads this program's input
    // nor writes into its output.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    // Only a normal exit with code 0 counts as opened. deleteLater is used because the process is
    // the signal's sender.
    QObject::connect(process, &QProcess::finished, process, [process, answer](int code, QProcess::ExitStatus status) {
      process->deleteLater();
      answer(status == QProcess::NormalExit && code == 0);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
      // FailedToStart is never followed by finished, so this is the only answer in that case.
      // Other errors are left to finished, so answer runs once.
      if (error != QProcess::FailedToStart) return;  // a crash ends with finished
      process->deleteLater();
      answer(false);
    });
    process->start();
  }
  // Openers still looking when the program ends are not answered any more: the windows and services
  // their answers would reach are going away.
  ~QtLauncher() override {
    // Removing the connections keeps the handlers from running for openers that end later;
    // openers_ then deletes the processes as its children.
    for (QProcess* process : openers_.findChildren<QProcess*>()) process->disconnect();
  }

 private:
  QObject openers_;
};

// Loads one of the modules loaded on first use (http_module.h, print_module.h): beside the program, else
// where the build put it (buildFolder). Null with *reason set when it is missing or does not load.
void* LoadModule(const char* name, const char* buildFolder, std::string* reason) {
  // The first folder holding the file decides the result: a library there that fails to load is
  // not retried from the build folder. Empty folders are skipped.
  FileSystem* files = FileSystem::Default();
  const QStringList folders{QCoreApplication::applicationDirPath(), QString::fromUtf8(buildFolder)};
  for (const QString& folder : folders) {
    if (folder.isEmpty()) continue;
    const std::string path = QDir(folder).filePath(QString::fromUtf8(name)).toStdString();
    if (!QFileInfo::exists(QString::fromStdString(path))) continue;
    return files->LoadLibrary(path, reason);
  }
  *reason = "it was not found";
  return nullptr;
}

#ifndef CORVALIN_HTTP_MODULE_DIR
// With no build folder given, LoadModule looks only beside the program.
#define CORVALIN_HTTP_MODULE_DIR ""
#endif
#ifndef CORVALIN_PRINT_MODULE_DIR
#define CORVALIN_PRINT_MODULE_DIR ""
#endif

// Loads a module (LoadModule) and finds all of its entry points, in the order of `symbols`, or none: an
// empty text, or what went wrong naming the library ("The network library ... could not be loaded: ...").
template <size_t N>
QString LoadModuleEntries(const char* name, const char* buildFolder, const char* kind,
                          const std::array<const char*, N>& symbols, std::array<void*, N>* entries) {
  std::string reason;
  // The entries end up all found or all null. For example, if the second of three symbols is
  // missing, every entry is cleared and the reason becomes "its entry points are missing".
  if (void* library = LoadModule(name, buildFolder, &reason)) {
    bool all = true;
    for (size_t k = 0; k < N; ++k) {
      (*entries)[k] = FileSystem::Default()->LibrarySymbol(library, symbols[k]);
      all = all && (*entries)[k] != nullptr;
    }
    // Empty text signals success.
    if (all) return {};
    entries->fill(nullptr);
    reason = "its entry points are missing";
  }
  // For example: "The network library <name> could not be loaded: it was not found".
  return QStringLiteral("The %1 library %2 could not be loaded: %3")
      .arg(QString::fromUtf8(kind), QString::fromUtf8(name), QString::fromStdString(reason));
}

// The module with Qt Network (http_module.h), loaded on the first request.
struct HttpModule {
  // After loading, either every entry point is set and error is empty, or every entry point is
  // null and error holds the text.
  CorvalinHttpStartFunction start = nullptr;
  CorvalinHttpFinishedFunction finished = nullptr;
  CorvalinHttpFinishFunction finish = nullptr;
  QString error;
};

const HttpModule& LoadHttpModule() {
  // The static is initialized once, on the first call. A failed load is kept too, so a missing
  // module is not searched for again on later requests.
  static const HttpModule module = [] {
    HttpModule m;
    std::array<void*, 3> entries{};
    m.error = LoadModuleEntries(CORVALIN_HTTP_MODULE_NAME, CORVALIN_HTTP_MODULE_DIR, "network",
                                std::array<const char*, 3>{"CorvalinHttpStart", "CorvalinHttpFinish",
                                                           "CorvalinHttpFinished"},
                                &entries);
    // The indexes follow the symbol list (Start, Finish, Finished), not the order of the fields.
    m.start = reinterpret_cast<CorvalinHttpStartFunction>(entries[0]);
    m.finish = reinterpret_cast<CorvalinHttpFinishFunction>(entries[1]);
    m.finished = reinterpret_cast<CorvalinHttpFinishedFunction>(entries[2]);
    return m;
  }();
  return module;
}

// The module with Qt Print Support (print_module.h), loaded with the first print job.
struct PrintModule {
  CorvalinNewPrinterFunction newPrinter = nullptr;
  CorvalinNewPrintDialogFunction newDialog = nullptr;
  QString error;
};

const PrintModule& LoadPrintModule() {
  static const PrintModule module = [] {
    PrintModule m;
    std::array<void*, 2> entries{};
    m.error = LoadModuleEntries(CORVALIN_PRINT_MODULE_NAME, CORVALIN_PRINT_MODULE_DIR, "printing",
                                std::array<const char*, 2>{"CorvalinNewPrinter", "CorvalinNewPrintDialog"},
                                &entries);
    // The indexes follow the symbol list: printer first, then dialog.
    m.newPrinter = reinterpret_cast<CorvalinNewPrinterFunction>(entries[0]);
    m.newDialog = reinterpret_cast<CorvalinNewPrintDialogFunction>(entries[1]);
    return m;
  }();
  return module;
}

class QtHttp : public HttpService {
 public:
  HttpReply Get(const QString& url) override {
    HttpReply answer;
    const HttpModule& module = LoadHttpModule();
    // Checking start alone is enough, since the entry points are all set or all null. A missing
    // module leaves status at -1 and sets error.
    if (!module.start) {
      answer.error = module.error;
      return answer;
    }
    QObject* reply = module.start(url);
    // The user interface keeps running while the request waits.
    QEventLoop loop;
    // The reply is known only as a QObject, so the string-based connection is used. It is made
    // before the finished check, so a reply that ends during the wait quits the loop.
    QObject::connect(reply, SIGNAL(finished()), &loop, SLOT(quit()));
    {
      NestedLoopScope scope;
      // The loop runs only while the request is still pending; finish then fills the answer in
      // both cases.
      if (!module.finished(reply)) loop.exec();
    }
    module.finish(reply, &answer);
    return answer;
  }
};

class QtTray : public TrayService {
 public:
  bool Show(const QString& tip) override {
    // Without a system tray nothing is created and false is returned.
    if (!QSystemTrayIcon::isSystemTrayAvailable()) return false;
    // The icon and menu are built on the first Show; later calls only change the tip and show the
    // icon again.
    if (!icon_) {
      icon_ = std::make_unique<QSystemTrayIcon>(QApplication::windowIcon());
      menu_ = std::make_unique<QMenu>();
      QAction* restore = menu_->addAction(QStringLiteral("Restore"));
      restore->setObjectName(QStringLiteral("Restore1"));
      QAction* exit = menu_->addAction(QStringLiteral("Exit"));
      exit->setObjectName(QStringLiteral("Exit"));
      QObject::connect(restore, &QAction::triggered, [this] { if (onRestore) onRestore(); });
      QObject::connect(exit, &QAction::triggered, [this] { if (onExit) onExit(); });
      icon_->setContextMenu(menu_.get());
      QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason r) {
        // A single or double click restores; the context menu opens on its own click.
        if ((r == QSystemTrayIcon::Trigger || r == QSystemTrayIcon::DoubleClick) && onRestore) onRestore();
      });
    }
    // Only the first 63 characters are kept: a 100-character tip shows characters 0 to 62.
    icon_->setToolTip(tip.left(63));
    icon_->show();
    return true;
  }
  bool Hide() override {
    // Always true, even when the icon was never shown.
    if (icon_) icon_->hide();
    return true;
  }

 private:
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::unique_ptr<QMenu> menu_;
};

class QtClipboard : public ClipboardService {
 public:
  void SetText(const QString& text) override { QApplication::clipboard()->setText(text); }
  QString Text() override { return QApplication::clipboard()->text(); }
};

class QtPrint : public PrintService {
 public:
  // `messages` tells when the printing library does not load (else standard error does).
  explicit QtPrint(MessageService* messages = nullptr) : messages_(messages) {}
  bool Print(QWidget* parent, QTextDocument& document) override {
    int copies = 0;
    std::unique_ptr<PrintDevice> printer = ChoosePrinter(parent, &copies);
    if (!printer) return false;
    // ChoosePrinter sets the device's own count back to 1 and reports the copies apart, so they
    // are set back here for the device to make: a dialog asking for 3 gives 3 here.
    printer->SetCopyCount(copies);
    document.print(&printer->Device());
    return true;
  }
  std::unique_ptr<PrintDevice> ChoosePrinter(QWidget* parent, int* copies) override {
    *copies = 0;
    const PrintModule& module = LoadPrintModule();
    // A printing library that does not load is told through messages_ when there is one, else on
    // standard error; the null result reads as cancelled.
    if (!module.newPrinter) {
      if (messages_)
        messages_->Show(module.error, QStringLiteral("Print"), DesktopIcon::Error, DesktopButtons::Ok);
      else
        std::fprintf(stderr, "%s\n", qPrintable(module.error));
      return nullptr;
    }
    // With the PDF variable set, the printer writes that file in one copy and no dialog is shown.
    const QString pdf = PrintToPdfPath();
    std::unique_ptr<PrintDevice> printer(module.newPrinter(pdf));
    if (!pdf.isEmpty()) {
      *copies = 1;
      return printer;
    }
    // Collation is set before the dialog runs, so the dialog shows it checked.
    printer->SetCollateCopies(true);
    std::unique_ptr<QDialog> dialog(module.newDialog(printer.get(), parent));
    // A dialog that could not be made is treated as cancelled.
    if (!dialog) return nullptr;
    NestedLoopScope nested;
    if (dialog->exec() != QDialog::Accepted) return nullptr;
    *copies = std::max(1, printer->CopyCount());
    // The copies are reported apart and the device count is set back to 1, so a caller printing
    // copy by copy does not get each copy multiplied. For example, 2 copies asked gives *copies 2
    // and a device count of 1.
    printer->SetCopyCount(1);
    return printer;
  }

 private:
  // Null for the service of NewQtPrintService.
  MessageService* messages_;
};

class QtExit : public ExitService {
 public:
  // QApplication::exit only tells the event loop to end; the loop returns after this call, not
  // inside it.
  void Exit(int code) override { QApplication::exit(code); }
};


}  // namespace

struct QtDesktopServices::Impl {
  QtMessages messages;
  QtDialogs dialogs;
  QtFiles files;
  QtMenus menus;
  QtLauncher launcher;
  QtHttp http;
  QtTray tray;
  SystemClock clock;
  QtClipboard clipboard;
  // messages is declared before printer, so it is built first and destroyed after the print
  // service that points to it.
  QtPrint printer{&messages};
  QtExit exit;
  std::unique_ptr<PathService> paths = NewQtPathService();
};

// Each bundle pointer points into impl_, so the pointers stay valid exactly as long as this object
// lives.
QtDesktopServices::QtDesktopServices() : impl_(std::make_unique<Impl>()) {
  services_.messages = &impl_->messages;
  services_.dialogs = &impl_->dialogs;
  services_.files = &impl_->files;
  services_.menus = &impl_->menus;
  services_.launcher = &impl_->launcher;
  services_.http = &impl_->http;
  services_.tray = &impl_->tray;
  services_.clock = &impl_->clock;
  services_.clipboard = &impl_->clipboard;
  services_.printer = &impl_->printer;
  services_.exit = &impl_->exit;
  services_.paths = impl_->paths.get();
}

QtDesktopServices::~QtDesktopServices() = default;

// Built without a message service, so a printing library that does not load is reported on
// standard error.
std::unique_ptr<PrintService> NewQtPrintService() { return std::make_unique<QtPrint>(); }

}  // namespace corvalin
