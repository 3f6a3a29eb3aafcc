// Shows the record editor on a database for a look at it (not a test):
//   editor_preview DATABASE.PDB [ROW] [details]
// opens the database in a window, opens the editor on grid row ROW (from 1, default 1) and, with
// "details", the record details dialog over it.
#include <QApplication>
#include <QTimer>

#include "database_files.h"
#include "db_list_view.h"
#include "edit_record.h"
#include "main_window.h"
#include "record_editor_windows.h"
#include "stub_neighbours.h"

using namespace corvalin;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc < 2) return 2;
  const QString path = QString::fromLocal8Bit(argv[1]);
  const int row = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
  const bool details = argc > 3 && QString::fromLocal8Bit(argv[3]) == QLatin1String("details");
  QtDesktopServices services;
  StubNeighbours stubs;
  DatabaseFiles files(stubs.Neighbours());
  RecordEditorWindows editors(stubs.Neighbours());
  TDatabaseListView main(services.Services(), stubs.Neighbours());
  main.resize(1100, 820);
  main.show();
  QTimer::singleShot(300, [&] {
    if (files.OpenDatabaseFile(main, path, 0) != 1) return;
    TDBListView* list = DatabaseFiles::DatabaseWindow(main, 0);
    list->GridClickCell(row > 0 ? row : 1, 0);
    auto* editor = dynamic_cast<TEditRecord*>(list->RecordEditor);
    if (editor && details) QTimer::singleShot(300, [editor] { editor->DetailsClick(); });
  });
  return app.exec();
}
