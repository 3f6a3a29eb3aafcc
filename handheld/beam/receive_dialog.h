// Receiving data: dialog 162 watches the device's documents folder for files beamed to it and takes in
// the chosen one: a database (".pdb", ".cvp") moves into the product folder (dialog 164 decides when a
// database of that name is there), a record (".cvl") or record set (".cvm") is added to the database of
// the file's name. Received files are checked before anything of them is kept (beam_files.h): a database is
// read whole through the engine's checked reader, records must fit the database's layout; a file that is
// damaged, too large or does not fit is refused with a message naming it and the cause, and deleted. Links
// in the documents folder are never followed. The dialog also says whether the device's receiver is ready.
#pragma once

#include <QCheckBox>
#include <QFileSystemWatcher>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

#include "handheld_app.h"
#include "phone_screen.h"

namespace corvalin::handheld {

// Dialog 162, titled "Receive Data" (not the placeholder "Dialog"); bar 163: "Receive in Corvalin" 40133,
// "Finish" 40035.
class ReceiveDataDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit ReceiveDataDialog(HandheldApp& app);
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;

  // 0, or -1 when the folders cannot be had or hold nothing.
  int ListReceivedFiles();
  void ImportReceivedFile();
  void ResolveReceivedConflict(const std::string& received, const std::string& target);

  QListWidget* List() { return list_; }
  QLabel* Label() { return label_; }
  // Whether the device's receiver is ready (its status).
  QLabel* ReceiverStatus() { return status_; }
  QFileSystemWatcher* Watcher() { return watcher_; }

 private:
  HandheldApp& app_;
  QLabel* label_;
  QLabel* status_;
  QListWidget* list_;
  QFileSystemWatcher* watcher_;
};

// Dialog 164, titled "Replace?" as the database list's same question: Overwrite, Sync or Ignore a received
// file that conflicts with a stored one; `stored` names the stored file the question is about.
class FormsFileConflictDialog : public HandheldDialog {
  Q_OBJECT
 public:
  explicit FormsFileConflictDialog(HandheldApp& app, const QString& stored = QString());
  void InitDialog() override;
  void OnCommand(int command) override;
  void OnTimer(int id) override;
  QLabel* Text() { return text_; }
  QPushButton* OverwriteButton() { return overwrite_; }
  QPushButton* SyncButton() { return sync_; }
  QPushButton* IgnoreButton() { return ignore_; }
  QCheckBox* DoNotShowBox() { return doNotShow_; }

 private:
  void TakeConflictChoice(int choice);
  HandheldApp& app_;
  QString stored_;
  QLabel* text_;
  QPushButton* overwrite_;
  QPushButton* sync_;
  QPushButton* ignore_;
  QCheckBox* doNotShow_;
};

// ShowReceiveDataDialog: runs dialog 162 directly.
int ShowReceiveDataDialog(HandheldApp& app);
// The product folder of the received databases (the documents folder's "Corvalin"); empty when it cannot
// be had.
std::string ReceivedDatabasesFolder(HandheldApp& app);
// Adds the record of a ".cvl" / the records of a ".cvm" to the database of the file's name: 1 added (a
// record set of 0 records counts), 0 not (the reason shown).
int ReceiveRecordFile(HandheldApp& app, const std::string& received);
int ReceiveRecordSet(HandheldApp& app, const std::string& received);
// The Sync rule: the received file is newer than the stored one when its last write comes later, to the
// millisecond.
bool ReceivedIsNewer(const DeviceFileTime& received, const DeviceFileTime& stored);

}  // namespace corvalin::handheld
