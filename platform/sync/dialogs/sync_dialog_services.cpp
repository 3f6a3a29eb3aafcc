/*
 * Implements the dialog services twice over. QtSyncDialogServices opens real message boxes, file
 * dialogs and modal loops, but when NobodyToAnswer reports that nobody can answer, it prints
 * through TellUnseen and AnswerUnasked instead. DescribingSyncDialogServices inherits the file
 * dialog and program start from it, prints messages on standard output, and closes each dialog
 * right after it starts. RunProgramAndWait runs a child process inside a local event loop.
 * SyncMessagesAsBoxes points the settings library's message sink at ShowError for as long as the
 * object lives.
 */
#include "sync_dialog_services.h"

#include <QApplication>
#include <QDialog>
#include <QEventLoop>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "display_env.h"
#include "sync_messages.h"

namespace corvalin {

// Nobody to see a box (display_env.h): an error goes to standard error, a question is answered No and a
// dialog or file dialog is cancelled.
void QtSyncDialogServices::ShowError(QWidget* parent, const QString& text, const QString& caption) {
  if (NobodyToAnswer()) {
    TellUnseen(qPrintable(caption), qPrintable(text));
    return;
  }
  // Ok is the only button, so the result of exec is not needed; exec returns once the box is
  // dismissed.
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
  box.exec();
}

bool QtSyncDialogServices::ConfirmDestroying(QWidget* parent, const QString& text, const QString& caption) {
  if (NobodyToAnswer()) {
    TellUnseen(qPrintable(caption), qPrintable(text));
    AnswerUnasked(qPrintable(caption), "answered No");
    return false;
  }
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, parent);
  // With No as both the default and the Escape button, Enter or Escape returns false; only an
  // explicit Yes makes the comparison below true.
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

QString QtSyncDialogServices::OpenFile(QWidget* parent, const QString& title, const QString& filter,
                                       const QString& defaultSuffix) {
  if (NobodyToAnswer()) {
    AnswerUnasked(qPrintable(title), "cancelled");
    return QString();
  }
  QFileDialog dialog(parent, title, QString(), filter);
  // ExistingFile lets the dialog accept only a file that exists. The default suffix is added to a
  // typed name that has none.
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setDefaultSuffix(defaultSuffix);
  // A cancelled dialog gives the empty string. So does an accepted dialog with no file selected.
  // Callers read the empty string as a cancel.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

int QtSyncDialogServices::RunDialog(QDialog& dialog) {
  if (NobodyToAnswer()) {
    AnswerUnasked(qPrintable(dialog.windowTitle()), "cancelled");
    return QDialog::Rejected;
  }
  return dialog.exec();
}

DescribingSyncDialogServices::DescribingSyncDialogServices(std::function<void(QDialog&)> describeContents)
    : describeContents_(std::move(describeContents)) {}

void DescribingSyncDialogServices::ShowError(QWidget*, const QString& text, const QString& caption) {
  std::printf("%s: %s\n", caption.toUtf8().constData(), text.toUtf8().constData());
  std::fflush(stdout);
}

bool DescribingSyncDialogServices::ConfirmDestroying(QWidget*, const QString& text, const QString& caption) {
  std::printf("%s: %s (No)\n", caption.toUtf8().constData(), text.toUtf8().constData());
  std::fflush(stdout);
  return false;
}

int DescribingSyncDialogServices::RunDialog(QDialog& dialog) {
  // The zero-delay timer fires only after exec below has started the dialog's own event loop, so
  // reject ends that loop. Because the timer belongs to the dialog, it is dropped if the dialog is
  // destroyed first.
  QTimer::singleShot(0, &dialog, [this, &dialog] {
    std::printf("%s\n", dialog.windowTitle().toUtf8().constData());
    if (describeContents_) describeContents_(dialog);
    std::fflush(stdout);
    dialog.reject();
  });
  return dialog.exec();
}

bool DescribeAndExitRequested() {
  // Any non-empty value counts, "0" included; an unset or empty variable gives false.
  const char* describe = std::getenv("CORVALIN_DESCRIBE_AND_EXIT");
  return describe && *describe;
}

bool QtSyncDialogServices::RunProgramAndWait(const QString& program, const QStringList& arguments, QString* error) {
  QProcess process;
  process.setProgram(program);
  process.setArguments(arguments);
  // ForwardedChannels sends the child's standard output and standard error straight to this
  // process's own.
  process.setProcessChannelMode(QProcess::ForwardedChannels);
  QEventLoop loop;
  // The loop ends when the process finishes. It also ends on FailedToStart, because a program that
  // never started emits no finished signal and the loop would otherwise never end.
  QObject::connect(&process, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&process, &QProcess::errorOccurred, &loop, [&](QProcess::ProcessError e) {
    if (e == QProcess::FailedToStart) loop.quit();
  });
  process.start();
  // A timeout of -1 waits with no time limit. The error string is stored only when the caller
  // passed a place for it.
  if (!process.waitForStarted(-1)) {
    if (error) *error = process.errorString();
    return false;
  }
  // If the program already ended while waitForStarted ran, the loop is skipped.
  // ExcludeUserInputEvents keeps paint events flowing but holds back clicks and keys, so the
  // windows repaint and take no input.
  if (process.state() != QProcess::NotRunning) loop.exec(QEventLoop::ExcludeUserInputEvents);
  return true;
}

SyncMessagesAsBoxes::SyncMessagesAsBoxes(SyncDialogServices& services) {
  // The lambda holds a reference to services, so the services object has to outlive this one.
  SetSyncMessageSink([&services](const std::string& caption, const std::string& text) {
    services.ShowError(QApplication::activeWindow(), FromUtf8(text), FromUtf8(caption));
  });
}

// A null sink hands the library's messages back to standard error.
SyncMessagesAsBoxes::~SyncMessagesAsBoxes() { SetSyncMessageSink(nullptr); }

}  // namespace corvalin
