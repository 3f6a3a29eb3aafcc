// Shows the field report's dialogs over the sample database for a look at them (not a test):
//   report_preview [field|results]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>

#include "corvalin_pdb.h"
#include "desktop_services.h"
#include "field_report.h"
#include "report_dialogs.h"
#include "sample_database.h"

using namespace corvalin;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // With no argument the results dialog is shown, and any argument other than "field" shows it as
  // well.
  const QString which = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("results");
  const QString path = QDir::temp().filePath(QStringLiteral("report_preview.PDB"));
  // The sample database is written again into the temporary folder on every run, and then it is
  // opened from there.
  CreateSampleDatabase(QFile::encodeName(path).constData());
  CorvalinPDB db;
  // Only a result of 1 counts as opened; anything else ends the preview with exit code 1.
  if (db.OpenPath(QFile::encodeName(path).constData(), 0) != 1) return 1;
  QtDesktopServices services;
  if (which == QLatin1String("field")) {
    TSelectReportFieldForm form(services.Services());
    form.FillFieldList(db.info);
    // Row 3 is preselected so the field list opens with a selection.
    form.FieldsList->setCurrentRow(3);
    form.show();
    return app.exec();
  }
  const FieldReport report = ComputeFieldReport(db, 3, false);  // Balance
  TReportResultsForm form(services.Services());
  // The report's lines are joined with newlines into one text for the dialog.
  form.Show(report.label, report.lines.join(QLatin1Char('\n')));
  form.show();
  return app.exec();
}
