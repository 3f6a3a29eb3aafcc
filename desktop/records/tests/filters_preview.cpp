// Shows the filter editor over the sample database for a look at it (not a test):
//   filters_preview [top|middle|bottom|one|grow]
// "grow" opens it with only the first row in use and turns the other five on while it is shown.
// Row 1 looks for a text, row 2 for a popup value (OR), row 3 for a fixed date range, row 4 for a
// time range, row 5 for numeric bounds and row 6 for a relative date range.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <cstring>

#include "corvalin_pdb.h"
#include "dates.h"
#include "desktop_services.h"
#include "filters_form.h"
#include "sample_database.h"
#include "database_messages.h"

using namespace corvalin;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // "one": only the first row in use.
  const QString where = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("top");
  const QString path = QDir::temp().filePath(QStringLiteral("filters_preview.PDB"));
  CreateSampleDatabase(QFile::encodeName(path).constData());
  CorvalinPDB db;
  if (!OpenPath(db, QFile::encodeName(path).constData(), 0).ok) return 1;
  FilterRow rows[kFilterRowCount];
  std::copy(std::begin(db.GetInfo().filterRows), std::end(db.GetInfo().filterRows), rows);
  rows[0] = FilterRow{1, 0, "Ada", "", 0, 0, 0, 1};
  rows[1] = FilterRow{1, 1, "", "", 0, 0, 0x03, 2};
  rows[2] = FilterRow{1, 5, {0x10, 0x27}, {0x20, 0x4e}, kCustomDateRange, 0, 0, 0};
  rows[3] = FilterRow{1, 6, {0, 30, 8}, {0, 0, 17}, 0, 0, 0, 0};
  rows[4] = FilterRow{1, 2, "", "", 5, 40, 0x02, 0};
  rows[5] = FilterRow{1, 5, "", "", kLastXDays, 30, 0, 0};
  if (where == QLatin1String("one") || where == QLatin1String("grow"))
    for (int r = 1; r < 6; ++r) rows[r].enabled = 0;
  db.Layout().SetFilterRows(rows);
  QtDesktopServices services;
  TFiltersForm form(*services.Services().menus, QApplication::font());
  form.LoadFromDatabase(&db, &db);
  form.show();
  if (where == QLatin1String("grow")) {
    QTimer::singleShot(500, [&] {
      const int fields[kFilterRowCount] = {0, 1, 5, 6, 2, 5};
      for (int r = 1; r < kFilterRowCount; ++r) {
        form.RowControls[r].Enabled->setChecked(true);
        form.FilterEnabledClick(r);
        form.RowControls[r].SelectFieldList->setCurrentIndex(fields[r]);
        form.SelectFieldListChange(r);
      }
    });
  }
  QTimer::singleShot(100, [&] {
    QScrollBar* bar = form.Scrollbox1->verticalScrollBar();
    if (where == QLatin1String("middle")) bar->setValue(bar->maximum() / 2);
    if (where == QLatin1String("bottom")) bar->setValue(bar->maximum());
  });
  return app.exec();
}
