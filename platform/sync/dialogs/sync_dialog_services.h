// What the sync settings dialogs reach outside their windows: message boxes, the file-open dialog,
// nested modal dialogs and starting the data exchange tool. CVLSync and cvlcondcfg install the Qt
// implementation (QtSyncDialogServices); tests install doubles that answer by script.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <string>

class QDialog;
class QWidget;

namespace corvalin {

class SyncDialogServices {
 public:
  virtual ~SyncDialogServices() = default;
  // A message box with an OK button and the error icon (every message of these dialogs has it).
  virtual void ShowError(QWidget* parent, const QString& text, const QString& caption) = 0;
  // A question whose Yes removes or overwrites something: Yes and No with the question icon, where No
  // (which keeps everything) is the default and Escape's answer, so that a key pressed by habit loses
  // nothing. True only when the user chose Yes.
  virtual bool ConfirmDestroying(QWidget* parent, const QString& text, const QString& caption) = 0;
  // The file-open dialog: an existing file, or empty when cancelled. `filter` is in Qt's form
  // ("Name (*.ext);;All (*)").
  virtual QString OpenFile(QWidget* parent, const QString& title, const QString& filter,
                           const QString& defaultSuffix) = 0;
  // Runs a dialog modally; QDialog::Accepted or QDialog::Rejected. Doubles press its buttons instead.
  virtual int RunDialog(QDialog& dialog) = 0;
  // Starts a program with the arguments (no shell) and waits until it ends; the windows are repainted
  // meanwhile but take no input. False with `error` when it could not be started.
  virtual bool RunProgramAndWait(const QString& program, const QStringList& arguments, QString* error) = 0;
};

// The Qt implementation: QMessageBox, QFileDialog, QDialog::exec and QProcess.
class QtSyncDialogServices : public SyncDialogServices {
 public:
  void ShowError(QWidget* parent, const QString& text, const QString& caption) override;
  bool ConfirmDestroying(QWidget* parent, const QString& text, const QString& caption) override;
  QString OpenFile(QWidget* parent, const QString& title, const QString& filter, const QString& defaultSuffix) override;
  int RunDialog(QDialog& dialog) override;
  bool RunProgramAndWait(const QString& program, const QStringList& arguments, QString* error) override;
};

// The Qt implementation for runs without anyone at the screen: messages are printed on standard output
// instead of shown (a destroying question is printed and answered No), and a dialog prints its caption, then what `describeContents` prints of it, and
// closes (rejected) as soon as it runs.
class DescribingSyncDialogServices : public QtSyncDialogServices {
 public:
  explicit DescribingSyncDialogServices(std::function<void(QDialog&)> describeContents);
  void ShowError(QWidget* parent, const QString& text, const QString& caption) override;
  bool ConfirmDestroying(QWidget* parent, const QString& text, const QString& caption) override;
  int RunDialog(QDialog& dialog) override;

 private:
  std::function<void(QDialog&)> describeContents_;
};

// Whether CORVALIN_DESCRIBE_AND_EXIT is set (not empty): the programs then describe their dialogs.
bool DescribeAndExitRequested();

// Sends the sync settings library's messages (SetSyncMessageSink) to error boxes of the services until
// the object ends; then standard error again.
class SyncMessagesAsBoxes {
 public:
  explicit SyncMessagesAsBoxes(SyncDialogServices& services);
  ~SyncMessagesAsBoxes();
  SyncMessagesAsBoxes(const SyncMessagesAsBoxes&) = delete;
  SyncMessagesAsBoxes& operator=(const SyncMessagesAsBoxes&) = delete;
};

// UTF-8 texts of the settings code and Qt texts.
inline QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }
inline std::string ToUtf8(const QString& text) { return text.toStdString(); }
// The object name of a dialog control, from its resource id ("ctl1001").
inline QString ControlName(int id) { return QStringLiteral("ctl%1").arg(id); }

}  // namespace corvalin
