// File > Import of CSV files: "Import Data" (TImportData: into a new database, or into the current one
// replacing or appending its records), "Import File Information" (TImportSelectFile: the input file, its
// names line, the column order and, for a new database, its name) and the import itself (ImportCsvFile),
// which reads the file record by record into a new database window or the active one with the progress
// window, checking the access levels of the current database first.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QString>

#include <functional>

#include "csv_import.h"
#include "desktop_services.h"
#include "report_choice_dialogs.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvalin {

class CorvalinPDB;
class TDatabaseListView;
class TDBListView;
class TProgressForm;
struct DesktopNeighbours;
struct ImportDialogSettings;

// Where an import goes.
enum CsvImportMode { kImportNewDatabase = 0, kImportReplace = 1, kImportAppend = 2 };
// ImportCsvRecords' result when the user cancelled the import.
constexpr int kImportCancelled = -2;

// "Import Data": the choice of where the records go (radio group ImportInto, CsvImportMode order).
class TImportData : public TChoiceDialog {
  Q_OBJECT

 public:
  explicit TImportData(QWidget* parent = nullptr);
  int Mode() const { return Choice(); }
  void SetMode(int mode) { SetChoice(mode); }
};

class TImportSelectFile : public QDialog {
  Q_OBJECT

 public:
  TImportSelectFile(DesktopServices& services, QWidget* parent = nullptr);
  // The controls from the settings; the database name row only when asked for.
  void Load(const ImportDialogSettings& settings, bool showDatabaseName);
  void Store(ImportDialogSettings& settings) const;
  // Browse: an open dialog for an existing CSV file.
  void BrowseButtonClick();
  // "&Import from .CSV File": closes with OK only for an existing file and, when shown, a database name.
  void ImportButtonClick();
  void CancelButtonClick() { done(kModalCancel); }

  QLineEdit* CSVFileName = nullptr;
  QPushButton* BrowseButton = nullptr;
  QCheckBox* HasFieldNames = nullptr;
  QButtonGroup* ImportUsing = nullptr;  // 0 field order, 1 physical order, 2 custom order
  QComboBox* CSVEncoding = nullptr;     // the file's character set: a CsvEncoding
  QLabel* DatabaseNameLabel = nullptr;
  QLineEdit* DatabaseName = nullptr;
  QPushButton* ImportButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  DesktopServices& services_;
};

// One import's file and choices, given with the call.
struct CsvImportRequest {
  QString csvPath;
  QString databaseName;            // the name of a new database
  const int* mapping = nullptr;    // kCsvCustomOrder: the column of each field (100 entries)
  int order = kCsvFieldOrder;      // kCsvFieldOrder, kCsvPhysicalOrder or kCsvCustomOrder
  int mode = kImportNewDatabase;   // CsvImportMode
  bool hasFieldNames = false;      // the file's first line names the columns
  bool silent = false;             // no progress window; the recalculation shows none either
  // How the file is read and what a full database's message says; ImportCsvFile and ImportCsvFileInto
  // take them from the program's settings ("CSV SEPARATOR", the import dialog's character set) and
  // whether a command-line conversion runs.
  char separator = ',';
  int encoding = 0;                // CsvEncoding
  bool converting = false;         // a command-line conversion: a full database imports nothing
  // Asked for by the user in a window (File > Import): replacing the records asks first, and an import
  // into the current database shows a Cancel that puts the database back as it was (so does a
  // conversion's import into an existing database, run with windows).
  bool interactive = false;
};

// The import. 1 done; 0 failed or refused (after its message), or cancelled in a window (after its
// message, the database as it was); kImportCancelled a conversion's import cancelled (the database as it
// was, no message: the conversion tells it); -1 nothing to import into. `neighbours`
// give the new database's list window its neighbours and Linked texts the record actions.
int ImportCsvFile(TDatabaseListView& main, DesktopNeighbours& neighbours, CsvImportRequest request);

// The same with the list window whose database is imported into (modes kImportReplace and kImportAppend)
// given; null: the active list window, as above.
int ImportCsvFileInto(TDatabaseListView& main, DesktopNeighbours& neighbours, TDBListView* target,
                      CsvImportRequest request);

// TDatabaseListView::FileImportExecute: the import dialogs and the import. The remembered choice of
// TImportData is `mode`.
void FileImportExecute(TDatabaseListView& main, DesktopNeighbours& neighbours, int& mode);

// The import file dialog on its own (dropped files): its modal result.
int ShowImportSelectFile(TDatabaseListView& main, const QString& csvPath, bool showDatabaseName);

// What an import's surroundings do while ImportCsvRecords reads the file: tell a message (caption given),
// show the progress (null: none), commit the open record windows of the database before its records are
// replaced, and the engine's hooks (pictures, Linked texts).
// The progress an import shows (the progress window's steps).
class CsvImportProgress {
 public:
  virtual ~CsvImportProgress() = default;
  virtual void Begin(const QString& text, long maximum) = 0;
  // The bar's new end, once the records are counted (the run and a cancel asked for go on).
  virtual void SetMaximum(long maximum) = 0;
  virtual void SetStatusText(const QString& text) = 0;
  virtual void Step(long position) = 0;
  virtual void End() = 0;
  // True once the user cancelled a run that may be cancelled (the import then stops).
  virtual bool Cancelled() const { return false; }
};

struct CsvImportSurroundings {
  std::function<void(const QString& text, const QString& caption)> warn;
  CsvImportProgress* progress = nullptr;
  std::function<void()> beforeReplace;
  // Asked after the access checks, before the records are replaced; false (nothing imported, -1) when
  // the user keeps them. Null: not asked.
  std::function<bool()> confirmReplace;
  CsvImportHooks hooks;
};

// The display text of the record a Linked field's value names: the field, the link number and the linked
// record's key; empty when none.
using LinkedTextLookUp = std::function<QByteArray(int field, int32_t linkNumber, const RecordKey& key)>;
// The engine's hooks of an import: pictures read through Qt's image readers, Linked texts by `lookUp`.
CsvImportHooks ImportHooks(const LinkedTextLookUp& lookUp);
// A picture file drawn into a white 160 x 100 canvas from its top left corner and read as an Image value
// (Qt Gui); false when it cannot be read.
bool LoadPictureValue(const char* path, uint8_t* value);
// The Linked texts alone (no picture reader: Qt Gui), for a run without windows, which gives its own.
CsvImportHooks LinkedTextHooks(const LinkedTextLookUp& lookUp);

// The records of the CSV file into the database, as ImportCsvFileInto reads them (for a new database its
// name and the layout from the file's columns first). 1 done; 0 failed after its message (the records
// read so far stay); -1 nothing was imported (the file could not be opened, or the access was refused);
// kImportCancelled the progress was cancelled (the records read so far stay: the caller puts the
// database back as it was).
int ImportCsvRecords(CorvalinPDB& db, const CsvImportRequest& request, const CsvImportSurroundings& around);

}  // namespace corvalin
