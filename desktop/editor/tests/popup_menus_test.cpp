// The popup value menus, the popup list editor and Set Value To on small databases made with the engine
// in a scratch folder: the menu's shape from sequences of levels and its extra entries per field type;
// what choosing an entry stores in the record editor (replacing, appending, numbers, Pop-Up keys, the
// calculated row refreshed); the popup list editor's buttons, limits, sorting and moves, saved through
// the engine and read back from the file; Set Value To's controls per type and its OK over all or only
// the filtered records; refusals by access level.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimeEdit>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "database_files.h"
#include "dates.h"
#include "db_list_view.h"
#include "edit_popup_list.h"
#include "edit_record.h"
#include "editor_scene.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "popup_menus.h"
#include "popups.h"
#include "record_editor_windows.h"
#include "record_image.h"
#include "scripted_services.h"
#include "security.h"
#include "set_all_values.h"
#include "stub_neighbours.h"

using namespace corvalin;

// A wait for an event that has not come after this long is a hang: a busy machine stays far below it.
constexpr int kHangMs = 60000;

namespace {

// The enumerators double as field indexes 0 to 8 in the test database. kUsed, 9, is the field
// count and the size of the defs table.
enum TestField { kName, kCount, kPrice, kGroup, kNotes, kDone, kDue, kAt, kDouble, kUsed };

struct Layout {
  std::vector<std::pair<const char*, int>> items;  // popup values of every field, with their levels
  bool append = false;                              // fields append chosen popup values
  std::vector<std::pair<int, int>> levels;          // operation, access level
};

// A database of nine fields and three records (Count 1, 5, 9; Group "Home", "Work", "Home").
QString MakeDatabase(const QString& path, const Layout& layout) {
  // Returns an empty QString on any failure, either adding a record or saving, and Desktop::Open
  // turns that into a null window.
  CorvalinPDB db;
  db.SetName("Popup Test");
  // Entry j defines field j, so the order must follow TestField.
  const struct {
    int type;
    const char* name;
    int length;
  } defs[kUsed] = {{kFieldText, "Name", 12},   {kFieldInteger, "Count", 4}, {kFieldFloat, "Price", 2},
                   {kFieldPopup, "Group", 20}, {kFieldNote, "Notes", 200},  {kFieldCheckBox, "Done", 1},
                   {kFieldDate, "Due", 4},     {kFieldTime, "At", 4},       {kFieldCalculated, "Double", 4}};
  for (int j = 0; j < kUsed; ++j) {
    // Each field starts from the database's existing definition j, and only type, length, the
    // append flag and the name are overwritten. snprintf cuts the name to the size of f.name.
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = defs[j].type;
    f.length = defs[j].length;
    f.appendPopups = layout.append ? 1 : 0;
    std::snprintf(f.name, sizeof f.name, "%s", defs[j].name);
    db.Layout().SetFieldDefinition(j, f);
  }
  // The editor test relies on Double reading as twice Count, right after Count is chosen.
  MakeTwiceOf(db, kDouble, kCount);
  // Every field gets the same popup values. AddPopupItem's return is used as the item's index to
  // set its level, so "Work" at level 1 nests under the value before it.
  for (int j = 0; j < kUsed; ++j) {
    for (auto [text, level] : layout.items) {
      const int n = db.Popups().AddPopupItem(text, j);
      db.Popups().GetPopupTable(j)->items[n]->level = static_cast<uint8_t>(level);
    }
  }
  // Each (operation, level) pair from the layout is written into the database info before the
  // records are added.
  EditLayout(db, [&](auto& info) {
    for (auto [op, level] : layout.levels) SetAccessLevel(&info, op, level);
  });
  const char* names[] = {"Ada", "Ben", "Cy"};
  const char* counts[] = {"1", "5", "9"};
  const char* groups[] = {"Home", "Work", "Home"};
  // Records 0, 1 and 2 are Ada/1/Home, Ben/5/Work and Cy/9/Home. The grid's rows 1 to 3 and
  // StoredText's indexes 0 to 2 both refer to these.
  for (int i = 0; i < 3; ++i) {
    // Each buffer is sized to a full record and initialised before the sync header and fields go
    // in. Fields that are not set keep their initial values.
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    RecordSyncHeader header;
    db.NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    SetFieldFromText(db, kName, names[i], nullptr, buffer.data());
    SetFieldFromText(db, kCount, counts[i], nullptr, buffer.data());
    SetFieldFromText(db, kGroup, groups[i], nullptr, buffer.data());
    if (db.AddRecordEx(buffer.data(), 0) != 1) return QString();
  }
  // The path goes through QFile::encodeName, so a scratch folder with non-ASCII characters still
  // maps to the local file name.
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok ? path : QString();
}

// Menus answered by a chooser; every menu shown is recorded by its shape.
class ScriptedMenus : public PopupMenuService {
 public:
  // Every menu's shape is recorded, even when nothing is chosen. The chooser is moved out and
  // cleared before it runs, so each ChooseTag or ChooseText answers exactly one menu. A later menu
  // with no new chooser returns nullptr, as if dismissed.
  QAction* Exec(QMenu& menu, const QPoint&) override {
    shapes << Shape(menu);
    if (!choose) return nullptr;
    auto c = std::move(choose);
    choose = nullptr;
    return c(menu);
  }
  // Top-level entries are joined with commas and submenus go in braces, recursively. For example,
  // "0110" on a text field yields "a{b,c},d,Edit Popup List".
  static QString Shape(const QMenu& menu) {
    QStringList parts;
    for (QAction* a : menu.actions()) {
      if (a->menu()) parts << a->text() + QLatin1Char('{') + Shape(*a->menu()) + QLatin1Char('}');
      else parts << a->text();
    }
    return parts.join(QLatin1Char(','));
  }
  // Searches depth first and returns the first leaf whose data is a valid int equal to the tag.
  // Entries that open submenus are never returned themselves.
  static QAction* ByTag(const QMenu& menu, int tag) {
    for (QAction* a : menu.actions()) {
      if (a->menu()) {
        if (QAction* found = ByTag(*a->menu(), tag)) return found;
      } else if (a->data().isValid() && a->data().toInt() == tag) {
        return a;
      }
    }
    return nullptr;
  }
  // Matches only top-level entries and compares the full text, including any '&' mnemonic, so
  // "&Set Value To.." must be spelt that way.
  static QAction* ByText(const QMenu& menu, const QString& text) {
    for (QAction* a : menu.actions())
      if (a->text() == text) return a;
    return nullptr;
  }
  void ChooseTag(int tag) {
    choose = [tag](QMenu& m) { return ByTag(m, tag); };
  }
  void ChooseText(const QString& text) {
    choose = [text](QMenu& m) { return ByText(m, text); };
  }
  // Empty means the next menu gets no choice.
  std::function<QAction*(QMenu&)> choose;
  QStringList shapes;
};

struct Desktop : EditorScene {
  // Routing the scripted services' menus here makes every popup menu the editor shows go through
  // ScriptedMenus instead of opening on screen.
  Desktop() { scripted.services.menus = &menus; }
  TDBListView* Open(const Layout& layout) {
    // Each Desktop rebuilds the database at the same scratch name, so every test starts from the
    // three records.
    const QString path = MakeDatabase(scripted.Path(QStringLiteral("popups.pdb")), layout);
    return path.isEmpty() ? nullptr : EditorScene::Open(path);
  }
  // The row of the editor that shows field f.
  static int RowOf(TEditRecord* e, int f) {
    // Returns -1 when no editor row shows field f. The callers check for this before using the
    // row.
    for (int r = 0; r < TEditRecord::kRowCount; ++r)
      if (e->Row(r).field == f) return r;
    return -1;
  }

  ScriptedMenus menus;
  EditorPopupCommands commands{stubs.Neighbours()};
};

// Field f of stored record i: a text, an integer, or a Pop-Up item's text.
QString StoredText(CorvalinPDB* db, uint32_t i, int f) {
  uint32_t size = 0;
  const uint8_t* image = db->GetRecordImage(i, &size);
  int length = 0;
  const int offset = image ? FieldOffsetAndLength(f, image, size, &length) : -1;
  if (offset < 0) return QStringLiteral("<none>");
  const int type = db->GetInfo().fields[f].type;
  // A pop-up field stores a record key and not text. The item's text is looked up by key, and an
  // empty key reads as "<empty key>", as No Value stores.
  if (type == kFieldPopup) {
    RecordKey key;
    DecodeRecordKey(&key, image + offset);
    if (IsEmptyRecordKey(key)) return QStringLiteral("<empty key>");
    char text[100];
    db->Popups().PopupItemText(text, sizeof text, f, key);
    return QString::fromLatin1(text);
  }
  if (type == kFieldInteger || type == kFieldCheckBox) {
    // A check box is one byte. An integer is four bytes, least significant first, so bytes 12, 0,
    // 0, 0 read as 12.
    if (type == kFieldCheckBox) return QString::number(image[offset]);
    int32_t v = int32_t(uint32_t(image[offset]) | uint32_t(image[offset + 1]) << 8 | uint32_t(image[offset + 2]) << 16 |
                        uint32_t(image[offset + 3]) << 24);
    return QString::number(v);
  }
  if (type == kFieldTime) {
    // To the second, as stored (second, minute, hour).
    if (image[offset + 2] == 255) return QStringLiteral("No Time");
    return QStringLiteral("%1:%2:%3")
        .arg(image[offset + 2], 2, 10, QLatin1Char('0'))
        .arg(image[offset + 1], 2, 10, QLatin1Char('0'))
        .arg(image[offset], 2, 10, QLatin1Char('0'));
  }
  if (type == kFieldDate) {
    char text[kDateTextSize] = {};
    FormatDateField(image + offset, text);
    return QString::fromLatin1(text);
  }
  // Texts and notes read up to the first NUL or the field's length, whichever comes first.
  return QString::fromLatin1(reinterpret_cast<const char*>(image + offset),
                             int(strnlen(reinterpret_cast<const char*>(image + offset), size_t(length))));
}

// Returns the texts exactly as the list shows them. The expectations below show child values
// indented by three spaces.
QStringList ListLines(const TEditPopupList& d) {
  QStringList lines;
  for (int i = 0; i < d.PopupList->count(); ++i) lines << d.PopupList->item(i)->text();
  return lines;
}

}  // namespace

// Each private slot is one test. A slot with a _data partner runs once per row that the partner
// adds.
class PopupsTest : public QObject {
  Q_OBJECT

 private slots:
  void menuShapes_data();
  void menuShapes();
  void editorChoices_data();
  void editorChoices();
  void popupListEditorSavedAndReread();
  void deletingAPopupValueAsksAndEscapeUndoesIt();
  void popupListEditorRules();
  void popupListEditorFillsItsSpace();
  void editorEditPopupListKeepsChosenValue();
  void setValueControls_data();
  void setValueControls();
  void setValueWrites_data();
  void setValueWrites();
  void refusals();
  void setValueRefusesWhatADatabaseCannotStore();
  void setValueRefusesANumberBeforeAsking();
  void designSeamRunsTheEditor();
};

// A level digit larger than the one before opens a submenu under the previous value. A smaller
// digit climbs back up.
void PopupsTest::menuShapes_data() {
  QTest::addColumn<QString>("levels");  // one digit per value a, b, c, ...
  QTest::addColumn<int>("field");
  QTest::addColumn<QString>("shape");
  QTest::newRow("flat text") << "00" << int(kName) << "a,b,Edit Popup List";
  QTest::newRow("two children, back to the top") << "0110" << int(kName) << "a{b,c},d,Edit Popup List";
  QTest::newRow("jump of two levels") << "02" << int(kCount) << "a{b},Edit Popup List";
  QTest::newRow("climbing two levels back") << "0120" << int(kPrice) << "a{b{c}},d,Edit Popup List";
  QTest::newRow("climbing one level back") << "0121" << int(kNotes) << "a{b{c},d},Edit Popup List";
  // A first value at level 1 followed by a level 0 value still gives a flat menu.
  QTest::newRow("first value deeper than 0") << "10" << int(kName) << "a,b,Edit Popup List";
  QTest::newRow("pop-up extras") << "01" << int(kGroup) << "a{b},No Value,Edit Popup List";
  QTest::newRow("empty text list") << "" << int(kName) << "Edit Popup List";
  QTest::newRow("empty pop-up list") << "" << int(kGroup) << "No Value,Edit Popup List";
  // A check box's menu offers only the values, with no Edit Popup List entry.
  QTest::newRow("check box: values only") << "00" << int(kDone) << "a,b";
}

// Built in memory with no file. Values are named a, b, c, ... in order, and each takes the level
// of its digit.
void PopupsTest::menuShapes() {
  QFETCH(QString, levels);
  QFETCH(int, field);
  QFETCH(QString, shape);
  CorvalinPDB db;
  db.Layout().SetFieldType(kName, kFieldText);
  db.Layout().SetFieldType(kCount, kFieldInteger);
  db.Layout().SetFieldType(kPrice, kFieldFloat);
  db.Layout().SetFieldType(kGroup, kFieldPopup);
  db.Layout().SetFieldType(kNotes, kFieldNote);
  db.Layout().SetFieldType(kDone, kFieldCheckBox);
  for (int i = 0; i < levels.size(); ++i) {
    const char text[2] = {char('a' + i), 0};
    const int n = db.Popups().AddPopupItem(text, field);
    db.Popups().GetPopupTable(field)->items[n]->level = uint8_t(levels[i].digitValue());
  }
  QMenu menu;
  FillPopupMenu(menu, FieldPopupMenu(db, field));
  QCOMPARE(ScriptedMenus::Shape(menu), shape);
  // Every value that is a leaf carries its index; a value with children is only a submenu.
  const std::vector<PopupMenuNode> tree = PopupMenuTree(*db.Popups().GetPopupTable(field));
  // Counts every node in the tree, so the comparison shows each value appears exactly once
  // whatever the nesting.
  std::function<int(const std::vector<PopupMenuNode>&)> count = [&](const std::vector<PopupMenuNode>& nodes) {
    int n = 0;
    for (const PopupMenuNode& node : nodes) n += 1 + count(node.children);
    return n;
  };
  QCOMPARE(count(tree), int(levels.size()));
  for (int i = 0; i < levels.size(); ++i) {
    // A value is a parent when the next value is deeper. For "0110", a is a parent, so ByTag finds
    // b, c and d but not a, whose entry only opens its submenu.
    const bool parent = i + 1 < levels.size() && levels[i + 1].digitValue() > levels[i].digitValue();
    QCOMPARE(ScriptedMenus::ByTag(menu, i) != nullptr, !parent);
  }
}

void PopupsTest::editorChoices_data() {
  QTest::addColumn<int>("field");
  QTest::addColumn<bool>("append");
  QTest::addColumn<QStringList>("choices");  // item texts to choose in turn, or "No Value"
  QTest::addColumn<QString>("stored");
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QString>("message");  // the refusal the editor says, empty for none
  const QStringList items{"Home", "Work", "12", "2.5", "abcdefgh"};
  QTest::newRow("text replaces") << int(kName) << false << QStringList{"Work"} << "Work" << "Work" << QString();
  // "Ada" plus "abcdefgh" is 11 characters. The second append is cut to the 12 characters given
  // Name in MakeDatabase, leaving "Adaabcdefgha".
  QTest::newRow("text appends twice, cut to the field")
      << int(kName) << true << QStringList{"abcdefgh", "abcdefgh"} << "Adaabcdefgha" << "Adaabcdefgha" << QString();
  QTest::newRow("note appends") << int(kNotes) << true << QStringList{"Home", "Work"} << "HomeWork" << "HomeWork"
                                << QString();
  QTest::newRow("integer number") << int(kCount) << false << QStringList{"12"} << "12" << "12" << QString();
  QTest::newRow("integer not a number is refused")
      << int(kCount) << false << QStringList{"Work"} << "1" << "1"
      << "Work is no number the field Count holds; the field keeps 1.";
  // A Float field of length 2 both shows and stores "2.5" as "2.50".
  QTest::newRow("float number") << int(kPrice) << false << QStringList{"2.5"} << "2.50" << "2.50" << QString();
  QTest::newRow("pop-up value") << int(kGroup) << false << QStringList{"Work"} << "Work" << "Work" << QString();
  QTest::newRow("pop-up no value") << int(kGroup) << false << QStringList{"No Value"} << "<empty key>"
                                   << "No Value" << QString();
}

// The editor opens grid row 1, Ada, which is stored record 0, the record StoredText reads at the
// end.
void PopupsTest::editorChoices() {
  QFETCH(int, field);
  QFETCH(bool, append);
  QFETCH(QStringList, choices);
  QFETCH(QString, stored);
  QFETCH(QString, shown);
  QFETCH(QString, message);
  Desktop d;
  // The refusal is expected before the clicks, because it is shown during a click.
  if (!message.isEmpty()) d.scripted.messages.Expect(message, QStringLiteral("ERROR"));
  Layout layout;
  layout.items = {{"Home", 0}, {"Work", 0}, {"12", 0}, {"2.5", 0}, {"abcdefgh", 0}};
  layout.append = append;
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  TEditRecord* e = d.Edit(w, 1);
  QVERIFY(e);
  const int r = Desktop::RowOf(e, field);
  QVERIFY(r >= 0);
  QVERIFY(e->Row(r).button && e->Row(r).button->isEnabled());
  CorvalinPDB* db = w->Database();
  for (const QString& choice : choices) {
    // The tag is the index of the item whose text matches, or kNoValueTag. A text with no item
    // gives -100, which ByTag never finds, so that click chooses nothing.
    const int tag = choice == QLatin1String("No Value") ? kNoValueTag : [&] {
      for (int n = 0; n < db->Popups().PopupItemCount(field); ++n)
        if (QString::fromLatin1(db->Popups().GetPopupTable(field)->texts[n].get()) == choice) return n;
      return -100;
    }();
    d.menus.ChooseTag(tag);
    // Each click shows the field's menu and ScriptedMenus answers it with the tag just set.
    QTest::mouseClick(e->Row(r).button, Qt::LeftButton);
  }
  const FieldRow& row = e->Row(r);
  // Notes show in a memo, texts and numbers in a line edit, and pop-ups in the value label.
  const QString text = row.memo ? row.memo->toPlainText() : row.edit ? row.edit->text() : row.valueLabel->text();
  QCOMPARE(text, shown);
  if (field == kCount) {
    // The calculated row follows at once.
    QCOMPARE(e->Row(Desktop::RowOf(e, kDouble)).valueLabel->text(), QString::number(2 * shown.toInt()));
  }
  // Nothing is stored until OK, so the stored value is checked only after it.
  e->OKButtonClick();
  QCOMPARE(StoredText(db, 0, field), stored);
  d.scripted.Verify();
}

void PopupsTest::popupListEditorSavedAndReread() {
  Desktop d;
  Layout layout;
  layout.items = {{"Home", 0}, {"Work", 0}, {"Away", 0}};
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  // The headers are copied before editing so the reread file can be checked for the same serial,
  // id and creation stamp.
  const PopupItem homeHeader = *db->Popups().GetPopupTable(kGroup)->items[0];
  const PopupItem workHeader = *db->Popups().GetPopupTable(kGroup)->items[1];
  {
    // The dialog lives in this block, and only ApplyChanges writes its work into the database. The
    // checks after the block see the written table.
    TEditPopupList dialog(*d.main, *db, kGroup);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Group"));
    QCOMPARE(ListLines(dialog), (QStringList{"Home", "Work", "Away"}));
    QCOMPARE(dialog.Selected(), 0);
    // New after the selected value, at its level.
    dialog.Select(1);
    // Right makes Work a child of Home. New then adds after the selected value at its level, so
    // Office becomes a second child at index 2 and is selected.
    dialog.RightButtonClick();  // Work under Home
    // The handler must be queued before the button that opens the item dialog is pressed.
    d.scripted.dialogs.Expect(QStringLiteral("TEditPopupItem"), [](QDialog& item) {
      auto& i = static_cast<TEditPopupItem&>(item);
      QCOMPARE(i.windowTitle(), QStringLiteral("Edit Popup"));
      i.ItemText->setText(QStringLiteral("Office"));
      i.OKButtonClick();
    });
    dialog.NewButtonClick();
    QCOMPARE(ListLines(dialog), (QStringList{"Home", "   Work", "   Office", "Away"}));
    QCOMPARE(dialog.Selected(), 2);
    // Rename keeps the identity and renews the modification stamp's place in the header.
    dialog.Select(1);
    d.scripted.dialogs.Expect(QStringLiteral("TEditPopupItem"), [](QDialog& item) {
      auto& i = static_cast<TEditPopupItem&>(item);
      QCOMPARE(i.ItemText->text(), QStringLiteral("Work"));
      i.ItemText->setText(QStringLiteral("Job"));
      i.OKButtonClick();
    });
    dialog.RenameButtonClick();
    QCOMPARE(ListLines(dialog), (QStringList{"Home", "   Job", "   Office", "Away"}));
    QCOMPARE(dialog.Selected(), 1);
    // A value with a character no database file can store is refused, naming it; nothing is added.
    d.scripted.dialogs.Expect(QStringLiteral("TEditPopupItem"), [](QDialog& item) {
      auto& i = static_cast<TEditPopupItem&>(item);
      // The character the refusal message names is outside Windows-1252, so OK refuses it and the
      // list keeps its four lines.
      i.ItemText->setText(QString::fromUtf8("\xce\xa9 room"));
      i.OKButtonClick();
    });
    d.scripted.messages.Expect(QStringLiteral("The value for field Group holds the character U+03A9, which a database "
                                              "file cannot store (its texts are Windows-1252): nothing was stored. "
                                              "Change the text and store it again."),
                               QStringLiteral("ERROR"));
    dialog.NewButtonClick();
    QCOMPARE(ListLines(dialog), (QStringList{"Home", "   Job", "   Office", "Away"}));
    // Delete "Home" (used by records 0 and 2) asks first, safe answer by default: Return keeps it.
    dialog.Select(0);
    // Home is held by records 0 and 2, which gives the count of 2 in the question.
    const QString question = QStringLiteral(
        "Are you sure you want to delete the popup value \"Home\"? 2 records hold it; those records will hold no "
        "value once the list is stored with OK.");
    // Return picks the default answer, which keeps the value. The question is also checked to be
    // of the Destroying kind.
    d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), kPressReturn);
    dialog.DeleteButtonClick();
    QCOMPARE(ListLines(dialog), (QStringList{"Home", "   Job", "   Office", "Away"}));
    QCOMPARE(d.scripted.messages.shown.back().question, DesktopQuestion::Destroying);
    // Yes removes it from the list only: the records keep it until OK stores the list.
    d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), kAnswerYes);
    dialog.DeleteButtonClick();
    // After Yes the focus goes to the list, unless the dialog is not visible.
    QVERIFY(dialog.PopupList->hasFocus() || !dialog.isVisible());
    QCOMPARE(StoredText(db, 0, kGroup), QStringLiteral("Home"));
    QCOMPARE(StoredText(db, 2, kGroup), QStringLiteral("Home"));
    QCOMPARE(StoredText(db, 1, kGroup), QStringLiteral("Work"));  // the table is not written yet
    // The child moved to the top becomes level 0.
    QCOMPARE(ListLines(dialog), (QStringList{"   Job", "   Office", "Away"}));
    dialog.Select(1);
    dialog.UpButtonClick();
    QCOMPARE(ListLines(dialog), (QStringList{"Office", "   Job", "Away"}));
    QCOMPARE(dialog.Selected(), 0);
    dialog.ApplyChanges();
  }
  // After ApplyChanges the database is marked modified. Records that held the deleted Home now
  // hold an empty key, and record 1 still points at the renamed item.
  QCOMPARE(db->IsModified(), 1);
  QCOMPARE(StoredText(db, 0, kGroup), QStringLiteral("<empty key>"));
  QCOMPARE(StoredText(db, 2, kGroup), QStringLiteral("<empty key>"));
  QCOMPARE(StoredText(db, 1, kGroup), QStringLiteral("Job"));  // the same item, renamed
  QVERIFY(db->Save().ok);

  // Reading the saved file back checks what was written to disk, not the in-memory table.
  CorvalinPDB reread;
  QVERIFY(OpenPath(reread, db->GetFilePath(), 0).ok);
  const PopupTable* t = reread.Popups().GetPopupTable(kGroup);
  QCOMPARE(t->itemCount, 3);
  QStringList texts;
  QList<int> levels;
  for (int i = 0; i < t->itemCount; ++i) {
    texts << QString::fromLatin1(t->texts[i].get());
    levels << t->items[i]->level;
  }
  QCOMPARE(texts, (QStringList{"Office", "Job", "Away"}));
  QCOMPARE(levels, (QList<int>{0, 1, 0}));
  // Job is the Work item renamed, so it must keep Work's serial and 8-byte id.
  QCOMPARE(t->items[1]->serial, workHeader.serial);
  QVERIFY(std::memcmp(t->items[1]->id, workHeader.id, 8) == 0);
  // The one deletion written is Home, logged with its serial, creation stamp and id.
  QCOMPARE(t->deletedCount, 1);
  DeletedEntry entry;
  DecodeDeletedEntry(&entry, t->deletedItems.data());
  QCOMPARE(entry.serial, homeHeader.serial);
  QCOMPARE(entry.created, homeHeader.created);
  QVERIFY(std::memcmp(entry.id, homeHeader.id, 8) == 0);
  d.scripted.Verify();
}

// Edit Popup List > Delete from the record editor: the question's safe answer is the default; Yes
// takes the value off the list only, the focus leaves Delete for the list (a Return or Space pressed by
// habit deletes nothing more); Escape on the list brings the value back, and no record lost it.
void PopupsTest::deletingAPopupValueAsksAndEscapeUndoesIt() {
  Desktop d;
  Layout layout;
  layout.items = {{"Home", 0}, {"Work", 0}, {"Away", 0}};
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  TEditRecord* e = d.Edit(w, 1);
  QVERIFY(e);
  const int r = Desktop::RowOf(e, kGroup);
  const QString question = QStringLiteral(
      "Are you sure you want to delete the popup value \"Home\"? 2 records hold it; those records will hold no "
      "value once the list is stored with OK.");
  // The handler runs when the editor's menu opens the popup list editor for the Group row.
  d.scripted.dialogs.Expect(QStringLiteral("TEditPopupList"), [&](QDialog& dialog) {
    auto& list = static_cast<TEditPopupList&>(dialog);
    list.Select(0);
    // Escape at the question works like the default answer: nothing is removed.
    d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), kPressEscape);
    list.DeleteButtonClick();
    QCOMPARE(ListLines(list), (QStringList{"Home", "Work", "Away"}));
    d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), kAnswerYes);
    list.DeleteButtonClick();
    QCOMPARE(ListLines(list), (QStringList{"Work", "Away"}));
    QCOMPARE(list.focusWidget(), static_cast<QWidget*>(list.PopupList));
    QCOMPARE(StoredText(db, 0, kGroup), QStringLiteral("Home"));
    // reject() throws away the list's changes, so the table keeps its three items and the row
    // still shows Home.
    list.reject();  // Escape
  });
  d.menus.ChooseTag(kEditPopupListTag);
  // Clicking the value label, not only the row's button, opens the pop-up menu.
  QTest::mouseClick(e->Row(r).valueLabel, Qt::LeftButton);
  QCOMPARE(db->Popups().GetPopupTable(kGroup)->itemCount, 3);
  QCOMPARE(e->Row(r).valueLabel->text(), QStringLiteral("Home"));
  e->CancelButtonClick();
  for (uint32_t i : {0u, 2u}) QCOMPARE(StoredText(db, i, kGroup), QStringLiteral("Home"));
  d.scripted.Verify();
}

void PopupsTest::popupListEditorRules() {
  Desktop d;
  Layout layout;
  // The values are chosen so that number order (9, 10, 100) differs from byte order (10, 100, 9).
  layout.items = {{"10", 0}, {"9", 0}, {"100", 0}};
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  CorvalinPDB* db = w->Database();

  // Sorting: numbers for Integer and Float fields, bytes otherwise; moving a value clears the flag.
  for (auto [field, expected] : {std::pair<int, QStringList>{kCount, {"9", "10", "100"}},
                                 std::pair<int, QStringList>{kPrice, {"9", "10", "100"}},
                                 std::pair<int, QStringList>{kName, {"10", "100", "9"}}}) {
    // Integer and Float fields sort as numbers and other fields sort by bytes. The popupSorted
    // flag in the database info changes at once, with no ApplyChanges, and moving a value clears
    // both the box and the flag.
    TEditPopupList dialog(*d.main, *db, field);
    dialog.SortPopups->setChecked(true);
    dialog.SortPopupsClick();
    QCOMPARE(db->GetInfo().popupSorted[field], uint8_t(1));
    QCOMPARE(ListLines(dialog), expected);
    dialog.Select(2);
    dialog.UpButtonClick();
    QVERIFY(!dialog.SortPopups->isChecked());
    QCOMPARE(db->GetInfo().popupSorted[field], uint8_t(0));
  }

  // Sorting moves values with their children.
  {
    // On Notes, a byte-sorted field, 9 as a child of 10 moves with it. When 100 also becomes a
    // child, the redrawn list orders 10's children by bytes, 100 before 9.
    TEditPopupList dialog(*d.main, *db, kNotes);
    dialog.Select(1);
    dialog.RightButtonClick();  // 9 under 10
    dialog.SortPopups->setChecked(true);
    dialog.SortPopupsClick();
    QCOMPARE(ListLines(dialog), (QStringList{"10", "   9", "100"}));
    dialog.Select(2);
    dialog.RightButtonClick();  // 100 under 10, after 9
    dialog.ShowItems();
    QCOMPARE(ListLines(dialog), (QStringList{"10", "   100", "   9"}));
  }

  // Arrow buttons: Right needs a value before at the same or a higher level, and stops at level 4.
  {
    // The first value can only move down: Left and Right need a value before it, and Up needs a
    // place above it.
    TEditPopupList dialog(*d.main, *db, kName);
    dialog.Select(0);
    QVERIFY(!dialog.RightButton->isVisibleTo(&dialog) && !dialog.LeftButton->isVisibleTo(&dialog));
    QVERIFY(!dialog.UpButton->isVisibleTo(&dialog) && dialog.DownButton->isVisibleTo(&dialog));
    dialog.Select(1);
    QVERIFY(dialog.RightButton->isVisibleTo(&dialog));
    dialog.RightButtonClick();
    QVERIFY(dialog.LeftButton->isVisibleTo(&dialog));
    QVERIFY(!dialog.RightButton->isVisibleTo(&dialog));  // the value before is shallower now
    // A deep value swapped below a shallow one is brought to one level under it.
    dialog.Select(2);
    dialog.RightButtonClick();
    dialog.RightButtonClick();
    QCOMPARE(dialog.Items()[2].header.level, uint8_t(2));
    dialog.Select(1);
    dialog.UpButtonClick();  // "9" (level 1) to the top: level 0; "10" stays 0
    dialog.Select(2);
    dialog.UpButtonClick();  // "100" (level 2) below "9" (level 0): level 1
    QCOMPARE(ListLines(dialog), (QStringList{"9", "   100", "10"}));
  }

  // 60 values: New refuses; an empty value is refused and the item dialog stays open.
  {
    // OK on an empty text shows the error and leaves the item dialog open with no result. Cancel
    // then closes it without adding anything.
    TEditPopupList dialog(*d.main, *db, kNotes);
    d.scripted.dialogs.Expect(QStringLiteral("TEditPopupItem"), [&](QDialog& item) {
      auto& i = static_cast<TEditPopupItem&>(item);
      d.scripted.messages.Expect(QStringLiteral("You must first define a popup value"), QStringLiteral("Error"));
      i.OKButtonClick();
      QCOMPARE(i.result(), int(kModalNone));
      i.CancelButtonClick();
    });
    dialog.NewButtonClick();
    QCOMPARE(dialog.Items().size(), size_t(3));
    // v3 to v59 bring the list to exactly 60 values, the limit the next New hits.
    for (int k = 3; k < 60; ++k) {
      d.scripted.dialogs.Expect(QStringLiteral("TEditPopupItem"), [k](QDialog& item) {
        auto& i = static_cast<TEditPopupItem&>(item);
        i.ItemText->setText(QStringLiteral("v%1").arg(k));
        i.OKButtonClick();
      });
      dialog.NewButtonClick();
    }
    QCOMPARE(dialog.Items().size(), size_t(60));
    d.scripted.messages.Expect(QStringLiteral("You have reached the maximum number of popups allowed!"),
                               QStringLiteral("ERROR"));
    dialog.NewButtonClick();
    QCOMPARE(dialog.Items().size(), size_t(60));
    // 61 deletions keep 60 log entries, the newest first; the first deleted is gone.
    const PopupItem first = dialog.Items()[0].header;
    for (int k = 0; k < 60; ++k) dialog.DeleteItem(0);
    QCOMPARE(dialog.DeletedLog().size(), size_t(60));
    QCOMPARE(dialog.DeletedLog().back().serial, first.serial);
    // Applying an empty list leaves no items and a deleted count of 60.
    dialog.ApplyChanges();
    QCOMPARE(db->Popups().GetPopupTable(kNotes)->itemCount, 0);
    QCOMPARE(db->Popups().GetPopupTable(kNotes)->deletedCount, 60);
  }
  {
    // A new dialog starts from the 60 log entries already stored. One more deletion pushes out the
    // oldest, so the back entry changes.
    TEditPopupList dialog(*d.main, *db, kNotes);
    d.scripted.dialogs.Expect(QStringLiteral("TEditPopupItem"), [](QDialog& item) {
      auto& i = static_cast<TEditPopupItem&>(item);
      i.ItemText->setText(QStringLiteral("again"));
      i.OKButtonClick();
    });
    dialog.NewButtonClick();
    const uint16_t oldest = dialog.DeletedLog().back().serial;
    dialog.DeleteItem(0);
    QCOMPARE(dialog.DeletedLog().size(), size_t(60));
    QVERIFY(dialog.DeletedLog().back().serial != oldest);
  }
  d.scripted.Verify();
}

void PopupsTest::popupListEditorFillsItsSpace() {
  Desktop d;
  Layout layout;
  layout.items = {{"Family", 0}, {"Parents", 1}, {"Work", 0}};
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  TEditPopupList dialog(*d.main, *w->Database(), kName);
  // Parents is at level 1, so Left, Up and Down are shown and Right is hidden. The geometry is
  // checked with arrow buttons both shown and hidden.
  dialog.Select(1);  // Parents: Left, Up and Down shown, Right hidden
  dialog.show();
  QVERIFY(QTest::qWaitForWindowExposed(&dialog));

  const QList<QWidget*> controls = {dialog.PopupList,  dialog.NewButton,   dialog.RenameButton, dialog.DeleteButton,
                                    dialog.SortPopups, dialog.LeftButton,  dialog.RightButton,  dialog.UpButton,
                                    dialog.DownButton, dialog.DoneButton};
  QList<QWidget*> buttons = controls;
  buttons.removeOne(dialog.PopupList);
  // Checks every control for fit, size and overlap. The button column's edges come from every
  // button except the list, which gives the column's left, right and bottom.
  auto check = [&](const char* when) {
    const QRect client = dialog.rect();
    const QRect list = dialog.PopupList->geometry();
    // The left edge starts at the client's right so min can only lower it. The right and bottom
    // edges start at 0 so max can only raise them.
    int columnLeft = client.right(), columnRight = 0, columnBottom = 0;
    for (QWidget* b : buttons) {
      columnLeft = std::min(columnLeft, b->x());
      columnRight = std::max(columnRight, b->geometry().right());
      columnBottom = std::max(columnBottom, b->geometry().bottom());
    }
    for (QWidget* c : controls) {
      // Whole, inside the dialog, at least as large as it needs, and over no other control.
      QVERIFY2(client.contains(c->geometry()), qPrintable(QStringLiteral("%1 %2").arg(when, c->objectName())));
      QVERIFY2(c->width() >= c->minimumSizeHint().width() && c->height() >= c->minimumSizeHint().height(),
               qPrintable(QStringLiteral("%1 %2").arg(when, c->objectName())));
      for (QWidget* other : controls) {
        QVERIFY2(c == other || !c->geometry().intersects(other->geometry()),
                 qPrintable(QStringLiteral("%1 %2 %3").arg(when, c->objectName(), other->objectName())));
      }
    }
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(dialog.NewButton), static_cast<QAbstractButton*>(dialog.RenameButton),
                               static_cast<QAbstractButton*>(dialog.DeleteButton), static_cast<QAbstractButton*>(dialog.DoneButton)}) {
      // Each text button must fit its text, without the '&', plus 16 pixels.
      QVERIFY2(b->fontMetrics().horizontalAdvance(b->text().remove(QLatin1Char('&'))) + 16 <= b->width(),
               qPrintable(b->text()));
    }
    // The list takes the dialog's height and all its width but the button column: no empty band
    // below it, beside it or right of the buttons; OK ends the column level with the list.
    QVERIFY2(list.top() <= 20 && client.bottom() - list.bottom() <= 20, when);
    QVERIFY2(list.left() <= 20 && columnLeft - list.right() <= 24 && client.right() - columnRight <= 20, when);
    QVERIFY2(std::abs(dialog.DoneButton->geometry().bottom() - list.bottom()) <= 2, when);
    QCOMPARE(columnBottom, dialog.DoneButton->geometry().bottom());
  };
  check("at first");
  // Selecting keeps every control where it was, though arrow buttons come and go.
  const QRect up = dialog.UpButton->geometry();
  dialog.Select(0);
  QVERIFY(dialog.UpButton->isHidden());
  QCOMPARE(dialog.UpButton->geometry(), up);
  // Left sits one arrow step below Up and Down two steps. With Up's top at 100 and Left at 130,
  // Down's top must be 160.
  QCOMPARE(dialog.DownButton->geometry().top(), up.top() + 2 * (dialog.LeftButton->y() - up.top()));

  // A larger dialog gives its room to the list.
  const QSize before = dialog.PopupList->size();
  // All the added width and height must go to the list. The wait allows for the resize to reach
  // the layout.
  dialog.resize(dialog.size() + QSize(200, 150));
  QTRY_COMPARE_WITH_TIMEOUT(dialog.PopupList->size(), before + QSize(200, 150), kHangMs);
  check("enlarged");
}

void PopupsTest::editorEditPopupListKeepsChosenValue() {
  Desktop d;
  Layout layout;
  layout.items = {{"Home", 0}, {"Work", 0}};
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  // Grid row 2 is Ben, stored record 1, whose Group is Work, item 1.
  TEditRecord* e = d.Edit(w, 2);  // Ben: Work
  QVERIFY(e);
  const int r = Desktop::RowOf(e, kGroup);
  QCOMPARE(e->Row(r).valueLabel->text(), QStringLiteral("Work"));
  // Renaming the record's value shows the new text at once.
  d.scripted.dialogs.Expect(QStringLiteral("TEditPopupList"), [&](QDialog& dialog) {
    auto& list = static_cast<TEditPopupList&>(dialog);
    list.Select(1);
    d.scripted.dialogs.Expect(QStringLiteral("TEditPopupItem"), [](QDialog& item) {
      auto& i = static_cast<TEditPopupItem&>(item);
      i.ItemText->setText(QStringLiteral("Office"));
      i.OKButtonClick();
    });
    list.RenameButtonClick();
    // Done keeps the rename, and the editor row shows the new text without reopening.
    list.DoneButtonClick();
  });
  d.menus.ChooseTag(kEditPopupListTag);
  QTest::mouseClick(e->Row(r).valueLabel, Qt::LeftButton);
  QCOMPARE(e->Row(r).valueLabel->text(), QStringLiteral("Office"));
  // Deleting it leaves the record without a value rather than with a key of nothing.
  d.scripted.dialogs.Expect(QStringLiteral("TEditPopupList"), [&](QDialog& dialog) {
    auto& list = static_cast<TEditPopupList&>(dialog);
    list.Select(1);
    d.scripted.messages.Expect(QStringLiteral("Are you sure you want to delete the popup value \"Office\"? 1 record "
                                              "holds it; that record will hold no value once the list is stored "
                                              "with OK."),
                               QStringLiteral("QUESTION"), kAnswerYes);
    list.DeleteButtonClick();
    list.DoneButtonClick();
  });
  d.menus.ChooseTag(kEditPopupListTag);
  // The second time the menu is opened through the row's button rather than the label.
  QTest::mouseClick(e->Row(r).button, Qt::LeftButton);
  QCOMPARE(e->Row(r).valueLabel->text(), QStringLiteral("No Value"));
  e->OKButtonClick();
  QCOMPARE(StoredText(w->Database(), 1, kGroup), QStringLiteral("<empty key>"));
  d.scripted.Verify();
}

void PopupsTest::setValueControls_data() {
  QTest::addColumn<int>("field");
  QTest::addColumn<QStringList>("visible");
  QTest::addColumn<QString>("value");  // the value text OK would pass (Pop-Up: the label)
  // Today's date is formatted the same way the dialog fills its default date, so the two texts can
  // be compared.
  const QString today = [] {
    char text[kDateTextSize] = {};
    int m, dd, y;
    Today(&m, &dd, &y);
    FormatDate(m, dd, y, text);
    return QString::fromLatin1(text);
  }();
  QTest::newRow("text") << int(kName) << QStringList{"SetValueTo", "PopupButton"} << "";
  QTest::newRow("integer") << int(kCount) << QStringList{"SetValueTo", "PopupButton"} << "";
  // For a check box the value text is one character of code 0, which is unchecked.
  QTest::newRow("check box") << int(kDone) << QStringList{"SetValueCheck"} << QString(QChar(0));
  QTest::newRow("date") << int(kDue) << QStringList{"PopupButton", "DatePicker"} << today;
  QTest::newRow("time") << int(kAt) << QStringList{"PopupButton", "TimePicker"} << "";
  QTest::newRow("pop-up without default") << int(kGroup) << QStringList{"PopupButton", "valuelabel"}
                                          << "No Value";
}

// The widgets are checked in a fixed order, so visible lists object names in that order. The
// filtered-records choice is the default.
void PopupsTest::setValueControls() {
  QFETCH(int, field);
  QFETCH(QStringList, visible);
  QFETCH(QString, value);
  Desktop d;
  Layout layout;
  layout.items = {{"Home", 0}};
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  TSetAllValuesTo dialog(*d.main);
  dialog.SetField(w->Database(), field);
  QCOMPARE(dialog.windowTitle(), QStringLiteral("Set Value To"));
  QCOMPARE(dialog.size(), QSize(600, 310));
  QCOMPARE(dialog.SetValueLabel->text(),
           QStringLiteral("Set Value of: %1").arg(QString::fromLatin1(w->Database()->GetInfo().fields[field].name)));
  QStringList shown;
  for (QWidget* c : {static_cast<QWidget*>(dialog.SetValueTo), static_cast<QWidget*>(dialog.SetValueCheck),
                     static_cast<QWidget*>(dialog.PopupButton), static_cast<QWidget*>(dialog.valuelabel),
                     static_cast<QWidget*>(dialog.DatePicker), static_cast<QWidget*>(dialog.TimePicker),
                     static_cast<QWidget*>(dialog.NoDateTimeLabel)})
    if (c->isVisibleTo(&dialog)) shown << c->objectName();
  QCOMPARE(shown, visible);
  QVERIFY(dialog.FilterRangeButton->isChecked());
  // Group compares the value label and At is not compared. Other fields compare ValueText with its
  // length, so a NUL character still counts.
  if (field == kGroup) QCOMPARE(dialog.valuelabel->text(), value);
  else if (field != kAt) QCOMPARE(QString::fromLatin1(dialog.ValueText().c_str(), int(dialog.ValueText().size())), value);
}

void PopupsTest::setValueWrites_data() {
  QTest::addColumn<int>("field");
  QTest::addColumn<bool>("all");
  QTest::addColumn<QString>("action");
  QTest::addColumn<QString>("shown");  // the value as OK's question names it
  QTest::addColumn<int>("answer");     // the answer to that question
  QTest::addColumn<QStringList>("stored");  // records 0, 1, 2 after OK
  // The list's filter shows the records with Count 0-5: records 0 and 1.
  QTest::newRow("text, filtered") << int(kName) << false << "text:Zed" << "Zed" << int(kAnswerYes)
                                  << QStringList{"Zed", "Zed", "Cy"};
  QTest::newRow("text, all") << int(kName) << true << "text:Zed" << "Zed" << int(kAnswerYes)
                             << QStringList{"Zed", "Zed", "Zed"};
  QTest::newRow("text from the popup menu") << int(kName) << true << "menu:Home" << "Home" << int(kAnswerYes)
                                            << QStringList{"Home", "Home", "Home"};
  QTest::newRow("integer, filtered") << int(kCount) << false << "text:3" << "3" << int(kAnswerYes)
                                     << QStringList{"3", "3", "9"};
  QTest::newRow("check box") << int(kDone) << true << "check" << "checked" << int(kAnswerYes)
                             << QStringList{"1", "1", "1"};
  QTest::newRow("no date") << int(kDue) << true << "date:3" << "No Date" << int(kAnswerYes)
                           << QStringList{"NO DATE", "NO DATE", "NO DATE"};
  QTest::newRow("no time") << int(kAt) << true << "time:1" << "No Time" << int(kAnswerYes)
                           << QStringList{"No Time", "No Time", "No Time"};
  // A picked time is stored to the second, noon as noon, on the 12-hour clock setting too.
  QTest::newRow("time to the second") << int(kAt) << true << "at:13:45:10" << "13:45:10" << int(kAnswerYes)
                                      << QStringList{"13:45:10", "13:45:10", "13:45:10"};
  QTest::newRow("noon") << int(kAt) << true << "at:12:30:45" << "12:30:45" << int(kAnswerYes)
                        << QStringList{"12:30:45", "12:30:45", "12:30:45"};
  QTest::newRow("pop-up value, filtered") << int(kGroup) << false << "menu:Work" << "Work" << int(kAnswerYes)
                                          << QStringList{"Work", "Work", "Home"};
  QTest::newRow("pop-up no value") << int(kGroup) << true << "menu:No Value" << "No Value" << int(kAnswerYes)
                                   << QStringList{"<empty key>", "<empty key>", "<empty key>"};
  // The question's default and Escape keep every record.
  QTest::newRow("Return at the question writes nothing") << int(kName) << true << "text:Zed" << "Zed"
                                                         << kPressReturn << QStringList{"Ada", "Ben", "Cy"};
  QTest::newRow("Escape at the question writes nothing") << int(kGroup) << false << "menu:Work" << "Work"
                                                         << kPressEscape << QStringList{"Home", "Work", "Home"};
  QTest::newRow("cancel writes nothing") << int(kName) << true << "cancel" << "" << 0
                                         << QStringList{"Ada", "Ben", "Cy"};
}

// The filter keeps Count 0 to 5, so only Ada (1) and Ben (5) are in the grid. "Filtered" rows
// change records 0 and 1 and leave Cy alone.
void PopupsTest::setValueWrites() {
  QFETCH(int, field);
  QFETCH(bool, all);
  QFETCH(QString, action);
  QFETCH(QString, shown);
  QFETCH(int, answer);
  QFETCH(QStringList, stored);
  Desktop d;
  Layout layout;
  layout.items = {{"Home", 0}, {"Work", 0}};
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  db->Layout().EnableFilterRow(0, 1);
  EditLayout(db, [&](auto& layout) {
    layout.filterRows[0].field = kCount;
    layout.filterRows[0].low = 0;
    layout.filterRows[0].high = 5;
  });
  // The filter table is rebuilt and the grid refilled before the row count is checked.
  db->CreateFilterTable();
  w->FillGrid();
  QCOMPARE(w->ListModel()->rowCount(), 2);

  // The handler runs when the header menu's entry opens the Set Value To dialog.
  d.scripted.dialogs.Expect(QStringLiteral("TSetAllValuesTo"), [&](QDialog& dialog) {
    auto& s = static_cast<TSetAllValuesTo&>(dialog);
    if (all) s.AllRecordsButton->setChecked(true);
    // section(':', 1) gives only the text between the first and second colon. For "at:13:45:10"
    // that is "13", so the at: case takes the whole time with mid(3).
    const QString arg = action.section(QLatin1Char(':'), 1);
    if (action.startsWith(QLatin1String("text:"))) {
      s.SetValueTo->setPlainText(arg);
    } else if (action.startsWith(QLatin1String("menu:"))) {
      d.menus.ChooseText(arg);
      s.PopupButtonClick();
    } else if (action == QLatin1String("check")) {
      s.SetValueCheck->setChecked(true);
    } else if (action.startsWith(QLatin1String("date:"))) {
      s.DateMenuClick(arg.toInt());
    } else if (action.startsWith(QLatin1String("time:"))) {
      s.TimeMenuClick(arg.toInt());
    } else if (action.startsWith(QLatin1String("at:"))) {
      s.TimeMenuClick(2);
      s.TimePicker->setTime(QTime::fromString(action.mid(3), QStringLiteral("HH:mm:ss")));
    }
    if (action == QLatin1String("cancel")) {
      s.CancelClick();
      return;
    }
    const QString fieldName = QString::fromLatin1(db->GetInfo().fields[field].name);
    // The question names 3 records for all and 2 for the filtered set, and quotes the value as
    // shown.
    d.scripted.messages.Expect(all ? QStringLiteral("Set the field %1 to \"%2\" in 3 records? The values they hold "
                                                    "now cannot be restored.").arg(fieldName, shown)
                                   : QStringLiteral("Set the field %1 to \"%2\" in 2 records? The values they hold "
                                                    "now cannot be restored.").arg(fieldName, shown),
                               QStringLiteral("Set Value To"), answer);
    s.OKClick();
    // The dialog ends with OK only when the question was answered Yes.
    QCOMPARE(s.result() == kModalOk, answer == kAnswerYes);
  });
  // Through the grid header's menu on the field's column.
  const int column = w->ListModel()->ColumnOfField(field);
  QVERIFY(column >= 0);
  d.menus.ChooseText(QStringLiteral("&Set Value To.."));
  // Opens the column's header menu, records the field it belongs to, and the chosen entry opens
  // the dialog handled above.
  w->HeaderPopupMenu(column, QPoint());
  QCOMPARE(w->PopupField(), field);
  QStringList actual;
  for (uint32_t i = 0; i < 3; ++i) actual << StoredText(db, i, field);
  QCOMPARE(actual, stored);
  // After Count changes, record 0's calculated Double must not read as empty.
  if (field == kCount) QCOMPARE(StoredText(db, 0, kDouble).isEmpty(), false);
  d.scripted.Verify();
}

// Each case builds a fresh Desktop with one access level lowered and expects exactly one
// access-denied message.
void PopupsTest::refusals() {
  struct Case {
    const char* name;
    int operation;
    int level;
    bool setValue;  // Set Value To's OK, else "Edit Popup List" from the editor
  };
  const Case cases[] = {
      {"set value, edit records no access", kOpEditRecords, kAccessNone, true},
      {"set value, edit records view only", kOpEditRecords, kAccessViewOnly, true},
      {"edit popup list, no access", kOpEditPopups, kAccessNone, false},
  };
  for (const Case& c : cases) {
    Desktop d;
    Layout layout;
    layout.items = {{"Home", 0}};
    layout.levels = {{c.operation, c.level}};
    TDBListView* w = d.Open(layout);
    QVERIFY2(w, c.name);
    CorvalinPDB* db = w->Database();
    d.scripted.messages.Expect(QStringLiteral("Sorry, You do Not have Security Access to Perform this Operation!"),
                               QStringLiteral("ACCESS DENIED"));
    if (c.setValue) {
      TSetAllValuesTo dialog(*d.main);
      dialog.SetField(db, kName);
      dialog.AllRecordsButton->setChecked(true);
      dialog.SetValueTo->setPlainText(QStringLiteral("Zed"));
      dialog.OKClick();
      QVERIFY2(dialog.result() != kModalOk, c.name);
      QCOMPARE(StoredText(db, 0, kName), QStringLiteral("Ada"));
      QCOMPARE(StoredText(db, 2, kName), QStringLiteral("Cy"));
    } else {
      TSetAllValuesTo dialog(*d.main);
      dialog.SetField(db, kName);
      d.menus.ChooseTag(kEditPopupListTag);
      // Edit Popup List chosen from Set Value To's menu is refused before any editor opens, so the
      // Name field keeps its one value.
      dialog.PopupButtonClick();  // no TEditPopupList runs
      QCOMPARE(db->Popups().PopupItemCount(kName), 1);
    }
    d.scripted.Verify();
  }
}

// Set Value To with a text that holds a character no database file can store (Ω, 日本語, an emoji):
// refused with the character and the field named, no record changed, the dialog kept open with the text.
void PopupsTest::setValueRefusesWhatADatabaseCannotStore() {
  // Each case pairs a UTF-8 text with the code point the message must name.
  const struct {
    const char* text;
    const char* named;
  } cases[] = {{"\xce\xa9 ohm", "U+03A9"}, {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", "U+65E5"},
               {"smile \xf0\x9f\x98\x80", "U+1F600"}};
  for (const auto& c : cases) {
    Desktop d;
    Layout layout;
    // A default Layout has no popup values and no access levels.
    TDBListView* w = d.Open(layout);
    QVERIFY(w);
    CorvalinPDB* db = w->Database();
    d.scripted.messages.Expect(QStringLiteral("The value for field Name holds the character %1, which a database "
                                              "file cannot store (its texts are Windows-1252): nothing was stored. "
                                              "Change the text and store it again.")
                                   .arg(QLatin1String(c.named)),
                               QStringLiteral("ERROR"));
    TSetAllValuesTo dialog(*d.main);
    dialog.SetField(db, kName);
    dialog.AllRecordsButton->setChecked(true);
    dialog.SetValueTo->setPlainText(QString::fromUtf8(c.text));
    dialog.OKClick();
    QVERIFY(dialog.result() != kModalOk);
    // The text is left in the dialog, no record changes, and the database is not marked modified.
    QCOMPARE(dialog.SetValueTo->toPlainText(), QString::fromUtf8(c.text));
    QCOMPARE(StoredText(db, 0, kName), QStringLiteral("Ada"));
    QCOMPARE(StoredText(db, 2, kName), QStringLiteral("Cy"));
    QCOMPARE(db->IsModified(), 0);
    d.scripted.Verify();
  }
}

// Set Value To with a text that is no number for an Integer field: refused with the field named before
// anything is asked (the only message is the refusal), no record changed, the dialog kept open.
void PopupsTest::setValueRefusesANumberBeforeAsking() {
  Desktop d;
  Layout layout;
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  CorvalinPDB* db = w->Database();
  const QString before = StoredText(db, 0, kCount);
  TSetAllValuesTo dialog(*d.main);
  dialog.SetField(db, kCount);
  dialog.AllRecordsButton->setChecked(true);
  dialog.SetValueTo->setPlainText(QStringLiteral("abc"));
  dialog.OKClick();
  // Exactly one message is shown, the refusal, so no confirmation question was asked first.
  QCOMPARE(d.scripted.messages.shown.size(), size_t{1});
  const QString shown = d.scripted.messages.shown.front().text;
  QVERIFY2(shown.contains(QStringLiteral("\"Count\"")) && shown.endsWith(QStringLiteral("No record was changed.")),
           qPrintable(shown));
  QCOMPARE(d.scripted.messages.shown.front().caption, QStringLiteral("ERROR"));
  QVERIFY(dialog.result() != kModalOk);
  QCOMPARE(StoredText(db, 0, kCount), before);
  QCOMPARE(db->IsModified(), 0);
}

void PopupsTest::designSeamRunsTheEditor() {
  Desktop d;
  // Constructing PopupListDesignDialogs installs it as the neighbours' design dialogs, which the
  // first comparison checks.
  PopupListDesignDialogs design(d.stubs.Neighbours());
  QCOMPARE(d.stubs.Neighbours().design, static_cast<DesignDialogs*>(&design));
  Layout layout;
  layout.items = {{"Home", 0}, {"Work", 0}};
  TDBListView* w = d.Open(layout);
  QVERIFY(w);
  d.scripted.dialogs.Expect(QStringLiteral("TEditPopupList"), [](QDialog& dialog) {
    auto& list = static_cast<TEditPopupList&>(dialog);
    list.Select(1);
    list.RightButtonClick();
    list.DoneButtonClick();
  });
  // Right makes Work a child of Home and Done keeps it. The call returns kModalOk and the stored
  // table has Work at level 1.
  QCOMPARE(d.stubs.Neighbours().design->RunEditPopupList(*d.main, w->Database(), kName), int(kModalOk));
  QCOMPARE(int(w->Database()->Popups().GetPopupTable(kName)->items[1]->level), 1);
  d.scripted.Verify();
}

// QTEST_MAIN creates the application and runs every test slot. The moc include gives PopupsTest
// its Qt meta-object code.
QTEST_MAIN(PopupsTest)
#include "popup_menus_test.moc"
#include "database_messages.h"
