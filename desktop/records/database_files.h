// The main window's database file operations: File New, Open, Save, Save As and Close, the common open
// of a database file into a window slot (access level, password, previous-format conversion), the
// linked open of a record window's Link button, the start view and start-up option of a new window, and
// two helpers of the command-line runner (CheckOverwrite, ReadBracedArgument).
//
// DatabaseFiles plugs into the shell as its DatabaseOpener and registers the File commands in the
// neighbours' command table. Handheld-user folders come through two seams (findUserOfPath,
// isFileInUserFolder), which the handheld user directory answers unless a test replaces them.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMdiSubWindow;
class QWidget;

#include "desktop_seams.h"
#include "file_system.h"
#include "pdb_format.h"

namespace corvalin {

struct DatabaseResult;

// What a failed save tells the user: the engine's sentence naming the file and the cause ("Cannot Save
// File: <file> (<cause>)").
QString SaveFailureText(const DatabaseResult& result);
// A path the engine cannot take (1,024 bytes or more): the sentence naming it.
QString PathTooLongText(const QString& path);

struct DesktopServices;
struct DesktopState;
class EngineHost;
class MessageService;
class TDBListView;
class TDatabaseListView;

// The request of a linked open: 0 nothing, 1 select the record whose link number in `field` equals
// `linkNumber`, 2 search `text` in `field`.
struct LinkRequest {
  int kind = 0;
  int field = -1;
  uint32_t linkNumber = 0;
  QString text;
  RecordKey recordKey;
};

// Results of OpenDatabaseFile.
enum OpenResult { kOpenDone = 1, kOpenRefused = -1, kOpenNotDatabase = -2, kOpenCancelled = 2 };

class DatabaseFiles : public DatabaseOpener {
 public:
  // Registers FileNew, FileOpen, FileSave, FileSaveAs and FileClose in the command table and becomes the
  // neighbours' opener.
  explicit DatabaseFiles(DesktopNeighbours& neighbours);

  // Handheld seam: the user whose folder holds a path (empty when none) and whether the path lies in a
  // folder that a conduit synchronises directly.
  std::function<QString(const QString&)> findUserOfPath;
  std::function<bool(const QString&)> isFileInUserFolder;

  // ---- DatabaseOpener ----
  // 1 opened; -1 refused by the access level; -2 not a database, conversion declined or failed, or
  // unreadable; 2 the password prompt was cancelled.
  int OpenDatabaseFile(TDatabaseListView& main, const QString& path, int slot) override;
  bool CheckConduitFolder(TDatabaseListView& main, QString& path) override;

  // ---- Commands ----
  void FileNewExecute(TDatabaseListView& main);
  void FileOpenExecute(TDatabaseListView& main);
  void FileSaveExecute(TDatabaseListView& main);
  void FileSaveAsExecute(TDatabaseListView& main);
  void FileCloseExecute(TDatabaseListView& main);
  void FileDBPropertiesExecute(TDatabaseListView& main);

  // 0 opened (also when the database was not read); -1 no free slot, not a database, refused or cancelled.
  int OpenLinkedDatabase(TDatabaseListView& main, const QString& path, int show, const LinkRequest& request,
                         int linkingSlot);
  static void ApplyStartView(TDBListView& window);
  static void ApplyStartupOption(TDBListView& window);

  // Saves the window's database (the Save steps): 1 saved; 0 the file dialog or the conduit question was
  // cancelled; kSaveNotEncrypted the encryption prompt was cancelled (told, nothing written); kSaveFailed
  // the write failed ("Error" in the window's panel 0, and a message naming the file and the cause,
  // SaveFailureText). `askPath` forces the save dialog (Save As).
  static constexpr int kSaveNotEncrypted = -1;
  static constexpr int kSaveFailed = -2;
  int SaveWindowDatabase(TDatabaseListView& main, TDBListView& window, bool askPath);
  // Holds the database's file for a save (the engine's file hold, waiting the default time while
  // another program holds it). False, after saying so, when the wait ran out; true otherwise, with the
  // hold in *hold, or none for a file that does not exist yet or cannot be held.
  static bool HoldForSave(TDatabaseListView& main, CorvalinPDB* db, std::unique_ptr<corvalin::FileLock>* hold);

  // 1 write to the path; 2 write to the newly chosen path (in `path`); 0 cancelled.
  static int CheckOverwrite(TDatabaseListView& main, QString& path, int kind);
  // The same with the state and services of a run that has no main window (`parent` of the save dialog
  // may be null).
  static int CheckOverwrite(const DesktopState& state, DesktopServices& services, QWidget* parent, QString& path,
                            int kind);

  // The titles of the grid's printed and HTML output in the slot's window become the database name.
  static void SetGridOutputTitles(TDatabaseListView& main, int slot);

  // The list window in a slot when it is a TDBListView, else null.
  static TDBListView* DatabaseWindow(TDatabaseListView& main, int slot);
  // The database window a command acts on, by the active-window rule (TDatabaseListView::
  // FindActiveSlot): its slot (-1 when none), the record window found on the way (null when the list
  // window itself is active), the window when it is a TDBListView and its database.
  struct ActiveWindow {
    int slot = -1;
    RecordWindow* record = nullptr;
    TDBListView* window = nullptr;
    CorvalinPDB* db = nullptr;
  };
  static ActiveWindow FindActiveWindow(TDatabaseListView& main);
  // A new list window in the slot, placed and watched as every list window is; null when the slot
  // cannot take it.
  static TDBListView* NewWindow(TDatabaseListView& main, DesktopNeighbours& neighbours, int slot);
  // Places a new database window's frame inside the visible part of the main window's work area: right
  // of the DB Browser panel when it is shown (so that the panel covers none of its buttons), one cascade
  // step down and right for each database window already open, made smaller where the area is small.
  static void PlaceNewWindow(TDatabaseListView& main, QMdiSubWindow& sub);
  // The access loop over a record 0: 1 open, -1 refused, 2 cancelled. The command-line password counts
  // when `commandLinePassword` is set. Also the check of a database that records are copied or moved to.
  static int AccessLoop(TDatabaseListView& main, const DbInfoRecord& info, bool commandLinePassword);
  // The same with the state, messages and password prompt of a run that has no main window.
  static int AccessLoop(const DesktopState& state, MessageService& messages, EngineHost& host,
                        const DbInfoRecord& info, bool commandLinePassword);

 private:
  // The database window of the Save commands: the active slot window or the owner of the active record
  // editor (committed first); designed-form windows do not count.
  TDBListView* CurrentSaveWindow(TDatabaseListView& main);
  void InstallAfterSave(TDatabaseListView& main, TDBListView& window, bool inUserFolder);

  DesktopNeighbours& neighbours_;
};

// Reads a value written in braces over several program parameters, from parameter `first` on: the text
// after the first "{" up to the next "}", parts joined with one blank. Empty when either brace is
// missing. Returns the index of the parameter where the search stopped (parameters.size() when it ran out).
int ReadBracedArgument(const QStringList& parameters, int first, QString& out);

}  // namespace corvalin
