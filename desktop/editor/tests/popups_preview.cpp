// Shows the popup windows on a database for a look at them (not a test):
//   popups_preview DATABASE.PDB list FIELD      the popup list editor of field FIELD
//   popups_preview DATABASE.PDB setvalue FIELD  Set Value To for field FIELD
//   popups_preview DATABASE.PDB menu ROW        the editor on grid row 1 with row ROW's popup menu open
//   popups_preview --make DATABASE.PDB          writes a database whose popup lists are nested
#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTimer>
#include <cstdio>
#include <vector>

#include "corvalin_pdb.h"
#include "database_files.h"
#include "db_list_view.h"
#include "edit_popup_list.h"
#include "edit_record.h"
#include "field_values.h"
#include "identity.h"
#include "main_window.h"
#include "popup_menus.h"
#include "popups.h"
#include "record_editor_windows.h"
#include "record_image.h"
#include "set_all_values.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

// Builds a six-field database, fills popup tables 0 and 1 with the same leveled items and table 2
// with three numbers, adds three records and saves it to `path`; returns 0 on success, 1 if a
// record is not added or the save fails.
int MakeDatabase(const char* path) {
  CorvalinPDB db;
  db.SetName("Popup Preview");
  const struct {
    int type;
    const char* name;
    int length;
  } defs[] = {{kFieldText, "Name", 30}, {kFieldPopup, "Group", 20}, {kFieldInteger, "Count", 4},
              {kFieldDate, "Due", 4},   {kFieldTime, "At", 4},      {kFieldCheckBox, "Done", 1}};
  for (int j = 0; j < 6; ++j) {
    // Each definition starts as a copy of the layout's current one, so only type, length and name
    // change; snprintf cuts a long name to the name buffer and always ends it with a terminator.
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = defs[j].type;
    f.length = defs[j].length;
    std::snprintf(f.name, sizeof f.name, "%s", defs[j].name);
    db.Layout().SetFieldDefinition(j, f);
  }
  const std::pair<const char*, int> items[] = {{"Family", 0}, {"Parents", 1}, {"Children", 1}, {"Cousins", 2},
                                               {"Work", 0},   {"Office", 1},  {"Clients & Partners", 1},
                                               {"Friends", 0}};
  for (int j : {0, 1}) {
    // The level is set after the item is added, through the index AddPopupItem returns; levels 0,
    // 1, 1, 2 place "Cousins" one level under "Children".
    for (auto [text, level] : items) {
      const int n = db.Popups().AddPopupItem(text, j);
      db.Popups().GetPopupTable(j)->items[n]->level = static_cast<uint8_t>(level);
    }
  }
  for (const char* v : {"10", "9", "100"}) db.Popups().AddPopupItem(v, 2);
  const char* names[] = {"Ada", "Ben", "Cy"};
  for (const char* name : names) {
    // Each record buffer is sized to the full record, initialised and given a new sync header
    // before Name and Group are set; Group is "Office", an item of table 1.
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    RecordSyncHeader header;
    db.NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    SetFieldFromText(db, 0, name, nullptr, buffer.data());
    SetFieldFromText(db, 1, "Office", nullptr, buffer.data());
    if (db.AddRecordEx(buffer.data(), 0) != 1) return 1;
  }
  db.SetFilePath(path);
  return db.Save().ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // --make is handled before QApplication exists, so writing a database never starts the GUI.
  if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--make")) return MakeDatabase(argv[2]);
  QApplication app(argc, argv);
  // Fewer than three arguments after the program name returns 2; a non-numeric third argument
  // becomes 0 through toInt.
  if (argc < 4) return 2;
  const QString path = QString::fromLocal8Bit(argv[1]);
  const QString what = QString::fromLocal8Bit(argv[2]);
  const int number = QString::fromLocal8Bit(argv[3]).toInt();
  QtDesktopServices services;
  StubNeighbours stubs;
  DatabaseFiles files(stubs.Neighbours());
  RecordEditorWindows editors(stubs.Neighbours());
  EditorPopupCommands commands{stubs.Neighbours()};
  TDatabaseListView main(services.Services(), stubs.Neighbours());
  main.resize(1100, 820);
  main.show();
  // The windows are opened 300 ms after the main window shows; if the file does not open as slot
  // 0, nothing else appears and the event loop keeps running.
  QTimer::singleShot(300, [&] {
    if (files.OpenDatabaseFile(main, path, 0) != 1) return;
    TDBListView* list = DatabaseFiles::DatabaseWindow(main, 0);
    if (what == QLatin1String("list")) {
      auto* dialog = new TEditPopupList(main, *list->Database(), number, &main);
      dialog->Select(3);
      dialog->show();
    } else if (what == QLatin1String("setvalue")) {
      auto* dialog = new TSetAllValuesTo(main, &main);
      dialog->SetField(list->Database(), number);
      dialog->show();
    } else {
      // Any word other than list or setvalue takes this path: clicking grid cell (1, 0) should
      // open the record editor, and the menu is skipped unless it is a TEditRecord and ROW lies in
      // 0 to kRowCount - 1.
      list->GridClickCell(1, 0);
      auto* editor = dynamic_cast<TEditRecord*>(list->Editor());
      if (!editor || number < 0 || number >= TEditRecord::kRowCount) return;
      auto* menu = new QMenu(editor);
      FillPopupMenu(*menu, FieldPopupMenu(*list->Database(), editor->Row(number).field));
      QWidget* anchor = editor->Row(number).button;
      if (!anchor) return;
      // The menu opens under the row's button, at its lower-left corner mapped to screen
      // coordinates.
      menu->popup(anchor->mapToGlobal(QPoint(0, anchor->height())));
      if (QAction* first = menu->actions().value(0)) {
        menu->setActiveAction(first);
        // A first item with a submenu has that submenu opened at the cursor 300 ms later, after
        // the outer menu is showing.
        if (first->menu()) QTimer::singleShot(300, [first] { first->menu()->popup(QCursor::pos()); });
      }
    }
  });
  return app.exec();
}
