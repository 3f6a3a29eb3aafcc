/*
 * Builds the CSV export dialog, runs it and writes the export. CSVFileClick takes the active list
 * window's loaded database and binds the window. It fills the dialog from the program's export
 * settings, with a default output name made from the database path, and stores the choices back
 * even when the user cancels. On Export it turns those settings into CsvExportOptions, asks before
 * replacing a file, and hands off to WriteCsvFile. WriteCsvFile shows a progress window unless the
 * options are quiet and reports the outcome once that window is gone.
 */
#include "csv_export_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "command_line.h"
#include "corvalin_pdb.h"
#include "csv_export.h"
#include "database_files.h"
#include "dialog_buttons.h"
#include "dialog_rows.h"
#include "db_list_view.h"
#include "desktop_state.h"
#include "export_progress.h"
#include "main_window.h"
#include "record_actions.h"

namespace corvalin {

namespace {

// Pairs of caption and pattern, separated by '|', passed to the save dialog together with the
// default extension "CSV".
constexpr char kCsvSaveFilter[] = "Comma Separated Value (.CSV) File|*.csv|All Files (*.*)|*.*";
}  // namespace

int WriteCsvFile(TDatabaseListView& main, CorvalinPDB& db, CsvExportOptions options, const QString& path) {
  // A quiet export shows no progress window; the state-and-messages overload does the whole job,
  // including the report.
  if (options.quiet) return WriteCsvFile(main.State(), *main.Services().messages, db, options, path);
  std::string failure;
  int written = 0;
  {
    // The outcome is told once the progress window (and its Cancel) is gone.
    ExportProgress progress(main, QStringLiteral("Exporting to .CSV File..."), static_cast<long>(db.GetRecordCount()));
    // options.control points at this local, so it is valid only inside this block; options is the
    // function's own copy and is not used after the block.
    const ExportControl control = progress.Control();
    options.control = &control;
    written = ExportCsvFile(main.State(), db, options, path, &failure);
  }
  // The report comes after the progress window's destructor has run, and it returns the outcome
  // again: 1 written, 0 failed, -1 cancelled.
  return TellCsvExport(*main.Services().messages, written, failure);
}

TExportDatabase::TExportDatabase(DesktopServices& services, QWidget* parent) : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("TExportDatabase"));
  setWindowTitle(QStringLiteral("Export Database"));

  QGroupBox* fileBox = FileNameBox(this, QStringLiteral("Output File (.CSV)"), &CSVFileName, &BrowseButton);

  // Each check box gets an object name as well as its caption.
  auto check = [this](const char* name, const QString& caption) {
    auto* box = new QCheckBox(caption, this);
    box->setObjectName(QLatin1String(name));
    return box;
  };
  UseQuotes = check("UseQuotes", QStringLiteral("Place Quotes around each Field"));
  FirstRecordFieldNames = check("FirstRecordFieldNames", QStringLiteral("Create First Line with Field Names"));
  ExportWithinFilters = check("ExportWithinFilters", QStringLiteral("Only Export Records Within Filter Range"));
  ExportRecordIds =
      check("ExportRecordIds", QStringLiteral("Export Corvalin Unique Record Identifier Field (rowhdrid_)"));

  // Load and Store address the two radio buttons by id, 0 for field order and 1 for physical
  // order, in the order of the captions.
  QGroupBox* usingBox =
      RadioGroupBox(this, QStringLiteral("ExportUsing"), QStringLiteral("Export Using"),
                    {QStringLiteral("Field Order of fields"), QStringLiteral("Physical Order of fields")}, &ExportUsing);

  ExportButton = new QPushButton(QStringLiteral("&Export Database"), this);
  ExportButton->setObjectName(QStringLiteral("ExportButton"));
  ExportButton->setDefault(true);
  CancelButton = new QPushButton(QStringLiteral("Cancel"), this);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  connect(BrowseButton, &QPushButton::clicked, this, &TExportDatabase::BrowseButtonClick);
  connect(ExportButton, &QPushButton::clicked, this, &TExportDatabase::ExportButtonClick);
  connect(CancelButton, &QPushButton::clicked, this, &TExportDatabase::CancelButtonClick);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(fileBox);
  layout->addWidget(UseQuotes);
  layout->addWidget(FirstRecordFieldNames);
  layout->addWidget(ExportWithinFilters);
  layout->addWidget(ExportRecordIds);
  layout->addWidget(usingBox);
  layout->addSpacing(6);
  layout->addWidget(DialogButtonRow(this, ExportButton, CancelButton));
  // The dialog is 480 wide and exactly as tall as its contents need.
  resize(480, sizeHint().height());
}

void TExportDatabase::Load(const ExportDialogSettings& settings, const QString& outputPath) {
  CSVFileName->setText(outputPath);
  UseQuotes->setChecked(settings.useQuotes);
  FirstRecordFieldNames->setChecked(settings.firstRecordFieldNames);
  ExportWithinFilters->setChecked(settings.exportWithinFilters);
  ExportRecordIds->setChecked(settings.exportRecordIds);
  // Any stored value other than 1 selects field order; for example, 2 or -1 checks button 0.
  ExportUsing->button(settings.exportUsing == 1 ? 1 : 0)->setChecked(true);
}

void TExportDatabase::Store(ExportDialogSettings& settings) const {
  settings.useQuotes = UseQuotes->isChecked();
  settings.firstRecordFieldNames = FirstRecordFieldNames->isChecked();
  settings.exportWithinFilters = ExportWithinFilters->isChecked();
  settings.exportRecordIds = ExportRecordIds->isChecked();
  // checkedId is -1 when no button is checked, and that is stored as 0 (field order).
  settings.exportUsing = ExportUsing->checkedId() == 1 ? 1 : 0;
}

// Trimmed so that " out.csv " becomes "out.csv"; both Browse and the export use this value.
QString TExportDatabase::OutputPath() const { return CSVFileName->text().trimmed(); }

void TExportDatabase::BrowseButtonClick() {
  const QString path = services_.files->SaveFile(this, QStringLiteral("Export Database"), OutputPath(),
                                                 QLatin1String(kCsvSaveFilter), QStringLiteral("CSV"));
  // An empty result from the save dialog leaves the typed name unchanged.
  if (!path.isEmpty()) CSVFileName->setText(path);
}

int CSVFileClick(TDatabaseListView& main) {
  TDBListView* window = RecordActions::GetActiveListWindow(main);
  CorvalinPDB* db = window ? window->Database() : nullptr;
  // Returns -1 when there is no active list window, or when its database is missing or not loaded.
  if (!db || !db->IsLoaded()) return -1;
  // The window's own list and link filter decide what "within the filter" means.
  window->Bind();

  DesktopState& state = main.State();
  TExportDatabase form(main.Services(), &main);
  // The default name is the database's path with a CSV extension, decoded from the local 8-bit
  // file name.
  form.Load(state.exportSettings, QFile::decodeName(MakeOutputFileName(db->GetFilePath(), "CSV").c_str()));
  const int answer = main.Services().dialogs->Run(form);
  // The choices are stored before the answer is checked, so they persist after a Cancel too.
  form.Store(state.exportSettings);
  if (answer != kModalOk) return -1;

  const ExportDialogSettings& e = state.exportSettings;
  CsvExportOptions options;
  options.quotes = e.useQuotes;
  options.fieldNames = e.firstRecordFieldNames;
  options.filteredOnly = e.exportWithinFilters;
  // exportUsing 1 means physical order; any other value means field order.
  options.physicalOrder = e.exportUsing == 1;
  // How linked values are shown comes from the program preference, not from this dialog.
  options.showValueFrom = state.prefs.exportLinkedAs;
  options.recordIdColumn = e.exportRecordIds;
  // A file of that name is replaced only when the user says so, as every export asks (No offers another
  // name; Cancel there writes nothing).
  QString output = form.OutputPath();
  if (!DatabaseFiles::CheckOverwrite(main, output, kConvertToCsv)) return -1;
  const int written = WriteCsvFile(main, *db, options, output);
  // Maps the outcome: 1 goes on to the message, -1 (cancelled) returns -1, and 0 (failure, already
  // reported) returns 0.
  if (written != 1) return written < 0 ? -1 : 0;
  main.Services().messages->Show(QStringLiteral("CSV Document File Created."), QStringLiteral("UPDATE"),
                                 DesktopIcon::Information, DesktopButtons::Ok);
  // The success message appears only after WriteCsvFile returned 1.
  return 1;
}

}  // namespace corvalin
