// The design window and the property panel driven as a user drives them, offscreen, over a sample database in a scratch folder:
// placing every item type with the mouse, dragging items by the window and by their proxy controls,
// snapping, nudging, handle sizing, deleting with its question, cut and paste into a second window, the
// item limit, and the saved forms file compared byte for byte with one written from the item defaults
// and the id and geometry rules; then proxy geometry at other scales, fonts, captions, tabs, guides, the
// grid, the window's own size and the device bars. The panel: the controls shown per item type, the data
// source and condition lists over a database of every field type, its edge cases and refusals, the
// other database's forms of "Jump to Form in other DB", and a session of panel edits on every item type
// whose saved file is compared byte for byte with one written from the field rules.
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QDir>
#include <QDockWidget>
#include <QScreen>
#include <QFile>
#include <QFrame>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>

#include "corvalin_pdb.h"
#include "designer_engine_scope.h"
#include "designer_host.h"
#include "file_checks.h"
#include "details_panel.h"
#include "tool_windows.h"
#include "edit_form.h"
#include "form_wizard.h"
#include "designer_dialogs.h"
#include "form_items.h"
#include "form_tab_picture.h"
#include "forms_form.h"
#include "handheld_user_dialogs.h"
#include "handheld_users.h"
#include "item_description.h"
#include "pdb_file.h"
#include "registry_store.h"
#include "sample_database.h"
#include "surface_rules.h"
#include "scripted_services.h"

#undef slots
#include "forms_file.h"
#include "layout_fixtures.h"

using namespace corvalin;
using namespace corvalin::designer;

namespace {

const QString kDeleteQuestion = QStringLiteral("Are you sure you want to delete this control?");

// The delete question of item n of a design window's form: it names the item as the item list does.
QString DeleteQuestionFor(TEditForm* window, int n) {
  const std::string item = DescribeFormItem(n, *window->Form(), *window->Owner().Program().layout, true);
  return item.empty() ? kDeleteQuestion : kDeleteQuestion + QStringLiteral("\n\n") + QString::fromLatin1(item.c_str());
}

struct Designer {
  // withPanel: the program's tool windows with the property panel; else the recording placeholders.
  // cardUser: a custom handheld user "Memory Card" whose folder is "Card" of the scratch folder.
  explicit Designer(bool withPanel = false, const QString& databaseName = QStringLiteral("Contacts.PDB"),
                    bool everyType = false, bool cardUser = false) {
    d.paths.programPath = QStringLiteral("/opt/corvalin/bin/CVForms");
    // The welcome dialog has its own test.
    RegistryStore store;
    store.CreateKey(kFormsRegistryKey);
    store.WriteString(kFormsRegistryKey, "FormsSkipWelcome", "1");
    if (cardUser) {
      const QString card = QDir(d.dir.path()).filePath(QStringLiteral("Card"));
      QDir().mkpath(card);
      const std::string key = "Software\\Brevik Software\\Corvalin4\\Users\\CustomUser1";
      store.WriteString(key, "UserName", "Memory Card");
      store.WriteString(key, "UserPath", QFile::encodeName(card).toStdString());
      store.WriteString(key, "UserType", "Symbian UIQ");
      ResetSharedUserData();
    }
    FormsToolWindows& toolWindows = withPanel ? static_cast<FormsToolWindows&>(panelTools) : tools;
    main = std::make_unique<TFormsForm>(d.services, toolWindows, dialogs, QStringList(), MakeEditForm);
    if (withPanel) panelTools.Attach(*main);
    dialogs.Attach(*main);
    main->resize(1200, 900);
    main->show();
    const QString path = QDir(d.dir.path()).filePath(databaseName);
    if (everyType) EveryTypeDatabase(path, "Every Type");
    else if (!CreateSampleDatabase(QFile::encodeName(path).constData())) qFatal("no sample database");
    main->OpenDatabase(path);
    // A field without a name (reading a file names such fields): shown as one blank.
    if (everyType) std::memset(main->Program().layout->fields[14].name, 0, 20);
  }
  ~Designer() { main.reset(); }
  // A new form in a new design window.
  TEditForm* NewWindow() {
    main->CreateNewForm();
    auto* window = static_cast<TEditForm*>(main->CurrentWindow());
    window->show();
    return window;
  }
  FormPDB& Forms() { return *main->Program().forms; }
  TDetailsForm& Panel() { return *panelTools.Panel(); }
  // A database whose field j has type j (1-18), each named "F<type>"; the Link field (type 10) names the
  // other database "Other Base".
  static void EveryTypeDatabase(const QString& path, const char* name) {
    CorvalinPDB db;
    db.SetName(name);
    for (int type = 1; type <= 18; ++type) {
      FieldDefinition f = db.GetInfo().fields[type];
      f.type = type;
      f.length = 20;
      std::snprintf(f.name, sizeof f.name, "F%d", type);
      if (type == 10) std::snprintf(f.numberTexts, sizeof f.numberTexts, "%s", "Other Base");
      db.Layout().SetFieldDefinition(type, f);
    }
    db.SetFilePath(QFile::encodeName(path).constData());
    if (!db.Save().ok) qFatal("no database");
  }

  ScriptedDesktop d;
  DesignerEngineHost host;
  DesignerEngineScope engine{&host};
  PlaceholderToolWindows tools;
  DesignerToolWindows panelTools;
  DesignerDialogs dialogs;
  std::unique_ptr<TFormsForm> main;
};

// A mouse event at a widget's local position with the screen position the pointer would have.
void Mouse(QWidget* w, QEvent::Type type, QPoint local, QPoint global = QPoint(-1, -1)) {
  if (global == QPoint(-1, -1)) global = w->mapToGlobal(local);
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent event(type, QPointF(local), QPointF(global), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(w, &event);
}

void Click(QWidget* w, QPoint local) {
  Mouse(w, QEvent::MouseButtonPress, local);
  Mouse(w, QEvent::MouseButtonRelease, local);
}

// Drags on the window itself from one pixel through the others, releasing at the last.
void DragOnWindow(QWidget* canvas, std::initializer_list<QPoint> path) {
  auto it = path.begin();
  Mouse(canvas, QEvent::MouseButtonPress, *it);
  QPoint last = *it;
  for (++it; it != path.end(); ++it) {
    Mouse(canvas, QEvent::MouseMove, *it);
    last = *it;
  }
  Mouse(canvas, QEvent::MouseButtonRelease, last);
}

// Drags a widget (a proxy or a handle) by a screen delta: the events carry the pointer's screen
// position, which moves by (dx, dy) while the widget itself may move under it.
void DragWidget(QWidget* w, QPoint at, QPoint delta) {
  const QPoint start = w->mapToGlobal(at);
  // As the pointer reports it: local to wherever the widget is by then.
  auto local = [w](QPoint global) { return global - w->mapToGlobal(QPoint(0, 0)); };
  Mouse(w, QEvent::MouseButtonPress, at, start);
  Mouse(w, QEvent::MouseMove, local(start + delta / 2), start + delta / 2);
  Mouse(w, QEvent::MouseMove, local(start + delta), start + delta);
  Mouse(w, QEvent::MouseButtonRelease, local(start + delta), start + delta);
}

void Place(TFormsForm& main, TEditForm* window, int type, QPoint pixel) {
  main.PaletteClick(type);
  Click(window->Canvas(), pixel);
}

// ---- The expected file, from the defaults of a new item and the id and geometry rules ----

void Text(char* to, const char* text) { std::strcpy(to, text); }

FormItem Expected(int type, uint16_t id, int left, int top) {
  FormItem it;
  std::memset(static_cast<void*>(&it), 0, sizeof it);
  it.itemInUse = 1;
  it.itemId = id;
  it.itemType = static_cast<int16_t>(type);
  it.dataSourceIndex = -1;
  it.dataField = -1;
  it.left = static_cast<uint16_t>(left);
  it.top = static_cast<uint16_t>(top);
  auto colour = [](uint8_t* c, uint8_t v) { c[0] = c[1] = c[2] = v; };
  auto noActions = [&it] {
    it.action1.actionTarget = 0xFFFF;
    it.action2.actionTarget = 0xFFFF;
  };
  switch (type) {
    case 1: Text(it.captionText, "Button"); it.captionSource = 2; it.width = 45; it.height = 12;
      it.styleChoice = 1; colour(it.backgroundColor, 255); noActions(); break;
    case 11: it.captionSource = 2; it.width = 45; it.height = 12; it.styleChoice = 1;
      colour(it.backgroundColor, 255); noActions(); break;
    case 2: Text(it.captionText, "Popup"); it.width = 60; it.height = 12; it.editable = 1; break;
    case 3: Text(it.captionText, "Checkbox"); it.captionSource = 2; it.width = 60; it.height = 12; it.editable = 1; break;
    case 4: it.width = 60; it.height = 12; it.editable = 1; it.underline = 1; it.autoShift = 1; it.attrLong12 = 32;
      colour(it.backgroundColor, 255); break;
    case 5: Text(it.captionText, "Label:"); it.captionSource = 2; it.width = 45; it.height = 12; it.font = 1; break;
    case 6: it.width = 60; it.height = 36; it.editable = 1; colour(it.backgroundColor, 255); break;
    case 8: it.width = static_cast<uint16_t>(left + 30); it.height = static_cast<uint16_t>(top); break;
    case 9: Text(it.captionText, "Tab"); it.captionSource = 2; it.width = 45; it.height = 12;
      colour(it.backgroundColor, 255); noActions(); break;
    case 10: it.width = 160; it.height = 100; it.editable = 1; break;
    default: break;
  }
  return it;
}

// The header of a form made by Form > New, as the main window makes it.
FormRecord ExpectedForm(uint16_t id, bool start) {
  FormRecord f;
  std::memset(static_cast<void*>(&f), 0, sizeof f);
  f.formInUse = 1;
  const uint8_t s = start ? 1 : 0;
  f.startPalmNew = f.startPalmEdit = f.startPocketPCNew = f.startPocketPCEdit = s;
  f.startDesktopNew = f.startDesktopEdit = f.startSmartphoneNew = f.startSmartphoneEdit = s;
  f.showOkButton = f.showCancelButton = f.showDetailsButton = f.showNewButton = 1;
  Text(f.formName, "New Form");
  f.formId = id;
  f.titleMode() = 1;
  f.headerWord184 = static_cast<int16_t>(0xFFFF);
  f.formColor[0] = f.formColor[1] = f.formColor[2] = 255;
  f.formWidth = 160;
  f.formHeight = 160;
  f.extensionByte0 = 4;
  Text(f.scalePocketPC, "1.5");
  Text(f.scalePalm, "1");
  Text(f.scaleSmartphone, "1.5");
  Text(f.scaleDesktop, "2");
  return f;
}

QByteArray FileBytes(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

}  // namespace

class EditFormTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  void designSessionSavesTheExpectedFile();
  void proxyGeometryFontsAndCaptions();
  void tabsGuidesAndGrid();
  void windowSizeAndDeviceBars();
  void panelControlsPerType();
  void panelEdgeCases();
  void panelOtherDatabaseForms();
  void panelSessionSavesTheExpectedFile();
  void wizardPageSequence();
  void wizardCancelCreatesNothing();
  void wizardRunSavesTheExpectedFile();
  void formBrowserMovesAndOpens();
  void itemListSwapsFollowTheirItems();
  void toolWindowsFollowTheFormInFront();
  void toolWindowsStandBesideTheWorkArea();
  void largeFormsCascadeAndScroll();
  void anItemOfADeletedFieldIsKeptWithoutAField();
  void chooserAndCopyDialog();
  void preferencesAndWelcome();
  void previewSettingsAndHints();
  void newUserSession();
};

void EditFormTest::designSessionSavesTheExpectedFile() {
  Designer run;
  TEditForm* a = run.NewWindow();
  QWidget* canvas = a->Canvas();
  QCOMPARE(canvas->size(), QSize(320, 320));
  FormRecord* form = a->Form();
  QVERIFY(form);

  // Every type placed with the palette and a click: the pixel divided by the scale 2.
  struct Placing {
    int type;
    QPoint pixel;
  } placings[] = {{1, {20, 20}},   {2, {20, 50}},   {3, {150, 50}},  {4, {20, 80}},   {5, {150, 80}},
                  {6, {20, 110}},  {8, {150, 131}}, {9, {20, 200}},  {10, {20, 230}}, {11, {250, 200}}};
  for (const Placing& p : placings) {
    run.main->PaletteClick(p.type);
    QCOMPARE(run.main->StatusPanel(1)->text(), QStringLiteral("Choose the area on the current form to place the control..."));
    Click(canvas, p.pixel);
    QCOMPARE(run.main->StatusPanel(1)->text(), QString());
    QCOMPARE(a->SelectedItem(), form->itemCount - 1);
  }
  QCOMPARE(int(form->itemCount), 10);
  QVERIFY(run.Forms().IsModified());
  for (int k = 0; k < 10; ++k) QCOMPARE(form->items[k].itemId, uint16_t(2000 + 10 * k));
  // Each proxy carries its item's id; Shapes have none.
  QCOMPARE(int(a->ProxySet().size()), 9);
  QCOMPARE(a->ControlOfItem(6), nullptr);
  QVERIFY(qobject_cast<QPlainTextEdit*>(a->ControlOfItem(3)));
  QCOMPARE(a->ControlOfItem(3)->property("tag").toInt(), 2030);
  QCOMPARE(a->ControlOfItem(3)->geometry(), QRect(18, 78, 120, 24));
  // The Image: its paper within its rectangle (160 x 100 units at 2), the line along the edge.
  QCOMPARE(a->ControlOfItem(8)->geometry(), QRect(19, 229, 318, 198));

  // A Button dragged by its proxy: the screen delta moves it.
  QWidget* button = a->ControlOfItem(0);
  DragWidget(button, QPoint(5, 5), QPoint(30, 14));
  QCOMPARE(button->pos(), QPoint(48, 32));
  QCOMPARE(form->items[0].left, uint16_t(25));
  QCOMPARE(form->items[0].top, uint16_t(17));
  QCOMPARE(a->SelectedItem(), 0);
  QVERIFY(a->Handle(0)->isVisible());
  QCOMPARE(a->HandleSquare(0), QRect(46, 30, 5, 5));

  // The Tab takes no clicks of its own: the window hit-tests it and drags it with the grab offset.
  DragOnWindow(canvas, {QPoint(30, 204), QPoint(45, 207), QPoint(60, 210)});
  QCOMPARE(a->SelectedItem(), 7);
  QCOMPARE(form->items[7].left, uint16_t(25));
  QCOMPARE(form->items[7].top, uint16_t(103));

  // Snapping while the Image is dragged: grid 5 takes 13 to 11 and 14 to 16, grid 4 takes 7 to 9.
  run.main->Program().grid.snapToGrid = true;
  Mouse(canvas, QEvent::MouseButtonPress, QPoint(30, 240));
  QCOMPARE(a->SelectedItem(), 8);
  Mouse(canvas, QEvent::MouseMove, QPoint(36, 240));
  QCOMPARE(form->items[8].left, uint16_t(11));
  QCOMPARE(form->items[8].top, uint16_t(116));
  Mouse(canvas, QEvent::MouseMove, QPoint(38, 240));
  QCOMPARE(form->items[8].left, uint16_t(16));
  run.main->Program().grid.gridSize = 4;
  Mouse(canvas, QEvent::MouseMove, QPoint(24, 240));
  QCOMPARE(form->items[8].left, uint16_t(9));
  run.main->Program().grid.gridSize = 5;
  Mouse(canvas, QEvent::MouseMove, QPoint(38, 241));
  Mouse(canvas, QEvent::MouseButtonRelease, QPoint(38, 241));
  QCOMPARE(form->items[8].left, uint16_t(16));
  QCOMPARE(form->items[8].top, uint16_t(116));
  run.main->Program().grid.snapToGrid = false;

  // Nudging the Label: no snapping, never below 1.
  Click(a->ControlOfItem(4), QPoint(3, 3));
  QCOMPARE(a->SelectedItem(), 4);
  QTest::keyClick(canvas, Qt::Key_Right);
  QTest::keyClick(canvas, Qt::Key_Right);
  QTest::keyClick(canvas, Qt::Key_Up);
  QCOMPARE(form->items[4].left, uint16_t(77));
  QCOMPARE(form->items[4].top, uint16_t(39));
  form->items[4].left = 1;
  QTest::keyClick(canvas, Qt::Key_Left);
  QCOMPARE(form->items[4].left, uint16_t(1));
  form->items[4].left = 77;
  a->RefreshItem(4);

  // Sizing the List with its handles: bottom-right, then the left edge (the position follows the edge).
  Click(a->ControlOfItem(5), QPoint(3, 3));
  QCOMPARE(a->SelectedItem(), 5);
  QCOMPARE(a->ControlOfItem(5)->geometry(), QRect(18, 108, 120, 72));
  // The handles keep their drawn 5 pixels; a press up to 3 pixels off the square still takes the handle
  // (a press 2 pixels outside the corner's square sizes the List, it does not drag it).
  QFrame* corner = a->Handle(4);
  QCOMPARE(a->HandleSquare(4), QRect(136, 178, 5, 5));
  const QPoint cornerSquare = a->HandleSquare(4).topLeft() - corner->pos();
  QCOMPARE(a->Canvas()->childAt(a->HandleSquare(4).topLeft() - QPoint(2, 2)), corner);
  DragWidget(corner, cornerSquare - QPoint(2, 2), QPoint(20, 10));
  QCOMPARE(form->items[5].width, uint16_t(68));
  QCOMPARE(form->items[5].height, uint16_t(39));
  QCOMPARE(a->ControlOfItem(5)->pos(), QPoint(18, 108));
  DragWidget(corner, a->HandleSquare(4).topLeft() - corner->pos() + QPoint(2, 2), QPoint(4, 4));
  QCOMPARE(form->items[5].width, uint16_t(70));
  QCOMPARE(form->items[5].height, uint16_t(41));
  QFrame* leftEdge = a->Handle(7);
  QCOMPARE(a->HandleSquare(7), QRect(16, 147, 5, 5));
  DragWidget(leftEdge, a->HandleSquare(7).topLeft() - leftEdge->pos() + QPoint(2, 2), QPoint(-10, 0));
  QCOMPARE(form->items[5].left, uint16_t(5));
  QCOMPARE(form->items[5].width, uint16_t(75));
  QCOMPARE(form->items[5].top, uint16_t(55));
  QCOMPARE(a->ControlOfItem(5)->geometry(), QRect(8, 108, 150, 82));

  // The Shape: a drag of two units or less does not move it; five units do.
  Mouse(canvas, QEvent::MouseButtonPress, QPoint(200, 131));
  QCOMPARE(a->SelectedItem(), 6);
  Mouse(canvas, QEvent::MouseMove, QPoint(204, 133));
  QCOMPARE(form->items[6].left, uint16_t(75));
  Mouse(canvas, QEvent::MouseMove, QPoint(210, 131));
  Mouse(canvas, QEvent::MouseButtonRelease, QPoint(210, 131));
  QCOMPARE(form->items[6].left, uint16_t(80));
  QCOMPARE(form->items[6].width, uint16_t(110));
  QCOMPARE(form->items[6].top, uint16_t(65));
  QCOMPARE(form->items[6].height, uint16_t(65));

  // Deleting the CheckBox: Return (the default button, Space too), Escape and No keep it, Yes removes it
  // and selects the form.
  Click(a->ControlOfItem(2), QPoint(3, 3));
  QCOMPARE(a->SelectedItem(), 2);
  QCOMPARE(DeleteQuestionFor(a, 2), kDeleteQuestion + QStringLiteral("\n\nCheckbox, Field:"));
  for (const int key : {kPressReturn, kPressEscape, int(kAnswerNo)}) {
    run.d.messages.Expect(DeleteQuestionFor(a, 2), QStringLiteral("QUESTION"), key);
    run.main->DeleteButtonClick();
    QCOMPARE(int(form->itemCount), 10);
  }
  run.d.messages.Expect(DeleteQuestionFor(a, 2), QStringLiteral("QUESTION"), kAnswerYes);
  QTest::keyClick(canvas, Qt::Key_Delete);
  QCOMPARE(int(form->itemCount), 9);
  QCOMPARE(a->SelectedItem(), -1);
  QVERIFY(!a->Handle(0)->isVisible());
  run.d.Verify();

  // Cut the Text Entry and paste it into a second window, then again into the first.
  Click(a->ControlOfItem(2), QPoint(3, 3));
  QCOMPARE(form->items[2].itemType, int16_t(4));
  run.main->Cut1Click();
  QCOMPARE(int(form->itemCount), 8);
  QVERIFY(run.main->Action(QStringLiteral("Paste1"))->isEnabled());
  TEditForm* b = run.NewWindow();
  QVERIFY(b != a);
  run.main->Paste1Click();
  FormRecord* second = b->Form();
  QCOMPARE(int(second->itemCount), 1);
  QCOMPARE(second->items[0].itemId, uint16_t(2000));
  QCOMPARE(b->SelectedItem(), 0);
  run.main->MdiArea()->setActiveSubWindow(a);
  run.main->DesignWindowActivated(a);
  QCOMPARE(run.main->CurrentWindow(), a);
  run.main->Paste1Click();
  QCOMPARE(int(form->itemCount), 9);
  QCOMPARE(form->items[8].itemId, uint16_t(2100));  // after the largest id, 2090
  QCOMPARE(form->items[8].left, uint16_t(10));

  // The second form filled to 100 items; the palette, a paste and a placing all say that a form holds
  // at most 100 items, and add nothing.
  run.main->MdiArea()->setActiveSubWindow(b);
  run.main->DesignWindowActivated(b);
  for (int k = 1; k < 100; ++k) b->AddItem(5, 1 + k % 10 * 15, 1 + k / 10 * 15);
  QCOMPARE(int(second->itemCount), 100);
  const QString full = QStringLiteral(
      "A form holds at most 100 items, and this form has 100.  Delete an item, or place the rest on another form.");
  for (int k = 0; k < 3; ++k) run.d.messages.Expect(full, QStringLiteral("Error"));
  Place(*run.main, b, 1, QPoint(100, 100));
  QCOMPARE(b->PlaceMode(), 0);
  run.main->Paste1Click();
  b->AddItem(1, 100, 100);
  QCOMPARE(int(second->itemCount), 100);
  run.d.Verify();

  // Save: the file equals the one written from the defaults and the rules.
  QString pending;
  run.d.dialogs.Expect(QStringLiteral("InstallForm"), [&pending](QDialog& dialog) {
    pending = static_cast<TInstallForm&>(dialog).PendingFiles[0];
    dialog.setResult(kModalCancel);
  });
  QCOMPARE(run.main->SaveForms(), 1);
  run.d.Verify();
  const QString saved = run.main->Program().formsPath;
  QCOMPARE(pending, saved);

  FormRecord one = ExpectedForm(1000, true);
  const FormItem items[] = {
      Expected(1, 2000, 25, 17),  Expected(2, 2010, 10, 25), Expected(5, 2040, 77, 39), Expected(6, 2050, 5, 55),
      Expected(8, 2060, 75, 65),  Expected(9, 2070, 25, 103), Expected(10, 2080, 16, 116),
      Expected(11, 2090, 125, 100), Expected(4, 2100, 10, 40)};
  for (const FormItem& it : items) one.items[one.itemCount++] = it;
  one.items[3].width = 75;
  one.items[3].height = 41;
  one.items[4].left = 80;
  one.items[4].width = 110;
  FormRecord two = ExpectedForm(1100, false);
  two.items[two.itemCount++] = Expected(4, 2000, 10, 40);
  for (int k = 1; k < 100; ++k)
    two.items[two.itemCount++] = Expected(5, static_cast<uint16_t>(2000 + 10 * k), 1 + k % 10 * 15, 1 + k / 10 * 15);
  FormPDB expected;
  expected.SetDatabaseName("Sample Contacts_CVF");
  QVERIFY(expected.AddForm(one) == 1);
  QVERIFY(expected.AddForm(two) == 1);
  const QString expectedPath = QDir(run.d.dir.path()).filePath(QStringLiteral("expected.pdb"));
  expected.SetFilePath(QFile::encodeName(expectedPath).constData());
  QVERIFY(expected.Save().ok);
  const QByteArray got = FileBytes(saved);
  QByteArray want = FileBytes(expectedPath);
  QCOMPARE(got.size(), want.size());
  // The header's modification time is the moment of each save.
  want.replace(40, 4, got.mid(40, 4));
  QCOMPARE(got.toHex(), want.toHex());

  // An independent reader of Palm files reads it.
  QProcess perl;
  perl.start(QStringLiteral("perl"),
             {QStringLiteral("-MPalm::PDB"), QStringLiteral("-MPalm::Raw"), QStringLiteral("-e"),
              QStringLiteral("my $p = Palm::PDB->new; $p->Load($ARGV[0]); printf '%s|%s|%d|%s', $p->{name}, "
                             "$p->{creator}, scalar @{$p->{records}}, "
                             "join(',', map { length $_->{data} } @{$p->{records}});"),
              saved});
  if (!perl.waitForFinished(30000) || perl.exitCode() != 0) QSKIP("perl with Palm::PDB is not available");
  QCOMPARE(QString::fromLatin1(perl.readAllStandardOutput()),
           QStringLiteral("Sample Contacts_CVF|CVFM|2|%1,%2").arg(422 + 9 * 330).arg(422 + 100 * 330));
}

void EditFormTest::proxyGeometryFontsAndCaptions() {
  Designer run;
  TEditForm* a = run.NewWindow();
  FormRecord* form = a->Form();
  a->AddItem(1, 11, 11);
  // Scales 1, 1.5 and 2 through the preview: left 11 at 1.5 shows at pixel 15.
  struct Case {
    int platform;
    float scale;
    QRect rect;
  } cases[] = {{1, 1.0f, {10, 10, 45, 12}}, {2, 1.5f, {15, 15, 67, 18}}, {0, 2.0f, {20, 20, 90, 24}}};
  for (const Case& c : cases) {
    a->Preview().platform = c.platform;
    a->ApplyPreview();
    QCOMPARE(run.main->Program().designScale, c.scale);
    QCOMPARE(a->ControlOfItem(0)->geometry(), c.rect);
    QCOMPARE(a->Canvas()->size(), QSize(int(160 * c.scale), int(160 * c.scale)));
  }
  // A scale text that is no number gives 2; the window's own factor when the platform's is not used.
  std::strcpy(form->scalePalm, "x");
  a->Preview().platform = 1;
  a->ApplyPreview();
  QCOMPARE(run.main->Program().designScale, 2.0f);
  a->Preview().usePlatformScale = false;
  a->Preview().scaleFactor = 3.0;
  a->ApplyPreview();
  QCOMPARE(run.main->Program().designScale, 3.0f);
  a->Preview() = TEditForm::PreviewSettings();
  a->ApplyPreview();

  // Font heights per code at scale 2: trunc(2 h).
  a->AddItem(4, 11, 40);
  const int heights[] = {11, 11, 16, 10, 11, 10, 19, 15, 11};
  for (int code = 0; code < 9; ++code) {
    form->items[1].font = static_cast<uint8_t>(code);
    a->RefreshItem(1);
    QCOMPARE(a->ControlOfItem(1)->font().pixelSize(), heights[code]);
    QCOMPARE(a->ControlOfItem(1)->font().bold(), code == 1 || code == 7);
  }
  // The caption rule: the field's name, "<name> Value", the designed text; no field shows "No Field".
  auto* panel = qobject_cast<QLabel*>(a->ControlOfItem(0));
  QVERIFY(panel);
  QCOMPARE(panel->text(), QStringLiteral("Button"));
  form->items[0].dataField = 0;
  form->items[0].captionSource = 0;
  a->RefreshItem(0);
  QCOMPARE(panel->text(), QStringLiteral("Name"));
  form->items[0].captionSource = 1;
  a->RefreshItem(0);
  QCOMPARE(panel->text(), QStringLiteral("Name Value"));
  form->items[0].dataField = -1;
  a->RefreshItem(0);
  QCOMPARE(panel->text(), QStringLiteral("No Field Value"));
  auto* entry = qobject_cast<QPlainTextEdit*>(a->ControlOfItem(1));
  QCOMPARE(entry->toPlainText(), QStringLiteral("No Field"));
  QVERIFY(entry->isReadOnly());
  form->items[1].dataField = 3;  // Balance, a Float
  a->RefreshItem(1);
  QCOMPARE(entry->toPlainText(), QStringLiteral("Balance"));
  QCOMPARE(entry->property("maxLength").toInt(), 17);
  // A check box shows the caption rule; a label its description.
  a->AddItem(3, 11, 60);
  QCOMPARE(qobject_cast<QCheckBox*>(a->ControlOfItem(2))->text(), QStringLiteral("Checkbox"));
  a->AddItem(5, 11, 80);
  QCOMPARE(qobject_cast<QLabel*>(a->ControlOfItem(3))->text(), QStringLiteral("Label:"));
  form->items[3].captionSource = 0;
  form->items[3].dataField = 1;
  a->RefreshItem(3);
  QCOMPARE(qobject_cast<QLabel*>(a->ControlOfItem(3))->text(), QStringLiteral("Group"));
  // A Picture Button without its picture (none named, or a missing file) shows the stand-in the
  // desktop's form window and the handheld show too.
  a->AddItem(corvalin::kItemPictureButton, 100, 11);
  const int pictureButton = form->itemCount - 1;
  auto* picture = qobject_cast<QLabel*>(a->ControlOfItem(pictureButton));
  QVERIFY(picture);
  const QImage face = MissingPictureFace().convertToFormat(QImage::Format_RGB32);
  QCOMPARE(picture->pixmap().toImage().convertToFormat(QImage::Format_RGB32), face);
  form->items[pictureButton].captionSource = corvalin::kCaptionOther;
  std::strcpy(form->items[pictureButton].captionText, "/nowhere/missing.png");
  a->RefreshItem(pictureButton);
  QCOMPARE(picture->pixmap().toImage().convertToFormat(QImage::Format_RGB32), face);
  a->SelectItem(pictureButton);
  run.d.messages.Expect(DeleteQuestionFor(a, pictureButton), QStringLiteral("QUESTION"), kAnswerYes);
  a->DeleteSelectedItem();
  run.d.Verify();
  // An Image item: white paper beneath the other items, a black line round it, as the desktop's form
  // window and the handheld draw it.
  a->AddItem(corvalin::kItemImage, 1, 1);  // at the form's top left: 160 x 100 units fit its 160 x 160
  const int imageItem = form->itemCount - 1;
  QWidget* paper = a->ControlOfItem(imageItem);
  QVERIFY(paper);
  a->SelectItem(-1);
  a->HideHandles();
  const QRect g = paper->geometry();
  const QImage drawn = a->Canvas()->grab().toImage();
  for (const QPoint& at : {QPoint(g.left() - 1, g.center().y()), QPoint(g.right() + 1, g.center().y()),
                           QPoint(g.center().x(), g.top() - 1), QPoint(g.center().x(), g.bottom() + 1)})
    QCOMPARE(drawn.pixelColor(at), QColor(Qt::black));
  QCOMPARE(drawn.pixelColor(g.center()), QColor(Qt::white));
  const QObjectList order = a->Canvas()->children();
  QVERIFY(order.indexOf(paper) < order.indexOf(a->ControlOfItem(0)));
  a->SelectItem(imageItem);
  run.d.messages.Expect(DeleteQuestionFor(a, imageItem), QStringLiteral("QUESTION"), kAnswerYes);
  a->DeleteSelectedItem();
  run.d.Verify();
  // The selection survives nothing it should not: deleting the only selected item selects the form.
  run.d.messages.Expect(DeleteQuestionFor(a, 2), QStringLiteral("QUESTION"), kAnswerYes);
  a->SelectItem(2);
  a->DeleteSelectedItem();
  QCOMPARE(a->SelectedItem(), -1);
  QCOMPARE(int(form->itemCount), 3);
  run.d.Verify();
}

void EditFormTest::tabsGuidesAndGrid() {
  Designer run;
  TEditForm* a = run.NewWindow();
  FormRecord* form = a->Form();
  a->AddItem(9, 11, 11);
  auto* tab = qobject_cast<QLabel*>(a->ControlOfItem(0));
  QVERIFY(tab);
  auto topAndBottom = [&](int style, int active) {
    form->items[0].styleChoice = static_cast<uint16_t>(style);
    form->items[0].activeTab() = static_cast<uint8_t>(active);
    a->RefreshItem(0);
    const QImage image = tab->pixmap().toImage();
    const int mid = image.width() / 3;  // away from the caption
    return QString::fromLatin1("%1%2").arg(image.pixelColor(mid, 0) == Qt::black ? 'T' : '-')
        .arg(image.pixelColor(mid, image.height() - 1) == Qt::black ? 'B' : '-');
  };
  QCOMPARE(topAndBottom(1, 1), QStringLiteral("-B"));  // South, active: open toward its page at the top
  QCOMPARE(topAndBottom(1, 0), QStringLiteral("TB"));
  QCOMPARE(topAndBottom(0, 1), QStringLiteral("T-"));
  // The outer corners of the pointing side take the background.
  topAndBottom(1, 1);
  const QImage south = tab->pixmap().toImage();
  QCOMPARE(south.pixelColor(0, south.height() - 1), QColor(255, 255, 255));

  // Guides at the preview size in pixels, in grey 100; grid dots in grey 200.
  run.main->Program().grid.showGridLines = false;
  a->Preview().width = 100;
  a->Preview().height = 120;
  QImage shot = a->Canvas()->grab().toImage();
  QCOMPARE(shot.pixelColor(100, 50), QColor(100, 100, 100));
  QCOMPARE(shot.pixelColor(50, 120), QColor(100, 100, 100));
  QCOMPARE(shot.pixelColor(101, 130), QColor(255, 255, 255));
  run.main->Program().grid.showGridLines = true;
  run.main->Program().grid.gridSize = 5;
  shot = a->Canvas()->grab().toImage();
  QCOMPARE(shot.pixelColor(150 - 1, 160 - 1), QColor(200, 200, 200));  // the dot at (15, 16) x 10 pixels
  QCOMPARE(shot.pixelColor(150 + 2, 160 + 2), QColor(255, 255, 255));
  const int layers = a->GridLayersDrawn();
  a->Canvas()->grab();
  QCOMPARE(a->GridLayersDrawn(), layers);  // drawn once per size, scale and grid size
  // A grid size of 0 or less counts as 5, for the painter and for snapping.
  for (int size : {0, -3}) {
    run.main->Program().grid.gridSize = size;
    shot = a->Canvas()->grab().toImage();
    QCOMPARE(shot.pixelColor(150 - 1, 160 - 1), QColor(200, 200, 200));
  }
  // A second window in front previews the Palm OS scale (1): the window behind keeps its own scale,
  // its size, and dots every 10 pixels when it is drawn again.
  run.main->Program().grid.gridSize = 5;
  const QSize before = a->Canvas()->size();
  TEditForm* b = run.NewWindow();
  b->Preview().platform = kPreviewPalm;
  b->Preview().usePlatformScale = true;
  b->ApplyPreview();
  QCOMPARE(b->Scale(), 1.0f);
  QCOMPARE(a->Scale(), 2.0f);
  shot = a->Canvas()->grab().toImage();
  QCOMPARE(a->Canvas()->size(), before);
  QCOMPARE(shot.pixelColor(150 - 1, 160 - 1), QColor(200, 200, 200));
  QCOMPARE(shot.pixelColor(4, 4), QColor(255, 255, 255));  // the dot at (5, 5) at scale 1 only
  shot = b->Canvas()->grab().toImage();
  QCOMPARE(shot.pixelColor(4, 4), QColor(200, 200, 200));
}

void EditFormTest::windowSizeAndDeviceBars() {
  Designer run;
  TEditForm* a = run.NewWindow();
  FormRecord* form = a->Form();
  QVERIFY(run.Forms().Save().ok);
  // The window's own size changes nothing; a size the user gives it changes the form and marks it.
  QCOMPARE(form->formWidth, uint16_t(160));
  a->resize(a->size() + QSize(41, 20));
  QCOMPARE(form->formWidth, uint16_t(180));
  QCOMPARE(form->formHeight, uint16_t(170));
  QVERIFY(run.Forms().IsModified());
  QCOMPARE(a->Canvas()->size(), QSize(361, 340));
  a->BuildForm();
  QCOMPARE(a->Canvas()->size(), QSize(360, 340));

  // Standard buttons on the Desktop, device bars on the Pocket PC and the Smartphone.
  form->showDetailsButton = 0;
  a->BuildForm();
  QVERIFY(!a->TopBar()->isVisibleTo(a) && !a->BottomBar()->isVisibleTo(a));
  QVERIFY(a->StandardButton(0)->isVisibleTo(a));
  QVERIFY(!a->StandardButton(2)->isVisibleTo(a));
  QCOMPARE(a->StandardButton(1)->geometry(), QRect(65, 314, 60, 25));
  a->Preview().platform = 3;
  a->Preview().width = 176;
  a->Preview().height = 220;
  a->ApplyPreview();
  QVERIFY(a->TopBar()->isVisibleTo(a) && a->BottomBar()->isVisibleTo(a));
  QCOMPARE(a->TopBar()->text(), QStringLiteral("       Corvalin"));
  QCOMPARE(a->BottomBar()->text(), QStringLiteral(" OK  Cancel  New  "));
  QCOMPARE(a->BottomBar()->geometry(), QRect(0, 193, 176, 26));
  for (int b = 0; b < 4; ++b) QVERIFY(!a->StandardButton(b)->isVisibleTo(a));
  a->Preview().platform = 2;
  a->ApplyPreview();
  QCOMPARE(a->BottomBar()->geometry(), QRect(0, 194, 176, 26));
  // A preview change is no change of the form.
  QCOMPARE(form->formWidth, uint16_t(180));
}

// ---- The property panel ----

namespace {

// The controls of the table of shown controls per item type, by name.
const char* const kItemControls[] = {
    "DataSourceList", "CaptionSource", "LeftValue",      "TopValue",       "WidthValue",       "HeightValue",
    "NumLines",       "VisibleLinesText", "FontSelect",  "TextColorButton", "BackgroundColorButton", "Editable",
    "FrameList",      "JustifyList",    "UnderlineCheck", "AutoShiftCheck", "ScrollBarCheck",  "DirectionList",
    "ActiveCheckbox", "ShapeType",      "ImageLocation", "ScaleToFit",     "Action1List",      "Action2List",
    "VisibleList",    "FormName",       "ShowTitleList", "FormWidth",      "OKButtonCheck",    "PalmGroup"};

QStringList ShownControls(TDetailsForm& panel) {
  QStringList shown;
  for (const char* name : kItemControls) {
    auto* w = panel.findChild<QWidget*>(QString::fromLatin1(name));
    if (!w) qFatal("no control %s", name);
    if (panel.Shown(w)) shown << QString::fromLatin1(name);
  }
  return shown;
}

QStringList Entries(const QComboBox* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->itemText(i);
  return entries;
}

}  // namespace

void EditFormTest::panelControlsPerType() {
  Designer run(true, QStringLiteral("Every.PDB"), true);
  TEditForm* a = run.NewWindow();
  TDetailsForm& panel = run.Panel();
  QCOMPARE(panel.Caption(), QStringLiteral("Form Details"));
  QCOMPARE(ShownControls(panel), (QStringList{"FormName", "ShowTitleList", "FormWidth", "OKButtonCheck", "PalmGroup"}));
  QVERIFY(!panel.Shown(panel.FormTitle));
  const QStringList common = {"LeftValue", "TopValue"};
  struct Case {
    int type;
    const char* caption;
    QStringList shown;  // besides Left, Top and Visible
    QStringList dataSource;
  } cases[] = {
      {1, "Button Details", {"DataSourceList", "CaptionSource", "WidthValue", "HeightValue", "FontSelect", "TextColorButton",
        "BackgroundColorButton", "FrameList", "Action1List", "Action2List"},
       {"None", "F1", "F2", "F3", "F4", "F6", "F7", "F8", "F9", "F10", "F11", "F12", " ", "F15", "F16", "F17", "F18"}},
      {2, "Popup Details", {"DataSourceList", "CaptionSource", "WidthValue", "HeightValue", "FontSelect", "TextColorButton",
        "Editable"}, {"None", "F1", "F2", "F3", "F4", "F8", "F9", "F12", " "}},
      {3, "CheckBox Details", {"DataSourceList", "CaptionSource", "WidthValue", "HeightValue", "FontSelect",
        "TextColorButton", "Editable"}, {"None", "F5"}},
      {4, "Text Entry Details", {"DataSourceList", "WidthValue", "NumLines", "FontSelect", "TextColorButton",
        "BackgroundColorButton", "Editable", "JustifyList", "UnderlineCheck", "AutoShiftCheck", "ScrollBarCheck"},
       {"None", "F1", "F2", "F3", "F12", " "}},
      {5, "Label Details", {"DataSourceList", "CaptionSource", "WidthValue", "NumLines", "FontSelect", "TextColorButton"},
       {"None", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", "F13", " ", "F15", "F16",
        "F17", "F18"}},
      {6, "List Details", {"DataSourceList", "WidthValue", "VisibleLinesText", "FontSelect", "TextColorButton",
        "BackgroundColorButton", "Editable"}, {"None", "F1", "F2", "F3", "F4", "F8", "F9", "F12"}},
      {8, "Shape Details", {"WidthValue", "HeightValue", "BackgroundColorButton", "ShapeType"}, {"None"}},
      {9, "Tab Details", {"DataSourceList", "CaptionSource", "WidthValue", "HeightValue", "FontSelect", "TextColorButton",
        "BackgroundColorButton", "DirectionList", "ActiveCheckbox", "Action1List", "Action2List"},
       {"None", "F1", "F2", "F3", "F4", "F6", "F8", "F9", "F10", "F11", "F13", " ", "F15", "F16", "F17", "F18"}},
      {10, "Image Details", {"DataSourceList"}, {"None", "F7"}},
      {11, "Picture Button Details", {"DataSourceList", "WidthValue", "HeightValue", "ImageLocation", "ScaleToFit",
        "Action1List", "Action2List"},
       {"None", "F1", "F2", "F3", "F4", "F8", "F9", "F10", "F11", "F12", " ", "F15", "F16", "F17", "F18"}},
  };
  FormRecord* form = a->Form();
  for (const Case& c : cases) {
    a->AddItem(c.type, 5, 5);
    const int n = form->itemCount - 1;
    QCOMPARE(panel.Caption(), QString::fromLatin1(c.caption));
    QStringList want;
    for (const char* name : kItemControls) {
      const QString control = QString::fromLatin1(name);
      if (c.shown.contains(control) || common.contains(control) || control == QLatin1String("VisibleList")) want << control;
    }
    QCOMPARE(ShownControls(panel), want);
    QCOMPARE(Entries(panel.DataSourceList), c.dataSource);
    // An item without a field selects "None"; choosing entry i stores i - 1 and the entry's field.
    QCOMPARE(panel.DataSourceList->currentIndex(), 0);
    QVERIFY(run.Forms().Save().ok);
    a->SelectItem(n);  // showing the item again writes nothing
    QVERIFY(!run.Forms().IsModified());
    if (c.dataSource.size() > 1) {
      const int i = static_cast<int>(c.dataSource.size()) - 1;
      panel.DataSourceList->setCurrentIndex(i);
      QCOMPARE(form->items[n].dataSourceIndex, int16_t(i - 1));
      const QString name = c.dataSource[i];
      const int field = name == QLatin1String(" ") ? 14 : name.mid(1).toInt();
      QCOMPARE(form->items[n].dataField, int16_t(field));
      panel.DataSourceList->setCurrentIndex(0);
      QCOMPARE(form->items[n].dataField, int16_t(-1));
      QCOMPARE(form->items[n].dataSourceIndex, int16_t(-1));
    }
  }
  // The condition list: every field of types 1-12 and 14-17.
  QCOMPARE(Entries(panel.NonZeroFieldList),
           (QStringList{"None", "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12", " ", "F15",
                        "F16", "F17"}));
  QVERIFY(!panel.Shown(panel.NonZeroFieldList));
  panel.VisibleList->setCurrentIndex(2);
  QVERIFY(panel.Shown(panel.NonZeroFieldList));
  panel.NonZeroFieldList->setCurrentIndex(13);
  QCOMPARE(form->items[form->itemCount - 1].conditionField, uint8_t(14));
  panel.NonZeroFieldList->setCurrentIndex(0);
  QCOMPARE(form->items[form->itemCount - 1].conditionField, uint8_t(255));
  // The item's own picture of the panel is gone when the window closes.
  a->close();
  QCOMPARE(panel.Caption(), QStringLiteral("Details"));
  QCOMPARE(ShownControls(panel), QStringList());
}

void EditFormTest::panelEdgeCases() {
  Designer run(true);
  TEditForm* a = run.NewWindow();
  TDetailsForm& panel = run.Panel();
  FormRecord* form = a->Form();
  // "Other" shows the title edit; another mode hides it.
  panel.ShowTitleList->setCurrentIndex(4);
  QVERIFY(panel.Shown(panel.FormTitle));
  QCOMPARE(form->titleMode(), int16_t(4));
  panel.FormTitle->setText(QStringLiteral("Contacts"));
  QCOMPARE(QByteArray(form->titleText()), QByteArray("Contacts"));
  QCOMPARE(a->windowTitle(), QStringLiteral("Contacts"));
  panel.ShowTitleList->setCurrentIndex(2);
  QVERIFY(!panel.Shown(panel.FormTitle));
  QCOMPARE(a->windowTitle(), QStringLiteral("Corvalin"));
  // Texts longer than their fields are refused at the control's limit.
  QCOMPARE(panel.FormName->maxLength(), 29);
  QCOMPARE(panel.FormTitle->maxLength(), 127);
  QCOMPARE(panel.PalmScaleFactor->maxLength(), 4);
  // 50 in Form Width changes nothing; 51 resizes the design form.
  QVERIFY(run.Forms().Save().ok);
  panel.FormWidth->setText(QStringLiteral("50"));
  QCOMPARE(form->formWidth, uint16_t(160));
  QVERIFY(!run.Forms().IsModified());
  panel.FormWidth->setText(QStringLiteral("51"));
  QCOMPARE(form->formWidth, uint16_t(51));
  QCOMPARE(a->Canvas()->width(), 102);
  QVERIFY(run.Forms().IsModified());
  // Numbers only, 1 to 9999.
  QTest::keyClicks(panel.FormHeight, QStringLiteral("x-"));
  QCOMPARE(panel.FormHeight->text(), QStringLiteral("160"));

  // Desktop "Edit Record" on form 2 clears that flag of every other form and keeps startDesktopNew.
  TEditForm* b = run.NewWindow();
  TEditForm* c = run.NewWindow();
  run.Forms().GetForm(1)->startDesktopEdit = 1;  // a second holder of the flag
  b->SelectItem(-1);
  run.main->DesignWindowActivated(c);
  c->SelectItem(-1);
  QCOMPARE(panel.Form(), c->Form());
  panel.DesktopEditRecordCheck->click();
  QCOMPARE(c->Form()->startDesktopEdit, uint8_t(1));
  QCOMPARE(run.Forms().GetForm(0)->startDesktopEdit, uint8_t(0));
  QCOMPARE(run.Forms().GetForm(1)->startDesktopEdit, uint8_t(0));
  QCOMPARE(run.Forms().GetForm(0)->startDesktopNew, uint8_t(1));
  panel.DesktopEditRecordCheck->click();
  QCOMPARE(c->Form()->startDesktopEdit, uint8_t(0));
  QCOMPARE(run.Forms().GetForm(0)->startDesktopNew, uint8_t(1));

  // A Text Entry of 3 lines at "Standard" stores 33; "Large" 28; back to "Standard" 22.
  a->AddItem(4, 10, 10);
  panel.NumLines->setText(QStringLiteral("3"));
  QCOMPARE(form->items[0].height, uint16_t(33));
  QCOMPARE(a->ControlOfItem(0)->height(), 66);
  panel.FontSelect->setCurrentIndex(2);
  QCOMPARE(form->items[0].height, uint16_t(28));
  QCOMPARE(panel.NumLines->text(), QStringLiteral("2"));
  panel.FontSelect->setCurrentIndex(0);
  QCOMPARE(form->items[0].height, uint16_t(22));
  // Left and top: numbers only; an empty edit stores 0.
  panel.LeftValue->setText(QString());
  QCOMPARE(form->items[0].left, uint16_t(0));
  panel.LeftValue->setText(QStringLiteral("12"));
  QCOMPARE(form->items[0].left, uint16_t(12));
  QCOMPARE(a->ControlOfItem(0)->x(), 22);
  // A drag in the window shows in the layout values.
  a->HandleKey(Qt::Key_Right);
  QCOMPARE(panel.LeftValue->text(), QStringLiteral("13"));

  // "Jump to Form" hides Action 2, "Clear" offers it; the targets are the forms, by id.
  a->AddItem(1, 10, 40);
  QVERIFY(panel.Shown(panel.Action2List));
  panel.Action1List->setCurrentIndex(1);
  QVERIFY(!panel.Shown(panel.Action2List));
  QVERIFY(panel.Shown(panel.JumpToFormList));
  QCOMPARE(panel.FormLabel1->text(), QStringLiteral("Form:"));
  QCOMPARE(Entries(panel.JumpToFormList), (QStringList{"New Form", "New Form", "New Form"}));
  QCOMPARE(panel.JumpToFormList->currentIndex(), -1);  // a target of no form selects nothing
  panel.JumpToFormList->setCurrentIndex(2);
  QCOMPARE(form->items[1].action1.actionTarget, uint16_t(1200));
  run.Forms().DeleteForm(1, 1);  // an empty slot names no form
  panel.Action1List->setCurrentIndex(0);
  panel.Action1List->setCurrentIndex(1);
  QCOMPARE(panel.JumpToFormList->currentIndex(), 2);
  panel.JumpToFormList->setCurrentIndex(1);
  QCOMPARE(form->items[1].action1.actionTarget, uint16_t(0xFFFF));
  panel.Action1List->setCurrentIndex(10);
  QVERIFY(panel.Shown(panel.Action2List));
  QVERIFY(!panel.Shown(panel.JumpToFormList));
  // "Set Focus to Control": the items of the form, by index.
  panel.Action2List->setCurrentIndex(35);
  QCOMPARE(panel.FormLabel2->text(), QStringLiteral("Control:"));
  QCOMPARE(panel.JumpToFormList2->count(), 2);
  panel.JumpToFormList2->setCurrentIndex(0);
  QCOMPARE(form->items[1].action2.actionTarget, uint16_t(0));
  // Jump to Form in action 1 hides action 2 but keeps what it holds.
  panel.Action1List->setCurrentIndex(1);
  QCOMPARE(form->items[1].action2.actionCode, uint16_t(35));
  QVERIFY(!panel.Shown(panel.JumpToFormList2));
  // A condition field of 255 loads "None".
  form->items[1].visibility = 2;
  form->items[1].conditionField = 255;
  a->SelectItem(1);
  QCOMPARE(panel.NonZeroFieldList->currentText(), QStringLiteral("None"));
  // The caption memo takes at most 127 characters.
  panel.CaptionSourceGroup->button(2)->click();
  panel.CaptionText->setPlainText(QString(127, QLatin1Char('a')));
  QCOMPARE(strlen(form->items[1].captionText), size_t(127));
  panel.CaptionText->setPlainText(QString(128, QLatin1Char('b')));
  QCOMPARE(panel.CaptionText->toPlainText(), QString(127, QLatin1Char('a')));
  QCOMPARE(strlen(form->items[1].captionText), size_t(127));
}

void EditFormTest::panelOtherDatabaseForms() {
  Designer run(true, QStringLiteral("Every.PDB"), true);
  // The other database and its forms file beside it.
  const QString otherPath = QDir(run.d.dir.path()).filePath(QStringLiteral("Other.PDB"));
  Designer::EveryTypeDatabase(otherPath, "Other Base");
  {
    FormPDB other;
    other.SetDatabaseName("Other Base_CVF");
    FormRecord alpha = ExpectedForm(1000, true), beta = ExpectedForm(1100, false);
    Text(alpha.formName, "Alpha");
    std::memset(beta.formName, 0, sizeof beta.formName);
    Text(beta.formName, "Beta");
    other.AddForm(alpha);
    other.AddForm(beta);
    other.SetFilePath(QFile::encodeName(QDir(run.d.dir.path()).filePath(QStringLiteral("Other_Base_CVF.PDB"))).constData());
    QVERIFY(other.Save().ok);
  }
  TEditForm* a = run.NewWindow();
  TDetailsForm& panel = run.Panel();
  FormRecord* form = a->Form();
  a->AddItem(1, 10, 10);
  panel.Action1List->setCurrentIndex(25);
  QVERIFY(panel.Shown(panel.Database1));
  QVERIFY(panel.Shown(panel.RecordList1));
  QCOMPARE(panel.JumpToFormList->count(), 0);
  // Browse: the chosen file's header name goes into the edit, and the other database's forms appear.
  run.d.files.openAnswer = otherPath;
  panel.BrowseDatabase1->click();
  QCOMPARE(panel.Database1->text(), QStringLiteral("Other Base"));
  QCOMPARE(QByteArray(form->items[0].otherDatabase), QByteArray("Other Base"));
  QCOMPARE(Entries(panel.JumpToFormList), (QStringList{"Alpha", "Beta"}));
  panel.JumpToFormList->setCurrentIndex(1);
  QCOMPARE(form->items[0].action1.actionTarget, uint16_t(1100));
  panel.RecordList1->setCurrentIndex(3);
  QCOMPARE(form->items[0].action1.recordMode, uint16_t(3));
  // A file that is no database leaves the edit as it is.
  run.d.files.openAnswer = QDir(run.d.dir.path()).filePath(QStringLiteral("Other_Base_CVF.PDB"));
  panel.BrowseDatabase1->click();
  QCOMPARE(panel.Database1->text(), QStringLiteral("Other Base"));
  // Both actions share the other database.
  panel.Action2List->setCurrentIndex(25);
  QCOMPARE(panel.Database2->text(), QStringLiteral("Other Base"));
  panel.Database2->setText(QStringLiteral("Nowhere"));
  QCOMPARE(QByteArray(form->items[0].otherDatabase), QByteArray("Nowhere"));
  a->SelectItem(0);
  QCOMPARE(panel.Database1->text(), QStringLiteral("Nowhere"));
  // With a Link field as data source, the database is the field's and its edit is hidden.
  panel.Database1->setText(QStringLiteral("Other Base"));
  panel.DataSourceList->setCurrentIndex(panel.DataSourceList->findText(QStringLiteral("F10")));
  QCOMPARE(form->items[0].dataField, int16_t(10));
  QVERIFY(!panel.Shown(panel.Database1));
  QCOMPARE(Entries(panel.JumpToFormList), (QStringList{"Alpha", "Beta"}));
  QCOMPARE(panel.JumpToFormList->currentIndex(), 1);
}

void EditFormTest::panelSessionSavesTheExpectedFile() {
  Designer run(true);
  TEditForm* a = run.NewWindow();
  TDetailsForm& panel = run.Panel();
  std::vector<QColor> colours = {QColor(10, 20, 30), QColor(200, 100, 50), QColor(1, 2, 3), QColor(90, 80, 70)};
  run.main->Program().chooseColour = [&colours](QWidget*, QColor& colour) {
    colour = colours.front();
    colours.erase(colours.begin());
    return true;
  };
  // The form.
  a->SelectItem(-1);
  panel.FormName->setText(QStringLiteral("Main"));
  panel.ShowTitleList->setCurrentIndex(4);
  panel.FormTitle->setText(QStringLiteral("Contacts"));
  panel.ShowButtonsList->setCurrentIndex(1);
  panel.DetailsButtonCheck->click();
  panel.FormColorButton->click();  // 10, 20, 30
  panel.FormHeight->setText(QStringLiteral("200"));
  panel.SmartphoneScaleFactor->setText(QStringLiteral("1.25"));
  // A Button: caption, frame, text colour, action.
  a->AddItem(1, 5, 5);
  panel.CaptionText->setPlainText(QStringLiteral("Go"));
  panel.FrameList->setCurrentIndex(2);
  panel.TextColorButton->click();  // 200, 100, 50
  panel.Action1List->setCurrentIndex(5);
  // A Popup on field 1, not editable.
  a->AddItem(2, 5, 20);
  panel.DataSourceList->setCurrentIndex(2);  // Group (field 1)
  panel.Editable->click();
  // A CheckBox on field 4 with the field value as caption.
  a->AddItem(3, 5, 35);
  panel.DataSourceList->setCurrentIndex(1);  // Active (field 4)
  panel.CaptionSourceGroup->button(1)->click();
  // A Text Entry on Notes (field 7): 4 lines, right justified, scroll bar, background colour.
  a->AddItem(4, 5, 50);
  panel.DataSourceList->setCurrentIndex(4);  // Name, Visits, Balance, Notes
  panel.NumLines->setText(QStringLiteral("4"));
  panel.JustifyList->setCurrentIndex(2);
  panel.ScrollBarCheck->click();
  panel.BackgroundColorButton->click();  // 1, 2, 3
  // A Label: font Large, hidden unless field 2 is not zero.
  a->AddItem(5, 80, 5);
  panel.FontSelect->setCurrentIndex(2);
  panel.VisibleList->setCurrentIndex(2);
  panel.NonZeroFieldList->setCurrentIndex(3);  // Visits (field 2)
  // A List of 5 visible lines.
  a->AddItem(6, 80, 20);
  panel.VisibleLinesText->setText(QStringLiteral("5"));
  panel.WidthValue->setText(QStringLiteral("70"));
  // A rectangle Shape.
  a->AddItem(8, 100, 100);
  panel.ShapeType->setCurrentIndex(1);
  panel.WidthValue->setText(QStringLiteral("140"));
  panel.HeightValue->setText(QStringLiteral("120"));
  // A Tab: South, active, jumping to the form itself.
  a->AddItem(9, 5, 140);
  panel.DirectionList->setCurrentIndex(1);
  panel.ActiveCheckbox->click();
  panel.Action1List->setCurrentIndex(1);
  panel.JumpToFormList->setCurrentIndex(0);
  // An Image on no field, moved.
  a->AddItem(10, 60, 60);
  panel.TopValue->setText(QStringLiteral("61"));
  // A Picture Button from a file, scaled to fit, its background colour left as it is.
  a->AddItem(11, 120, 5);
  panel.ImageLocationText->setText(QStringLiteral("/pictures/go.bmp"));
  panel.ScaleToFit->click();

  run.d.dialogs.Expect(QStringLiteral("InstallForm"), [](QDialog& dialog) { dialog.setResult(kModalCancel); });
  QCOMPARE(run.main->SaveForms(), 1);
  run.d.Verify();

  FormRecord f = ExpectedForm(1000, true);
  std::memset(f.formName, 0, sizeof f.formName);
  Text(f.formName, "Main");
  f.titleMode() = 4;
  Text(f.titleText(), "Contacts");
  f.buttonStyle = 1;
  f.showDetailsButton = 0;
  f.formColor[0] = 10, f.formColor[1] = 20, f.formColor[2] = 30;
  f.formHeight = 200;
  std::memset(f.scaleSmartphone, 0, sizeof f.scaleSmartphone);
  Text(f.scaleSmartphone, "1.25");
  FormItem button = Expected(1, 2000, 5, 5);
  Text(button.captionText, "Go");
  button.captionText[2] = 0;
  std::memset(button.captionText + 2, 0, sizeof button.captionText - 2);
  button.styleChoice = 2;
  button.textColor[0] = 200, button.textColor[1] = 100, button.textColor[2] = 50;
  button.action1.actionCode = 5;
  FormItem popup = Expected(2, 2010, 5, 20);
  popup.dataSourceIndex = 1, popup.dataField = 1, popup.editable = 0;
  FormItem check = Expected(3, 2020, 5, 35);
  check.dataSourceIndex = 0, check.dataField = 4, check.captionSource = 1;
  FormItem entry = Expected(4, 2030, 5, 50);
  entry.dataSourceIndex = 3, entry.dataField = 7, entry.height = 44, entry.styleChoice = 2, entry.scrollBar = 1;
  entry.backgroundColor[0] = 1, entry.backgroundColor[1] = 2, entry.backgroundColor[2] = 3;
  FormItem label = Expected(5, 2040, 80, 5);
  label.font = 2, label.height = 14, label.visibility = 2, label.conditionField = 2;
  FormItem list = Expected(6, 2050, 80, 20);
  list.height = 55, list.width = 70;
  FormItem shape = Expected(8, 2060, 100, 100);
  shape.captionSource = 1, shape.width = 140, shape.height = 120;
  FormItem tab = Expected(9, 2070, 5, 140);
  tab.styleChoice = 1, tab.activeTab() = 1, tab.action1.actionCode = 1, tab.action1.actionTarget = 1000;
  FormItem image = Expected(10, 2080, 60, 61);
  FormItem picture = Expected(11, 2090, 120, 5);
  Text(picture.captionText, "/pictures/go.bmp");
  picture.scaleToFit = 1;
  for (const FormItem& it : {button, popup, check, entry, label, list, shape, tab, image, picture})
    f.items[f.itemCount++] = it;
  FormPDB expected;
  expected.SetDatabaseName("Sample Contacts_CVF");
  expected.AddForm(f);
  const QString expectedPath = QDir(run.d.dir.path()).filePath(QStringLiteral("expected.pdb"));
  expected.SetFilePath(QFile::encodeName(expectedPath).constData());
  QVERIFY(expected.Save().ok);
  const QByteArray got = FileBytes(run.main->Program().formsPath);
  QByteArray want = FileBytes(expectedPath);
  QCOMPARE(got.size(), want.size());
  want.replace(40, 4, got.mid(40, 4));
  QCOMPARE(got.toHex(), want.toHex());
}

// ---- The form creation wizard ----

namespace {

template <typename Page>
std::function<void(QDialog&)> OnPage(std::function<void(Page&)> step) {
  return [step](QDialog& dialog) { step(static_cast<Page&>(dialog)); };
}

void Highlight(QListWidget* list, std::initializer_list<const char*> entries) {
  for (const char* text : entries) {
    const QList<QListWidgetItem*> found = list->findItems(QString::fromLatin1(text), Qt::MatchExactly);
    if (found.isEmpty()) qFatal("no entry %s", text);
    found.front()->setSelected(true);
  }
}

QStringList ListEntries(const QListWidget* list) {
  QStringList entries;
  for (int i = 0; i < list->count(); ++i) entries << list->item(i)->text();
  return entries;
}

}  // namespace

void EditFormTest::wizardPageSequence() {
  Designer run;
  QStringList visited;
  auto& dialogs = run.d.dialogs;
  // Page 1 from the view "By Name": straight to page 4, whose Previous returns to page 1.
  dialogs.Expect(QStringLiteral("FormWizardBegin"), OnPage<TFormWizardBegin>([&](TFormWizardBegin& page) {
    QCOMPARE(page.ViewList->count(), 1);
    QCOMPARE(page.ViewList->currentText(), QStringLiteral("By Name"));
    QVERIFY(page.ViewList->isVisibleTo(&page));
    page.NextClick();
  }));
  dialogs.Expect(QStringLiteral("CreateFormWizardOptions"),
                 OnPage<TCreateFormWizardOptions>([](TCreateFormWizardOptions& page) { page.PreviousClick(); }));
  // By hand: page 2, back to page 1, page 2 again.
  dialogs.Expect(QStringLiteral("FormWizardBegin"), OnPage<TFormWizardBegin>([](TFormWizardBegin& page) {
    page.Selection->button(1)->click();
    QVERIFY(!page.ViewList->isVisibleTo(&page));
    page.NextClick();
  }));
  dialogs.Expect(QStringLiteral("CreateFormWizardSelectFields"),
                 OnPage<TCreateFormWizardSelectFields>([](TCreateFormWizardSelectFields& page) { page.PreviousClick(); }));
  dialogs.Expect(QStringLiteral("FormWizardBegin"), OnPage<TFormWizardBegin>([](TFormWizardBegin& page) {
    QCOMPARE(page.Selection->checkedId(), 1);
    page.NextClick();
  }));
  dialogs.Expect(QStringLiteral("CreateFormWizardSelectFields"),
                 OnPage<TCreateFormWizardSelectFields>([](TCreateFormWizardSelectFields& page) {
                   QCOMPARE(page.AvailableList->count(), 8);
                   QCOMPARE(page.AvailableList->item(0)->text(), QStringLiteral("Name (Text)"));
                   QCOMPARE(page.SelectedList->count(), 0);
                   page.SelectAllClick();
                   QCOMPARE(page.SelectedList->count(), 8);
                   page.SelectNoneClick();
                   Highlight(page.AvailableList, {"Notes (Note)", "Name (Text)"});
                   page.AddClick();
                   // Moved in list order.
                   QCOMPARE(ListEntries(page.SelectedList), (QStringList{"Name (Text)", "Notes (Note)"}));
                   Highlight(page.AvailableList, {"Active (Check-Box)"});
                   page.AddClick();
                   page.NextClick();
                 }));
  dialogs.Expect(QStringLiteral("CreateFormWizardFieldOrder"),
                 OnPage<TCreateFormWizardFieldOrder>([](TCreateFormWizardFieldOrder& page) { page.PreviousClick(); }));
  dialogs.Expect(QStringLiteral("CreateFormWizardSelectFields"),
                 OnPage<TCreateFormWizardSelectFields>([](TCreateFormWizardSelectFields& page) {
                   // The choice is kept, in field order.
                   QCOMPARE(ListEntries(page.SelectedList),
                            (QStringList{"Name (Text)", "Active (Check-Box)", "Notes (Note)"}));
                   page.NextClick();
                 }));
  dialogs.Expect(QStringLiteral("CreateFormWizardFieldOrder"),
                 OnPage<TCreateFormWizardFieldOrder>([](TCreateFormWizardFieldOrder& page) {
                   QCOMPARE(ListEntries(page.FieldList), (QStringList{"Name (Text)", "Active (Check-Box)", "Notes (Note)"}));
                   page.FieldList->setCurrentRow(0);
                   QVERIFY(!page.UpButton->isVisibleTo(&page));
                   QVERIFY(page.DownButton->isVisibleTo(&page));
                   page.FieldList->setCurrentRow(2);
                   QVERIFY(page.UpButton->isVisibleTo(&page));
                   QVERIFY(!page.DownButton->isVisibleTo(&page));
                   page.UpClick();
                   page.UpClick();
                   QCOMPARE(page.FieldList->currentRow(), 0);
                   QCOMPARE(ListEntries(page.FieldList), (QStringList{"Notes (Note)", "Name (Text)", "Active (Check-Box)"}));
                   page.NextClick();
                 }));
  dialogs.Expect(QStringLiteral("CreateFormWizardOptions"),
                 OnPage<TCreateFormWizardOptions>([](TCreateFormWizardOptions& page) { page.PreviousClick(); }));
  dialogs.Expect(QStringLiteral("CreateFormWizardFieldOrder"),
                 OnPage<TCreateFormWizardFieldOrder>([](TCreateFormWizardFieldOrder& page) {
                   QCOMPARE(ListEntries(page.FieldList), (QStringList{"Notes (Note)", "Name (Text)", "Active (Check-Box)"}));
                   page.NextClick();
                 }));
  // Page 4: a size is required; a height on which a row never fits is refused with the smallest one.
  dialogs.Expect(QStringLiteral("CreateFormWizardOptions"),
                 OnPage<TCreateFormWizardOptions>([&run](TCreateFormWizardOptions& page) {
                   QCOMPARE(page.FormSizeList->currentIndex(), -1);
                   QVERIFY(!page.FormHeightEdit->isVisibleTo(&page));
                   QVERIFY(page.TabOptions->isVisibleTo(&page));
                   QCOMPARE(page.TabBaseName->text(), QStringLiteral("Tab"));
                   QCOMPARE(page.FormBaseName->maxLength(), 27);  // three fields: " 3" at most
                   run.d.messages.Expect(
                       QStringLiteral("Please choose a form size, or type the height and width of a custom size."),
                       QStringLiteral("Error"));
                   page.NextClick();
                   QCOMPARE(page.result(), 0);
                   page.FormSizeList->setCurrentIndex(3);  // Standard Pocket PC Screen (320x240)
                   QCOMPARE(page.FormWidthEdit->text(), QStringLiteral("240"));
                   QCOMPARE(page.FormHeightEdit->text(), QStringLiteral("320"));
                   page.FormSizeList->setCurrentIndex(0);
                   QVERIFY(page.FormHeightEdit->isVisibleTo(&page));
                   page.FormHeightEdit->setText(QStringLiteral("60"));
                   run.d.messages.Expect(QStringLiteral("The tallest selected field row does not fit on a form of this "
                                                        "height.  Please choose a form height of at least 90."),
                                         QStringLiteral("Error"));
                   page.NextClick();
                   QCOMPARE(page.result(), 0);
                   page.Style->button(kEditRecordScreen)->click();
                   QVERIFY(!page.TabOptions->isVisibleTo(&page));
                   page.FormSizeList->setCurrentIndex(5);  // Hi Res VGA Pocket PC (640x480)
                   QCOMPARE(page.FormWidthEdit->text(), QStringLiteral("480"));
                   QCOMPARE(page.FormHeightEdit->text(), QStringLiteral("640"));
                   page.NextClick();
                 }));
  run.main->FormCreationWizard1Click();
  run.d.Verify();
  QCOMPARE(run.Forms().GetFormCount(), 1);
  const FormRecord* form = run.Forms().GetForm(0);
  QCOMPARE(form->formWidth, uint16_t(480));
  QCOMPARE(form->formHeight, uint16_t(640));
  QCOMPARE(int(form->itemCount), 5);
  QCOMPARE(form->items[0].dataField, int16_t(7));  // Notes first
  QCOMPARE(run.main->CurrentWindow()->FormIndex(), 0);
}

void EditFormTest::wizardCancelCreatesNothing() {
  for (int cancelAt = 1; cancelAt <= 4; ++cancelAt) {
    Designer run;
    run.main->CreateNewForm();
    QVERIFY(run.Forms().Save().ok);
    auto& dialogs = run.d.dialogs;
    auto next = [](QDialog& dialog) { static_cast<WizardPage&>(dialog).NextClick(); };
    auto cancel = [](QDialog& dialog) { static_cast<WizardPage&>(dialog).CancelClick(); };
    dialogs.Expect(QStringLiteral("FormWizardBegin"), [&](QDialog& dialog) {
      static_cast<TFormWizardBegin&>(dialog).Selection->button(1)->click();
      (cancelAt == 1 ? cancel : next)(dialog);
    });
    if (cancelAt >= 2) dialogs.Expect(QStringLiteral("CreateFormWizardSelectFields"), [&](QDialog& dialog) {
        static_cast<TCreateFormWizardSelectFields&>(dialog).SelectAllClick();
        (cancelAt == 2 ? cancel : next)(dialog);
      });
    if (cancelAt >= 3) dialogs.Expect(QStringLiteral("CreateFormWizardFieldOrder"), cancelAt == 3 ? cancel : next);
    if (cancelAt >= 4) dialogs.Expect(QStringLiteral("CreateFormWizardOptions"), [&](QDialog& dialog) {
        static_cast<TCreateFormWizardOptions&>(dialog).FormSizeList->setCurrentIndex(1);
        cancel(dialog);
      });
    run.main->FormCreationWizard1Click();
    run.d.Verify();
    QCOMPARE(run.Forms().GetFormCount(), 1);
    QVERIFY(!run.Forms().IsModified());
  }
  // A database without views is not offered forms based on a view: that choice is greyed and says why,
  // the fields are chosen by hand, and Next goes on to choose them. With views it is offered again.
  Designer run;
  const uint32_t views = run.main->Program().layout->viewCount;
  QVERIFY(views > 0);
  run.main->Program().layout->viewCount = 0;
  run.d.dialogs.Expect(QStringLiteral("FormWizardBegin"), [](QDialog& dialog) {
    auto& page = static_cast<TFormWizardBegin&>(dialog);
    QVERIFY(!page.ByViewButton->isEnabled());
    QCOMPARE(page.ByViewButton->toolTip(), QStringLiteral("This database has no views."));
    QVERIFY(page.ByHandButton->isChecked());
    QVERIFY(!page.FromView());
    QVERIFY(!page.ViewList->isVisibleTo(&page));
    page.NextClick();
  });
  run.d.dialogs.Expect(QStringLiteral("CreateFormWizardSelectFields"),
                       [](QDialog& dialog) { static_cast<WizardPage&>(dialog).CancelClick(); });
  run.main->FormCreationWizard1Click();
  run.d.Verify();
  QCOMPARE(run.Forms().GetFormCount(), 0);
  run.main->Program().layout->viewCount = views;
  run.d.dialogs.Expect(QStringLiteral("FormWizardBegin"), [](QDialog& dialog) {
    auto& page = static_cast<TFormWizardBegin&>(dialog);
    QVERIFY(page.ByViewButton->isEnabled());
    QVERIFY(page.ByViewButton->toolTip().isEmpty());
    page.ByViewButton->click();
    QVERIFY(page.FromView() && page.ChosenView() >= 0);
    page.CancelClick();
  });
  run.main->FormCreationWizard1Click();
  run.d.Verify();
}

void EditFormTest::wizardRunSavesTheExpectedFile() {
  Designer run;
  run.main->Program().chooseColour = [](QWidget*, QColor& colour) {
    colour = QColor(10, 20, 30);
    return true;
  };
  auto& dialogs = run.d.dialogs;
  dialogs.Expect(QStringLiteral("FormWizardBegin"), OnPage<TFormWizardBegin>([](TFormWizardBegin& page) {
    page.Selection->button(1)->click();
    page.NextClick();
  }));
  dialogs.Expect(QStringLiteral("CreateFormWizardSelectFields"),
                 OnPage<TCreateFormWizardSelectFields>([](TCreateFormWizardSelectFields& page) {
                   Highlight(page.AvailableList, {"Name (Text)", "Group (Pop-Up)", "Balance (Float)", "Birthday (Date)"});
                   page.AddClick();
                   page.NextClick();
                 }));
  dialogs.Expect(QStringLiteral("CreateFormWizardFieldOrder"),
                 OnPage<TCreateFormWizardFieldOrder>([](TCreateFormWizardFieldOrder& page) { page.NextClick(); }));
  dialogs.Expect(QStringLiteral("CreateFormWizardOptions"),
                 OnPage<TCreateFormWizardOptions>([](TCreateFormWizardOptions& page) {
                   page.FormSizeList->setCurrentIndex(0);
                   page.FormWidthEdit->setText(QStringLiteral("150"));
                   page.FormHeightEdit->setText(QStringLiteral("80"));
                   page.TabBaseName->setText(QStringLiteral("Page"));
                   page.FormBaseName->setText(QStringLiteral("Contact"));
                   page.FormBaseTitle->setText(QStringLiteral("Contact Card"));
                   page.DetailsButtonCheck->click();
                   page.ColorButton->click();
                   page.NextClick();
                 }));
  run.main->FormCreationWizard1Click();
  run.d.Verify();
  // Tabbed, 150 x 80 with buttons: one page of 60 holds 3 rows (18, 32, 46), so a tab row is added: pages
  // of 46 hold 2 rows each (a third would end at 60), two pages, tab width (150 - 4) div 2 = 73.
  QCOMPARE(run.Forms().GetFormCount(), 2);
  QCOMPARE(run.main->CurrentWindow()->FormIndex(), 0);
  run.d.dialogs.Expect(QStringLiteral("InstallForm"), [](QDialog& dialog) { dialog.setResult(kModalCancel); });
  QCOMPARE(run.main->SaveForms(), 1);
  run.d.Verify();

  FormPDB expected;
  expected.SetDatabaseName("Sample Contacts_CVF");
  // T = 150 div 3 = 50, L = 3: Popup (3, 50), Text Entry (55, 90) or, for Pop-Up, Label value (55, 90);
  // Date: Label value (55, 94).
  struct Row {
    int type, left, width, source;
  };
  auto item = [](int id, int type, int left, int top, int width, int height, int field, int source) {
    FormItem it;
    std::memset(static_cast<void*>(&it), 0, sizeof it);
    it.itemId = static_cast<uint16_t>(id);
    it.itemType = static_cast<int16_t>(type);
    it.dataSourceIndex = it.dataField = static_cast<int16_t>(field);
    it.left = static_cast<uint16_t>(left), it.top = static_cast<uint16_t>(top);
    it.width = static_cast<uint16_t>(width), it.height = static_cast<uint16_t>(height);
    switch (type) {
      case 2: it.editable = 1; break;
      case 4: it.editable = 1, it.attrLong12 = 32, it.underline = 1, it.autoShift = 1;
        it.backgroundColor[0] = it.backgroundColor[1] = it.backgroundColor[2] = 255; break;
      case 5: it.captionSource = static_cast<int16_t>(source), it.font = 1; break;
      case 9: it.captionSource = 2, it.styleChoice = 1;
        it.backgroundColor[0] = it.backgroundColor[1] = it.backgroundColor[2] = 255;
        it.action2.actionTarget = 0xFFFF; break;
      default: break;
    }
    return it;
  };
  const int fieldsOf[2][2] = {{0, 1}, {3, 5}};  // Name, Group | Balance, Birthday
  for (int p = 0; p < 2; ++p) {
    FormRecord f;
    std::memset(static_cast<void*>(&f), 0, sizeof f);
    f.formInUse = 1;
    const uint8_t start = p == 0 ? 1 : 0;
    f.startPalmNew = f.startPalmEdit = f.startPocketPCNew = f.startPocketPCEdit = start;
    f.startDesktopNew = f.startDesktopEdit = f.startSmartphoneNew = f.startSmartphoneEdit = start;
    f.showOkButton = f.showCancelButton = f.showNewButton = 1;
    Text(f.formName, p == 0 ? "Contact 1" : "Contact 2");
    f.formId = static_cast<uint16_t>(1000 + 100 * p);
    f.titleMode() = 4;
    Text(f.titleText(), p == 0 ? "Contact Card 1" : "Contact Card 2");
    f.headerWord184 = static_cast<int16_t>(0xFFFF);
    f.formColor[0] = 10, f.formColor[1] = 20, f.formColor[2] = 30;
    f.formWidth = 150;
    f.formHeight = 80;
    f.extensionByte0 = 4;
    Text(f.scalePocketPC, "1.5");
    Text(f.scalePalm, "1");
    Text(f.scaleSmartphone, "1.5");
    Text(f.scaleDesktop, "2");
    int id = 2000;
    for (int r = 0; r < 2; ++r) {
      const int field = fieldsOf[p][r];
      const int top = 18 + 14 * r;
      f.items[f.itemCount++] = item(id, 2, 3, top, 50, 12, field, 0);
      id += 10;
      if (field == 1) f.items[f.itemCount++] = item(id, 5, 55, top, 90, 12, field, 1);        // Pop-Up: value
      else if (field == 5) f.items[f.itemCount++] = item(id, 5, 55, top, 94, 12, field, 1);   // Date: value
      else f.items[f.itemCount++] = item(id, 4, 55, top, 90, 12, field, 0);
      id += 10;
    }
    for (int j = 0; j < 2; ++j) {
      FormItem tab = item(id, 9, 2 + 73 * j, 128, 73, 12, -1, 2);
      id += 10;
      Text(tab.captionText, j == 0 ? "Page 0" : "Page 1");
      tab.activeTab() = j == p ? 1 : 0;
      tab.action1.actionCode = 1;
      tab.action1.actionTarget = static_cast<uint16_t>(1000 + 100 * j);
      f.items[f.itemCount++] = tab;
    }
    for (const std::array<int, 4>& line : {std::array<int, 4>{2, 15, 2, 128}, std::array<int, 4>{148, 15, 148, 128},
                                           std::array<int, 4>{2, 15, 148, 15}}) {
      f.items[f.itemCount++] = item(id, 8, line[0], line[1], line[2], line[3], -1, 0);
      id += 10;
    }
    QVERIFY(expected.AddForm(f) == 1);
  }
  const QString expectedPath = QDir(run.d.dir.path()).filePath(QStringLiteral("expected.pdb"));
  expected.SetFilePath(QFile::encodeName(expectedPath).constData());
  QVERIFY(expected.Save().ok);
  const QByteArray got = FileBytes(run.main->Program().formsPath);
  QByteArray want = FileBytes(expectedPath);
  QCOMPARE(got.size(), want.size());
  want.replace(40, 4, got.mid(40, 4));
  QCOMPARE(got.toHex(), want.toHex());
}

// ---- Form browser, item list, chooser, copy dialog, preferences, preview, hints, welcome ----

void EditFormTest::formBrowserMovesAndOpens() {
  Designer run(true);
  TFormBrowser& browser = *run.panelTools.Browser();
  QVERIFY(run.panelTools.BrowserVisible());
  run.main->CreateNewForm();
  run.main->CopyFormHere(QStringLiteral("Second"));
  run.main->CopyFormHere(QStringLiteral("Third"));
  run.panelTools.RefreshBrowser();  // as Form > Create Copy does after its copy
  QCOMPARE(ListEntries(browser.FormsList), (QStringList{"New Form", "Second", "Third"}));
  QCOMPARE(browser.FormsList->currentRow(), -1);
  QVERIFY(!browser.MoveFormUp->isVisibleTo(&browser) && !browser.MoveFormDown->isVisibleTo(&browser));
  // Arrows only where a move is possible; first up and last down do nothing.
  browser.FormsList->setCurrentRow(0);
  QVERIFY(!browser.MoveFormUp->isVisibleTo(&browser));
  QVERIFY(browser.MoveFormDown->isVisibleTo(&browser));
  QCOMPARE(run.main->Program().chosenForm, 0);
  QVERIFY(run.Forms().Save().ok);
  browser.MoveFormUpClick();
  QCOMPARE(ListEntries(browser.FormsList), (QStringList{"New Form", "Second", "Third"}));
  browser.FormsList->setCurrentRow(2);
  QVERIFY(browser.MoveFormUp->isVisibleTo(&browser));
  QVERIFY(!browser.MoveFormDown->isVisibleTo(&browser));
  browser.MoveFormDownClick();
  QCOMPARE(ListEntries(browser.FormsList), (QStringList{"New Form", "Second", "Third"}));
  QVERIFY(!run.Forms().IsModified());
  // A move marks the file modified, chooses nothing, and the open windows keep their forms.
  DesignWindow* third = run.main->CurrentWindow();
  QCOMPARE(third->FormIndex(), 2);
  browser.FormsList->setCurrentRow(2);
  browser.MoveFormUpClick();
  QCOMPARE(ListEntries(browser.FormsList), (QStringList{"New Form", "Third", "Second"}));
  QCOMPARE(browser.FormsList->currentRow(), -1);
  QCOMPARE(run.main->Program().chosenForm, -1);
  QVERIFY(run.Forms().IsModified());
  QCOMPARE(third->FormIndex(), 1);
  QCOMPARE(QByteArray(static_cast<TEditForm*>(third)->Form()->formName), QByteArray("Third"));
  // Open brings the form's window to the front, or opens one.
  const int windows = static_cast<int>(run.main->Program().windows.size());
  browser.FormsList->setCurrentRow(1);
  browser.OpenClick();
  QCOMPARE(static_cast<int>(run.main->Program().windows.size()), windows);
  QCOMPARE(run.main->CurrentWindow(), third);
  browser.NewClick();
  QCOMPARE(ListEntries(browser.FormsList).size(), 4);
  // A closed forms file leaves the browser empty.
  run.d.messages.Expect(QStringLiteral("Changes have been made to these forms.  Would you like to first save these changes?"),
                        QStringLiteral("Question"), kAnswerNo);
  QVERIFY(run.main->CloseDatabase());
  QCOMPARE(browser.FormsList->count(), 0);
  QVERIFY(!browser.MoveFormUp->isVisibleTo(&browser) && !browser.MoveFormDown->isVisibleTo(&browser));
  run.d.Verify();
}

void EditFormTest::itemListSwapsFollowTheirItems() {
  Designer run(true);
  TEditForm* a = run.NewWindow();
  TSelectItemForm& list = *run.panelTools.ItemList();
  a->AddItem(1, 5, 5);   // Button 2000
  a->AddItem(5, 5, 20);  // Label 2010
  a->AddItem(4, 5, 35);  // Text Entry 2020
  FormRecord* form = a->Form();
  form->items[0].action1 = {kActionSetFocus, 2, 0};  // focus the Text Entry
  form->items[0].action2 = {kActionSetFocus, 1, 0};  // focus the Label
  run.main->DesignWindowActivated(a);
  list.ShowItemsOf(a);
  QCOMPARE(list.windowTitle(), QStringLiteral("Select Item- New Form"));
  QCOMPARE(ListEntries(list.ItemsList),
           (QStringList{"Button, Caption:Button", "Label, Caption:Label:", "Text Entry, Field:"}));
  list.ItemsList->setCurrentRow(0);
  list.ItemsListClick();
  QVERIFY(!list.MoveFormUp->isVisibleTo(&list));
  QVERIFY(list.MoveFormDown->isVisibleTo(&list));
  list.ItemsList->setCurrentRow(2);
  list.ItemsListClick();
  QVERIFY(list.MoveFormUp->isVisibleTo(&list));
  QVERIFY(!list.MoveFormDown->isVisibleTo(&list));
  // A double click selects the item on the form.
  list.ItemsList->setCurrentRow(1);
  list.ItemsListDoubleClick();
  QCOMPARE(a->SelectedItem(), 1);
  // Swapping the Label and the Text Entry: the selection stays on the Label, the focus targets follow.
  QVERIFY(run.Forms().Save().ok);
  list.MoveFormDownClick();
  QCOMPARE(list.ItemsList->currentRow(), 2);
  QCOMPARE(form->items[1].itemId, uint16_t(2020));
  QCOMPARE(form->items[2].itemId, uint16_t(2010));
  QCOMPARE(a->SelectedItem(), 2);
  QCOMPARE(run.Panel().Caption(), QStringLiteral("Label Details"));
  QCOMPARE(form->items[0].action1.actionTarget, uint16_t(1));
  QCOMPARE(form->items[0].action2.actionTarget, uint16_t(2));
  QVERIFY(run.Forms().IsModified());
  // The window's controls follow the new order.
  QCOMPARE(a->ProxySet()[1]->property("tag").toInt(), 2020);
  QCOMPARE(a->ControlOfItem(2)->property("tag").toInt(), 2010);
  // A new item after a reorder gets an id no item has.
  a->AddItem(5, 5, 60);
  QCOMPARE(form->items[3].itemId, uint16_t(2030));
  run.main->Program().itemClipboard.reset();
  run.d.messages.Expect(DeleteQuestionFor(a, a->SelectedItem()), QStringLiteral("QUESTION"), kAnswerYes);
  a->DeleteSelectedItem();
  run.d.Verify();
  // Swapping back restores the order, and the saved file equals the one before the swaps.
  run.d.dialogs.Expect(QStringLiteral("InstallForm"), [](QDialog& dialog) { dialog.setResult(kModalCancel); });
  list.ItemsList->setCurrentRow(2);
  list.MoveFormUpClick();
  QCOMPARE(run.main->SaveForms(), 1);
  const QByteArray once = FileBytes(run.main->Program().formsPath);
  run.d.dialogs.Expect(QStringLiteral("InstallForm"), [](QDialog& dialog) { dialog.setResult(kModalCancel); });
  list.ItemsList->setCurrentRow(1);
  list.MoveFormDownClick();
  list.ItemsList->setCurrentRow(2);
  list.MoveFormUpClick();
  QCOMPARE(run.main->SaveForms(), 1);
  QByteArray twice = FileBytes(run.main->Program().formsPath);
  twice.replace(40, 4, once.mid(40, 4));
  QCOMPARE(twice.toHex(), once.toHex());
  run.d.Verify();
}

void EditFormTest::toolWindowsFollowTheFormInFront() {
  Designer run(true);
  TSelectItemForm& list = *run.panelTools.ItemList();
  TPlatformPreviewSettings& preview = *run.panelTools.Preview();
  TFormBrowser& browser = *run.panelTools.Browser();
  TDetailsForm& panel = run.Panel();
  QVERIFY(list.isVisible() && preview.isVisible());
  TEditForm* a = run.NewWindow();
  std::strcpy(a->Form()->formName, "First");
  a->AddItem(1, 5, 5);  // Button
  TEditForm* b = run.NewWindow();
  std::strcpy(b->Form()->formName, "Second");
  b->AddItem(5, 5, 5);  // Label
  b->AddItem(4, 5, 30);  // Text Entry
  auto follows = [&](TEditForm* window, const QString& caption, int items) {
    QCOMPARE(run.main->CurrentWindow(), window);
    QCOMPARE(run.panelTools.ItemListWindow(), window);
    QCOMPARE(list.windowTitle(), caption);
    QCOMPARE(list.ItemsList->count(), items);
    QCOMPARE(run.panelTools.PreviewWindow(), window);
    QCOMPARE(run.panelTools.PanelWindow(), window);
  };
  // The first form opened again from the Form Browser: its window comes in front, every tool window
  // follows it.
  browser.RefreshList();
  browser.FormsList->setCurrentRow(0);
  browser.OpenClick();
  follows(a, QStringLiteral("Select Item- First"), 1);
  // A form that has no window yet gets a new one, which is made current before it is activated: the
  // tool windows follow it all the same, and a double click in the list acts on it.
  a->close();
  QCoreApplication::processEvents();
  browser.RefreshList();
  browser.FormsList->setCurrentRow(0);
  browser.OpenClick();
  auto* c = static_cast<TEditForm*>(run.main->CurrentWindow());
  QVERIFY(c != b && c->FormIndex() == 0);
  follows(c, QStringLiteral("Select Item- First"), 1);
  list.ItemsList->setCurrentRow(0);
  list.ItemsListDoubleClick();
  QCOMPARE(c->SelectedItem(), 0);
  QCOMPARE(b->SelectedItem(), 1);
  QCOMPARE(panel.Caption(), QStringLiteral("Button Details"));
  // The panel shows the chosen item's pages: with the Layout page chosen, the form and then an item
  // again show their General page, and the page shown is the tab chosen.
  panel.PageControl1->setCurrentIndex(1);
  c->SelectItem(-1);
  QCOMPARE(panel.Caption(), QStringLiteral("Form Details"));
  auto pageShown = [&panel](int page) {
    QTabWidget* tabs = panel.PageControl1;
    QCOMPARE(tabs->currentIndex(), page);
    QVERIFY(tabs->isTabVisible(page));
    for (int k = 0; k < tabs->count(); ++k) QCOMPARE(tabs->widget(k)->isVisible(), k == page);
  };
  c->SelectItem(0);
  pageShown(0);
  // From every page of the Button to the form, to an empty panel, and to a Label (which has no Actions
  // page): the page shown is always the tab chosen.
  c->AddItem(5, 5, 60);  // Label, item 1
  for (int page = 1; page < 4; ++page) {
    for (int to = 0; to < 3; ++to) {
      c->SelectItem(0);
      panel.PageControl1->setCurrentIndex(page);
      pageShown(page);
      if (to == 0) c->SelectItem(-1);
      else if (to == 1) panel.ClearPanel();
      else c->SelectItem(1);
      pageShown(to == 2 && page < 3 ? page : 0);
      c->SelectItem(0);
      pageShown(to == 2 && page < 3 ? page : 0);
    }
  }
  // Closing the window in front leaves no tool window on it: the window now in front is followed.
  run.main->MdiArea()->setActiveSubWindow(c);
  run.main->DesignWindowActivated(c);
  c->close();
  QCoreApplication::processEvents();
  QCOMPARE(run.main->MdiArea()->activeSubWindow(), b);
  follows(b, QStringLiteral("Select Item- Second"), 2);
  QCOMPARE(panel.Caption(), QStringLiteral("Text Entry Details"));
}

void EditFormTest::toolWindowsStandBesideTheWorkArea() {
  Designer run(true);
  DesignerToolWindows& tools = run.panelTools;
  // The first start: the browser and the item list at the left of the work area, the panel and the
  // preview settings at its right, all inside the main window; the first design window at the work
  // area's top left, under none of them.
  QCOMPARE(run.main->dockWidgetArea(tools.BrowserDock()), Qt::LeftDockWidgetArea);
  QCOMPARE(run.main->dockWidgetArea(tools.ItemListDock()), Qt::LeftDockWidgetArea);
  QCOMPARE(run.main->dockWidgetArea(tools.PanelDock()), Qt::RightDockWidgetArea);
  QCOMPARE(run.main->dockWidgetArea(tools.PreviewDock()), Qt::RightDockWidgetArea);
  TEditForm* a = run.NewWindow();
  QCOMPARE(a->pos(), QPoint(10, 10));
  const QRect work(run.main->MdiArea()->mapTo(run.main.get(), QPoint(0, 0)), run.main->MdiArea()->size());
  for (QDockWidget* dock : {tools.BrowserDock(), tools.ItemListDock(), tools.PanelDock(), tools.PreviewDock()}) {
    QVERIFY2(dock->isVisible() && !dock->isFloating(), qPrintable(dock->objectName()));
    QVERIFY2(!dock->geometry().intersects(work), qPrintable(dock->objectName()));
    QVERIFY(run.main->rect().contains(dock->geometry()));
  }
  // The captions are the windows' own.
  QCOMPARE(tools.ItemListDock()->windowTitle(), QStringLiteral("Select Item- New Form"));
  QCOMPARE(tools.BrowserDock()->windowTitle(), QStringLiteral("Form Browser"));
  // Closing a tool window is what the View entry shows.
  tools.ItemListDock()->close();
  QVERIFY(!tools.ItemListVisible());
  QCOMPARE(run.main->Action(QStringLiteral("SelectItem1"))->text(), QStringLiteral("Show Select Item"));
  run.main->SelectItem1Click();
  QVERIFY(tools.ItemListDock()->isVisible());
  // The property panel closes like the other tool windows; View shows it again, and so does opening
  // a form.
  QVERIFY(tools.PanelDock()->features() & QDockWidget::DockWidgetClosable);
  QAction* details = run.main->Action(QStringLiteral("ShowDetailsPanel"));
  QCOMPARE(details->text(), QStringLiteral("Hide Details"));
  tools.PanelDock()->close();
  QVERIFY(!tools.DetailsVisible() && !tools.PanelDock()->isVisible());
  QCOMPARE(details->text(), QStringLiteral("Show Details"));
  details->trigger();
  QVERIFY(tools.DetailsVisible() && tools.PanelDock()->isVisible());
  QCOMPARE(details->text(), QStringLiteral("Hide Details"));
  details->trigger();
  QVERIFY(!tools.PanelDock()->isVisible());
  run.NewWindow();
  QVERIFY(tools.DetailsVisible() && tools.PanelDock()->isVisible());
  QCOMPARE(details->text(), QStringLiteral("Hide Details"));

  // The user puts the browser at the right and floats the preview settings somewhere off every screen;
  // the next start has the browser where it was put, and the preview settings back on the screen.
  run.main->addDockWidget(Qt::RightDockWidgetArea, tools.BrowserDock());
  tools.PreviewDock()->setFloating(true);
  tools.PreviewDock()->move(-5000, -5000);
  run.d.messages.Expect(QStringLiteral("Changes have been made to these forms.  Would you like to first save these changes?"),
                        QStringLiteral("Question"), kAnswerNo);
  QVERIFY(run.main->close());
  run.d.Verify();
  DesignerToolWindows again;
  PlaceholderDialogs dialogs;
  TFormsForm next(run.d.services, again, dialogs, QStringList(), MakeEditForm);
  again.Attach(next);
  next.show();
  QCOMPARE(next.dockWidgetArea(again.BrowserDock()), Qt::RightDockWidgetArea);
  QCOMPARE(next.dockWidgetArea(again.ItemListDock()), Qt::LeftDockWidgetArea);
  QVERIFY(again.PreviewDock()->isFloating());
  QVERIFY(next.screen()->availableGeometry().contains(again.PreviewDock()->geometry()));
  // Shown when a database opens, not before.
  QVERIFY(!again.BrowserDock()->isVisible() && !again.PreviewDock()->isVisible());
}

// On a small screen (1024 x 768, the tool windows docked at both sides) 240 x 320 forms at the desktop
// scale are larger than the work area: new windows still stand cascaded, and every window either fits in
// the area or the area shows its scroll bars (visible, so that a user and the accessibility tree find
// them) and scrolls to every part of it. The three are opened as a user opens them: chosen in the Form
// Browser, then Open. The picture of the main window shows the scroll bars where they stand
// (FORM_SHOTS_FOLDER keeps it for a look).
void EditFormTest::largeFormsCascadeAndScroll() {
  Designer run(true);
  run.main->resize(1024, 768);
  QCoreApplication::processEvents();
  QMdiArea* area = run.main->MdiArea();
  // Three forms of the file, opened one after the other from the browser.
  for (int k = 0; k < 3; ++k) {
    FormRecord form;
    std::snprintf(form.formName, sizeof form.formName, "Large %d", k + 1);
    form.formInUse = 1;
    form.formId = static_cast<uint16_t>(1000 + 100 * k);
    form.formWidth = 240;
    form.formHeight = 320;
    form.formColor[0] = form.formColor[1] = form.formColor[2] = 255;
    QCOMPARE(run.Forms().AddForm(form), 1);
  }
  TFormBrowser& browser = *run.panelTools.Browser();
  run.main->Tools().RefreshBrowser();
  QCOMPARE(browser.FormsList->count(), 3);
  std::vector<TEditForm*> windows;
  for (int k = 0; k < 3; ++k) {
    browser.FormsList->setCurrentRow(k);
    browser.OpenButton->click();
    windows.push_back(static_cast<TEditForm*>(run.main->CurrentWindow()));
    QVERIFY(windows.back());
    QCOMPARE(windows.back()->FormIndex(), k);
  }
  QCoreApplication::processEvents();
  QCOMPARE(run.main->Program().windows.size(), 3);
  QVERIFY(windows[0]->width() > area->viewport()->width() || windows[0]->height() > area->viewport()->height());
  QCOMPARE(windows[0]->pos(), QPoint(10, 10));
  QCOMPARE(windows[1]->pos(), QPoint(50, 50));
  QCOMPARE(windows[2]->pos(), QPoint(90, 90));
  QScrollBar* across = area->horizontalScrollBar();
  QScrollBar* down = area->verticalScrollBar();
  for (TEditForm* w : windows) {
    const QByteArray name = w->windowTitle().toUtf8();
    const QRect frame(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    // Past the area's bottom or right edge only with that scroll bar shown.
    QVERIFY2(frame.bottom() < area->viewport()->height() || down->isVisible(), name + " past the bottom, no scroll bar");
    QVERIFY2(frame.right() < area->viewport()->width() || across->isVisible(), name + " past the right, no scroll bar");
    // Scrolled to its far corner, the window's bottom right (and its buttons) lies in view.
    across->setValue(across->maximum());
    down->setValue(down->maximum());
    QCoreApplication::processEvents();
    const QRect shown(w->mapTo(area->viewport(), QPoint(0, 0)), w->size());
    QVERIFY2(area->viewport()->rect().contains(shown.bottomRight()), name);
    across->setValue(0);
    down->setValue(0);
    QCoreApplication::processEvents();
    QVERIFY(area->viewport()->rect().contains(w->mapTo(area->viewport(), QPoint(0, 0))));
  }
  // The picture: the scroll bars drawn inside the main window, beside the work area.
  const QImage shot = run.main->grab().toImage();
  const QRect bar(down->mapTo(run.main.get(), QPoint(0, 0)), down->size());
  QVERIFY(down->isVisible() && QRect(QPoint(0, 0), shot.size()).contains(bar));
  QVERIFY(bar.left() >= area->viewport()->mapTo(run.main.get(), QPoint(area->viewport()->width(), 0)).x());
  if (const QString folder = qEnvironmentVariable("FORM_SHOTS_FOLDER"); !folder.isEmpty())
    shot.save(QDir(folder).filePath(QStringLiteral("large-forms-1024x768.png")));
}

// A field deleted in the database (its type Not Used) after a form was bound to it: the forms open, that
// item without a field ("No Field" on the form, "None" as its data source), said once as the form views
// say it; the other item keeps its field.
void EditFormTest::anItemOfADeletedFieldIsKeptWithoutAField() {
  Designer run(true);
  const DbInfoRecord& layout = *run.main->Program().layout;
  int gone = -1;
  for (int j = 0; j < kFieldCount && gone < 0; ++j)
    if (layout.fields[j].type == kFieldNotUsed) gone = j;
  QVERIFY(gone > 0 && layout.fields[0].type == kFieldText);
  const QString path = QDir(run.d.dir.path()).filePath(QStringLiteral("Contacts.PDB"));
  const QString formsPath = run.main->Program().formsPath;
  QCOMPARE(run.main->CloseDatabase(), 1);
  {
    FormPDB forms;
    forms.SetFilePath(QFile::encodeName(formsPath).constData());
    forms.SetDatabaseName("Sample Contacts_CVF");
    FormRecord form;
    form.formInUse = 1;
    form.formId = 1000;
    std::snprintf(form.formName, sizeof form.formName, "%s", "Deleted");
    form.formWidth = form.formHeight = 160;
    form.itemCount = 2;
    for (int k = 0; k < 2; ++k) {
      FormItem& item = form.items[k];
      item.itemInUse = 1;
      item.itemType = 4;
      item.itemId = static_cast<uint16_t>(2000 + k);
      item.dataField = static_cast<int16_t>(k == 0 ? gone : 0);
      item.left = 10;
      item.top = static_cast<uint16_t>(10 + 20 * k);
      item.width = 60;
      item.height = 12;
    }
    QCOMPARE(forms.AddForm(form), 1);
    QVERIFY(forms.Save().ok);
  }
  run.d.messages.Expect(QStringLiteral("The forms data file %1 has items kept without a field: form record 1 "
                                       "(\"Deleted\"): item 1 is bound to field %2, which the database does not have.")
                            .arg(formsPath)
                            .arg(gone + 1),
                        QStringLiteral("WARNING"));
  run.main->OpenDatabase(path);
  run.d.Verify();
  QCOMPARE(run.main->StatusPanel(0)->text(), QStringLiteral("Forms Opened OK"));
  QCOMPARE(run.Forms().GetFormCount(), 1);
  QCOMPARE(run.Forms().IsModified(), 0);
  run.main->OpenDesignWindow(0);
  auto* a = static_cast<TEditForm*>(run.main->CurrentWindow());
  QVERIFY(a);
  QCOMPARE(qobject_cast<QPlainTextEdit*>(a->ControlOfItem(0))->toPlainText(), QStringLiteral("No Field"));
  QCOMPARE(run.Forms().GetForm(0)->items[0].dataField, -1);
  QCOMPARE(run.Forms().GetForm(0)->items[1].dataField, 0);
  QCOMPARE(qobject_cast<QPlainTextEdit*>(a->ControlOfItem(1))->toPlainText(),
           QString::fromLatin1(run.main->Program().layout->fields[0].name));
  a->SelectItem(0);
  QCOMPARE(run.Panel().DataSourceList->currentText(), QStringLiteral("None"));
  a->SelectItem(1);
  QCOMPARE(run.Panel().DataSourceList->currentText(), QString::fromLatin1(run.main->Program().layout->fields[0].name));
  QVERIFY(run.Forms().Save().ok);
}

void EditFormTest::chooserAndCopyDialog() {
  Designer run(true);
  run.main->CreateNewForm();
  run.main->CopyFormHere(QStringLiteral("Second"));
  // The chooser: OK chooses the entry, New asks for a new form, Cancel nothing.
  run.d.dialogs.Expect(QStringLiteral("SelectForm"), [](QDialog& dialog) {
    auto& chooser = static_cast<TSelectForm&>(dialog);
    QCOMPARE(ListEntries(chooser.FormsList), (QStringList{"New Form", "Second"}));
    chooser.FormsList->setCurrentRow(0);
    chooser.OKClick();
  });
  run.main->ChooseForm();
  QCOMPARE(run.main->Program().chosenForm, 0);
  QCOMPARE(run.main->CurrentWindow()->FormIndex(), 0);
  run.d.dialogs.Expect(QStringLiteral("SelectForm"), [](QDialog& dialog) { static_cast<TSelectForm&>(dialog).NewClick(); });
  run.main->ChooseForm();
  QCOMPARE(run.Forms().GetFormCount(), 3);
  // The copy dialog: "Other Database" needs a database first; cancelled after Select, nothing is copied.
  const QString other = QDir(run.d.dir.path()).filePath(QStringLiteral("Other.PDB"));
  Designer::EveryTypeDatabase(other, "Other Base");
  run.d.files.openAnswer = other;
  run.d.dialogs.Expect(QStringLiteral("CopyNameForm"), [&run](QDialog& dialog) {
    auto& copy = static_cast<TCopyNameForm&>(dialog);
    QCOMPARE(copy.FormName->text(), QStringLiteral("New Form"));
    QVERIFY(!copy.SelectButton->isVisibleTo(&copy));
    copy.SelectDB->button(1)->click();
    QVERIFY(copy.SelectButton->isVisibleTo(&copy));
    QCOMPARE(copy.DatabaseLabel->text(), QStringLiteral("Select Database"));
    run.d.messages.Expect(QStringLiteral("You must first select a database"), QStringLiteral("Error"));
    copy.OKClick();
    QCOMPARE(copy.result(), 0);
    copy.SelectClick();
    QCOMPARE(copy.DatabaseLabel->text(), QStringLiteral("Other Base"));
    // A database cut short after its header is refused in the engine's words and changes nothing.
    const QString cut = QDir(run.d.dir.path()).filePath(QStringLiteral("Cut.PDB"));
    QVERIFY(QFile::copy(QDir(run.d.dir.path()).filePath(QStringLiteral("Other.PDB")), cut));
    QVERIFY(QFile::resize(cut, 80));
    run.d.files.openAnswer = cut;
    run.d.messages.Expect(QString::fromLocal8Bit(DatabaseFileRefusal(QFile::encodeName(cut).toStdString())),
                          QStringLiteral("Error"));
    copy.SelectClick();
    QCOMPARE(copy.DatabaseLabel->text(), QStringLiteral("Other Base"));
    run.d.files.openAnswer = QDir(run.d.dir.path()).filePath(QStringLiteral("Other.PDB"));
    copy.reject();
  });
  run.main->CreateCopyClick();
  QVERIFY(!QFile::exists(QDir(run.d.dir.path()).filePath(QStringLiteral("Other_Base_CVF.PDB"))));
  QCOMPARE(run.Forms().GetFormCount(), 3);
  // OK copies into the other database's forms file.
  run.d.dialogs.Expect(QStringLiteral("CopyNameForm"), [](QDialog& dialog) {
    auto& copy = static_cast<TCopyNameForm&>(dialog);
    copy.SelectDB->button(1)->click();
    copy.SelectClick();
    copy.FormName->setText(QStringLiteral("Copied"));
    copy.OKClick();
  });
  run.d.messages.Expect(QStringLiteral("Form Copied OK."), QStringLiteral("Update"));
  run.main->CreateCopyClick();
  run.d.Verify();
  FormPDB copied;
  QVERIFY(copied.Load(QFile::encodeName(QDir(run.d.dir.path()).filePath(QStringLiteral("Other_Base_CVF.PDB"))).constData()).ok);
  QCOMPARE(QByteArray(copied.GetForm(0)->formName), QByteArray("Copied"));
}

void EditFormTest::preferencesAndWelcome() {
  Designer run;
  // No stored "ShowGridLines": shown checked, as the windows draw the grid.
  {
    TPreferencesForm preferences(run.d.services);
    QVERIFY(preferences.ShowGridLines->isChecked());
    QCOMPARE(preferences.GridSize->text(), QStringLiteral("5"));
    QVERIFY(!preferences.GridSizeNote->isVisibleTo(&preferences));
  }
  RegistryStore store;
  store.CreateKey(kFormsGridRegistryKey);
  store.WriteString(kFormsGridRegistryKey, "GridSize", "12");
  store.WriteString(kFormsGridRegistryKey, "ShowGridLines", "0");
  run.d.dialogs.Expect(QStringLiteral("PreferencesForm"), [](QDialog& dialog) {
    auto& preferences = static_cast<TPreferencesForm&>(dialog);
    QCOMPARE(preferences.GridSize->text(), QStringLiteral("12"));
    QVERIFY(!preferences.ShowGridLines->isChecked());
    preferences.SnapToGrid->setChecked(true);
    preferences.SaveSettings();
  });
  run.main->PreferencesMenuItemClick();
  std::string text;
  store.ReadString(kFormsGridRegistryKey, "GridSize", text);
  QCOMPARE(QByteArray::fromStdString(text), QByteArray("12"));
  QCOMPARE(run.main->Program().grid.gridSize, 12);
  QVERIFY(run.main->Program().grid.snapToGrid);
  QVERIFY(!run.main->Program().grid.showGridLines);
  // Text that is no positive number is written as typed, the dialog says it is not used, the windows use 5.
  run.d.dialogs.Expect(QStringLiteral("PreferencesForm"), [](QDialog& dialog) {
    auto& preferences = static_cast<TPreferencesForm&>(dialog);
    preferences.GridSize->setText(QStringLiteral("abc"));
    QVERIFY(preferences.GridSizeNote->isVisibleTo(&preferences));
    preferences.SaveSettings();
  });
  run.main->PreferencesMenuItemClick();
  store.ReadString(kFormsGridRegistryKey, "GridSize", text);
  QCOMPARE(QByteArray::fromStdString(text), QByteArray("abc"));
  QCOMPARE(EffectiveGridSize(run.main->Program().grid.gridSize), 5);
  // Cancel writes nothing.
  run.d.dialogs.Expect(QStringLiteral("PreferencesForm"), [](QDialog& dialog) {
    static_cast<TPreferencesForm&>(dialog).GridSize->setText(QStringLiteral("7"));
    dialog.reject();
  });
  run.main->PreferencesMenuItemClick();
  store.ReadString(kFormsGridRegistryKey, "GridSize", text);
  QCOMPARE(QByteArray::fromStdString(text), QByteArray("abc"));
  run.d.Verify();

  // The welcome dialog: "Do Not Show This Message Again" says where the wizard is and writes the value.
  store.DeleteValue(kFormsRegistryKey, "FormsSkipWelcome");
  run.d.dialogs.Expect(QStringLiteral("EditStart"), [&run](QDialog& dialog) {
    auto& welcome = static_cast<TEditStart&>(dialog);
    QVERIFY(!welcome.WizardChosen());
    welcome.DoNotShow->setChecked(true);
    run.d.messages.Expect(QStringLiteral("If you would like to use the Form Wizard in the future, select the Form Menu "
                                         "Bar at the top and choose Form Creation Wizard."),
                          QStringLiteral("Status"));
    welcome.OKClick();
  });
  run.main->ShowWelcome();
  store.ReadString(kFormsRegistryKey, "FormsSkipWelcome", text);
  QCOMPARE(QByteArray::fromStdString(text), QByteArray("1"));
  run.main->ShowWelcome();  // not shown again
  store.DeleteValue(kFormsRegistryKey, "FormsSkipWelcome");
  // The wizard option starts the wizard.
  run.d.dialogs.Expect(QStringLiteral("EditStart"), [](QDialog& dialog) {
    auto& welcome = static_cast<TEditStart&>(dialog);
    welcome.Option->button(1)->click();
    welcome.OKClick();
  });
  run.d.dialogs.Expect(QStringLiteral("FormWizardBegin"), [](QDialog& dialog) { dialog.reject(); });
  run.main->ShowWelcome();
  run.d.Verify();
}

void EditFormTest::previewSettingsAndHints() {
  Designer run(true);
  TPlatformPreviewSettings& preview = *run.panelTools.Preview();
  TEditForm* a = run.NewWindow();
  // Palm "480x320" gives 240 x 160; a window of 240 x 160 then shows "Other" with the boxes.
  preview.PlatformPreview->setCurrentIndex(1);
  QCOMPARE(a->Preview().platform, 1);
  QCOMPARE(preview.DeviceResolution->currentText(), QStringLiteral("160x160/320x320"));
  QCOMPARE(run.main->Program().designScale, 1.0f);
  preview.DeviceResolution->setCurrentIndex(1);
  QCOMPARE(preview.ValueWidth->text(), QStringLiteral("240"));
  QCOMPARE(preview.ValueHeight->text(), QStringLiteral("160"));
  QCOMPARE(a->Preview().width, 240);
  QCOMPARE(a->Preview().height, 160);
  preview.ShowSettingsOf(a);
  // Showing the window applies the first resolution of its platform first ("activating gives it the
  // first resolution"), then shows what it holds.
  QCOMPARE(preview.DeviceResolution->currentText(), QStringLiteral("160x160/320x320"));
  a->Preview().width = 240;
  a->Preview().height = 160;
  preview.SelectResolution(240, 160);
  QCOMPARE(preview.DeviceResolution->currentText(), QStringLiteral("Other"));
  QVERIFY(preview.ValueWidth->isVisibleTo(&preview));
  // 640 x 480 on the Palm list: no entry chosen, boxes hidden.
  preview.SelectResolution(640, 480);
  QCOMPARE(preview.DeviceResolution->currentIndex(), -1);
  QVERIFY(!preview.ValueWidth->isVisibleTo(&preview));
  // Smartphone: no "Other"; 176 x 220 chooses no entry and shows the boxes; on the Pocket PC it is "Other".
  preview.PlatformPreview->setCurrentIndex(3);
  QStringList entries;
  for (int i = 0; i < preview.DeviceResolution->count(); ++i) entries << preview.DeviceResolution->itemText(i);
  QCOMPARE(entries, (QStringList{"176x220", "320x240"}));
  QVERIFY(a->TopBar()->isVisibleTo(a));
  QCOMPARE(a->BottomBar()->geometry().top(), 220 - 27);
  preview.SelectResolution(176, 220);
  QCOMPARE(preview.DeviceResolution->currentIndex(), -1);
  QVERIFY(preview.ValueWidth->isVisibleTo(&preview));
  preview.PlatformPreview->setCurrentIndex(2);
  preview.SelectResolution(176, 220);
  QCOMPARE(preview.DeviceResolution->currentText(), QStringLiteral("Other"));
  // The window's own scale factor, written "%2.1f".
  preview.UseScaling->setChecked(false);
  QVERIFY(preview.ScaleFactor->isVisibleTo(&preview));
  preview.ScaleFactor->setCurrentText(QStringLiteral("3"));
  QCOMPARE(run.main->Program().designScale, 3.0f);
  // Activating another window gives it the shown scaling choice and factor and the first resolution of
  // its own platform; its platform stays its own.
  TEditForm* b = run.NewWindow();
  QCOMPARE(run.main->CurrentWindow(), b);
  QCOMPARE(b->Preview().platform, 0);
  QVERIFY(!b->Preview().usePlatformScale);
  QCOMPARE(b->Preview().scaleFactor, 3.0);
  QCOMPARE(b->Preview().width, 640);
  QCOMPARE(b->Preview().height, 480);
  QCOMPARE(preview.ScaleFactor->currentText(), QStringLiteral("3.0"));
  QCOMPARE(preview.PlatformPreview->currentIndex(), 0);
  // The hints: one text per platform; the Smartphone's two lines exactly.
  TDeviceResolutionHints hints;
  hints.ShowHintsFor(3);
  for (int p = 0; p < 4; ++p) QCOMPARE(hints.Hints[p]->isVisibleTo(&hints), p == 3);
  QCOMPARE(hints.Hints[3]->toPlainText(),
           QStringLiteral("Older Smartphone devices ran 176x220 resolution but newer devices are\nrunning 320x240 and higher "
                          "resolutions"));
  hints.ShowHintsFor(9);
  for (int p = 0; p < 4; ++p) QVERIFY(!hints.Hints[p]->isVisibleTo(&hints));
  run.d.dialogs.Expect(QStringLiteral("DeviceResolutionHints"), [](QDialog& dialog) {
    QVERIFY(static_cast<TDeviceResolutionHints&>(dialog).Hints[0]->isVisibleTo(&dialog));
    dialog.accept();
  });
  preview.HintsClick();
  run.d.Verify();
}

// A new user's session through the program's own windows and dialogs: the welcome dialog starts the
// wizard for a tabbed set, a form made by hand holds every item type with properties set in the panel, a
// copy goes into a second database, the forms are reordered, and Save installs the forms file for a
// handheld user; the file then reads back as it was made, also for an independent reader.
void EditFormTest::newUserSession() {
  Designer run(true, QStringLiteral("Contacts.PDB"), false, true);
  const QString card = QDir(run.d.dir.path()).filePath(QStringLiteral("Card"));
  RegistryStore store;
  store.DeleteValue(kFormsRegistryKey, "FormsSkipWelcome");
  run.d.dialogs.Expect(QStringLiteral("EditStart"), OnPage<TEditStart>([](TEditStart& welcome) {
    welcome.Option->button(1)->click();
    welcome.OKClick();
  }));
  run.d.dialogs.Expect(QStringLiteral("FormWizardBegin"), OnPage<TFormWizardBegin>([](TFormWizardBegin& page) {
    page.NextClick();  // the view "By Name": every field
  }));
  run.d.dialogs.Expect(QStringLiteral("CreateFormWizardOptions"),
                       OnPage<TCreateFormWizardOptions>([](TCreateFormWizardOptions& page) {
                         page.FormSizeList->setCurrentIndex(1);  // 160 x 160
                         page.FormBaseName->setText(QStringLiteral("Card"));
                         page.FormBaseTitle->setText(QStringLiteral("Contact"));
                         page.NextClick();
                       }));
  run.main->OpenDatabase(QDir(run.d.dir.path()).filePath(QStringLiteral("Contacts.PDB")));
  run.d.Verify();
  const int pages = run.Forms().GetFormCount();
  QCOMPARE(pages, 2);
  QCOMPARE(QByteArray(run.Forms().GetForm(0)->formName), QByteArray("Card 1"));
  QCOMPARE(run.Forms().GetForm(0)->items[run.Forms().GetForm(0)->itemCount - 5].itemType, int16_t(9));
  QCOMPARE(run.main->CurrentWindow()->FormIndex(), 0);
  // A form by hand with every item type, set up in the panel.
  run.panelTools.Browser()->NewClick();
  auto* hand = static_cast<TEditForm*>(run.main->CurrentWindow());
  QCOMPARE(hand->FormIndex(), 2);
  TDetailsForm& panel = run.Panel();
  panel.FormName->setText(QStringLiteral("By Hand"));
  int y = 5;
  for (int type : kItemTypeCodes) {
    hand->AddItem(type, 5, y);
    y += 14;
    if (panel.DataSourceList->isVisibleTo(&panel) && panel.DataSourceList->count() > 1) panel.DataSourceList->setCurrentIndex(1);
  }
  QCOMPARE(int(hand->Form()->itemCount), 10);
  panel.Action1List->setCurrentIndex(1);  // the Picture Button jumps to the first wizard form
  panel.JumpToFormList->setCurrentIndex(0);
  QCOMPARE(hand->Form()->items[9].action1.actionTarget, uint16_t(1000));
  // A copy into a second database.
  const QString second = QDir(run.d.dir.path()).filePath(QStringLiteral("Second.PDB"));
  Designer::EveryTypeDatabase(second, "Second Base");
  run.d.dialogs.Expect(QStringLiteral("CopyNameForm"), OnPage<TCopyNameForm>([&run, second](TCopyNameForm& copy) {
    copy.SelectDB->button(1)->click();
    // With a handheld user the database picker chooses the file.
    run.d.dialogs.Expect(QStringLiteral("PDBSelectForm"), [&run, second](QDialog& picker) {
      run.main->Program().shared.selectedFilePath = second;
      run.main->Program().shared.selectedFileRow = 0;
      picker.setResult(kModalOk);
    });
    copy.SelectClick();
    copy.FormName->setText(QStringLiteral("Copied By Hand"));
    copy.OKClick();
  }));
  run.d.messages.Expect(QStringLiteral("Form Copied OK."), QStringLiteral("Update"));
  run.main->CreateCopyClick();
  // The hand-made form goes first.
  TFormBrowser& browser = *run.panelTools.Browser();
  for (int row : {2, 1}) {
    browser.FormsList->setCurrentRow(row);
    browser.MoveFormUpClick();
  }
  QCOMPARE(ListEntries(browser.FormsList), (QStringList{"By Hand", "Card 1", "Card 2"}));
  QCOMPARE(hand->FormIndex(), 0);
  // Save, installing for the user.
  run.d.dialogs.Expect(QStringLiteral("InstallForm"), [](QDialog& dialog) {
    auto& install = static_cast<TInstallForm&>(dialog);
    install.FormActivate();
    QCOMPARE(install.UsersList->count(), 1);
    install.UsersList->item(0)->setCheckState(Qt::Checked);
    install.UsersList->item(0)->setSelected(true);
    install.OKClick();
  });
  // The reminder that the file waits for the user's next synchronisation.
  run.d.dialogs.Expect(QStringLiteral("InstallReminder"), [](QDialog& dialog) { dialog.setResult(kModalOk); });
  run.main->Save1Click();
  run.d.Verify();
  QVERIFY(!run.Forms().IsModified());
  const QString saved = run.main->Program().formsPath;
  // The file reads back as the forms in memory.
  FormPDB back;
  QVERIFY(back.Load(QFile::encodeName(saved).constData()).ok);
  QCOMPARE(back.GetFormCount(), 3);
  auto bytes = [](const FormRecord& form) {
    RecordIO io;
    io.Reset();
    WriteFormRecord(form, io);
    return QByteArray(reinterpret_cast<const char*>(io.Data()), io.position);
  };
  for (int n = 0; n < 3; ++n) QCOMPARE(bytes(*back.GetForm(n)), bytes(*run.Forms().GetForm(n)));
  QCOMPARE(QByteArray(back.GetForm(0)->formName), QByteArray("By Hand"));
  // The user's folder holds the installed file.
  QStringList installed = QDir(card).entryList(QDir::Files, QDir::Name);
  QVERIFY2(!installed.filter(QStringLiteral("CVF"), Qt::CaseInsensitive).isEmpty(), qPrintable(installed.join(',')));
  QProcess perl;
  perl.start(QStringLiteral("perl"),
             {QStringLiteral("-MPalm::PDB"), QStringLiteral("-MPalm::Raw"), QStringLiteral("-e"),
              QStringLiteral("my $p = Palm::PDB->new; $p->Load($ARGV[0]); printf '%s|%d', $p->{creator}, "
                             "scalar @{$p->{records}};"),
              saved});
  if (!perl.waitForFinished(30000) || perl.exitCode() != 0) QSKIP("perl with Palm::PDB is not available");
  QCOMPARE(QString::fromLatin1(perl.readAllStandardOutput()), QStringLiteral("CVFM|3"));
}

QTEST_MAIN(EditFormTest)
#include "edit_form_test.moc"
