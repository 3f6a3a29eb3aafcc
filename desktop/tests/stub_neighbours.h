// Test doubles of the shell's seams, for tests that drive one part of the desktop manager without the
// others: a read-only list window that shows a database's fields and first records, opening a file
// through the database cache, a command line that opens one ".pdb" parameter, an import file dialog, no
// record windows and design dialogs that are not available. A test builds the parts it drives over them;
// each part takes its seam over through DesktopNeighbours. The program itself never uses them
// (DesktopComposition builds every real part).
#pragma once

#include <QWidget>
#include <memory>

#include "desktop_seams.h"

class QPlainTextEdit;

namespace corvalin {

class DBCache;

// A read-only window on one database: the stand-in of TDBListView.
class StubListWindow : public QWidget, public ListWindow {
  Q_OBJECT

 public:
  // Takes over one use of the database from the cache; gives it back when destroyed.
  StubListWindow(DBCache& cache, CorvalinPDB* database, int slot, QWidget* parent = nullptr);
  ~StubListWindow() override;

  QWidget* Widget() override { return this; }
  CorvalinPDB* Database() const override { return database_; }
  int WindowSlot() const override { return slot_; }
  RecordWindow* Editor() const override { return nullptr; }
  RecordWindow* FormView() const override { return nullptr; }
  void SetNewRecordMode(int) override {}
  void SetRefillPending(bool) override {}
  void SetRefilterPending(bool) override {}
  void ApplyGridFont(const QFont& font) override;
  void FocusGrid() override;
  // Nothing to save: the use of the database goes back when the window is destroyed.
  int SaveDatabase(const CloseOptions&) override { return 1; }
  // The text shown: the database name, its fields and its first records.
  QString Summary() const { return summary_; }

 private:
  DBCache& cache_;
  CorvalinPDB* database_;
  int slot_;
  QString summary_;
  QPlainTextEdit* text_ = nullptr;
};

class StubDatabaseOpener : public DatabaseOpener {
 public:
  int OpenDatabaseFile(TDatabaseListView& main, const QString& path, int slot) override;
  bool CheckConduitFolder(TDatabaseListView& main, QString& path) override;
};

class StubCommandLine : public CommandLineRunner {
 public:
  CommandLineResult ProcessCommandLine(TDatabaseListView& main, const QStringList& parameters) override;
};

class StubInterchange : public InterchangeService {
 public:
  void FileExportExecute(TDatabaseListView& main) override;
  void FileImportExecute(TDatabaseListView& main) override;
  int ShowImportSelectFile(TDatabaseListView& main, const QString& csvPath, bool showDatabaseName) override;
  int ImportCsvFile(TDatabaseListView& main, const QString& csvPath, const QString& databaseName, int importMode,
                    bool hasFieldNames, bool physicalOrder = false, bool converting = false) override;
};

class StubRecordWindows : public RecordWindowFactory {
 public:
  RecordWindow* CreateEditor(ListWindow&) override { return nullptr; }
  RecordWindow* CreateFormView(ListWindow&) override { return nullptr; }
};

// Every design and report dialog says that it is not available and gives Cancel.
class StubDesignDialogs : public DesignDialogs {
 public:
  int RunDBProperties(TDatabaseListView& main, CorvalinPDB*, DbInfoRecord&, bool) override;
  int RunDeleteRecords(TDatabaseListView& main, int&) override;
  int RunEditField(TDatabaseListView& main, CorvalinPDB*, int) override;
  int RunSelectReportField(TDatabaseListView& main, const DbInfoRecord&, int&) override;
  int RunReportResults(TDatabaseListView& main, const QString&, const QString&) override;
  int RunPrintOutputFormat(TDatabaseListView& main, int&) override;
  int RunEditPopupList(TDatabaseListView& main, CorvalinPDB*, int) override;
};

// Marks the database of every list window of the main window unchanged, so that closing the window (or a
// test's end) asks to save nothing.
void ForgetUnsavedChanges(TDatabaseListView& main);

// All stand-ins in one bundle.
class StubNeighbours {
 public:
  StubNeighbours();
  DesktopNeighbours& Neighbours() { return neighbours_; }

 private:
  StubDatabaseOpener opener_;
  StubCommandLine commandLine_;
  StubInterchange interchange_;
  StubRecordWindows recordWindows_;
  StubDesignDialogs design_;
  DesktopNeighbours neighbours_;
};

}  // namespace corvalin
