// The main window's commands on the current database window and its records: finding and committing
// the record windows, opening a database by path or beside another, the explorer toggle, install to
// handheld, and the record actions across databases (delete with the linked records, copy and move
// into another database of the same layout, the records as text to a file or the clipboard, move to
// top or bottom) with the walks along Link fields, and the field statistics report.
//
// RecordActions registers its commands in the neighbours' command table. Attach, once the main window
// exists, answers the engine's cascade of linked deletions (EngineHost::DeleteLinkedRecords).
// Pieces of other parts come in through the std::function seams below; each has a plain default.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "desktop_seams.h"
#include "filters.h"
#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;
class TDBListView;
class TDatabaseListView;

class RecordActions {
 public:
  // Registers the commands of the Actions and Move menus, Window > Show DB Browser, File > Install to
  // Handheld/Smartphone and Copy Record To Clipboard.
  explicit RecordActions(DesktopNeighbours& neighbours);
  ~RecordActions();
  RecordActions(const RecordActions&) = delete;
  RecordActions& operator=(const RecordActions&) = delete;

  // Answers the main window's host for linked deletions and sets the explorer toggle's caption.
  void Attach(TDatabaseListView& main);

  // ---- Seams (the handheld part's by default) ----
  // The database picker (ChooseDatabaseFile): the chosen path, empty when cancelled.
  std::function<QString(TDatabaseListView&)> chooseDatabaseFile;
  // The install dialog for one file and a preselected user: its modal result.
  std::function<int(TDatabaseListView&, const QString& path, const QString& user)> runInstallDialog;
  // The handheld user whose folder holds a path ("" when none), whether the path lies in a directly
  // synchronised user folder, and queuing a file for a user's install folder.
  std::function<QString(const QString&)> findUserOfPath;
  std::function<bool(const QString&)> isFileInUserFolder;
  std::function<void(TDatabaseListView&, const QString& user, const QString& path)> installToUser;
  // The explorer panel shown (true) or hidden.
  std::function<void(TDatabaseListView&, bool)> showExplorerPanel;

  // ---- The current window ----
  // The active list window, after pressing OK on its active record window; null when none.
  static TDBListView* GetActiveListWindow(TDatabaseListView& main);
  // Presses OK on the record editor and the designed-form window of every list window whose database
  // path equals `path` (letter case ignored); the Other form leaves the given window's alone.
  static void CommitRecordWindows(TDatabaseListView& main, const QString& path);
  static void CommitOtherRecordWindows(TDatabaseListView& main, const QString& path, const ListWindow* except);
  static void FocusActiveListWindow(TDatabaseListView& main);

  // ---- Opening by path ----
  void OpenDatabaseByPath(TDatabaseListView& main, const QString& path);
  void OpenDatabaseBeside(TDatabaseListView& main, const QString& name, const CorvalinPDB* database);

  // ---- Commands ----
  void ShowDBExplorerClick(TDatabaseListView& main);
  void InstallFileClick(TDatabaseListView& main);
  void ActionsCopyRecordToNewExecute(TDatabaseListView& main);
  void ActionsDeleteRecordsExecute(TDatabaseListView& main);
  void ActionsCopyRecordsToExecute(TDatabaseListView& main) { CopyOrMove(main, 0); }
  void ActionsMoveRecordsToExecute(TDatabaseListView& main) { CopyOrMove(main, 1); }
  void CopyRecordsToClipboard(TDatabaseListView& main) { RecordsAsText(main, true); }
  void CopyRecordToClipboardClick(TDatabaseListView& main) { CopyRecordsToClipboard(main); }
  void ActionsExportRecordsExecute(TDatabaseListView& main) { RecordsAsText(main, false); }
  void MoveToTopExecute(TDatabaseListView& main);
  void MoveToBottomExecute(TDatabaseListView& main);
  void ActionsRunReportsExecute(TDatabaseListView& main);

  // The number that means "the listed records" to CopyRecordsToDatabase.
  static constexpr uint32_t kListedRecords = 64999;
  // Copies (move 0) or moves (1) record `record`, or the listed records, of the window's database into
  // a database the user chooses.
  void CopyRecordsToDatabase(TDatabaseListView& main, int move, uint32_t record, TDBListView* window,
                             CorvalinPDB* source);
  // One record to a text file the user chooses (the list window's popup menu).
  void ExportRecordToText(TDatabaseListView& main, uint32_t record, CorvalinPDB* database);
  // Appends record `record` as text at `depth`, its Link fields' records below it one level deeper.
  void WriteRecordText(TDatabaseListView& main, uint32_t record, CorvalinPDB* database, int depth, QByteArray& out);
  // The whole file on the clipboard as text; false when it cannot be read.
  static bool CopyFileToClipboard(TDatabaseListView& main, const QString& path);

  // ---- Linked databases ----
  // The database behind Link field `field` of record `record`, borrowed from the cache after the access
  // check of `operation`, with `filter` set to select the records linked to it; null after a message.
  CorvalinPDB* OpenLinkTargetOfRecord(TDatabaseListView& main, int field, CorvalinPDB* source, LinkFilter* filter,
                                      int operation, uint32_t record);
  // The same for a link number without a record: *linkNumber and *linkedField are filled; a missing
  // file gives null without a message.
  CorvalinPDB* OpenLinkTargetDatabase(TDatabaseListView& main, int field, CorvalinPDB* source, int32_t* outLinkNumber,
                                      int32_t* outLinkedField, int operation, int32_t linkNumber);
  // Gives a linked database back to the cache: saved (encrypted first when it asks for it) when this
  // was its last user and it changed; the windows of its path refill at their next activation.
  void ReleaseLinkedDatabase(TDatabaseListView& main, CorvalinPDB* database);
  // Deletes the records that record `record`'s Link fields point to, and theirs in turn; a cycle of
  // links ends at the first record met again.
  void DeleteLinkedRecords(TDatabaseListView& main, uint32_t record, CorvalinPDB* database);
  // The display text of the record of the linked database with that link number and key; empty when
  // none.
  QByteArray LookUpLinkedValue(TDatabaseListView& main, int field, int32_t linkNumber, CorvalinPDB* source,
                               const RecordKey& key);

  // ---- Field report ----
  // Computes the statistics of one field over the listed records and shows them; the results
  // dialog's modal result (3 asks for a new report), 0 when it could not be shown.
  int RunFieldReport(TDatabaseListView& main, int field, CorvalinPDB* database);

 private:
  void CopyOrMove(TDatabaseListView& main, int move);
  void RecordsAsText(TDatabaseListView& main, bool clipboard);
  // Writes the records (the listed ones when `record` is kListedRecords) into the file; false when the
  // file cannot be created.
  bool WriteRecordsToFile(TDatabaseListView& main, const QString& path, uint32_t record, CorvalinPDB* database);
  void SaveForRelease(TDatabaseListView& main, CorvalinPDB* database);

  DesktopNeighbours& neighbours_;
  QPointer<TDatabaseListView> main_;
  // The field report's dialogs over the design dialogs seam.
  // The records of the current text walk, by file and record id, so that a cycle of links ends.
  std::set<std::pair<std::string, std::string>> walked_;
};

// The file of the database Link field `field` of `source` links to, and the field of it that names its
// records (*linkedField); empty when none is found.
std::string LinkTargetPath(const CorvalinPDB& source, int field, int32_t* linkedField);
// The display text of the record of the linked database whose field `linkedField` holds the link number
// with that key; empty when none.
QByteArray LinkedRecordText(const CorvalinPDB& linked, int32_t linkedField, int32_t linkNumber, const RecordKey& key);

}  // namespace corvalin
