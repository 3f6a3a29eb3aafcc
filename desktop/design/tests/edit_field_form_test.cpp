// The field definition dialog, the default value dialog and the formula editor's window on small
// databases written by the engine into a scratch folder: what each type stores (checked in record 0 of
// the saved and reread file), the type change classes with their question and conversions, the refusals
// while records are encrypted, the side effects of type changes, the default value and the Pop-Up
// default menu, the other database's lists, Configure for External and Calculated fields, the number
// rules of the edits, and the design seam's RunEditField.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <functional>
#include <memory>

#include "calculation_formula.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "design_dialogs.h"
#include "display_text.h"
#include "edit_field_form.h"
#include "file_checks.h"
#include "edit_popup_list.h"
#include "field_values.h"
#include "formulas.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "main_window.h"
#include "popup_menus.h"
#include "popups.h"
#include "record_image.h"
#include "scripted_services.h"
#include "stub_neighbours.h"

using namespace corvalin;

namespace {

// Indices of Shop's ten fields in the order MakeDatabases defines them. kFree, which is 10, is
// both the size of the defs table and the index of the first field left unused, which typeControls
// and storesEachType open as a blank field. Dialog titles count fields from one, so kPrice (2)
// opens as "Edit Field 3".
enum TestField { kName, kCount, kPrice, kGroup, kNotes, kDone, kTotal, kParent, kTest, kPlug, kFree };

// Tests build it with brace initialisation in member order, so {records, encrypted}: {false,
// false} gives an empty, unencrypted Shop and {true, true} gives two records with the second one
// encrypted.
struct Setup {
  bool records = true;     // two records (Name "Ada"/"Benedict", Count 7/12, Group Home/Work)
  bool encrypted = false;  // the second record carries the encrypted flag
};

// A database "Shop" of ten fields in `folder` and a database "Others" beside it that it links to.
QString MakeDatabases(const QString& folder, const Setup& setup) {
  // Others is written first and beside Shop, because Shop's Link field names it in numberTexts and
  // the dialogs look it up by that name. Its four fields give one Linked field (Key, index 0) and
  // one Link field (Ref, index 2), which otherDatabaseLists counts on.
  CorvalinPDB other;
  other.SetName("Others");
  const struct {
    int type;
    const char* name;
  } others[] = {{kFieldLinked, "Key"}, {kFieldText, "Title"}, {kFieldLink, "Ref"}, {kFieldInteger, "Size"}};
  for (int j = 0; j < 4; ++j) {
    other.Layout().SetFieldType(j, others[j].type);
    // snprintf cuts each name to the field's name buffer and always terminates it.
    EditLayout(other, [&](auto& layout) { std::snprintf(layout.fields[j].name, sizeof layout.fields[j].name, "%s", others[j].name); });
  }
  other.SetFilePath(QFile::encodeName(QDir(folder).filePath(QStringLiteral("Others.PDB"))).constData());
  // An empty path tells the caller that creation failed; Desktop::Reopen then leaves its database
  // unopened.
  if (!other.Save().ok) return QString();

  CorvalinPDB db;
  db.SetName("Shop");
  // Each entry gives a type, a name and a length. For Price the length 7 is the stored decimals
  // value, which loadShowsStoredValues expects to show as 4.
  const struct {
    int type;
    const char* name;
    int length;
  } defs[kFree] = {{kFieldText, "Name", 20},     {kFieldInteger, "Count", 4}, {kFieldFloat, "Price", 7},
                   {kFieldPopup, "Group", 20},   {kFieldNote, "Notes", 200},  {kFieldCheckBox, "Done", 1},
                   {kFieldCalculated, "Total", 4}, {kFieldLink, "Parent", 4}, {kFieldConditional, "Test", 4},
                   {kFieldExternal, "Plug", 12}};
  for (int j = 0; j < kFree; ++j) {
    // Starts from field j's existing definition, so the members this loop does not set keep the
    // values a new database gives them.
    FieldDefinition f = db.GetInfo().fields[j];
    f.type = defs[j].type;
    f.length = defs[j].length;
    std::snprintf(f.name, sizeof f.name, "%s", defs[j].name);
    db.Layout().SetFieldDefinition(j, f);
  }
  // Total's formula in postfix order: field, integer 2, operator. formulaEditorWindow expects the
  // editor to show it as "(F2*2)|", and formulaEditorThroughConfigure expects records to evaluate
  // it after recalculation.
  Formula formula;
  formula.count = 3;
  // Field tokens hold one-based field numbers: kCount is 1, so the token holds 2 and the editor
  // shows F2.
  formula.tokens[0] = {kTokenField, double(kCount + 1)};
  formula.tokens[1] = {kTokenInteger, 2};
  formula.tokens[2] = {kTokenOperator, 1};
  formula.header2 = 4;
  formula.flags = 4;
  db.Layout().SetFormula(kTotal, formula);
  EditLayout(db, [&](auto& layout) {
    // The Integer result type is what loadShowsStoredValues expects ResultFormat to show.
    layout.fields[kTotal].setResultType(kResultInteger);
    // The linked database's name lives in numberTexts. 21 bytes allow 20 characters plus the
    // terminator, the same span storesEachType compares for a DB Popup.
    std::snprintf(layout.fields[kParent].numberTexts, 21, "%s", "Others");
  });
  // Test reads as "if Count is greater than 10 then "Many" else Name's value". A field index of -1
  // means no field, so the right operand and the true output come from the literal texts.
  // loadShowsStoredValues checks this as "No Field", "10", "Many" and "Name".
  FieldDefinition test = db.GetInfo().fields[kTest];
  test.setLeftField(kCount);
  test.setRightField(-1);
  test.setTrueField(-1);
  test.setFalseField(kName);
  test.setConditionOperator(kConditionGreater);
  // The first literal has 9 bytes at the start of numberTexts, which is at most 8 characters. The
  // second follows at offset 9, as the 9- and 6-byte comparisons in storesEachType show.
  std::snprintf(test.numberText(1), 9, "%s", "10");
  std::snprintf(test.numberText(2), 10, "%s", "Many");
  db.Layout().SetFieldDefinition(kTest, test);
  EditLayout(db, [&](auto& layout) {
    // The External field's application name, which configureExternal copies a plug-in file to
    // match. The default text is passed along as given.
    std::snprintf(layout.fields[kPlug].numberTexts, 40, "%s", "cvtestext");
    std::snprintf(layout.fields[kPlug].defaultValue, 30, "%s", "cfg");
  });
  // Home and Work, in this order, are the Pop-Up values. The default menu lists them first:
  // "Home,Work,No Value,Edit Popup List".
  for (const char* v : {"Home", "Work"}) db.Popups().AddPopupItem(v, kGroup);
  // Records 0 and 1 hold Ada/7/Home and Benedict/12/Work. Notes and the other fields stay empty,
  // so changing Notes to Not Used asks nothing.
  if (setup.records) {
    const char* names[] = {"Ada", "Benedict"};
    const char* counts[] = {"7", "12"};
    const char* groups[] = {"Home", "Work"};
    for (int i = 0; i < 2; ++i) {
      // Each record gets a fresh full-size buffer, initialised for this layout, and the sync
      // header is written into it before any field values are set.
      std::vector<uint8_t> buffer(db.FullRecordSize());
      InitRecordBuffer(buffer.data(), db, uint32_t(buffer.size()));
      RecordSyncHeader header;
      db.NewRecordSyncHeader(&header);
      if (setup.encrypted && i == 1) header.flags |= 0x20;
      PutRecordSyncHeader(header, buffer.data());
      SetFieldFromText(db, kName, names[i], nullptr, buffer.data());
      SetFieldFromText(db, kCount, counts[i], nullptr, buffer.data());
      SetFieldFromText(db, kGroup, groups[i], nullptr, buffer.data());
      // AddRecordEx returns 1 for an added record. Any other result abandons the build and returns
      // an empty path.
      if (db.AddRecordEx(buffer.data(), 0) != 1) return QString();
    }
  }
  // Shop is saved last. Its path is returned only if the save succeeds.
  const QString path = QDir(folder).filePath(QStringLiteral("Shop.PDB"));
  db.SetFilePath(QFile::encodeName(path).constData());
  return db.Save().ok ? path : QString();
}

// Menus answered by a chooser; every menu shown is recorded by its entries.
class ScriptedMenus : public PopupMenuService {
 public:
  // Records the menu as its entry texts joined by commas, for example "Home,Work,No Value,Edit
  // Popup List", and then returns the first action whose text equals choose. If no entry matches,
  // it returns null.
  QAction* Exec(QMenu& menu, const QPoint&) override {
    QStringList entries;
    for (QAction* a : menu.actions()) entries << a->text();
    shown << entries.join(QLatin1Char(','));
    for (QAction* a : menu.actions())
      if (a->text() == choose) return a;
    return nullptr;
  }
  QString choose;
  QStringList shown;
};

// Members are constructed in declaration order, so stubs already exists when popups and design
// take its neighbours in the initialiser list.
struct Desktop {
  explicit Desktop(const Setup& setup = {}) : popups(stubs.Neighbours()), design(stubs.Neighbours()) {
    // The scripted menu service is wired in before the list view is built from the same services,
    // so every Pop-Up menu the dialogs open goes to ScriptedMenus.
    scripted.services.menus = &menus;
    main = std::make_unique<TDatabaseListView>(scripted.services, stubs.Neighbours());
    // Both databases are created in the scripted desktop's scratch folder, and Shop's path is kept
    // for Reopen and for reading the file back.
    path = MakeDatabases(scripted.dir.path(), setup);
    Reopen();
  }
  // Resets the list view first. Reverse declaration order would otherwise destroy image and db
  // before main.
  ~Desktop() { main.reset(); }
  // The database read again from its file.
  void Reopen() {
    // Replaces db with a fresh object read from the file. Any reference taken earlier from Def
    // belongs to the object this destroys.
    db = std::make_unique<CorvalinPDB>();
    // If creation failed the path is empty, and db stays an unopened CorvalinPDB.
    if (!path.isEmpty()) OpenPath(*db, QFile::encodeName(path).constData(), 0);
  }
  // A dialog on field f of the database's own record 0.
  std::unique_ptr<TEditFieldForm> Dialog(int f) {
    // Each call makes a new dialog and a new image copy, so image always holds the record 0 copy
    // of the latest dialog.
    auto dialog = std::make_unique<TEditFieldForm>(*main);
    image = std::make_unique<DbInfoRecord>(db->GetInfo());  // the working copy, as the design commands give it
    dialog->LoadFieldDefinition(*image, f, db.get());
    // Shows the controls for the loaded type, so tests can check visibility without showing the
    // dialog.
    dialog->ShowTypeControls();
    return dialog;
  }
  // OK, ApplyChanges and a save; the database is then read again.
  int Commit(TEditFieldForm& dialog) {
    dialog.OKButtonClick();
    if (dialog.result() != kModalOk) return -1;
    const int applied = dialog.ApplyChanges();
    if (!db->Save().ok) return -2;
    Reopen();
    return applied;
  }
  // Reads the field's display text into a zeroed 300-byte buffer and returns it as Latin-1.
  QString Text(uint32_t record, int field) {
    char text[300] = {};
    GetFieldText(*db, record, field, text, sizeof text, 0);
    return QString::fromLatin1(text);
  }
  // Always reads the current db, so call it again after a Commit or a Reopen.
  const FieldDefinition& Def(int f) const { return db->GetInfo().fields[f]; }

  ScriptedDesktop scripted;
  ScriptedMenus menus;
  StubNeighbours stubs;
  PopupListDesignDialogs popups;
  DesignPartDialogs design;
  std::unique_ptr<TDatabaseListView> main;
  QString path;
  std::unique_ptr<CorvalinPDB> db;
  std::unique_ptr<DbInfoRecord> image;  // the open dialog's record 0
};

// Keeps exactly n bytes, embedded NULs included. QByteArray(const char*) would stop at the first
// NUL, which would hide any padding.
QByteArray Bytes(const char* p, int n) { return QByteArray(p, n); }

// The combo box's entries in list order.
QStringList Entries(const QComboBox* list) {
  QStringList out;
  for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
  return out;
}

// FieldType's rows follow the type constants, with index 0 as "Not Used". Setting the index runs
// the dialog's type change handling at once, and that handling may refuse the change and set the
// index back.
void ChooseType(TEditFieldForm& dialog, int type) { dialog.FieldType->setCurrentIndex(type); }

// The one question of a type change whose values the new type takes none of: the field, the two types,
// how many values cannot be carried, and each value with the reason, in record order.
QString NotCarriedQuestion(const QString& field, const QString& from, const QString& to, const QStringList& values) {
  // For Name with Ada and Benedict changed to Pop-Up this reads "…from Text to Pop-Up: 2 values
  // cannot be carried… Record 1: "Ada" is no value the Pop-Up field "Name" holds. Record 2: …".
  // Record numbers are the list index plus one.
  QString q = QStringLiteral("Changing the field \"%1\" from %2 to %3: %4 values cannot be carried and will become "
                             "empty.")
                  .arg(field, from, to)
                  .arg(values.size());
  for (int i = 0; i < values.size(); ++i)
    q += QStringLiteral(" Record %1: \"%2\" is no value the %3 field \"%4\" holds.").arg(i + 1).arg(values[i], to, field);
  // Two spaces come before "Continue?", as the dialog's question has them.
  return q + QStringLiteral("  Continue?");
}

}  // namespace

// QTEST_MAIN runs each private slot as a test. For a slot with a _data partner, it runs once per
// row that the partner adds.
class EditFieldFormTest : public QObject {
  Q_OBJECT

 private slots:
  void loadShowsStoredValues();
  void typeControls_data();
  void typeControls();
  void storesEachType();
  void typeChanges_data();
  void typeChanges();
  void conversionsThatMayLoseValuesAsk_data();
  void conversionsThatMayLoseValuesAsk();
  void encryptedRecordsBlock();
  void typeChangeSideEffects();
  void defaultValueDialog();
  void aDefaultTheFieldRefusesKeepsTheDialogOpen();
  void popupDefaultMenuAndEditPopups();
  void otherDatabaseLists();
  void configureExternal();
  void countEditsAndShorterLengths();
  void integerToTextKeepsWidestValue();
  void textToFloatAsksOnceAndNoChangesNothing();
  void formulaEditorWindow();
  void formulaEditorThroughConfigure();
  void seamRunsTheDialog();
};

// Opens Price, Test, Total and Parent on the same desktop and compares each control with the
// definition MakeDatabases stored.
void EditFieldFormTest::loadShowsStoredValues() {
  Desktop d;
  auto price = d.Dialog(kPrice);
  QCOMPARE(price->windowTitle(), QStringLiteral("Edit Field 3"));
  QCOMPARE(price->FieldName->text(), QStringLiteral("Price"));
  QCOMPARE(price->FieldType->currentText(), QStringLiteral("Float"));
  QCOMPARE(price->DecimalPlaces->currentText(), QStringLiteral("4"));  // a stored 7 shows 4
  QCOMPARE(price->PixelsShown->text(), QStringLiteral("58"));
  // Nineteen type entries; row 0 is "Not Used", so ChooseType can use type constants as indices.
  QCOMPARE(price->FieldType->count(), 19);
  QCOMPARE(price->FieldType->itemText(0), QStringLiteral("Not Used"));
  auto test = d.Dialog(kTest);
  QCOMPARE(test->IfFieldList->currentText(), QStringLiteral("Count"));
  QCOMPARE(test->IsList->currentText(), QStringLiteral("Greater Than"));
  QCOMPARE(test->FieldList->currentText(), QStringLiteral("No Field"));
  QCOMPARE(test->FieldXField->text(), QStringLiteral("10"));
  QCOMPARE(test->ThenOutputValue->text(), QStringLiteral("Many"));
  QCOMPARE(test->ElseOutputIsList->currentText(), QStringLiteral("Name"));
  // Else takes its value from Name, so the literal else edit is hidden. The right operand is no
  // field, so the literal "10" edit is shown.
  QVERIFY(!test->ElseOutputValue->isVisibleTo(test.get()));
  QVERIFY(test->FieldXField->isVisibleTo(test.get()));
  auto total = d.Dialog(kTotal);
  QCOMPARE(total->ResultFormat->currentText(), QStringLiteral("Integer"));
  auto parent = d.Dialog(kParent);
  QCOMPARE(parent->OtherDatabase->text(), QStringLiteral("Others"));
  // Parent's group was never set and shows as "0".
  QCOMPARE(parent->Group->text(), QStringLiteral("0"));
}

// Each row lists the names of the type-dependent controls visible for one type. The test sorts
// both lists, so order does not matter.
void EditFieldFormTest::typeControls_data() {
  QTest::addColumn<int>("type");
  QTest::addColumn<QStringList>("shown");
  QTest::newRow("Not Used") << int(kFieldNotUsed) << QStringList{};
  QTest::newRow("Text") << int(kFieldText)
                        << QStringList{"MaxCharacters", "PixelsShown", "DefaultButton", "EditPopups",
                                       "Visible", "Export", "Encrypt", "PopupsAppend"};
  QTest::newRow("Float") << int(kFieldFloat)
                         << QStringList{"DecimalPlaces", "PixelsShown", "DefaultButton", "EditPopups",
                                        "Visible", "Export", "Encrypt", "PopupsAppend"};
  QTest::newRow("Pop-Up") << int(kFieldPopup)
                          << QStringList{"PixelsShown", "DefaultValue", "DefaultMenuButton", "EditPopups",
                                         "Visible", "Export", "Encrypt"};
  QTest::newRow("Image") << int(kFieldImage) << QStringList{"Visible", "Export", "Encrypt"};
  QTest::newRow("Date") << int(kFieldDate)
                        << QStringList{"PixelsShown", "DateBehavior", "Visible", "Export", "Encrypt"};
  QTest::newRow("Link") << int(kFieldLink)
                        << QStringList{"OtherDatabase", "BrowseButton", "OtherDBFieldList", "ShowValueFrom",
                                       "Visible", "Export", "Encrypt"};
  QTest::newRow("Heading") << int(kFieldHeading) << QStringList{"Visible", "Export"};
  QTest::newRow("DB Popup") << int(kFieldDbPopup)
                            << QStringList{"MaxCharacters", "PixelsShown", "DefaultButton", "OtherDatabase",
                                           "BrowseButton", "OtherDBFieldList", "Group", "Visible", "Export",
                                           "Encrypt", "PopupsAppend"};
  QTest::newRow("Calculated") << int(kFieldCalculated)
                              << QStringList{"PixelsShown", "ConfigureButton", "ResultFormat", "Visible",
                                             "Export", "Encrypt"};
  QTest::newRow("Relationship") << int(kFieldRelationship)
                                << QStringList{"PixelsShown", "OtherDatabase", "BrowseButton", "OtherDBFieldList",
                                               "RelatedFieldList", "ShowFromOtherDBList", "ShowWhich", "Visible",
                                               "Export", "Encrypt"};
  QTest::newRow("External") << int(kFieldExternal)
                            << QStringList{"PixelsShown", "ConfigureButton", "ApplicationName", "Visible",
                                           "Export"};
}

void EditFieldFormTest::typeControls() {
  QFETCH(int, type);
  QFETCH(QStringList, shown);
  // Without records, a type change asks nothing.
  Desktop d({false, false});
  // The unused field starts as Not Used, so each row's type change comes from the same state.
  auto dialog = d.Dialog(kFree);
  ChooseType(*dialog, type);
  // Every type-dependent control, looked up by object name. A name that is not found fails with
  // that name.
  const QStringList all = {"MaxCharacters", "DecimalPlaces", "PixelsShown", "DateBehavior", "TimeBehavior",
                           "DefaultValue", "DefaultMenuButton", "DefaultButton", "EditPopups", "OtherDatabase",
                           "BrowseButton", "OtherDBFieldList", "Group", "ShowValueFrom", "ConfigureButton",
                           "ApplicationName", "ResultFormat", "RelatedFieldList", "ShowFromOtherDBList",
                           "ShowWhich", "IfFieldList", "IsList", "FieldList", "OutputIsList",
                           "ElseOutputIsList", "Visible", "Export", "Encrypt", "PopupsAppend"};
  QStringList visible;
  for (const QString& name : all) {
    auto* w = dialog->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // isVisibleTo judges visibility relative to the dialog, which is never shown on screen.
    if (w->isVisibleTo(dialog.get())) visible << name;
  }
  QStringList expected = shown;
  std::sort(expected.begin(), expected.end());
  std::sort(visible.begin(), visible.end());
  QCOMPARE(visible, expected);
}

// Each case sets one type's controls on the blank field, commits, and then checks the definition
// read back from the saved file.
void EditFieldFormTest::storesEachType() {
  struct Case {
    const char* what;
    int type;
    std::function<void(TEditFieldForm&)> set;
    std::function<void(const FieldDefinition&, const DbInfoRecord&)> check;
  };
  const Case cases[] = {
      {"Text limits", kFieldText,
       [](TEditFieldForm& e) {
         e.FieldName->setText(QStringLiteral("Label"));
         e.MaxCharacters->setText(QStringLiteral("300"));
         e.PixelsShown->setText(QStringLiteral("999"));
         e.Visible->setChecked(false);
         e.PopupsAppend->setChecked(true);
       },
       [](const FieldDefinition& f, const DbInfoRecord&) {
         QCOMPARE(QByteArray(f.name), QByteArray("Label"));
         // 300 characters are stored as 254 and 999 pixels as 160, so both edits are clamped.
         QCOMPARE(f.length, 254);
         QCOMPARE(f.width, 160);
         QCOMPARE(int(f.editorVisible), 0);
         QCOMPARE(int(f.appendPopups), 1);
         // A new Text field has no previous-record source, which reads back as -1.
         QCOMPARE(int(f.previousRecordField()), -1);
       }},
      {"Float decimals", kFieldFloat, [](TEditFieldForm& e) { e.DecimalPlaces->setCurrentIndex(2); },
       [](const FieldDefinition& f, const DbInfoRecord&) { QCOMPARE(f.length, 2); }},
      {"Time behaviour", kFieldTime, [](TEditFieldForm& e) { e.TimeBehavior->setCurrentIndex(2); },
       [](const FieldDefinition& f, const DbInfoRecord&) { QCOMPARE(int(f.behavior), 2); }},
      {"Date behaviour", kFieldDate, [](TEditFieldForm& e) { e.DateBehavior->setCurrentIndex(3); },
       [](const FieldDefinition& f, const DbInfoRecord&) { QCOMPARE(int(f.behavior), 3); }},
      {"DB Popup", kFieldDbPopup,
       [](TEditFieldForm& e) {
         // Typing the name is not enough; FillOtherDatabaseLists reads Others to fill the lists.
         // For a DB Popup the list holds every field, so entry 1 is Title, which is stored as 1.
         e.OtherDatabase->setText(QStringLiteral("Others"));
         e.FillOtherDatabaseLists();
         e.OtherDBFieldList->setCurrentIndex(1);
         e.OtherDBFieldListChoose(1);
         e.Group->setText(QStringLiteral("3"));
         e.MaxCharacters->setText(QStringLiteral("30"));
       },
       [](const FieldDefinition& f, const DbInfoRecord&) {
         // The name is followed by NULs up to 21 bytes.
         QCOMPARE(Bytes(f.numberTexts, 21), Bytes("Others\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 21));
         QCOMPARE(int(f.formulaHeader2), 1);  // Title
         QCOMPARE(int(f.tokenCount), 3);
         QCOMPARE(f.length, 30);
       }},
      {"Link", kFieldLink,
       [](TEditFieldForm& e) {
         e.OtherDatabase->setText(QStringLiteral("Others"));
         e.FillOtherDatabaseLists();
         // ShowValueFrom starts with a no-field entry, so index kCount+1 (2) stores display field
         // kCount (1).
         e.ShowValueFrom->setCurrentIndex(kCount + 1);
       },
       [](const FieldDefinition& f, const DbInfoRecord&) {
         QCOMPARE(QByteArray(f.numberTexts), QByteArray("Others"));
         QCOMPARE(f.displayField(), int(kCount));
       }},
      {"Relationship", kFieldRelationship,
       [](TEditFieldForm& e) {
         e.OtherDatabase->setText(QStringLiteral("Others"));
         e.FillOtherDatabaseLists();
         // Entry 3 is Others' Size, which is stored as 3. RelatedFieldList is offset by one
         // (kName+1 stores kName), ShowFromOtherDBList index 2 stores shown field 1, and ShowWhich
         // 1 sets search from last.
         e.OtherDBFieldListChoose(3);
         e.RelatedFieldList->setCurrentIndex(kName + 1);
         e.ShowFromOtherDBList->setCurrentIndex(2);
         e.ShowFromOtherDBListChoose(2);
         e.ShowWhich->setCurrentIndex(1);
       },
       [](const FieldDefinition& f, const DbInfoRecord&) {
         QCOMPARE(int(f.formulaHeader2), 3);
         QCOMPARE(f.keyField(), int(kName));
         QCOMPARE(f.shownField(), 1);
         QVERIFY(f.searchFromLast());
       }},
      {"Conditional", kFieldConditional,
       [](TEditFieldForm& e) {
         // IfFieldList has no offset (index kPrice stores left field kPrice), while index 0 of
         // FieldList and OutputIsList stores -1 and ElseOutputIsList kName+1 stores kName.
         e.IfFieldList->setCurrentIndex(kPrice);
         e.IsList->setCurrentIndex(kConditionLessEqual);
         e.FieldList->setCurrentIndex(0);
         // Eight characters fill the 9-byte first literal exactly, terminator included.
         e.FieldXField->setText(QStringLiteral("12345678"));
         e.OutputIsList->setCurrentIndex(0);
         e.ThenOutputValue->setText(QStringLiteral("cheap"));
         e.ElseOutputIsList->setCurrentIndex(kName + 1);
       },
       [](const FieldDefinition& f, const DbInfoRecord&) {
         QCOMPARE(f.leftField(), int(kPrice));
         QCOMPARE(f.conditionOperator(), int(kConditionLessEqual));
         QCOMPARE(f.rightField(), -1);
         QCOMPARE(f.trueField(), -1);
         QCOMPARE(f.falseField(), int(kName));
         QCOMPARE(Bytes(f.numberTexts, 9), Bytes("12345678\0", 9));
         QCOMPARE(Bytes(f.numberTexts + 9, 6), Bytes("cheap\0", 6));
       }},
      {"Calculated result format", kFieldCalculated, [](TEditFieldForm& e) { e.ResultFormat->setCurrentIndex(5); },
       [](const FieldDefinition& f, const DbInfoRecord&) {
         QCOMPARE(f.resultType(), 5);
         QCOMPARE(int(f.behavior), 1);
       }},
      {"External", kFieldExternal, [](TEditFieldForm& e) { e.ApplicationName->setText(QStringLiteral("myplug")); },
       [](const FieldDefinition& f, const DbInfoRecord&) {
         // The application name is kept in numberTexts and padded with NULs.
         QCOMPARE(Bytes(f.numberTexts, 8), Bytes("myplug\0\0", 8));
       }},
  };
  for (const Case& c : cases) {
    Desktop d({false, false});
    // The current view takes the field's width and flags too.
    EditLayout(d.db, [&](auto& layout) { std::snprintf(layout.views[0].name, sizeof layout.views[0].name, "%s", "Main"); });
    d.db->Layout().SetCurrentView(0);
    auto dialog = d.Dialog(kFree);
    ChooseType(*dialog, c.type);
    c.set(*dialog);
    // 1 means accepted, applied and saved; the checks then see the reread file.
    QVERIFY2(d.Commit(*dialog) == 1, c.what);
    const FieldDefinition& f = d.Def(kFree);
    QVERIFY2(f.type == c.type, c.what);
    c.check(f, d.db->GetInfo());
    // A failed QCOMPARE inside a check lambda returns only from the lambda. This stops the loop
    // and names the failing case.
    if (QTest::currentTestFailed()) QFAIL(c.what);
    QCOMPARE(d.db->GetInfo().views[0].columns[kFree].width, f.width);
    QCOMPARE(d.db->GetInfo().views[0].columns[kFree].editorVisible, f.editorVisible);
    d.scripted.Verify();
  }
}

// answer 0 means no question is expected; otherwise it is the scripted reply. storedType is the
// type read back after the commit, and secondValue is record 1's text afterwards.
void EditFieldFormTest::typeChanges_data() {
  QTest::addColumn<int>("field");
  QTest::addColumn<int>("type");
  QTest::addColumn<bool>("records");
  QTest::addColumn<int>("answer");  // 0: no question
  QTest::addColumn<int>("storedType");
  QTest::addColumn<QString>("secondValue");
  QTest::newRow("Integer to Text converts without asking")
      << int(kCount) << int(kFieldText) << true << 0 << int(kFieldText) << "12";
  // Return answers with the default button, which, like No and Escape, keeps Text and Benedict.
  QTest::newRow("Text to Pop-Up asks, No") << int(kName) << int(kFieldPopup) << true << int(kAnswerNo)
                                           << int(kFieldText) << "Benedict";
  QTest::newRow("Text to Pop-Up asks, Return (the default button) keeps")
      << int(kName) << int(kFieldPopup) << true << kPressReturn << int(kFieldText) << "Benedict";
  QTest::newRow("Text to Pop-Up asks, Escape keeps")
      << int(kName) << int(kFieldPopup) << true << kPressEscape << int(kFieldText) << "Benedict";
  // Yes stores a Pop-Up. "Benedict" is not in its list, so the value reads back as "No Value".
  QTest::newRow("Text to Pop-Up asks, Yes") << int(kName) << int(kFieldPopup) << true << int(kAnswerYes)
                                            << int(kFieldPopup) << "No Value";
  QTest::newRow("Pop-Up to Text converts") << int(kGroup) << int(kFieldText) << true << 0 << int(kFieldText)
                                           << "Work";
  // A Not Used field keeps no values once its records are written again, and turning it back gives
  // empty ones: a field that holds values asks first, as a lossy change does.
  QTest::newRow("to Not Used asks, Return (the default button) keeps")
      << int(kName) << int(kFieldNotUsed) << true << kPressReturn << int(kFieldText) << "Benedict";
  QTest::newRow("to Not Used asks, Escape keeps")
      << int(kName) << int(kFieldNotUsed) << true << kPressEscape << int(kFieldText) << "Benedict";
  QTest::newRow("to Not Used asks, No keeps")
      << int(kCount) << int(kFieldNotUsed) << true << int(kAnswerNo) << int(kFieldInteger) << "12";
  QTest::newRow("to Not Used asks, Yes") << int(kName) << int(kFieldNotUsed) << true << int(kAnswerYes)
                                         << int(kFieldNotUsed) << "";
  // Notes holds nothing in either record, so nothing is lost and no question is asked.
  QTest::newRow("to Not Used of a field without values: no question")
      << int(kNotes) << int(kFieldNotUsed) << true << 0 << int(kFieldNotUsed) << "";
  QTest::newRow("Text to Note keeps") << int(kName) << int(kFieldNote) << true << 0 << int(kFieldNote)
                                      << "Benedict";
  // With no records, even a change to Image asks nothing.
  QTest::newRow("empty database: no question") << int(kName) << int(kFieldImage) << false << 0
                                               << int(kFieldImage) << "";
}

// A Text field's names are no whole numbers: the change names them with the rule's reason, and only Yes
// changes the field (the names then become its empty value, 0).
void EditFieldFormTest::conversionsThatMayLoseValuesAsk_data() {
  QTest::addColumn<int>("answer");
  QTest::addColumn<int>("storedType");
  QTest::addColumn<QString>("secondValue");
  QTest::newRow("Return (the default button) keeps") << kPressReturn << int(kFieldText) << "Benedict";
  QTest::newRow("Escape keeps") << kPressEscape << int(kFieldText) << "Benedict";
  QTest::newRow("Yes converts") << int(kAnswerYes) << int(kFieldInteger) << "0";
}

// All rows change Name from Text to Integer. The question gives the Integer rule's reason for each
// value instead of the Pop-Up wording that NotCarriedQuestion builds.
void EditFieldFormTest::conversionsThatMayLoseValuesAsk() {
  QFETCH(int, answer);
  QFETCH(int, storedType);
  QFETCH(QString, secondValue);
  Desktop d({true, false});
  auto dialog = d.Dialog(kName);
  ChooseType(*dialog, kFieldInteger);
  // The question names the field, how many values cannot be carried and why.
  d.scripted.messages.Expect(QStringLiteral("Changing the field \"Name\" from Text to Integer: 2 values cannot be "
                                            "carried and will become empty. Record 1: \"Ada\" is no number, and the "
                                            "Integer field \"Name\" holds whole numbers. Record 2: \"Benedict\" is no "
                                            "number, and the Integer field \"Name\" holds whole numbers.  Continue?"),
                             QStringLiteral("QUESTION"), answer);
  // The result is ignored on purpose. After a declined question Commit returns -1 without
  // applying, so the checks read the unchanged db.
  d.Commit(*dialog);
  d.scripted.Verify();
  QCOMPARE(int(d.Def(kName).type), storedType);
  QCOMPARE(d.Text(1, kName), secondValue);
}

// Only rows on Name or Count ask. The expected question is built from that field's name, its old
// type and its two record values.
void EditFieldFormTest::typeChanges() {
  QFETCH(int, field);
  QFETCH(int, type);
  QFETCH(bool, records);
  QFETCH(int, answer);
  QFETCH(int, storedType);
  QFETCH(QString, secondValue);
  Desktop d({records, false});
  auto dialog = d.Dialog(field);
  ChooseType(*dialog, type);
  // The values the new type takes none of are named, with the field, in one question.
  if (answer) {
    const QString name = field == kName ? QStringLiteral("Name") : QStringLiteral("Count");
    const QStringList values = field == kName ? QStringList{QStringLiteral("Ada"), QStringLiteral("Benedict")}
                                              : QStringList{QStringLiteral("7"), QStringLiteral("12")};
    d.scripted.messages.Expect(NotCarriedQuestion(name, field == kName ? QStringLiteral("Text") : QStringLiteral("Integer"),
                                                  type == kFieldNotUsed ? QStringLiteral("Not-Used") : QStringLiteral("Pop-Up"),
                                                  values),
                               QStringLiteral("QUESTION"), answer);
  }
  d.Commit(*dialog);
  d.scripted.Verify();
  QCOMPARE(int(d.Def(field).type), storedType);
  if (records) {
    QCOMPARE(d.db->GetRecordCount(), 2u);
    // A Not Used field shows no text, so only fields of other types compare record 1.
    if (storedType != kFieldNotUsed) QCOMPARE(d.Text(1, field), secondValue);
  }
  // The bytes of a field made Not Used stay in the record: record 1's image still has "Benedict"
  // at the field's offset.
  if (storedType == kFieldNotUsed && field == kName) {
    // The values stay in the records untouched.
    uint32_t size = 0;
    const uint8_t* image = d.db->GetRecordImage(1, &size);
    int length = 0;
    const int offset = FieldOffsetAndLength(field, image, size, &length);
    QVERIFY(offset >= 0);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(image + offset)), QByteArray("Benedict"));
  }
}

// Name is marked encrypted and record 1 carries the encrypted flag. Choosing Integer reports the
// error at once and sets the type back to Text.
void EditFieldFormTest::encryptedRecordsBlock() {
  Desktop d({true, true});
  EditLayout(d.db, [&](auto& layout) { layout.fields[kName].encrypted = 1; });
  auto dialog = d.Dialog(kName);
  d.scripted.messages.Expect(QStringLiteral("ERROR: Cannot change field type while records are encrypted.  Please "
                                            "unencrypt all records and then try again."),
                             QStringLiteral("UPDATE"));
  ChooseType(*dialog, kFieldInteger);
  QCOMPARE(dialog->FieldType->currentIndex(), int(kFieldText));
  d.scripted.Verify();
  // The encryption setting cannot change either; the dialog stays open.
  auto count = d.Dialog(kCount);
  // Count itself is not encrypted; changing its Encrypt box is refused only at OK, which leaves
  // the result at kModalNone.
  count->Encrypt->setChecked(true);
  d.scripted.messages.Expect(QStringLiteral("ERROR: Cannot change encryption setting while records are encrypted.  "
                                            "Please unencrypt all records and then try again."),
                             QStringLiteral("UPDATE"));
  count->OKButtonClick();
  QCOMPARE(count->result(), int(kModalNone));
  d.scripted.Verify();
  // Another field's type may change.
  ChooseType(*count, kFieldFloat);
  QCOMPARE(count->FieldType->currentIndex(), int(kFieldFloat));
}

// Name starts with a default text, a previous-record source of Count and Popups Append set.
void EditFieldFormTest::typeChangeSideEffects() {
  Desktop d({false, false});
  // A Text field with a default text and a previous-record source, then Pop-Up and back to Text.
  EditLayout(d.db, [&](auto& layout) {
    layout.fields[kName].setPreviousRecordField(kCount);
    std::snprintf(layout.fields[kName].defaultValue, 30, "%s", "hello");
    layout.fields[kName].appendPopups = 1;
  });
  auto dialog = d.Dialog(kName);
  // As a Pop-Up the default shows "No Value". Changing back to Text clears the previous source
  // (255 in the state, -1 once stored) and the default text.
  ChooseType(*dialog, kFieldPopup);
  QCOMPARE(dialog->DefaultValue->text(), QStringLiteral("No Value"));
  ChooseType(*dialog, kFieldText);
  QCOMPARE(dialog->State().previousSource, 255);
  QCOMPARE(dialog->State().defaultBlock[0], '\0');
  QVERIFY(dialog->PopupsAppend->isChecked());  // Pop-Up does not touch Popups Append
  // Note and Integer each clear Popups Append, even after it has been checked again.
  ChooseType(*dialog, kFieldNote);
  QVERIFY(!dialog->PopupsAppend->isChecked());
  dialog->PopupsAppend->setChecked(true);
  ChooseType(*dialog, kFieldInteger);
  QVERIFY(!dialog->PopupsAppend->isChecked());
  d.Commit(*dialog);
  QCOMPARE(d.Def(kName).previousRecordField(), -1);
  QCOMPARE(QByteArray(d.Def(kName).defaultValue), QByteArray());
  d.scripted.Verify();
}

// The first default is cut to 29 characters: "A default text that is far to". That fills the
// 30-byte default with its terminator.
void EditFieldFormTest::defaultValueDialog() {
  Desktop d({false, false});
  auto text = d.Dialog(kName);
  // Registers a handler that drives the TDefaultValueForm when DefaultButtonClick runs it modally.
  d.scripted.dialogs.Expect(QStringLiteral("TDefaultValueForm"), [](QDialog& dialog) {
    auto& form = static_cast<TDefaultValueForm&>(dialog);
    QVERIFY(!form.ValueFromPreviousRecord->isChecked());
    QVERIFY(form.DefaultValueText->isVisibleTo(&form));
    QVERIFY(!form.TakeValueFrom->isVisibleTo(&form));
    form.DefaultValueText->setPlainText(QStringLiteral("A default text that is far too long"));
    QCOMPARE(form.DefaultValueText->toPlainText().size(), 29);
    form.OKButtonClick();
  });
  text->DefaultButtonClick();
  d.Commit(*text);
  QCOMPARE(QByteArray(d.Def(kName).defaultValue), QByteArray("A default text that is far to"));
  // The value from the previous record: the block stays, the source is stored.
  auto again = d.Dialog(kName);
  d.scripted.dialogs.Expect(QStringLiteral("TDefaultValueForm"), [](QDialog& dialog) {
    auto& form = static_cast<TDefaultValueForm&>(dialog);
    // Switching to the previous-record value swaps the text edit for the TakeValueFrom list. The
    // earlier default text stays stored beside the source.
    form.ValueFromPreviousRecord->click();
    QVERIFY(form.TakeValueFrom->isVisibleTo(&form));
    QVERIFY(!form.DefaultValueText->isVisibleTo(&form));
    form.TakeValueFrom->setCurrentIndex(kCount);
    form.OKButtonClick();
  });
  again->DefaultButtonClick();
  d.Commit(*again);
  QCOMPARE(d.Def(kName).previousRecordField(), int(kCount));
  QCOMPARE(QByteArray(d.Def(kName).defaultValue), QByteArray("A default text that is far to"));
  // Check-Box: one byte.
  auto done = d.Dialog(kDone);
  d.scripted.dialogs.Expect(QStringLiteral("TDefaultValueForm"), [](QDialog& dialog) {
    auto& form = static_cast<TDefaultValueForm&>(dialog);
    QVERIFY(form.DefaultValueCheck->isVisibleTo(&form));
    QVERIFY(!form.DefaultValueText->isVisibleTo(&form));
    form.DefaultValueCheck->setChecked(true);
    form.OKButtonClick();
  });
  done->DefaultButtonClick();
  d.Commit(*done);
  // A Check-Box default is one byte, 1 for checked, followed by the terminator.
  QCOMPARE(Bytes(d.Def(kDone).defaultValue, 2), Bytes("\x01\0", 2));
  d.scripted.Verify();
}

// A default the field's type refuses ("42abc" for an Integer) is refused where it is typed, with the rule's
// sentence naming the field, and the dialog stays open for another; a definition whose default its new type
// refuses is not stored. A Float's default is stored as typed and a new record takes its form ("1.50").
void EditFieldFormTest::aDefaultTheFieldRefusesKeepsTheDialogOpen() {
  // The first OK on "42abc" reports the Integer rule's sentence and keeps the form open; the
  // second OK on "42" closes it.
  Desktop d({false, false});
  auto count = d.Dialog(kCount);
  const QString refused =
      QStringLiteral("\"42abc\" is no number, and the Integer field \"Count\" holds whole numbers.");
  d.scripted.messages.Expect(refused, QStringLiteral("ERROR"));
  d.scripted.dialogs.Expect(QStringLiteral("TDefaultValueForm"), [](QDialog& dialog) {
    auto& form = static_cast<TDefaultValueForm&>(dialog);
    form.DefaultValueText->setPlainText(QStringLiteral("42abc"));
    form.OKButtonClick();
    QVERIFY(dialog.result() != kModalOk);  // still open
    form.DefaultValueText->setPlainText(QStringLiteral("42"));
    form.OKButtonClick();
  });
  count->DefaultButtonClick();
  QCOMPARE(d.Commit(*count), 1);
  QCOMPARE(QByteArray(d.Def(kCount).defaultValue), QByteArray("42"));

  // The Name's default "hello" kept through a change to Integer: refused at OK, nothing stored.
  EditLayout(*d.db, [&](auto& layout) { std::snprintf(layout.fields[kName].defaultValue, 30, "%s", "hello"); });
  auto name = d.Dialog(kName);
  ChooseType(*name, kFieldInteger);
  // The default text survives the type change. It is checked against the new type only at OK.
  QCOMPARE(QByteArray(name->State().defaultBlock), QByteArray("hello"));
  d.scripted.messages.Expect(QStringLiteral("\"hello\" is no number, and the Integer field \"Name\" holds whole numbers."),
                             QStringLiteral("ERROR"));
  name->OKButtonClick();
  QVERIFY(name->result() != kModalOk);
  // OK refused, so nothing is applied and Name stays Text.
  QCOMPARE(d.Def(kName).type, int(kFieldText));

  // A Float of 2 decimals: "1.5" as typed, a new record holds "1.50".
  auto price = d.Dialog(kPrice);
  d.scripted.dialogs.Expect(QStringLiteral("TDefaultValueForm"), [](QDialog& dialog) {
    auto& form = static_cast<TDefaultValueForm&>(dialog);
    form.DefaultValueText->setPlainText(QStringLiteral("1.5"));
    form.OKButtonClick();
  });
  price->DefaultButtonClick();
  // The default is typed before the decimals change. The stored "1.5" is then formatted with 2
  // decimals when a new record takes it.
  price->DecimalPlaces->setCurrentIndex(2);
  QCOMPARE(d.Commit(*price), 1);
  RecordBuffer buffer = NewRecordBuffer(*d.db);
  d.db->ApplyRecordDefaults(1, nullptr, buffer.get(), nullptr, 1, 65000, -1);
  // The Price slot of the defaulted buffer holds "1.50", as text.
  QCOMPARE(QString::fromLatin1(reinterpret_cast<const char*>(buffer.get() + FieldSlotOffset(kPrice, d.db->GetInfo()))),
           QStringLiteral("1.50"));
  d.scripted.Verify();
}

// The menu lists the Pop-Up values, then "No Value" and "Edit Popup List". Choosing Work sets the
// label.
void EditFieldFormTest::popupDefaultMenuAndEditPopups() {
  Desktop d;
  auto dialog = d.Dialog(kGroup);
  QCOMPARE(dialog->DefaultValue->text(), QStringLiteral("No Value"));
  d.menus.choose = QStringLiteral("Work");
  dialog->DefaultValueClick();
  QCOMPARE(d.menus.shown.last(), QStringLiteral("Home,Work,No Value,Edit Popup List"));
  QCOMPARE(dialog->DefaultValue->text(), QStringLiteral("Work"));
  d.Commit(*dialog);
  RecordKey key;
  // The Pop-Up default is stored as an encoded record key. Decoding it and looking it up gives
  // "Work" back.
  DecodeRecordKey(&key, reinterpret_cast<const uint8_t*>(d.Def(kGroup).defaultValue));
  char text[80] = {};
  d.db->Popups().PopupItemText(text, sizeof text, kGroup, key);
  QCOMPARE(QByteArray(text), QByteArray("Work"));
  // A new record takes the default.
  auto buffer = NewRecordBuffer(*d.db);
  d.db->ApplyRecordDefaults(1, nullptr, buffer.get(), nullptr, 1, 65000, -1);
  // Adding the defaulted buffer makes record 2 (the third), whose Group reads "Work".
  QCOMPARE(d.db->AddRecordEx(buffer.get(), 1), 1);
  QCOMPARE(d.Text(2, kGroup), QStringLiteral("Work"));

  // "Edit Popup List" opens the list editor; a renamed value shows in the label.
  auto again = d.Dialog(kGroup);
  QCOMPARE(again->DefaultValue->text(), QStringLiteral("Work"));
  d.menus.choose = QStringLiteral("Edit Popup List");
  // Choosing "Edit Popup List" from the default menu opens the list editor, which selects entry 1
  // and closes.
  d.scripted.dialogs.Expect(QStringLiteral("TEditPopupList"), [](QDialog& dialog) {
    auto& list = static_cast<TEditPopupList&>(dialog);
    list.Select(1);
    list.DoneButtonClick();
  });
  again->DefaultValueClick();
  // Edit Popups: a new value appears in the next menu.
  d.scripted.dialogs.Expect(QStringLiteral("TEditPopupList"), [&d](QDialog& dialog) {
    auto& list = static_cast<TEditPopupList&>(dialog);
    d.scripted.dialogs.Expect(QStringLiteral("TEditPopupItem"), [](QDialog& item) {
      static_cast<TEditPopupItem&>(item).ItemText->setText(QStringLiteral("Club"));
      static_cast<TEditPopupItem&>(item).OKButtonClick();
    });
    list.NewButtonClick();
    list.DoneButtonClick();
  });
  again->EditPopupsClick();
  // The next menu contains Club. Choosing "No Value" stores an empty key.
  d.menus.choose = QStringLiteral("No Value");
  again->DefaultValueClick();
  QVERIFY(d.menus.shown.last().contains(QStringLiteral("Club")));
  QCOMPARE(again->DefaultValue->text(), QStringLiteral("No Value"));
  d.Commit(*again);
  RecordKey none;
  DecodeRecordKey(&none, reinterpret_cast<const uint8_t*>(d.Def(kGroup).defaultValue));
  QVERIFY(IsEmptyRecordKey(none));
  d.scripted.Verify();
}

void EditFieldFormTest::otherDatabaseLists() {
  Desktop d({false, false});
  // A Link field lists only the other database's Linked fields: Key.
  auto dialog = d.Dialog(kParent);  // a Link to Others
  QCOMPARE(Entries(dialog->OtherDBFieldList), QStringList{"Key"});  // only its Linked fields
  // As a Linked field it lists Others' Link fields. Entry 0 maps to field 2 (Ref), and choosing it
  // stores 2.
  ChooseType(*dialog, kFieldLinked);
  QCOMPARE(Entries(dialog->OtherDBFieldList), QStringList{"Ref"});
  QCOMPARE(dialog->OtherFieldOfEntry(), std::vector<int>{2});
  dialog->OtherDBFieldListChoose(0);
  QCOMPARE(dialog->State().otherField, 2);
  ChooseType(*dialog, kFieldDbPopup);
  // A DB Popup lists 100 entries.
  QCOMPARE(dialog->OtherDBFieldList->count(), 100);
  // An unknown database leaves the lists empty and "No Field".
  dialog->OtherDatabase->setText(QStringLiteral("Nowhere"));
  dialog->OtherDBFieldList->showPopup();
  dialog->OtherDBFieldList->hidePopup();
  QCOMPARE(dialog->OtherDBFieldList->count(), 0);
  ChooseType(*dialog, kFieldRelationship);
  QCOMPARE(Entries(dialog->ShowFromOtherDBList), QStringList{"No Field"});
  // Browse takes the name from the chosen file's header.
  QFile::copy(QDir(d.scripted.dir.path()).filePath(QStringLiteral("Others.PDB")),
              QDir(d.scripted.dir.path()).filePath(QStringLiteral("renamed.pdb")));
  // Browse takes the database name from the chosen file's header, so "renamed.pdb" still yields
  // Others, and the Relationship list then has 101 entries.
  d.scripted.files.openAnswer = QDir(d.scripted.dir.path()).filePath(QStringLiteral("renamed.pdb"));
  dialog->BrowseClick();
  QCOMPARE(dialog->OtherDatabase->text(), QStringLiteral("Others"));
  QCOMPARE(dialog->ShowFromOtherDBList->count(), 101);
  // A file that is no database, and a database cut short after its header (its record list is not in
  // the file), leave the name alone and are refused in the engine's words, naming the file.
  QFile junk(QDir(d.scripted.dir.path()).filePath(QStringLiteral("junk.pdb")));
  QVERIFY(junk.open(QIODevice::WriteOnly));
  junk.write(QByteArray(100, 'x'));
  junk.close();
  const QString cut = QDir(d.scripted.dir.path()).filePath(QStringLiteral("cut.pdb"));
  QVERIFY(QFile::copy(QDir(d.scripted.dir.path()).filePath(QStringLiteral("Others.PDB")), cut));
  QVERIFY(QFile::resize(cut, 80));
  // For each refused file the name edit keeps "Kept", and the error is the engine's
  // DatabaseFileRefusal sentence for that path. The sentence is checked to be non-empty before it
  // is expected.
  for (const QString& refused : {junk.fileName(), cut}) {
    dialog->OtherDatabase->setText(QStringLiteral("Kept"));
    d.scripted.files.openAnswer = refused;
    const std::string sentence = DatabaseFileRefusal(QFile::encodeName(refused).toStdString());
    QVERIFY(!sentence.empty());
    d.scripted.messages.Expect(QString::fromLocal8Bit(sentence), QStringLiteral("ERROR"));
    dialog->BrowseClick();
    QCOMPARE(dialog->OtherDatabase->text(), QStringLiteral("Kept"));
  }
  d.scripted.Verify();
}

void EditFieldFormTest::configureExternal() {
  Desktop d({false, false});
#ifdef CORVALIN_TEST_PLUGIN
  // The plug-in is copied beside the executable under the application name stored in Plug. An old
  // copy is removed first, because QFile::copy does not overwrite.
  const QString target = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("cvtestext.so"));
  QFile::remove(target);
  QVERIFY(QFile::copy(QStringLiteral(CORVALIN_TEST_PLUGIN), target));
  auto dialog = d.Dialog(kPlug);
  dialog->ConfigureClick();
  // Configure writes the length, the option and the default text into the dialog's state, and the
  // commit stores them.
  QCOMPARE(dialog->State().savedLength, 22);
  QCOMPARE(int(dialog->State().option), 7);
  d.Commit(*dialog);
  QCOMPARE(d.Def(kPlug).length, 22);
  QCOMPARE(int(d.Def(kPlug).plugInByte()), 7);
  QCOMPARE(QByteArray(d.Def(kPlug).defaultValue), QByteArray("set 9 Shop Plug"));
  QFile::remove(target);
#endif
  // A plug-in that cannot be found says so.
  auto missing = d.Dialog(kPlug);
  // An application name that no plug-in file matches makes Configure show the error with that
  // name.
  missing->ApplicationName->setText(QStringLiteral("nosuchplugin"));
  d.scripted.messages.Expect(QStringLiteral("Could not locate or open Plug-in: nosuchplugin to configure External "
                                            "field type"),
                             QStringLiteral("Error"));
  missing->ConfigureClick();
  d.scripted.Verify();
}

// Max Characters takes a whole number of 0 or more. Surrounding spaces and a plus sign are
// accepted; a minus sign, letters, an empty text and trailing junk are refused.
void EditFieldFormTest::countEditsAndShorterLengths() {
  Desktop d;
  const struct {
    const char* text;
    bool accepted;
  } counts[] = {{"-5", false}, {"abc", false}, {"", false}, {"12x", false}, {" 40 ", true}, {"+40", true}};
  for (const auto& c : counts) {
    auto dialog = d.Dialog(kName);
    dialog->MaxCharacters->setText(QString::fromLatin1(c.text));
    if (!c.accepted)
      d.scripted.messages.Expect(QStringLiteral("Max Characters must be a whole number of 0 or more."),
                                 QStringLiteral("ERROR"));
    dialog->OKButtonClick();
    QVERIFY2((dialog->result() == kModalOk) == c.accepted, c.text);
    d.scripted.Verify();
  }
  // Pixels Shown follows the same rule: -1 is refused and the dialog stays open.
  auto pixels = d.Dialog(kCount);
  pixels->PixelsShown->setText(QStringLiteral("-1"));
  d.scripted.messages.Expect(QStringLiteral("Pixels Shown must be a whole number of 0 or more."),
                             QStringLiteral("ERROR"));
  pixels->OKButtonClick();
  QCOMPARE(pixels->result(), int(kModalNone));
  d.scripted.Verify();
  // A hidden edit is not checked.
  auto hidden = d.Dialog(kCount);
  hidden->MaxCharacters->setText(QStringLiteral("junk"));
  hidden->OKButtonClick();
  QCOMPARE(hidden->result(), int(kModalOk));

  // "Benedict" has 8 characters: 5 asks, No keeps the dialog open, Yes stores.
  auto shorter = d.Dialog(kName);
  shorter->MaxCharacters->setText(QStringLiteral("5"));
  const QString question =
      QStringLiteral("Some records hold values of up to 8 characters in this field; they will be cut to 5 "
                     "characters.  Continue?");
  for (const int key : {kPressReturn, kPressEscape, int(kAnswerNo)}) {  // Return: the default button
    d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), key);
    shorter->OKButtonClick();
    QCOMPARE(shorter->result(), int(kModalNone));
  }
  // Yes stores 5. Afterwards no value is longer than 5 characters, so a limit of 8 commits without
  // a question.
  d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), kAnswerYes);
  QCOMPARE(d.Commit(*shorter), 1);
  QCOMPARE(d.Def(kName).length, 5);
  // 8 is enough: no question.
  auto enough = d.Dialog(kName);
  enough->MaxCharacters->setText(QStringLiteral("8"));
  QCOMPARE(d.Commit(*enough), 1);
  d.scripted.Verify();
}

// Integer to Text: the dialog proposes a length that keeps the widest number, and a shorter one names the
// number it would cut first.
void EditFieldFormTest::integerToTextKeepsWidestValue() {
  // A third record with Count 2147483647 is added and saved, then the database is reread.
  Desktop d;
  {
    std::vector<uint8_t> buffer(d.db->FullRecordSize());
    InitRecordBuffer(buffer.data(), *d.db, uint32_t(buffer.size()));
    RecordSyncHeader header;
    d.db->NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    SetFieldFromText(*d.db, kCount, "2147483647", nullptr, buffer.data());
    QCOMPARE(d.db->AddRecordEx(buffer.data(), 0), 1);
    QVERIFY(d.db->Save().ok);
    d.Reopen();
  }
  auto dialog = d.Dialog(kCount);
  ChooseType(*dialog, kFieldText);
  // The proposed length is 10, the digit count of the widest value.
  QCOMPARE(dialog->MaxCharacters->text(), QStringLiteral("10"));
  // A limit of 4 names the first value it would cut: record 3's 2147483647 becomes "2147". No
  // keeps the dialog open.
  dialog->MaxCharacters->setText(QStringLiteral("4"));
  d.scripted.messages.Expect(QStringLiteral("Changing the field \"Count\" from Integer to Text: 1 value changes. "
                                            "Record 3: 2147483647 becomes \"2147\".  Continue?"),
                             QStringLiteral("QUESTION"), kAnswerNo);
  dialog->OKButtonClick();
  QCOMPARE(dialog->result(), int(kModalNone));
  d.scripted.Verify();
  // With 10 again there is no question, and every value is carried as text.
  dialog->MaxCharacters->setText(QStringLiteral("10"));
  QCOMPARE(d.Commit(*dialog), 1);
  d.scripted.Verify();
  QCOMPARE(int(d.Def(kCount).type), int(kFieldText));
  QCOMPARE(d.Text(2, kCount), QStringLiteral("2147483647"));
  QCOMPARE(d.Text(1, kCount), QStringLiteral("12"));
}

// Issue 151: a Text field of prices made a Float asks one question naming what changes and what cannot
// be carried (a number with a thousands comma, a word, a number too long for a Float, never cut). No keeps
// the dialog open and the database as it was; Yes stores the rule's forms and the saved file opens. A
// Float's decimals made fewer then names the values it rounds.
void EditFieldFormTest::textToFloatAsksOnceAndNoChangesNothing() {
  // Name is widened to 30 so that the 26-character last value fits. Each of the four values is
  // stored as text.
  Desktop d({false, false});
  EditLayout(d.db, [](auto& layout) { layout.fields[kName].length = 30; });
  for (const char* v : {"1.5", "1,234.50", "abc", "12345678901234567890123.45"}) {
    std::vector<uint8_t> buffer(d.db->FullRecordSize());
    InitRecordBuffer(buffer.data(), *d.db, uint32_t(buffer.size()));
    RecordSyncHeader header;
    d.db->NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer.data());
    QCOMPARE(SetFieldFromText(*d.db, kName, v, nullptr, buffer.data()), 1);
    QCOMPARE(d.db->AddRecordEx(buffer.data(), 0), 1);
  }
  QVERIFY(d.db->Save().ok);
  d.Reopen();
  // The file bytes and every record image are kept, so that a declined change can be shown to
  // change neither.
  QFile file(d.path);
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray saved = file.readAll();
  file.close();
  std::vector<QByteArray> images;
  for (uint32_t i = 0; i < d.db->GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = d.db->GetRecordImage(i, &size);
    images.emplace_back(reinterpret_cast<const char*>(image), int(size));
  }

  auto dialog = d.Dialog(kName);
  ChooseType(*dialog, kFieldFloat);
  dialog->DecimalPlaces->setCurrentIndex(2);
  // Only the three values that cannot be carried are named: a comma, a word and a value too long
  // for the Float rule. Record 1's "1.5" converts without being named.
  const QString question = QStringLiteral(
      "Changing the field \"Name\" from Text to Float with 2 decimals: 3 values cannot be carried and will become "
      "empty. Record 2: \"1,234.50\" is no number, and the Float field \"Name\" holds numbers. Record 3: \"abc\" is "
      "no number, and the Float field \"Name\" holds numbers. Record 4: 12345678901234567890123.45 is no number the "
      "Float field \"Name\" can hold (a finite number whose text with 2 decimals has at most 14 characters).  "
      "Continue?");
  // No and Escape both keep the dialog open, leave the database unmodified, and leave the records
  // and the file byte for byte as they were.
  for (const int key : {int(kAnswerNo), kPressEscape}) {
    d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), key);
    dialog->OKButtonClick();
    QCOMPARE(dialog->result(), int(kModalNone));
    d.scripted.Verify();
  }
  QCOMPARE(int(d.Def(kName).type), int(kFieldText));
  QVERIFY(!d.db->IsModified());
  for (uint32_t i = 0; i < d.db->GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = d.db->GetRecordImage(i, &size);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(image), int(size)), images[i]);
  }
  QVERIFY(file.open(QIODevice::ReadOnly));
  QCOMPARE(file.readAll(), saved);
  file.close();

  // Yes applies the change. Record 0 reads "1.50" and the other three read empty.
  d.scripted.messages.Expect(question, QStringLiteral("QUESTION"), kAnswerYes);
  QCOMPARE(d.Commit(*dialog), 1);  // saved and read again: the file opens
  d.scripted.Verify();
  QCOMPARE(int(d.Def(kName).type), int(kFieldFloat));
  QCOMPARE(d.db->GetRecordCount(), 4u);
  QCOMPARE(d.Text(0, kName), QStringLiteral("1.50"));
  for (uint32_t i = 1; i < 4; ++i) QCOMPARE(d.Text(i, kName), QString());

  // 2 decimals to none: 1.50 becomes 2, a changed value, named.
  auto fewer = d.Dialog(kName);
  // Going from 2 decimals to none rounds 1.50 to 2, which is named as a changed value.
  fewer->DecimalPlaces->setCurrentIndex(0);
  d.scripted.messages.Expect(QStringLiteral("Changing the field \"Name\" from Float to Float with 0 decimals: 1 value "
                                            "changes. Record 1: \"1.50\" becomes \"2\".  Continue?"),
                             QStringLiteral("QUESTION"), kAnswerYes);
  QCOMPARE(d.Commit(*fewer), 1);
  d.scripted.Verify();
  QCOMPARE(d.Text(0, kName), QStringLiteral("2"));
}

void EditFieldFormTest::formulaEditorWindow() {
  Desktop d({false, false});
  // The field order puts Price first: the list's first entry is Price (field 3).
  EditLayout(d.db, [&](auto& layout) { std::swap(layout.fieldOrder[0], layout.fieldOrder[kPrice]); });
  TCalculationFormula editor(*d.main);
  Formula formula;
  LoadFormula(&formula, kTotal, d.db->GetInfo());
  editor.InitVars(d.db.get(), d.db->GetInfo(), formula, kTotal);
  // The stored postfix tokens show as the infix "(F2*2)" with the cursor at the end.
  QCOMPARE(editor.Formula->text(), QStringLiteral("(F2*2)|"));
  QCOMPARE(editor.FieldList->item(0)->text(), QStringLiteral("Price"));
  editor.ClearAllClick();
  editor.FieldListClick(0);
  QCOMPARE(editor.Formula->text(), QStringLiteral("F3|"));
  // After PreviousClick a field click inserts a previous-record reference: P3.
  editor.PreviousClick();
  editor.FieldListClick(0);
  QCOMPARE(editor.Formula->text(), QStringLiteral("F3P3|"));
  editor.PreviousClick();
  // Its own field and a field calculated from it are refused (Test compares Count with 10; make it
  // compare with Total).
  const int totalRow = int(std::find(editor.FieldOfEntry().begin(), editor.FieldOfEntry().end(), int(kTotal)) -
                           editor.FieldOfEntry().begin());
  d.scripted.messages.Expect(QStringLiteral("A formula cannot use the value of its own field."), QStringLiteral("Error"));
  editor.FieldListClick(totalRow);
  // The layout changes while the editor is open. Clicking Test is then refused because Test is now
  // calculated from Total.
  EditLayout(d.db, [&](auto& layout) { layout.fields[kTest].setLeftField(kTotal); });
  const int testRow = int(std::find(editor.FieldOfEntry().begin(), editor.FieldOfEntry().end(), int(kTest)) -
                          editor.FieldOfEntry().begin());
  d.scripted.messages.Expect(
      QStringLiteral("This field is calculated from the field being edited, so a formula of this field cannot use it."),
      QStringLiteral("Error"));
  editor.FieldListClick(testRow);
  // From the previous record it is allowed.
  editor.PreviousClick();
  editor.FieldListClick(totalRow);
  QCOMPARE(editor.Formula->text(), QStringLiteral("F3P3P7|"));
  d.scripted.Verify();

  // OK on an empty or invalid formula keeps the window open.
  editor.ClearAllClick();
  d.scripted.messages.Expect(QStringLiteral("Formula is empty.  Please enter a valid formula."), QStringLiteral("ERROR"));
  editor.OKButtonClick();
  QCOMPARE(editor.result(), int(kModalNone));
  // Sqrt inserts a call with the cursor inside. With no argument, OK reports an invalid formula
  // and the window stays open.
  editor.FunctionListClick(2);  // Sqrt
  QCOMPARE(editor.Formula->text(), QStringLiteral("Sqrt(|)"));
  d.scripted.messages.Expect(QStringLiteral("Invalid formula. Please enter a valid formula."), QStringLiteral("ERROR"));
  editor.OKButtonClick();
  QCOMPARE(editor.result(), int(kModalNone));
  // The budget message.
  editor.ClearAllClick();
  // Five pluses use up the operators, so Power is refused with the budget message.
  for (int i = 0; i < 5; ++i) editor.OperatorClick(kOpPlus);
  d.scripted.messages.Expect(QStringLiteral("All available operators are used up."), QStringLiteral("Error"));
  editor.FunctionListClick(7);  // Power
  d.scripted.Verify();

  // A corrupt stored formula is reported and cleared.
  Formula corrupt;
  // A field token followed by an operator token. Loading it reports the formula as corrupt, clears
  // it to "|", and leaves the operand count at 6.
  corrupt.count = 2;
  corrupt.tokens[0] = {kTokenField, 1};
  corrupt.tokens[1] = {kTokenOperator, 2};
  d.scripted.messages.Expect(QStringLiteral("Formula is corrupt or invalid, will now be cleared."),
                             QStringLiteral("Error"));
  editor.InitCalcField(corrupt);
  QCOMPARE(editor.Formula->text(), QStringLiteral("|"));
  QCOMPARE(editor.Editor().OperandsLeft(), 6);
  d.scripted.Verify();
}

void EditFieldFormTest::formulaEditorThroughConfigure() {
  Desktop d;
  // Total := Count + 2 * Price, from the keys; stored, recalculated and read back after a save.
  auto dialog = d.Dialog(kTotal);
  // The keys give Count + 2 * 3. OK stores it in the working formula, and the second Configure
  // shows it fully bracketed.
  d.scripted.dialogs.Expect(QStringLiteral("TCalculationFormula"), [](QDialog& dialog) {
    auto& editor = static_cast<TCalculationFormula&>(dialog);
    editor.ClearAllClick();
    editor.FieldListClick(kCount);
    editor.OperatorClick(kOpPlus);
    editor.DigitClick(2);
    editor.OperatorClick(kOpTimes);
    editor.DigitClick(3);
    QCOMPARE(editor.Formula->text(), QStringLiteral("F2+2*3|"));
    editor.OKButtonClick();
  });
  dialog->ConfigureClick();
  // Cancel leaves the working formula as it was.
  d.scripted.dialogs.Expect(QStringLiteral("TCalculationFormula"), [](QDialog& dialog) {
    auto& editor = static_cast<TCalculationFormula&>(dialog);
    QCOMPARE(editor.Formula->text(), QStringLiteral("(F2+(2*3))|"));
    editor.ClearAllClick();
    editor.CancelButtonClick();
  });
  dialog->ConfigureClick();
  QCOMPARE(d.Commit(*dialog), 1);
  const FieldDefinition& f = d.Def(kTotal);
  // Five postfix tokens: Count, 2, 3, times, plus. Field tokens again hold kCount+1.
  QCOMPARE(int(f.tokenCount), 5);
  QCOMPARE(int(f.formulaHeader2), 3);
  QCOMPARE(int(f.formulaFlags), 3);
  const uint8_t kinds[] = {5, 3, 3, 1, 1};
  for (int i = 0; i < 5; ++i) QCOMPARE(int(f.tokenKinds()[i]), int(kinds[i]));
  QCOMPARE(int(f.tokenValues[0]), kCount + 1);
  QCOMPARE(int(f.tokenValues[3]), int(kOpTimes));
  QCOMPARE(int(f.tokenValues[4]), int(kOpPlus));
  QCOMPARE(f.resultType(), int(kResultInteger));
  // Record 0 is 7 + 2*3 = 13 and record 1 is 12 + 6 = 18, recalculated and read back after the
  // save.
  QCOMPARE(d.Text(0, kTotal), QStringLiteral("13"));  // 7 + 6
  QCOMPARE(d.Text(1, kTotal), QStringLiteral("18"));
  d.scripted.Verify();
}

void EditFieldFormTest::seamRunsTheDialog() {
  Desktop d;
  // The seam runs the dialog modally. Closing it with Cancel returns kModalCancel and leaves Name
  // as it was.
  d.scripted.dialogs.Expect(QStringLiteral("TEditFieldForm"), [](QDialog& dialog) { dialog.done(kModalCancel); });
  QCOMPARE(d.stubs.Neighbours().design->RunEditField(*d.main, d.db.get(), kName), int(kModalCancel));
  QCOMPARE(QByteArray(d.Def(kName).name), QByteArray("Name"));
  // The second run opens Count ("Edit Field 2"), renames it Quantity and makes it a Float. OK
  // returns kModalOk, and Count's name and type are stored.
  d.scripted.dialogs.Expect(QStringLiteral("TEditFieldForm"), [](QDialog& dialog) {
    auto& form = static_cast<TEditFieldForm&>(dialog);
    QCOMPARE(form.windowTitle(), QStringLiteral("Edit Field 2"));
    form.FieldName->setText(QStringLiteral("Quantity"));
    form.FieldType->setCurrentIndex(kFieldFloat);
    form.OKButtonClick();
  });
  QCOMPARE(d.stubs.Neighbours().design->RunEditField(*d.main, d.db.get(), kCount), int(kModalOk));
  QCOMPARE(QByteArray(d.Def(kCount).name), QByteArray("Quantity"));
  QCOMPARE(int(d.Def(kCount).type), int(kFieldFloat));
  // Record 1's 12 survives as a Float. It is compared as a number, not as text.
  QCOMPARE(d.Text(1, kCount).toDouble(), 12.0);
  // A declined lossy change reports Cancel and changes nothing.
  d.scripted.dialogs.Expect(QStringLiteral("TEditFieldForm"), [](QDialog& dialog) {
    auto& form = static_cast<TEditFieldForm&>(dialog);
    form.FieldType->setCurrentIndex(kFieldImage);
    form.OKButtonClick();
  });
  d.scripted.messages.Expect(NotCarriedQuestion(QStringLiteral("Name"), QStringLiteral("Text"), QStringLiteral("Image"),
                                                {QStringLiteral("Ada"), QStringLiteral("Benedict")}),
                             QStringLiteral("QUESTION"), kAnswerNo);
  QCOMPARE(d.stubs.Neighbours().design->RunEditField(*d.main, d.db.get(), kName), int(kModalCancel));
  QCOMPARE(int(d.Def(kName).type), int(kFieldText));
  d.scripted.Verify();
}

// QTEST_MAIN creates the QApplication that the widgets need and runs the EditFieldFormTest slots.
QTEST_MAIN(EditFieldFormTest)
#include "edit_field_form_test.moc"
#include "database_messages.h"
