// The seams through which the windows and dialogs of the neighbouring parts of the desktop manager plug
// into the shell without the shell knowing them: the database list window (TDBListView) and its record
// windows (TEditRecord, TFormLoadForm), opening a database file into a window slot, the command-line
// runner, CSV import and export, and the handlers of the menu commands that other parts own.
//
// The program fills every seam with its real part in one place, DesktopComposition
// (desktop/desktop_composition.h); tests fill them with their own doubles.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <map>

class QFont;
class QWidget;

namespace corvalin {

class CorvalinPDB;
class EditorCommands;
class RecordActions;
class TDBListView;
class TDatabaseListView;
struct DbInfoRecord;

// How a window's closing steps may reach the user, given with the call. The closing of every window
// after a time without use (TDatabaseListView::InactivityTimerTimer) is `unattended`: nobody is there to
// answer, so a changed database is saved without the question (as with the "auto save files"
// preference) and what needs the access password is refused without asking (CheckAccessLevel).
struct CloseOptions {
  bool unattended = false;
};

// A record window as the shell sees it: the record editor TEditRecord or the designed-form window
// TFormLoadForm of one list window.
class RecordWindow {
 public:
  virtual ~RecordWindow() = default;
  // The window's widget (an MDI child of the main window).
  virtual QWidget* Widget() = 0;
  // true for TFormLoadForm, false for TEditRecord.
  virtual bool IsDesignedForm() const = 0;
  // Reloads the owner's current record and brings the window to the front.
  virtual void ShowRecord() = 0;
  // The OK handler (TEditRecord::OKButtonClick, TFormLoadForm::OKClick): stores the record and closes.
  virtual void OKClick() = 0;
  // TEditRecord::CommitRecord (the designed-form window presses OK), with the closing step's options.
  virtual void CommitRecord(const CloseOptions& options = {}) = 0;
  virtual void CopyRecordToNew() = 0;
  virtual void DeleteRecord() = 0;
  // The Edit menu on the window's focused edit.
  virtual void CopyFromFocusedEdit() = 0;
  virtual void CutFromFocusedEdit() = 0;
  virtual void PasteToFocusedEdit() = 0;
  // The designed-form window's close-list-window flag (the editor has none).
  virtual void SetCloseListWindowFlag(bool flag) { (void)flag; }
  // The record shown (65,000 for a new record): the current record of the record actions.
  virtual uint32_t RecordShown() const = 0;
};

// A database list window TDBListView as the shell sees it. Its widget lives in a slot of the main
// window (TDatabaseListView::PlaceListWindow); the slot is emptied when that widget is destroyed.
// Closing goes through the widget's close(), which may refuse (the save question answered Cancel, a
// failed save): the widget then stays and close() returns false.
class ListWindow {
 public:
  virtual ~ListWindow() = default;
  virtual QWidget* Widget() = 0;
  // The database shown (null while none is loaded).
  virtual CorvalinPDB* Database() const = 0;
  virtual int WindowSlot() const = 0;
  // The open record editor / designed-form window, null when none.
  virtual RecordWindow* Editor() const = 0;
  virtual RecordWindow* FormView() const = 0;
  // NewRecordMode: 1 while the record window shows a new record.
  virtual void SetNewRecordMode(int mode) = 0;
  // RefillPending / RefilterPending: done at the window's next activation.
  virtual void SetRefillPending(bool flag) = 0;
  virtual void SetRefilterPending(bool flag) = 0;
  // The shared grid font for the grid and its fixed cells.
  virtual void ApplyGridFont(const QFont& font) = 0;
  virtual void FocusGrid() = 0;
  // The closing step before the widget closes (TDBListView::SaveDatabase): commits the record windows,
  // saves a changed database (asking first unless the preference or the options say not to) and gives
  // the database back. 0 when the window must stay (the question answered Cancel, a failed save).
  virtual int SaveDatabase(const CloseOptions& options = {}) = 0;
};

// Makes the record windows of a list window (the record editor part provides it).
class RecordWindowFactory {
 public:
  virtual ~RecordWindowFactory() = default;
  // The record editor / designed-form window for the owner's current record; null when none can be made.
  virtual RecordWindow* CreateEditor(ListWindow& owner) = 0;
  virtual RecordWindow* CreateFormView(ListWindow& owner) = 0;
};

// Opening a database file into a window slot (TDatabaseListView::OpenDatabaseFile and
// TDatabaseListView::CheckConduitFolder).
class DatabaseOpener {
 public:
  virtual ~DatabaseOpener() = default;
  // 1 when the file was opened into a new list window in the slot (placed with PlaceListWindow), else 0
  // after the opener's own message.
  virtual int OpenDatabaseFile(TDatabaseListView& main, const QString& path, int slot) = 0;
  // May replace the path by the synchronised copy in the conduit folder; false when the user cancelled.
  virtual bool CheckConduitFolder(TDatabaseListView& main, QString& path) = 0;
};

// What the command line asked for: the conversion kind (0 none, 1 "TOPDB" .. 6 "TOXML") and whether the
// conversion succeeded.
struct CommandLineResult {
  int kind = 0;
  bool succeeded = true;
};

class CommandLineRunner {
 public:
  virtual ~CommandLineRunner() = default;
  // TDatabaseListView::ProcessCommandLine over the program's parameters (without the program name).
  virtual CommandLineResult ProcessCommandLine(TDatabaseListView& main, const QStringList& parameters) = 0;
};

// CSV import and the export choices (File > Import, File > Export, dropped CSV files).
class InterchangeService {
 public:
  virtual ~InterchangeService() = default;
  virtual void FileExportExecute(TDatabaseListView& main) = 0;
  virtual void FileImportExecute(TDatabaseListView& main) = 0;
  // The import file dialog TImportSelectFile, with its database-name label and field shown when asked
  // and the CSV path filled in; the modal result (1 OK). It keeps its settings in the state.
  virtual int ShowImportSelectFile(TDatabaseListView& main, const QString& csvPath, bool showDatabaseName) = 0;
  // ImportCsvFile with no field mapping, not quiet, in field order (physical order when asked): mode 0
  // imports into a new database in a new window. `converting`: a command-line conversion, which keeps
  // what it imports only when the whole run succeeds. 1 done, 0 failed (after its message).
  virtual int ImportCsvFile(TDatabaseListView& main, const QString& csvPath, const QString& databaseName,
                            int importMode, bool hasFieldNames, bool physicalOrder = false,
                            bool converting = false) = 0;
};

// The design and report dialogs that the shell's commands show (database design, interchange and reports
// part). Each returns the dialog's modal result (1 OK, 2 Cancel, 3 the third action) and fills its out
// values only for the results the caller acts on.
class DesignDialogs {
 public:
  virtual ~DesignDialogs() = default;
  // TDBProperties: edits a working copy of the database-information record; after OK the caller copies
  // `info` back into the database.
  virtual int RunDBProperties(TDatabaseListView& main, CorvalinPDB* database, DbInfoRecord& info, bool untitled) = 0;
  // TDeleteRecords: the scope 0 within the filter, 1 outside it, 2 all records.
  virtual int RunDeleteRecords(TDatabaseListView& main, int& scope) = 0;
  // TEditFieldForm for one field (LoadFieldDefinition, the dialog, ApplyChanges on OK).
  virtual int RunEditField(TDatabaseListView& main, CorvalinPDB* database, int field) = 0;
  // TSelectReportFieldForm: the chosen field.
  virtual int RunSelectReportField(TDatabaseListView& main, const DbInfoRecord& info, int& field) = 0;
  // TReportResultsForm with the label and the results text; 3 asks for a new report.
  virtual int RunReportResults(TDatabaseListView& main, const QString& label, const QString& results) = 0;
  // TPrintOutputFormat: 0 record view, 1 list view.
  virtual int RunPrintOutputFormat(TDatabaseListView& main, int& format) = 0;
  // TEditPopupList for one field of the database.
  virtual int RunEditPopupList(TDatabaseListView& main, CorvalinPDB* database, int field) = 0;
};

// The neighbours of the shell. In the program every pointer is set (DesktopComposition); a test sets
// those it drives. The command table maps the objectName of a menu action ("FileOpen", "ActionsDeleteRecords", "MergeDatabase", ...)
// to its handler; the main window's handler members call it, and an action without a handler says that
// the command is not available.
struct DesktopNeighbours {
  DatabaseOpener* opener = nullptr;
  CommandLineRunner* commandLine = nullptr;
  InterchangeService* interchange = nullptr;
  RecordWindowFactory* recordWindows = nullptr;
  DesignDialogs* design = nullptr;
  // Called after each successful save of a database window's database (may be empty).
  std::function<void(TDatabaseListView&, CorvalinPDB*)> databaseSaved;
  std::map<QString, std::function<void(TDatabaseListView&)>> commands;

  // What the database windows and record windows reach of the other parts (null or empty: the
  // control that needs it is disabled or does nothing).
  // The record actions of the row popup, the field report and switching views (RecordActions).
  RecordActions* recordActions = nullptr;
  // The record editor's field buttons, popup list menus, date and time menus and drawing
  // (EditorPopupCommands).
  EditorCommands* editorCommands = nullptr;
  // The row popup's "&Set Value To.." for one field: the dialog's modal result.
  std::function<int(TDatabaseListView&, TDBListView&, int field)> setValueTo;
  // The row popup's "Print Record".
  std::function<void(TDatabaseListView&, CorvalinPDB*, uint32_t record)> printRecord;
  // The database properties dialog's start-up options (its modal result; *changed when OK changed
  // them) and the forms designer's information.
  std::function<int(TDatabaseListView&, QWidget* parent, DbInfoRecord& info, bool* changed)> runStartupOptions;
  std::function<void(TDatabaseListView&, QWidget* parent)> showFormsAd;
};

}  // namespace corvalin
