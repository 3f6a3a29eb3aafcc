// "Export Database" (TExportDatabase), the CSV export dialog: the output file with Browse, the five options
// of a CSV export and "&Export Database". Its choices are the program's (DesktopState::exportSettings), so
// they persist between exports and in the settings file. CSVFileClick runs it on the active database
// window and writes the file with CorvalinPDB::ExportCsv.
#pragma once

#include <QDialog>

#include "command_line.h"
#include "csv_export.h"
#include "desktop_services.h"

class QButtonGroup;
class QCheckBox;
class QLineEdit;
class QPushButton;

namespace corvalin {

class CorvalinPDB;
class TDBListView;
class TDatabaseListView;
struct DesktopState;
struct ExportDialogSettings;
struct ExportControl;

class TExportDatabase : public QDialog {
  Q_OBJECT

 public:
  explicit TExportDatabase(DesktopServices& services, QWidget* parent = nullptr);
  // The controls from the settings and the output name.
  void Load(const ExportDialogSettings& settings, const QString& outputPath);
  // The controls into the settings.
  void Store(ExportDialogSettings& settings) const;
  QString OutputPath() const;

  // Browse: a save dialog for the output name (asks before overwriting).
  void BrowseButtonClick();
  void ExportButtonClick() { done(kModalOk); }
  void CancelButtonClick() { done(kModalCancel); }

  QLineEdit* CSVFileName = nullptr;
  QPushButton* BrowseButton = nullptr;
  QCheckBox* UseQuotes = nullptr;
  QCheckBox* FirstRecordFieldNames = nullptr;
  QCheckBox* ExportWithinFilters = nullptr;
  QCheckBox* ExportRecordIds = nullptr;
  QButtonGroup* ExportUsing = nullptr;  // 0 field order, 1 physical order
  QPushButton* ExportButton = nullptr;
  QPushButton* CancelButton = nullptr;

 private:
  DesktopServices& services_;
};

// TDatabaseListView::CSVFileClick: the export dialog on the active list window (its record window's
// changes stored first); on "&Export Database" the CSV file is written with the dialog's options, the
// "EXPORT LINKED AS" setting and the progress window, and the outcome is reported. 1 written, 0 failed
// (after the message), -1 nothing to export or cancelled.
int CSVFileClick(TDatabaseListView& main);

// ExportCsv of `db` into `path` with the options given and the program's "CSV SEPARATOR" (which takes
// the place of the options' separator), with the progress window and its Cancel button (ExportProgress;
// none when the options are quiet); once the progress window is gone, a failure is reported with the
// engine's sentence naming the file and the system's cause, and so is a cancel. 1 written, 0 failed, -1
// cancelled (no file written).
int WriteCsvFile(TDatabaseListView& main, CorvalinPDB& db, CsvExportOptions options, const QString& path);
// The same with the program's state and messages given (a run without the main window), stopped by the
// options' control when they have one.
int WriteCsvFile(const DesktopState& state, MessageService& messages, CorvalinPDB& db, CsvExportOptions options,
                 const QString& path);
// Its two halves: the export alone (the failure's sentence into *failure), and the report of its
// outcome (`written` as the export gave it); the outcome again.
int ExportCsvFile(const DesktopState& state, CorvalinPDB& db, CsvExportOptions options, const QString& path,
                  std::string* failure);
int TellCsvExport(MessageService& messages, int written, const std::string& failure);

// The options of the command line's CSV export: every record, quotes, names line, physical order, the
// record id column and silent mode as the parameters say, Linked values as SHOWVALUEFROM:{...} says
// (else the "EXPORT LINKED AS" setting `linkedAs`).
CsvExportOptions CommandLineCsvOptions(const CommandLineOptions& options, int linkedAs);

}  // namespace corvalin
