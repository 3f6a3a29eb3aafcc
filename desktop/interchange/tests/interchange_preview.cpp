// Shows one dialog of the CSV export and the report and choice dialogs over the sample database, for a
// look at it (not a test):
//   interchange_preview field|results|delete|deletetab|print|export|outputtypes|htmlsettings|progress|
//                       progressdone|progressread FILE|importdata|importfile|mapping
// progressread shows the window of an import reading FILE through the engine's file layer (each read on a
// thread of its own while the window answers; slowed down from outside, the window still paints).
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "corvalin_pdb.h"
#include "csv_export_dialog.h"
#include "csv_import_dialogs.h"
#include "desktop_services.h"
#include "desktop_state.h"
#include "disk_off_window_thread.h"
#include "engine_context.h"
#include "file_system.h"
#include "export_output_form.h"
#include "field_report.h"
#include "import_mapping.h"
#include "progress_form.h"
#include "report_choice_dialogs.h"
#include "sample_database.h"
#include "database_messages.h"
#include "csv_export.h"

using namespace corvalin;

// Creates the sample database in the temp folder, opens it, builds the one dialog named by the
// first argument (or the results report when none is given), shows it and runs the event loop; if
// the database cannot be opened, main returns 1 before any window is made.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("results");
  const QString path = QDir::temp().filePath(QStringLiteral("interchange_preview.PDB"));
  CreateSampleDatabase(QFile::encodeName(path).constData());
  CorvalinPDB db;
  if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return 1;
  QtDesktopServices services;
  std::unique_ptr<QDialog> dialog;
  // The delete dialog is built on this local, so it is declared here in main's scope rather than
  // inside the branch.
  int scope = 0;
  if (which == QLatin1String("field")) {
    auto form = std::make_unique<TSelectReportFieldForm>(services.Services());
    form->FillFieldList(db.GetInfo());
    form->FieldsList->setCurrentRow(3);
    dialog = std::move(form);
  } else if (which == QLatin1String("delete") || which == QLatin1String("deletetab")) {
    auto form = std::make_unique<TDeleteRecords>(scope);
    // One second after start, the window is activated and OK takes focus with a Tab reason, so it
    // looks as if reached by Tab; with OK as the timer's context, Qt drops the call if the button
    // is gone by then.
    if (which == QLatin1String("deletetab")) {  // All Records chosen and OK reached by Tab
      form->SetChoice(2);
      QPushButton* ok = form->OKButton;
      QTimer::singleShot(1000, ok, [ok] {
        ok->window()->activateWindow();
        ok->setFocus(Qt::TabFocusReason);
      });
    }
    dialog = std::move(form);
  } else if (which == QLatin1String("print")) {
    dialog = std::make_unique<TPrintOutputFormat>();
  } else if (which == QLatin1String("export")) {
    auto form = std::make_unique<TExportDatabase>(services.Services());
    ExportDialogSettings settings;
    settings.firstRecordFieldNames = true;
    form->Load(settings, QDir::temp().filePath(QStringLiteral("interchange_preview.CSV")));
    dialog = std::move(form);
  } else if (which == QLatin1String("outputtypes")) {
    dialog = std::make_unique<TExportOutputForm>();
  } else if (which == QLatin1String("htmlsettings")) {
    dialog = std::make_unique<THTMLSettings>();
  } else if (which == QLatin1String("importdata")) {
    dialog = std::make_unique<TImportData>();
  } else if (which == QLatin1String("importfile")) {
    auto form = std::make_unique<TImportSelectFile>(services.Services());
    ImportDialogSettings settings;
    settings.csvFileName = QDir::temp().filePath(QStringLiteral("contacts.csv"));
    settings.databaseName = QStringLiteral("Contacts");
    settings.hasFieldNames = true;
    form->Load(settings, true);
    dialog = std::move(form);
  } else if (which == QLatin1String("mapping")) {
    const QString csv = QDir::temp().filePath(QStringLiteral("interchange_preview.csv"));
    // The mapping form needs a CSV to read, so the sample database is first exported with its
    // field names, in physical order and without messages.
    ExportCsv(db, QFile::encodeName(csv).constData(), {.fieldNames = true, .physicalOrder = true, .quiet = true});
    auto form = std::make_unique<TImportMapping>(services.Services());
    form->CSVPath = csv;
    form->DatabasePath = path;
    // Both paths are set before Activate; the row choice and LeftClick come after it, so the
    // preview opens on the form after that move.
    form->Activate();
    form->Import->setCurrentRow(1);
    form->LeftClick();
    dialog = std::move(form);
  } else if (which == QLatin1String("progressread") && argc > 2) {
    auto form = std::make_unique<TProgressForm>();
    form->Begin(QStringLiteral("Importing from .CSV File..."), 100, true);
    form->Step(40);
    TProgressForm* shown = form.get();
    const std::string file = argv[2];
    // The reads start from the event loop once it runs, after the window is shown; the path is
    // copied into the lambda because argv is read only here.
    QTimer::singleShot(0, shown, [shown, file] {
      // `disk` lives until the lambda returns, so every open and read below happens while it is in
      // place.
      DiskOffWindowThread disk(*shown);
      std::unique_ptr<ReadableFile> read;
      // If FILE cannot be opened, the window stays as begun, at step 40 of 100.
      if (EngineFiles().OpenForReading(file, &read) != 0) return;
      // 256 << 10 is 262144 bytes per read.
      std::vector<char> block(size_t{256} << 10);
      size_t got = 0;
      // The loop stops on a read error or when a read gets 0 bytes; `at` advances by what each
      // read got, so after two full blocks the status says "Read 524288 bytes".
      for (uint64_t at = 0; read->Read(at, block.data(), block.size(), &got) == 0 && got > 0; at += got) {
        shown->SetStatusText(QStringLiteral("Read %1 bytes").arg(at + got));
      }
    });
    dialog = std::move(form);
  } else if (which == QLatin1String("progressdone")) {
    // A conversion's window past its last chance to cancel: the grey Cancel and the status line.
    auto form = std::make_unique<TProgressForm>();
    // A total of 0 is passed here, unlike the 100 of the other progress previews.
    form->Begin(QStringLiteral("Writing PDB File..."), 0, true);
    form->LastCancelChance(QStringLiteral("The conversion is complete."));
    dialog = std::move(form);
  } else if (which == QLatin1String("progress")) {
    auto form = std::make_unique<TProgressForm>();
    form->Begin(QStringLiteral("Exporting to .CSV File..."), 100);
    form->Step(40);
    form->SetStatusText(QStringLiteral("Reading and Writing Record 40..."));
    dialog = std::move(form);
  } else {
    // This branch also catches "results" and any name not matched above.
    const FieldReport report = ComputeFieldReport(db, 3, false);  // Balance
    auto form = std::make_unique<TReportResultsForm>(services.Services());
    form->Show(report.label, report.lines.join(QLatin1Char('\n')));
    dialog = std::move(form);
  }
  // app.exec() runs until the application quits, and its result becomes the process's exit code.
  dialog->show();
  return app.exec();
}
