// A look at printing over the sample database (not a test):
//   print_preview settings          the list layout's "Print Settings" dialog
//   print_preview record|list OUT   the record-view or list layout of the sample database into OUT (PDF)
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>

#include "database_handle.h"
#include "database_files.h"
#include "db_list_view.h"
#include "desktop_services.h"
#include "grid_print.h"
#include "main_window.h"
#include "print_commands.h"
#include "record_actions.h"
#include "sample_database.h"
#include "stub_neighbours.h"

using namespace corvalin;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const QString what = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("settings");
  if (what == QLatin1String("settings")) {
    TGridPrintSettings settings;
    settings.show();
    return app.exec();
  }
  if (argc < 3) return 2;
  qputenv(kPrintToPdfVariable, argv[2]);
  const QString path = QDir::temp().filePath(QStringLiteral("print_preview.PDB"));
  if (CreateSampleDatabase(QFile::encodeName(path).constData()) != 1) return 1;
  QtDesktopServices services;
  StubNeighbours stubs;
  DatabaseFiles files(stubs.Neighbours());
  RecordActions actions(stubs.Neighbours());
  PrintCommands print(stubs.Neighbours(), actions);
  TDatabaseListView main(services.Services(), stubs.Neighbours());
  actions.Attach(main);
  main.show();
  if (files.OpenDatabaseFile(main, path, 0) != 1) return 1;
  TDBListView* window = DatabaseFiles::DatabaseWindow(main, 0);
  main.MdiArea()->setActiveSubWindow(main.MdiArea()->subWindowList().value(0));
  window->ActivateWindow();
  if (what == QLatin1String("record")) print.RecordViewFormatClick(main);
  else print.PrintGrid(main);
  return 0;
}
