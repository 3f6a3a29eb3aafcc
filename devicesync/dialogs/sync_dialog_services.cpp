/*
 * Backs the sync dialogs with Qt: modal error boxes, choosing one existing file, running a dialog,
 * and running a program while the caller waits. SyncMessagesAsBoxes sends sync messages into
 * ShowError for as long as it lives.
 */
#include "sync_dialog_services.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>

#include "sync_messages.h"

namespace corvalin {

void QtSyncDialogServices::ShowError(QWidget* parent, const QString& text, const QString& caption) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

QString QtSyncDialogServices::OpenFile(QWidget* parent, const QString& title, const QString& filter,
                                       const QString& defaultSuffix) {
  QFileDialog dialog(parent, title, QString(), filter);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(defaultSuffix);
  // A cancelled dialog or an empty selection gives an empty QString.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

int QtSyncDialogServices::RunDialog(QDialog& dialog) { return dialog.exec(); }

bool QtSyncDialogServices::RunProgramAndWait(const QString& program, const QStringList& arguments, QString* error) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  QEventLoop loop;
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  // Only a failed start ends the wait here; other errors leave the loop to the finished signal.
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) loop.quit();
  });
  process.start();
  // Waits with no time limit; on failure Qt's error text is handed back.
  if (!process.waitForStarted(-1)) {
    if (error) *error = process.errorString();
    return false;
  }
  // A process that already ended has sent finished before the loop runs, so waiting would never
  // end; user input is kept out meanwhile.
  if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return true;
}

SyncMessagesAsBoxes::SyncMessagesAsBoxes(SyncDialogServices& services) {
  // The sink holds `services` by reference, so it must outlive this object.
  SetSyncMessageSink([&services](const std::string& caption, const std::string& text) {
    services.ShowError(QApplication::activeWindow(), FromUtf8(text), FromUtf8(caption));
  });
}

// Clearing the sink keeps later messages from reaching the services after this object is gone.
SyncMessagesAsBoxes::~SyncMessagesAsBoxes() { SetSyncMessageSink(nullptr); }

}  // namespace corvalin
