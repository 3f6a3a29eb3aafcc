/*
 * Gives the desktop manager's seams a minimal behaviour that tests can drive. StubListWindow
 * renders a database once, as read-only text. StubDatabaseOpener opens a file through the main
 * window's cache and places a StubListWindow in the requested slot. The command line opens a
 * single .pdb parameter and reports batch conversion kinds as failed. The import dialog writes
 * into the main window's import settings, while the other interchange and design calls only show
 * an information message through NotAvailable. StubNeighbours wires one instance of each into
 * DesktopNeighbours, and ForgetUnsavedChanges clears the modified flag of every open database.
 */
#include "stub_neighbours.h"

#include <QCheckBox>
#include <QDialog>
#include <QFile>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>
#include <QVBoxLayout>

#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "db_cache.h"
#include "display_text.h"
#include "main_window.h"

namespace corvalin {

namespace {

// Indexed by field type: 19 names for types 0 to 18. Callers skip types outside 1 to 18, so an
// index never leaves the table.
const char* const kTypeNames[] = {"Not Used", "Text",     "Integer",  "Float",      "Pop-Up",    "Check-Box", "Unique",
                                  "Image",    "Date",     "Time",     "Link",       "Linked",    "Note",      "Heading",
                                  "DB Popup", "Calculated", "Relationship", "Conditional", "External"};

// Shows an OK-only information box through the main window's message service. Its text is the
// feature name followed by a fixed sentence.
void NotAvailable(TDatabaseListView& main, const QString& what) {
  main.Services().messages->Show(what + QStringLiteral(" is not available in this build."), QStringLiteral("INFO"),
                                 DesktopIcon::Information, DesktopButtons::Ok);
}

}  // namespace

// The summary is built once, here, and does not follow later changes to the database. For a
// database with 3 records it has 5 lines: the name line, the fields line and one line per record.
StubListWindow::StubListWindow(DBCache& cache, CorvalinPDB* database, int slot, QWidget* parent)
    : QWidget(parent), cache_(cache), database_(database), slot_(slot) {
  setObjectName(QStringLiteral("TDBListView"));
  const QString name = FromCp1252(database->GetName());
  setWindowTitle(name);
  QStringList lines;
  lines << QStringLiteral("Database \"%1\": %2 records").arg(name).arg(database->GetRecordCount());
  QStringList fields;
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition& f = database->GetInfo().fields[j];
    // Type 0 and any value past the table are left out of the fields line.
    if (f.type <= 0 || f.type > 18) continue;
    fields << QStringLiteral("%1 (%2)").arg(FromCp1252Field(f.name),
                                            QLatin1String(kTypeNames[f.type]));
  }
  lines << QStringLiteral("Fields: ") + fields.join(QStringLiteral(", "));
  char text[256];
  // Only the first 20 records are listed, numbered from 1. Record i = 0 becomes the line "  1:
  // ...".
  for (uint32_t i = 0; i < database->GetRecordCount() && i < 20; ++i) {
    QStringList values;
    for (int j = 0; j < kFieldCount; ++j) {
      const int type = database->GetInfo().fields[j].type;
      // Image fields are named in the fields line but give no value in the record lines.
      if (type <= 0 || type > 18 || type == kFieldImage) continue;
      GetFieldText(*database, i, j, text, sizeof text, 0);
      values << FromCp1252(text);
    }
    lines << QStringLiteral("  %1: ").arg(i + 1) + values.join(QStringLiteral(" | "));
  }
  summary_ = lines.join(QLatin1Char('\n'));
  text_ = new QPlainTextEdit(summary_, this);
  text_->setReadOnly(true);
  text_->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(text_);
  resize(661, 398);
}

// Gives back to the cache the use of the database that the constructor took over, once per window.
StubListWindow::~StubListWindow() {
  if (database_) cache_.Release(database_);
}

void StubListWindow::ApplyGridFont(const QFont& font) { text_->setFont(font); }

void StubListWindow::FocusGrid() { text_->setFocus(); }

// Returns 1 when the window was placed. It returns 0 when the slot is negative or taken, when the
// cache cannot open the file, or when the main window refuses the window.
int StubDatabaseOpener::OpenDatabaseFile(TDatabaseListView& main, const QString& path, int slot) {
  if (slot < 0 || main.ListWindowSlot(slot)) return 0;
  CorvalinPDB* db = main.Cache().Open(QFile::encodeName(path).constData());
  if (!db) return 0;
  auto* window = new StubListWindow(main.Cache(), db, slot);
  QMdiSubWindow* sub = main.PlaceListWindow(slot, window);
  if (!sub) {
    // Deleting the window runs its destructor, which releases the database to the cache, so a
    // refused placement holds no use of it.
    delete window;
    return 0;
  }
  sub->resize(680, 420);
  sub->show();
  // The reopen list and the action states change only after a successful placement.
  main.AddToReopenList(path);
  main.UpdateDatabaseActions();
  return 1;
}

bool StubDatabaseOpener::CheckConduitFolder(TDatabaseListView&, QString&) { return true; }

CommandLineResult StubCommandLine::ProcessCommandLine(TDatabaseListView& main, const QStringList& parameters) {
  CommandLineResult result;
  // A lone parameter that contains ".pdb" anywhere, in any case, is opened in the first free slot.
  // The result keeps its default values, and with no free slot nothing opens.
  if (parameters.size() == 1 && parameters.first().contains(QStringLiteral(".pdb"), Qt::CaseInsensitive)) {
    const int slot = main.FindFreeWindowSlot();
    if (slot >= 0) main.Neighbours().opener->OpenDatabaseFile(main, parameters.first(), slot);
    return result;
  }
  static const char* const kKinds[] = {"TOPDB", "TOCSV", "TOXLS", "TOHTML", "TODOC", "TOXML"};
  for (const QString& p : parameters) {
    if (!p.startsWith(QStringLiteral("CONVERT:"), Qt::CaseInsensitive) &&
        !p.startsWith(QStringLiteral("COMMAND:"), Qt::CaseInsensitive)) {
      continue;
    }
    // kind is the 1-based position in kKinds, and a later match overwrites an earlier one. For
    // example, "CONVERT:TOCSV" gives 2, and with two CONVERT parameters the last one decides.
    for (int k = 0; k < 6; ++k) {
      if (p.contains(QLatin1String(kKinds[k]), Qt::CaseInsensitive)) result.kind = k + 1;
    }
  }
  // Stored in the main window's state before the check below, so that a silent run shows no
  // message. The flag stays set after this call.
  if (parameters.contains(QStringLiteral("SILENTMODE"), Qt::CaseInsensitive)) main.State().commandLine.silentMode = true;
  if (result.kind != 0) {
    // The batch conversion is not part of this build: the run reports the failure.
    result.succeeded = false;
    if (!main.State().commandLine.silentMode) NotAvailable(main, QStringLiteral("Batch conversion"));
  }
  return result;
}

void StubInterchange::FileExportExecute(TDatabaseListView& main) { NotAvailable(main, QStringLiteral("Export")); }

void StubInterchange::FileImportExecute(TDatabaseListView& main) { NotAvailable(main, QStringLiteral("Import")); }

// The dialog is built in code. The settings change only when the result is kModalOk; Cancel leaves
// them as they were.
int StubInterchange::ShowImportSelectFile(TDatabaseListView& main, const QString& csvPath, bool showDatabaseName) {
  ImportDialogSettings& settings = main.State().importSettings;
  QDialog dialog(&main);
  dialog.setObjectName(QStringLiteral("TImportSelectFile"));
  dialog.setWindowTitle(QStringLiteral("Import CSV File"));
  auto* CSVFileName = new QLineEdit(csvPath, &dialog);
  CSVFileName->setObjectName(QStringLiteral("CSVFileName"));
  auto* DatabaseName = new QLineEdit(settings.databaseName, &dialog);
  DatabaseName->setObjectName(QStringLiteral("DatabaseName"));
  // Both the edit and the stored value are limited to 19 characters. The stored name also comes
  // from the hidden field when showDatabaseName is false, so the previous setting is written back.
  DatabaseName->setMaxLength(19);
  auto* DatabaseNameLabel = new QLabel(QStringLiteral("Database Name:"), &dialog);
  DatabaseNameLabel->setObjectName(QStringLiteral("DatabaseNameLabel"));
  auto* HasFieldNames = new QCheckBox(QStringLiteral("First line holds the field names"), &dialog);
  HasFieldNames->setObjectName(QStringLiteral("HasFieldNames"));
  HasFieldNames->setChecked(settings.hasFieldNames);
  auto* ok = new QPushButton(QStringLiteral("&OK"), &dialog);
  ok->setObjectName(QStringLiteral("OKButton"));
  auto* cancel = new QPushButton(QStringLiteral("C&ancel"), &dialog);
  cancel->setObjectName(QStringLiteral("CancelButton"));
  // The buttons end the dialog with the two codes compared below.
  QObject::connect(ok, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kModalOk); });
  QObject::connect(cancel, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(kModalCancel); });
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("CSV File:"), CSVFileName);
  form->addRow(DatabaseNameLabel, DatabaseName);
  form->addRow(HasFieldNames);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addLayout(form);
  layout->addLayout(buttons);
  DatabaseNameLabel->setVisible(showDatabaseName);
  DatabaseName->setVisible(showDatabaseName);
  const int result = main.Services().dialogs->Run(dialog);
  if (result == kModalOk) {
    settings.csvFileName = CSVFileName->text();
    settings.databaseName = DatabaseName->text().left(19);
    settings.hasFieldNames = HasFieldNames->isChecked();
  }
  return result;
}

// Every parameter is ignored; it always returns 0.
int StubInterchange::ImportCsvFile(TDatabaseListView& main, const QString&, const QString&, int, bool, bool, bool) {
  NotAvailable(main, QStringLiteral("CSV import"));
  return 0;
}

// Each design dialog shows its message and returns kModalCancel, so callers take their cancelled
// path.
int StubDesignDialogs::RunDBProperties(TDatabaseListView& main, CorvalinPDB*, DbInfoRecord&, bool) {
  NotAvailable(main, QStringLiteral("The database properties dialog"));
  return kModalCancel;
}
int StubDesignDialogs::RunDeleteRecords(TDatabaseListView& main, int&) {
  NotAvailable(main, QStringLiteral("Deleting records"));
  return kModalCancel;
}
int StubDesignDialogs::RunEditField(TDatabaseListView& main, CorvalinPDB*, int) {
  NotAvailable(main, QStringLiteral("The field definition dialog"));
  return kModalCancel;
}
int StubDesignDialogs::RunSelectReportField(TDatabaseListView& main, const DbInfoRecord&, int&) {
  NotAvailable(main, QStringLiteral("The field report"));
  return kModalCancel;
}
int StubDesignDialogs::RunReportResults(TDatabaseListView& main, const QString&, const QString&) {
  NotAvailable(main, QStringLiteral("The field report"));
  return kModalCancel;
}
int StubDesignDialogs::RunPrintOutputFormat(TDatabaseListView& main, int&) {
  NotAvailable(main, QStringLiteral("Printing"));
  return kModalCancel;
}
int StubDesignDialogs::RunEditPopupList(TDatabaseListView& main, CorvalinPDB*, int) {
  NotAvailable(main, QStringLiteral("The popup list editor"));
  return kModalCancel;
}

// The bundle points into this object's own members, so it must outlive every part that was given
// Neighbours().
StubNeighbours::StubNeighbours() {
  neighbours_.opener = &opener_;
  neighbours_.commandLine = &commandLine_;
  neighbours_.interchange = &interchange_;
  neighbours_.recordWindows = &recordWindows_;
  neighbours_.design = &design_;
}

// Visits every one of the kSlots slots, skipping empty ones and windows without a database.
// SetModified(0) clears the flag so that closing asks to save nothing.
void ForgetUnsavedChanges(TDatabaseListView& main) {
  for (int i = 0; i < TDatabaseListView::kSlots; ++i) {
    if (ListWindow* w = main.ListWindowSlot(i); w && w->Database()) w->Database()->SetModified(0);
  }
}

}  // namespace corvalin
