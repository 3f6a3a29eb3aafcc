// The design window driven as a user drives it, offscreen, over a sample database in a scratch folder:
// placing every item type with the mouse, dragging items by the window and by their proxy controls,
// snapping, nudging, handle sizing, deleting with its question, cut and paste into a second window, the
// item limit, and the saved forms file compared byte for byte with one written from the item defaults
// and the id and geometry rules; then proxy geometry at other scales, fonts, captions, tabs, guides, the
// grid, the window's own size and the device bars.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <cstring>
#include <memory>

#include "corvalin_pdb.h"
#include "designer_host.h"
#include "edit_form.h"
#include "forms_form.h"
#include "handheld_dialogs.h"
#include "handheld_users.h"
#include "pdb_file.h"
#include "sample_database.h"
#include "scripted_services.h"

#undef slots
#include "forms_file.h"

using namespace corvalin;
using namespace corvalin::designer;

namespace {

const QString kDeleteQuestion = QStringLiteral("Are you sure you want to delete this control?");

struct Designer {
  Designer() {
    SetEngineProfile(FormsDesignerProfile());
    SetEngineHost(&host);
    HandheldSetup setup = CurrentHandheldSetup();
    setup.designerBuild = true;
    SetHandheldSetup(setup);
    ResetSharedUserData();
    d.paths.programPath = QStringLiteral("/opt/corvalin/bin/CVForms");
    main = std::make_unique<TFormsForm>(d.services, tools, dialogs, QStringList(), MakeEditForm);
    main->resize(1200, 900);
    main->show();
    const QString path = QDir(d.dir.path()).filePath(QStringLiteral("Contacts.PDB"));
    if (!CreateSampleDatabase(QFile::encodeName(path).constData())) qFatal("no sample database");
    main->OpenDatabase(path);
  }
  ~Designer() {
    main.reset();
    SetEngineHost(nullptr);
    SetEngineProfile(DesktopProfile());
    HandheldSetup setup = CurrentHandheldSetup();
    setup.designerBuild = false;
    SetHandheldSetup(setup);
    ResetSharedUserData();
  }
  // A new form in a new design window.
  TEditForm* NewWindow() {
    main->CreateNewForm();
    auto* window = static_cast<TEditForm*>(main->CurrentWindow());
    window->show();
    return window;
  }
  FormPDB& Forms() { return *main->Program().forms; }

  ScriptedDesktop d;
  DesignerEngineHost host;
  PlaceholderToolWindows tools;
  PlaceholderDialogs dialogs;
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
  QCOMPARE(a->ControlOfItem(8)->geometry(), QRect(20, 230, 160, 100));  // the Image: 160 x 100 from left x s

  // A Button dragged by its proxy: the screen delta moves it.
  QWidget* button = a->ControlOfItem(0);
  DragWidget(button, QPoint(5, 5), QPoint(30, 14));
  QCOMPARE(button->pos(), QPoint(48, 32));
  QCOMPARE(form->items[0].left, uint16_t(25));
  QCOMPARE(form->items[0].top, uint16_t(17));
  QCOMPARE(a->SelectedItem(), 0);
  QVERIFY(a->Handle(0)->isVisible());
  QCOMPARE(a->Handle(0)->pos(), QPoint(46, 30));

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
  QFrame* corner = a->Handle(4);
  QCOMPARE(corner->pos(), QPoint(136, 178));
  DragWidget(corner, QPoint(2, 2), QPoint(20, 10));
  QCOMPARE(form->items[5].width, uint16_t(70));
  QCOMPARE(form->items[5].height, uint16_t(41));
  QFrame* leftEdge = a->Handle(7);
  QCOMPARE(leftEdge->pos(), QPoint(16, 147));
  DragWidget(leftEdge, QPoint(2, 2), QPoint(-10, 0));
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

  // Deleting the CheckBox: No keeps it, Yes removes it and selects the form.
  Click(a->ControlOfItem(2), QPoint(3, 3));
  QCOMPARE(a->SelectedItem(), 2);
  run.d.messages.Expect(kDeleteQuestion, QStringLiteral("QUESTION"), kAnswerNo);
  run.main->DeleteButtonClick();
  QCOMPARE(int(form->itemCount), 10);
  run.d.messages.Expect(kDeleteQuestion, QStringLiteral("QUESTION"), kAnswerYes);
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

  // The second form filled to 100 items; one more placing adds nothing and says nothing.
  run.main->MdiArea()->setActiveSubWindow(b);
  run.main->DesignWindowActivated(b);
  for (int k = 1; k < 100; ++k) b->AddItem(5, 1 + k % 10 * 15, 1 + k / 10 * 15);
  QCOMPARE(int(second->itemCount), 100);
  Place(*run.main, b, 1, QPoint(100, 100));
  QCOMPARE(int(second->itemCount), 100);
  QCOMPARE(b->PlaceMode(), 0);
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
  InitFormsPdbHeader("Sample Contacts_CVF", &expected.header);
  QVERIFY(expected.AddForm(one) == 1);
  QVERIFY(expected.AddForm(two) == 1);
  const QString expectedPath = QDir(run.d.dir.path()).filePath(QStringLiteral("expected.pdb"));
  expected.SetFilePath(QFile::encodeName(expectedPath).constData());
  QCOMPARE(expected.Save(), 1);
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
  // The selection survives nothing it should not: deleting the only selected item selects the form.
  run.d.messages.Expect(kDeleteQuestion, QStringLiteral("QUESTION"), kAnswerYes);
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
}

void EditFormTest::windowSizeAndDeviceBars() {
  Designer run;
  TEditForm* a = run.NewWindow();
  FormRecord* form = a->Form();
  run.Forms().SetModified(0);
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

QTEST_MAIN(EditFormTest)
#include "edit_form_test.moc"
