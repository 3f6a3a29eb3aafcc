// Shows the record editor on a database for a look at it (not a test):
//   editor_preview DATABASE.PDB [ROW] [details]
//   editor_preview --make DATABASE.PDB
// opens the database in a window, opens the editor on grid row ROW (from 1, default 1) and, with
// "details", the record details dialog over it. --make writes a database with a row of every kind
// (a heading, an image, calculated and unique values, a Link button, an encrypted value) to look at.
#include <QApplication>
#include <QTimer>

#include <QFile>
#include <QScrollArea>
#include <QMdiSubWindow>
#include <cstdio>
#include <vector>

#include "corvalin_pdb.h"
#include "database_files.h"
#include "db_list_view.h"
#include "edit_record.h"
#include "encryption.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "record_editor_windows.h"
#include "record_image.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

int MakeDatabase(const char* path) {
  CorvalinPDB db;
  db.SetName("Every Row");
  const struct {
    int type;
    const char* name;
    int length;
  } defs[] = {{kFieldHeading, "Contact", 0},   {kFieldText, "Name", 30},      {kFieldText, "Secret", 20},
              {kFieldInteger, "Count", 4},     {kFieldCalculated, "Double", 4}, {kFieldUnique, "Number", 4},
              {kFieldLink, "Orders", 4},       {kFieldDbPopup, "City", 30},   {kFieldImage, "Signature", 0}};
  int j = 0;
  for (const auto& d : defs) {
    FieldDefinition f = db.GetInfo().fields[j++];
    f.type = d.type;
    f.length = d.length;
    std::snprintf(f.name, sizeof f.name, "%s", d.name);
    db.Layout().SetFieldDefinition(j++, f);
  }
  MakeTwiceOf(db, 4, 3);
  EditLayout(db, [&](auto& layout) {
    layout.fields[2].encrypted = 1;
    layout.encryptionMode = kEncryptManually;
  });
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
  RecordSyncHeader header;
  db.NewRecordSyncHeader(&header);
  PutRecordSyncHeader(header, buffer.data());
  SetFieldFromText(db, 1, "Ada Brenner", nullptr, buffer.data());
  SetFieldFromText(db, 2, "hidden", nullptr, buffer.data());
  SetFieldFromText(db, 3, "21", nullptr, buffer.data());
  SetFieldFromText(db, 7, "Oslo", nullptr, buffer.data());
  if (!EncryptRecord(db, buffer.data(), "pw") || db.AddRecordEx(buffer.data(), 0) != 1) return 1;
  db.SetFilePath(path);
  return db.Save().ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--make")) return MakeDatabase(argv[2]);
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
    auto* editor = dynamic_cast<TEditRecord*>(list->Editor());
    if (editor && qEnvironmentVariableIsSet("EDITOR_PREVIEW_DEBUG"))
      std::fprintf(stderr, "editor %dx%d box %d canvas %d fitted %d sub %d\n", editor->width(), editor->height(),
                   editor->ScrollBox1->height(), editor->ScrollBox1->widget()->height(), editor->FittedHeight(),
                   editor->SubWindow()->height());
    if (editor && details) QTimer::singleShot(300, [editor] { editor->DetailsClick(); });
  });
  return app.exec();
}
