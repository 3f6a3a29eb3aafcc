// One designed form in the three programs that show it: the desktop's designed-form window, the forms
// designer's design surface and the handheld's form view, each driven headless over its own copy of one
// database and forms file. The form holds an Image item without a picture, a Picture Button without a
// picture and the same caption in a bold and a plain Label. Each program's picture of each item is taken
// from the window as drawn (a grab of the item's widget, or of its parent at the item's place), and the
// pictures are compared across the programs: what the shared drawing rules fix must be alike in all three
// (the paper's size, fill and line; the stand-in's size and colours; bold ink heavier than plain), while
// what each program scales (the items' places, the fonts' sizes) may differ.
#include "form_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPixmap>
#include <QTemporaryDir>
#include <QtTest>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "designer_engine_scope.h"
#include "designer_host.h"
#include "edit_form.h"
#include "editor_scene.h"
#include "form_geometry.h"
#include "form_load_form.h"
#include "form_view.h"
#include "form_wizard.h"
#include "forms_form.h"
#include "forms_seams.h"
#include "handheld_app.h"
#include "registry_store.h"
#include "scripted_handheld_services.h"
#include "scripted_services.h"

using namespace corvalin;
using namespace corvalin::form_fixtures;

namespace {

enum : int { kIdImage = 2000, kIdPicture = 2010, kIdBold = 2020, kIdPlain = 2030, kIdBeside = 2040 };
enum : int { kImageIndex = 0, kPictureIndex = 1, kBoldIndex = 2, kPlainIndex = 3, kBesideIndex = 4 };

const char* const kDatabaseName = "Looks";

// The form: an Image item on the Sketch field (no record has a picture), a Picture Button that names
// no picture, "Name" as a bold (font 1) and a plain (font 0) Label, and a second Picture Button right
// beside the Image. It opens on record edits on the
// desktop and the handheld (scale "1.5" there; "2" on the desktop).
bool MakeLooksDatabase(const std::string& path) {
  if (!MakeDatabase(path, kDatabaseName)) return false;
  FormPDB forms;
  FormRecord& form = AddForm(forms, 1000, "Looks");
  form.startDesktopEdit = form.startDesktopNew = 1;
  form.startSmartphoneEdit = form.startSmartphoneNew = 1;
  std::snprintf(form.scaleSmartphone, sizeof form.scaleSmartphone, "%s", "1.5");
  // 80 x 50 form units: 160 x 100 at the desktop's scale of 2, as its paper is.
  AddItem(form, MakeItem(kItemImage, kIdImage, 4, 40, 80, 50, kSketch));
  AddItem(form, MakeItem(kItemPictureButton, kIdPicture, 110, 4, 30, 30));
  FormItem bold = MakeItem(kItemLabel, kIdBold, 4, 4, 44, 12);
  SetCaption(bold, "Name");
  bold.font = 1;
  AddItem(form, bold);
  FormItem plain = MakeItem(kItemLabel, kIdPlain, 4, 20, 44, 12);
  SetCaption(plain, "Name");
  plain.font = 0;
  AddItem(form, plain);
  AddItem(form, MakeItem(kItemPictureButton, kIdBeside, 84, 40, 30, 30));
  return SaveForms(forms, path, kDatabaseName);
}

// One program's pictures of the form's items.
struct Looks {
  double scale = 0;              // the program's scale of form units
  QImage paperAndLine;           // the Image item's paper with one pixel round it (the line)
  QSize paperSize;               // the paper as placed
  QRect paperPlace;              // the paper and its line, and the Picture Button beside it, where they lie
  QRect besidePlace;
  QImage picture;                // the Picture Button as drawn
  QImage bold, plain;            // the two Labels as drawn
  bool boldFont = false, plainFont = true;
};

const QStringList& Programs() {
  static const QStringList programs = {QStringLiteral("desktop"), QStringLiteral("designer"), QStringLiteral("handheld")};
  return programs;
}

std::map<QString, Looks>& Shots() {
  static std::map<QString, Looks> shots;
  return shots;
}

// The region of `parent`'s picture at `place`, with `margin` pixels round it.
QImage Region(QWidget* parent, const QRect& place, int margin) {
  return parent->grab().toImage().convertToFormat(QImage::Format_RGB32).copy(place.adjusted(-margin, -margin, margin, margin));
}

QImage Drawn(QWidget* control) { return control->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// The pixels darker than mid grey, and the columns holding any of them.
struct Ink {
  int pixels = 0;
  int columns = 0;
};
Ink InkOf(const QImage& image) {
  Ink ink;
  for (int x = 0; x < image.width(); ++x) {
    bool any = false;
    for (int y = 0; y < image.height(); ++y) {
      if (qGray(image.pixel(x, y)) < 128) {
        ++ink.pixels;
        any = true;
      }
    }
    ink.columns += any ? 1 : 0;
  }
  return ink;
}

// Pixels of `a` and `b` (same size) that differ.
int Differences(const QImage& a, const QImage& b) {
  int n = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y) ? 1 : 0;
  return n;
}

}  // namespace

class FormLooksTest : public QObject {
  Q_OBJECT

 private slots:
  void desktopFormWindow();
  void designerSurface();
  void handheldFormView();
  void everyProgramDrewTheForm();
  void imageItemsAlike();
  void imagePaperLeavesTheItemBeside();
  void pictureButtonsAlike();
  void boldLabelsAlike();
};

void FormLooksTest::desktopFormWindow() {
  EditorScene d;
  const std::string path = d.scripted.Path(QStringLiteral("Looks.pdb")).toStdString();
  QVERIFY(MakeLooksDatabase(path));
  TDBListView* w = d.Open(QString::fromStdString(path));
  QVERIFY(w);
  TFormLoadForm* f = d.Show(w, 1);
  QVERIFY(f);
  Looks looks;
  looks.scale = f->Scale();
  QWidget* paper = f->ControlOfItem(kIdImage);
  QWidget* picture = f->ControlOfItem(kIdPicture);
  auto* bold = qobject_cast<QLabel*>(f->ControlOfItem(kIdBold));
  auto* plain = qobject_cast<QLabel*>(f->ControlOfItem(kIdPlain));
  QVERIFY(paper && picture && bold && plain);
  looks.paperSize = paper->size();
  looks.paperPlace = paper->geometry().adjusted(-1, -1, 1, 1);
  QVERIFY(f->ControlOfItem(kIdBeside));
  looks.besidePlace = f->ControlOfItem(kIdBeside)->geometry();
  looks.paperAndLine = Region(paper->parentWidget(), paper->geometry(), 1);
  looks.picture = Region(picture->parentWidget(), picture->geometry(), 0);
  looks.bold = Drawn(bold);
  looks.plain = Drawn(plain);
  looks.boldFont = bold->font().bold();
  looks.plainFont = plain->font().bold();
  Shots()[QStringLiteral("desktop")] = looks;
}

void FormLooksTest::designerSurface() {
  ScriptedDesktop d;
  d.paths.programPath = QStringLiteral("/opt/corvalin/bin/CVForms");
  RegistryStore store;
  store.CreateKey(designer::kFormsRegistryKey);
  store.WriteString(designer::kFormsRegistryKey, "FormsSkipWelcome", "1");
  designer::DesignerEngineHost host;
  DesignerEngineScope engine{&host};
  designer::PlaceholderToolWindows tools;
  designer::DesignerDialogs dialogs;
  const QString path = d.Path(QStringLiteral("Looks.pdb"));
  QVERIFY(MakeLooksDatabase(QFile::encodeName(path).toStdString()));
  auto main = std::make_unique<designer::TFormsForm>(d.services, tools, dialogs, QStringList(), designer::MakeEditForm);
  dialogs.Attach(*main);
  main->resize(1200, 900);
  main->show();
  main->OpenDatabase(path);
  QCOMPARE(main->Program().forms->GetFormCount(), 1);
  main->OpenDesignWindow(0);
  auto* a = static_cast<designer::TEditForm*>(main->CurrentWindow());
  QVERIFY(a);
  a->show();
  a->SelectItem(-1);
  a->HideHandles();
  Looks looks;
  looks.scale = main->Program().designScale;
  QWidget* paper = a->ControlOfItem(kImageIndex);
  QWidget* picture = a->ControlOfItem(kPictureIndex);
  auto* bold = qobject_cast<QLabel*>(a->ControlOfItem(kBoldIndex));
  auto* plain = qobject_cast<QLabel*>(a->ControlOfItem(kPlainIndex));
  QVERIFY(paper && picture && bold && plain);
  looks.paperSize = paper->size();
  looks.paperPlace = paper->geometry().adjusted(-1, -1, 1, 1);
  QVERIFY(a->ControlOfItem(kBesideIndex));
  looks.besidePlace = a->ControlOfItem(kBesideIndex)->geometry();
  looks.paperAndLine = Region(a->Canvas(), paper->geometry(), 1);
  looks.picture = Region(picture->parentWidget(), picture->geometry(), 0);
  looks.bold = Drawn(bold);
  looks.plain = Drawn(plain);
  looks.boldFont = bold->font().bold();
  looks.plainFont = plain->font().bold();
  QVERIFY(main->Program().forms->Save().ok);  // nothing left to ask about at the close
  Shots()[QStringLiteral("designer")] = looks;
  d.Verify();
}

void FormLooksTest::handheldFormView() {
  using namespace corvalin::handheld;
  QTemporaryDir scratch;
  QVERIFY(scratch.isValid());
  const std::filesystem::path root = QFile::encodeName(scratch.filePath(QStringLiteral("device"))).toStdString();
  const std::string registry = QFile::encodeName(scratch.filePath(QStringLiteral("registry"))).toStdString();
  qputenv("CORVALIN_REGISTRY", registry.c_str());
  qputenv("CORVALIN_INFRARED_FOLDER", QFile::encodeName(scratch.filePath(QStringLiteral("ir"))));
  ScriptedServices services;
  HandheldApp app(services, DeviceFolders(root.string()), RegistryStore(registry));
  QVERIFY(app.Folders().EnsureRoot(nullptr));
  app.InitEngineSettings();
  const std::filesystem::path docs = root / "My Documents" / "Corvalin";
  std::filesystem::create_directories(docs);
  const std::string path = (docs / "Looks.pdb").string();
  QVERIFY(MakeLooksDatabase(path));
  QCOMPARE(app.OpenDatabaseFile(path), 1);
  app.State().CurrentRecord = 0;
  app.State().EditingNewRecord = 0;
  bool shown = false;
  services.Queue(156, [&](HandheldDialog& dialog) {
    auto& view = static_cast<FormViewDialog&>(dialog);
    const FormRecord* form = view.CurrentForm();
    QVERIFY(form);
    Looks looks;
    looks.scale = view.Scale();
    QWidget* picture = view.ItemControl(kPictureIndex);
    auto* bold = qobject_cast<QLabel*>(view.ItemControl(kBoldIndex));
    auto* plain = qobject_cast<QLabel*>(view.ItemControl(kPlainIndex));
    QVERIFY(picture && bold && plain);
    // The paper is drawn on the form's page beneath the controls, in the item's rectangle at the
    // device's scale, the line along its edge.
    const DeviceRect r = DeviceItemRect(form->items[kImageIndex], view.Scale());
    const QRect paper(r.x + 1, r.y + 1, r.width - 2, r.height - 2);
    looks.paperSize = paper.size();
    looks.paperPlace = paper.adjusted(-1, -1, 1, 1);
    QVERIFY(view.ItemControl(kBesideIndex));
    looks.besidePlace = view.ItemControl(kBesideIndex)->geometry();
    looks.paperAndLine = Region(bold->parentWidget(), paper, 1);
    looks.picture = Region(picture->parentWidget(), picture->geometry(), 0);
    looks.bold = Drawn(bold);
    looks.plain = Drawn(plain);
    looks.boldFont = bold->font().bold();
    looks.plainFont = plain->font().bold();
    Shots()[QStringLiteral("handheld")] = looks;
    shown = true;
  });
  RunFormView(app, nullptr, QSize(240, 320));
  qputenv("CORVALIN_REGISTRY", QByteArray());
  qputenv("CORVALIN_INFRARED_FOLDER", QByteArray());
  QVERIFY(shown);
}

// Each program's pictures, kept in FORM_LOOKS_FOLDER when that names a folder (for a look at them), and
// reported as figures.
void FormLooksTest::everyProgramDrewTheForm() {
  const QString folder = qEnvironmentVariable("FORM_LOOKS_FOLDER");
  for (const QString& program : Programs()) {
    QVERIFY2(Shots().count(program), qPrintable(program + QStringLiteral(": no pictures taken")));
    const Looks& looks = Shots()[program];
    if (!folder.isEmpty()) {
      const QDir dir(folder);
      looks.paperAndLine.save(dir.filePath(program + QStringLiteral("-image.png")));
      looks.picture.save(dir.filePath(program + QStringLiteral("-picture-button.png")));
      looks.bold.save(dir.filePath(program + QStringLiteral("-bold-label.png")));
      looks.plain.save(dir.filePath(program + QStringLiteral("-plain-label.png")));
    }
    qInfo("%s: scale %.2f, paper %dx%d, picture button %dx%d, bold %d ink pixels over %d columns, plain %d over %d",
          qPrintable(program), looks.scale, looks.paperSize.width(), looks.paperSize.height(), looks.picture.width(),
          looks.picture.height(), InkOf(looks.bold).pixels, InkOf(looks.bold).columns, InkOf(looks.plain).pixels,
          InkOf(looks.plain).columns);
  }
}

// The Image item without a picture: white paper with a black line just outside it all round. Every
// program draws it in the item's own rectangle at its scale (the line along the rectangle's edge), so
// that it never covers the items beside it; the desktop and the designer, at one scale, pixel for pixel
// the same.
void FormLooksTest::imageItemsAlike() {
  if (Shots().size() != 3) QSKIP("not every program drew the form");
  const QImage& first = Shots()[Programs()[0]].paperAndLine;
  for (const QString& program : Programs()) {
    const Looks& looks = Shots()[program];
    const QByteArray name = program.toLatin1();
    const bool handheld = program == QStringLiteral("handheld");
    // The item: 80 x 50 form units at the program's scale (the handheld's 1.5: 120 x 75), less the line.
    const QSize expected(static_cast<int>(80 * looks.scale) - 2, static_cast<int>(50 * looks.scale) - 2);
    QCOMPARE(looks.paperSize, expected);
    const QImage& paper = looks.paperAndLine;
    QCOMPARE(paper.size(), expected + QSize(2, 2));
    const int right = paper.width() - 1, bottom = paper.height() - 1;
    for (const QPoint at : {QPoint(0, bottom / 2), QPoint(right, bottom / 2), QPoint(right / 2, 0),
                            QPoint(right / 2, bottom), QPoint(0, 0), QPoint(right, bottom)})
      QVERIFY2(QColor(paper.pixel(at)) == QColor(Qt::black), name + " paper line");
    for (const QPoint at : {QPoint(1, 1), QPoint(right / 2, bottom / 2), QPoint(right - 1, bottom - 1)})
      QVERIFY2(QColor(paper.pixel(at)) == QColor(Qt::white), name + " paper fill");
    if (!handheld)
      QVERIFY2(Differences(paper, first) == 0, name + " paper and line as the first program draws them");
  }
}

// A Picture Button designed right beside the Image item stays clear of its paper and line in every
// program.
void FormLooksTest::imagePaperLeavesTheItemBeside() {
  if (Shots().size() != 3) QSKIP("not every program drew the form");
  for (const QString& program : Programs()) {
    const Looks& looks = Shots()[program];
    QVERIFY2(!looks.paperPlace.intersects(looks.besidePlace),
             qPrintable(QStringLiteral("%1: the paper ends at %2, the button begins at %3")
                            .arg(program)
                            .arg(looks.paperPlace.right())
                            .arg(looks.besidePlace.left())));
  }
}

// The Picture Button without a picture: the button's size at the program's scale, the stand-in at its
// top left (fill, outline, both diagonals) alike in every program, the form beneath the rest.
void FormLooksTest::pictureButtonsAlike() {
  if (Shots().size() != 3) QSKIP("not every program drew the form");
  const QImage first = Shots()[Programs()[0]].picture.copy(0, 0, 32, 32);
  for (const QString& program : Programs()) {
    const Looks& looks = Shots()[program];
    const QByteArray name = program.toLatin1();
    const int side = static_cast<int>(30 * looks.scale + 0.5);
    QVERIFY2(qAbs(looks.picture.width() - side) <= 1 && qAbs(looks.picture.height() - side) <= 1,
             name + " picture button size");
    QVERIFY(looks.picture.width() >= 32 && looks.picture.height() >= 32);
    const QImage face = looks.picture.copy(0, 0, 32, 32);
    const QColor fill(0xC0, 0xC0, 0xC0), line(0x80, 0x80, 0x80);
    QVERIFY2(QColor(face.pixel(16, 6)) == fill, name + " stand-in fill");
    for (const QPoint at : {QPoint(0, 16), QPoint(31, 16), QPoint(16, 0), QPoint(16, 31)})
      QVERIFY2(QColor(face.pixel(at)) == line, name + " stand-in outline");
    for (const QPoint at : {QPoint(16, 16), QPoint(8, 8), QPoint(8, 23)})
      QVERIFY2(QColor(face.pixel(at)) == line, name + " stand-in diagonals");
    QVERIFY2(Differences(face, first) == 0, name + " stand-in as the first program draws it");
    QVERIFY2(QColor(looks.picture.pixel(looks.picture.width() - 2, looks.picture.height() - 2)) == QColor(Qt::white),
             name + " the form beside the stand-in");
  }
}

// The Labels: font 1 bold and font 0 plain in every program; the bold caption's ink heavier than the
// plain one's and no narrower.
void FormLooksTest::boldLabelsAlike() {
  if (Shots().size() != 3) QSKIP("not every program drew the form");
  for (const QString& program : Programs()) {
    const Looks& looks = Shots()[program];
    const QByteArray name = program.toLatin1();
    QVERIFY2(looks.boldFont && !looks.plainFont, name + " label fonts");
    const Ink bold = InkOf(looks.bold), plain = InkOf(looks.plain);
    QVERIFY2(plain.pixels > 0, name + " plain caption drawn");
    QVERIFY2(bold.pixels > plain.pixels * 11 / 10, name + " bold ink heavier than plain");
    QVERIFY2(bold.columns >= plain.columns, name + " bold no narrower than plain");
  }
}

QTEST_MAIN(FormLooksTest)
#include "form_looks_test.moc"
