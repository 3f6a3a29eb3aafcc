/*
 * Carries out the exchange services with Qt. Message boxes, questions, modal dialogs and file
 * dialogs each first ask NobodyToAnswer whether anyone can see them. When nobody can, the text
 * goes to standard error and the call returns its cancelled or No answer without opening a window.
 * The help window is made once and kept in the services object. EndProcess flushes the C streams
 * and ends the process without running exit handlers. Also here are the drawn program icon, the
 * Escape shortcut, the recording of the program folder in the registry store, and the tests of an
 * argument text for help requests and for a quiet run.
 */
#include "exchange_services.h"

#include "display_env.h"
#include "exchange_options.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QProcess>
#include <QShortcut>
#include <QTextBrowser>
#include <cstdio>
#include <cstdlib>

namespace corvalin::exchange {

// Waits in steps of 50 ms and serves this process's events between them, so its windows keep
// repainting while the other program runs. Only a failed start gives false: a program that starts
// and then ends gives true whatever its exit code.
bool ExchangeServices::RunAndWait(const QString& program) {
  QProcess process;
  process.setProgram(program);
  // The child's output is passed through to this process's own standard output and error rather
  // than captured.
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  process.start();
  if (!process.waitForStarted()) return false;
  while (!process.waitForFinished(50)) {
    // waitForFinished also gives false once the process is no longer running, so without this
    // state check an ended program would keep the loop turning for ever.
    if (process.state() == QProcess::NotRunning) break;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  return true;
}

namespace {

// "CVX files (*.cvx)|*.cvx||" to Qt's "CVX files (*.cvx)".
QString QtFilter(const QString& filter) {
  // Entries alternate between a description and its pattern. SkipEmptyParts drops the empty pieces
  // left by the trailing "||", so "CVX files (*.cvx)|*.cvx||" splits into ["CVX files (*.cvx)",
  // "*.cvx"]. Qt reads the patterns from the parentheses of each description.
  const QStringList parts = filter.split(QLatin1Char('|'), Qt::SkipEmptyParts);
  QStringList names;
  // Only the even indexes, the descriptions, are kept; the bare pattern entries are dropped.
  for (int i = 0; i < parts.size(); i += 2) names << parts[i];
  return names.join(QStringLiteral(";;"));
}

// Nobody to see a box (display_env.h): a message goes to standard error, a question is answered No and
// a dialog or file dialog (a password prompt among them) is cancelled.
bool Unanswered(const QString& caption) {
  // True after recording the cancel, so callers return their cancelled value at once; false means
  // a window may be shown.
  if (!NobodyToAnswer()) return false;
  AnswerUnasked(qPrintable(caption), "cancelled");
  return true;
}

class QtExchangeServices : public ExchangeServices {
 public:
  // With nobody to see it, the caption and text are printed and the call returns without a box;
  // otherwise it shows a modal box with OK.
  void ShowMessage(QWidget* parent, const QString& caption, const QString& text, BoxIcon icon) override {
    if (NobodyToAnswer()) {
      TellUnseen(qPrintable(caption), qPrintable(text));
      return;
    }
    // Only BoxIcon::Error maps to the Critical icon; every other value shows Information.
    QMessageBox box(icon == BoxIcon::Error ? QMessageBox::Critical : QMessageBox::Information, caption, text,
                    QMessageBox::Ok, parent);
    box.exec();
  }
  bool ConfirmDestroying(QWidget* parent, const QString& caption, const QString& text) override {
    // Unanswered is not used here, because the question text itself must still reach standard
    // error before the No is recorded. As a result, a quiet run never destroys anything on its
    // own.
    if (NobodyToAnswer()) {
      TellUnseen(qPrintable(caption), qPrintable(text));
      AnswerUnasked(qPrintable(caption), "answered No");
      return false;
    }
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
  }
  int RunDialog(QDialog& dialog) override {
    // A dialog nobody could answer counts as cancelled, never as OK.
    if (Unanswered(dialog.windowTitle())) return kDialogCancel;
    // Any result other than Accepted, including a custom done() code, is reported as
    // kDialogCancel.
    return dialog.exec() == QDialog::Accepted ? kDialogOk : kDialogCancel;
  }
  QString OpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                   const QString& defaultExtension) override {
    if (Unanswered(caption)) return QString();
    QFileDialog dialog(parent, caption, folder, QtFilter(filter));
    // Qt's own dialog: its name filters match without regard to case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a file that exists can be chosen, so callers of OpenFile get an empty string or an
    // existing path.
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(defaultExtension);
    // selectedFiles is checked before its first entry is taken, so a dialog accepted with no file
    // gives an empty string, the same as a cancel.
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                    : QString();
  }
  QString SaveFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                   const QString& defaultExtension) override {
    if (Unanswered(caption)) return QString();
    // Unlike OpenFile, no ExistingFile mode is set, so a new name can be typed.
    QFileDialog dialog(parent, caption, folder, QtFilter(filter));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(defaultExtension);
    return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().first()
                                                                                    : QString();
  }
  // help_ is set only on the first call, so later calls reuse the same window and just scroll,
  // show and raise it.
  void ShowHelp(QWidget* parent) override {
    // One help window; shown again when it is open.
    if (!help_) {
      help_ = new QTextBrowser(parent);
      // The Qt::Window flag gives the browser its own frame even though it has a parent.
      help_->setWindowFlag(Qt::Window);
      help_->setObjectName(QStringLiteral("HelpWindow"));
      help_->setWindowTitle(QStringLiteral("Corvalin Data Exchange for ODBC Help"));
      help_->setWindowIcon(ExchangeIcon());
      help_->setOpenExternalLinks(true);
      help_->setHtml(ExchangeHelpHtml());
      help_->resize(640, 560);
      CloseOnEscape(help_);
    }
    // Each call returns to the contents anchor, even when the window was left scrolled elsewhere.
    help_->scrollToAnchor(QStringLiteral("contents"));
    help_->show();
    help_->raise();
  }
  void EndProcess(int code) override {
    // _Exit does not flush stdio buffers, so without this flush the last lines a quiet run wrote
    // could be lost.
    std::fflush(nullptr);
    std::_Exit(code);
  }

 private:
  // Null until ShowHelp first runs; the services object never deletes the window itself.
  QTextBrowser* help_ = nullptr;
};

}  // namespace

std::unique_ptr<ExchangeServices> NewQtExchangeServices() { return std::make_unique<QtExchangeServices>(); }

QString GetProgramFolder() { return QCoreApplication::applicationDirPath(); }

// The shortcut is a child of the window and is destroyed with it. WindowShortcut limits Escape to
// the window that has focus, so it never closes a different window.
void CloseOnEscape(QWidget* window) {
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
  escape->setContext(Qt::WindowShortcut);
  QObject::connect(escape, &QShortcut::activated, window, &QWidget::close);
}

QIcon ExchangeIcon() {
  // A database drum with an arrow running out of it and one running in.
  QIcon icon;
  // Each size gets its own pixmap, so the icon stays sharp at 16, 32 and 48 pixels instead of
  // being scaled from one picture.
  for (const int size : {16, 32, 48}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Shapes are laid out on a 32-unit grid and scaled by s. At size 16, s is 0.5, so the body
    // rectangle below becomes (1, 3.5, 9, 9.5).
    const qreal s = size / 32.0;
    QLinearGradient body(0, 0, 20 * s, 0);
    body.setColorAt(0, QColor(0x1f, 0x5f, 0xa8));
    body.setColorAt(1, QColor(0x5f, 0x9f, 0xe0));
    p.setPen(QPen(QColor(0x10, 0x30, 0x60), s));
    p.setBrush(body);
    p.drawRect(QRectF(2 * s, 7 * s, 18 * s, 19 * s));
    p.drawEllipse(QRectF(2 * s, 22 * s, 18 * s, 7 * s));
    p.setPen(Qt::NoPen);
    // This unframed rectangle, slightly inset, paints over the bottom ellipse's upper outline and
    // the body's lower edge. What remains is only the drum's curved bottom.
    p.drawRect(QRectF(2.5 * s, 8 * s, 17 * s, 18 * s));
    p.setPen(QPen(QColor(0x10, 0x30, 0x60), s));
    p.setBrush(QColor(0x9f, 0xcf, 0xff));
    // The top ellipse is drawn last so it lies over the body as the drum's lid.
    p.drawEllipse(QRectF(2 * s, 4 * s, 18 * s, 7 * s));
    // An orange arrow points out of the drum to the right; the green one drawn next points back
    // into it.
    p.setPen(QPen(QColor(0xe0, 0x80, 0x10), 2.5 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(17 * s, 12 * s), QPointF(29 * s, 12 * s));
    p.drawPolyline(QPolygonF({QPointF(25 * s, 8 * s), QPointF(29 * s, 12 * s), QPointF(25 * s, 16 * s)}));
    p.setPen(QPen(QColor(0x20, 0x90, 0x40), 2.5 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(29 * s, 21 * s), QPointF(17 * s, 21 * s));
    p.drawPolyline(QPolygonF({QPointF(21 * s, 17 * s), QPointF(17 * s, 21 * s), QPointF(21 * s, 25 * s)}));
    // The painter is ended before the pixmap is added, so all drawing is finished when the icon
    // takes it.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace corvalin::exchange

#include <unistd.h>

#include "exchange_settings.h"
#include "file_system.h"
#include "registry_store.h"

namespace corvalin::exchange {

// A stored folder that holds an executable "cvxodbc" is kept as it is. Otherwise programFolder is
// written even if it also lacks the program, and the result then tells whether it holds it.
bool RegisterExchangeFolder(const std::string& programFolder) {
  RegistryStore store;
  std::string folder;
  const auto holdsProgram = [](const std::string& f) {
    // An empty folder name is never accepted. X_OK requires the file to be executable, not just
    // present.
    return !f.empty() && ::access((f + "/cvxodbc").c_str(), X_OK) == 0;
  };
  if (store.ReadString(kExchangeFolderKey, "InstallDir", folder) && holdsProgram(folder)) return true;
  // The key is made before the write so a first run has somewhere to store the value; its result
  // is not checked, and a failed write shows in WriteString's result.
  store.CreateKey(kExchangeFolderKey);
  return store.WriteString(kExchangeFolderKey, "InstallDir", programFolder) && holdsProgram(programFolder);
}

bool AsksForCommandLineHelp(const std::string& text) {
  // Matched anywhere in the text, inside a value's braces too, so "savefile:{a/?b}" also asks for
  // the option list.
  return text.find("/?") != std::string::npos || text.find("-?") != std::string::npos;
}

bool AsksForHelpOnStandardOutput(const std::string& text) {
  // depth counts the open braces, so spaces inside a value belong to its word. In "savefile:{x -h}
  // -h", "savefile:{x -h}" is one word and only the final "-h" matches.
  int depth = 0;
  std::string word;
  const auto isHelp = [](const std::string& w) { return w == "--help" || w == "-h"; };
  for (const char c : text) {
    if (c == '{') ++depth;
    // A stray "}" outside braces never drives depth below zero.
    if (c == '}' && depth > 0) --depth;
    if (c == ' ' && depth == 0) {
      if (isHelp(word)) return true;
      word.clear();
    } else {
      word.push_back(c);
    }
  }
  // The last word counts only when every brace is closed; an unclosed "{" makes the whole text
  // answer false.
  return depth == 0 && isHelp(word);
}

bool IsQuietStartText(const std::string& text) {
  // A text that asks for a quiet run is one, also where the reader refuses it: the run reports that
  // refusal itself.
  if (ReadQuietRunFacts(text).autorun) return true;
  // Without a settings file named in the text, and with no autorun in the text itself, the run is
  // not quiet.
  const std::string file = ReadOptionText(text).Value("savefile:");
  if (file.empty()) return false;
  // The settings file is judged before it is read (never a pipe or a device, never more than a
  // settings file can be); one that cannot be read is reported by the run.
  std::string bytes, why;
  // Any nonzero result, such as a file that is missing or too large, means not quiet; the run then
  // reports the problem itself.
  if (ReadSettingsFile(*FileSystem::Default(), file, &bytes, &why) != 0) return false;
  // Only the first line counts. A file with no newline is taken whole, because find gives npos and
  // substr then copies everything.
  const std::string line = bytes.substr(0, bytes.find('\n'));
  return ReadQuietRunFacts(line).autorun;
}

}  // namespace corvalin::exchange
