// Shows the designed-form window on a database for a look at it (not a test):
//   form_preview DATABASE.PDB [ROW [FORMID]]
//   form_preview --make DATABASE.PDB
// opens the database in a window and opens its record on grid row ROW (from 1, default 1) in its
// designed form, switched to form FORMID when given. --make writes a database named "Preview" with a forms file beside it whose start form
// has an item of every kind (buttons, a popup panel, a check box, text entries, labels, a List, shapes,
// tabs, an image and a picture button).
#include "form_fixtures.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "database_files.h"
#include "db_list_view.h"
#include "desktop_services.h"
#include "form_load_form.h"
#include "main_window.h"
#include "record_editor_windows.h"
#include "stub_neighbours.h"

using namespace corvalin;
using namespace corvalin::form_fixtures;

namespace {

// Each value is cast to uint8_t, so the caller must pass 0 to 255 for the colour to come out as
// written. Both forms, the tabs, the shapes and the labels take their colours through this.
void Colour(uint8_t rgb[3], int r, int g, int b) {
  rgb[0] = static_cast<uint8_t>(r);
  rgb[1] = static_cast<uint8_t>(g);
  rgb[2] = static_cast<uint8_t>(b);
}

// Returns 0 only when both the database and the forms file were written, and 1 as soon as either
// fails. The PNG is written beside the database, so the picture button's caption can point at a
// file that exists.
int Make(const std::string& path) {
  if (!MakeDatabase(path, "Preview")) return 1;
  // A small picture for the picture button.
  const std::string picturePath = QFileInfo(QString::fromStdString(path)).dir().filePath(QStringLiteral("preview_logo.png")).toStdString();
  // The 40 by 40 image fits the picture button's 20 by 20 area only because scaleToFit is set on
  // that item below.
  QImage logo(40, 40, QImage::Format_RGB32);
  logo.fill(QColor(40, 90, 160));
  QPainter p(&logo);
  p.setPen(Qt::white);
  p.drawEllipse(6, 6, 28, 28);
  // The painter is ended before save so the finished circle is in the image that is written.
  p.end();
  logo.save(QString::fromStdString(picturePath));

  FormPDB forms;
  // Form 1000 opens both when editing and when adding a record on the desktop, so the preview's
  // row click lands here.
  FormRecord& form = AddForm(forms, 1000, "Contact");
  form.startDesktopEdit = form.startDesktopNew = 1;
  form.formHeight = 200;
  form.showDetailsButton = form.showNewButton = 1;
  form.titleMode() = 3;
  Colour(form.formColor, 236, 240, 248);

  // The two tabs are 50 wide at x 1 and x 51, so they sit edge to edge. The shape line starts at x
  // 101, where the second tab ends. Only the first tab is marked active on this form.
  FormItem tabMain = MakeItem(kItemTab, 2000, 1, 1, 50, 14);
  SetCaption(tabMain, "Main");
  tabMain.activeTab() = 1;
  Colour(tabMain.backgroundColor, 236, 240, 248);
  AddItem(form, tabMain);
  FormItem tabMore = MakeItem(kItemTab, 2010, 51, 1, 50, 14);
  SetCaption(tabMore, "More");
  Colour(tabMore.backgroundColor, 200, 210, 230);
  // The last argument is 1100, the id of the "More" form added further down.
  SetActions(tabMore, 1, 0, 1100);
  AddItem(form, tabMore);
  FormItem line = MakeItem(kItemShape, 2020, 101, 15, 160, 15);
  line.captionSource = 0;
  Colour(line.backgroundColor, 0, 0, 0);
  AddItem(form, line);

  // The labels show their field's name and sit left of the entries that start at x 42. The same
  // rows hold the Name entry at y 19 and the Count entry at y 33.
  FormItem nameLabel = MakeItem(kItemLabel, 2030, 4, 20, 36, 11, kName);
  nameLabel.captionSource = kCaptionFieldName;
  nameLabel.font = 1;
  AddItem(form, nameLabel);
  AddItem(form, MakeItem(kItemTextEntry, 2040, 42, 19, 114, 12, kName));
  FormItem countLabel = MakeItem(kItemLabel, 2050, 4, 34, 36, 11, kCount);
  countLabel.captionSource = kCaptionFieldName;
  AddItem(form, countLabel);
  AddItem(form, MakeItem(kItemTextEntry, 2060, 42, 33, 40, 12, kCount));
  // The minus and plus buttons are bound to Count and fill the gap between the Count entry, which
  // ends at x 82, and the Double label at x 120.
  FormItem minus = MakeItem(kItemButton, 2070, 86, 33, 14, 12, kCount);
  SetCaption(minus, "-");
  SetActions(minus, 24, 0);
  Colour(minus.backgroundColor, 220, 220, 220);
  AddItem(form, minus);
  FormItem plus = MakeItem(kItemButton, 2080, 102, 33, 14, 12, kCount);
  SetCaption(plus, "+");
  SetActions(plus, 23, 0);
  Colour(plus.backgroundColor, 220, 220, 220);
  AddItem(form, plus);
  FormItem doubled = MakeItem(kItemLabel, 2090, 120, 34, 36, 11, kDouble);
  doubled.captionSource = kCaptionFieldValue;
  Colour(doubled.textColor, 128, 0, 0);
  AddItem(form, doubled);
  // The popup panel shows the Group value as its caption. The List at x 84 further down is bound
  // to the same field.
  FormItem groupPanel = MakeItem(kItemPopup, 2100, 42, 47, 60, 12, kGroup);
  groupPanel.captionSource = kCaptionFieldValue;
  AddItem(form, groupPanel);
  FormItem done = MakeItem(kItemCheckBox, 2110, 106, 47, 50, 12, kDone);
  done.captionSource = kCaptionFieldName;
  AddItem(form, done);
  // The frame spans y 62 to 172 and encloses the notes, the List, the conditional label, the
  // image, the picture button and the arrow buttons.
  FormItem frame = MakeItem(kItemShape, 2120, 3, 62, 158, 110);
  frame.captionSource = 1;
  Colour(frame.backgroundColor, 90, 110, 160);
  AddItem(form, frame);
  FormItem notes = MakeItem(kItemTextEntry, 2130, 5, 64, 75, 34, kNotes);
  notes.scrollBar = 1;
  AddItem(form, notes);
  AddItem(form, MakeItem(kItemList, 2140, 84, 64, 72, 34, kGroup));
  // This label has no field. It takes its text from SetCaption and is shown only under the
  // condition set on the Done field.
  FormItem whenDone = MakeItem(kItemLabel, 2150, 5, 100, 75, 11);
  SetCaption(whenDone, "Finished: well done!");
  whenDone.visibility = kVisibleConditional;
  whenDone.conditionField = kDone;
  Colour(whenDone.textColor, 0, 120, 0);
  AddItem(form, whenDone);
  FormItem dueLabel = MakeItem(kItemLabel, 2160, 84, 100, 72, 11, kDue);
  dueLabel.captionSource = kCaptionFieldValue;
  AddItem(form, dueLabel);
  // The caption holds the file path of the PNG saved above, not display text. At x 85 it starts
  // exactly where the image, 5 plus 80 wide, ends.
  FormItem picture = MakeItem(kItemPictureButton, 2170, 85, 120, 20, 20);  // right beside the Image
  SetCaption(picture, picturePath.c_str());
  picture.scaleToFit = 1;
  AddItem(form, picture);
  FormItem previous = MakeItem(kItemButton, 2180, 130, 143, 24, 12);
  SetCaption(previous, "<");
  SetActions(previous, 7, 0);
  AddItem(form, previous);
  FormItem next = MakeItem(kItemButton, 2190, 130, 157, 24, 12);
  SetCaption(next, ">");
  SetActions(next, 8, 0);
  AddItem(form, next);
  AddItem(form, MakeItem(kItemImage, 2200, 5, 112, 80, 50, kSketch));

  // The second form copies both tab items under new ids. Here "Main" is inactive and "More"
  // active, the mirror of the first form, so the pair reads as one tab strip across the two forms.
  FormRecord& more = AddForm(forms, 1100, "More");
  more.formHeight = 200;
  Colour(more.formColor, 200, 210, 230);
  FormItem back = tabMain;
  back.itemId = 3000;
  back.activeTab() = 0;
  SetActions(back, 2, 0);
  AddItem(more, back);
  FormItem active = tabMore;
  active.itemId = 3010;
  active.activeTab() = 1;
  SetActions(active, 0, 0);
  AddItem(more, active);
  FormItem dates = MakeItem(kItemList, 3020, 5, 20, 70, 60, kDue);
  AddItem(more, dates);
  FormItem at = MakeItem(kItemLabel, 3030, 80, 20, 70, 12, kAt);
  at.captionSource = kCaptionFieldValue;
  at.font = 2;
  AddItem(more, at);
  // The forms are saved under the same "Preview" name given to the database.
  return SaveForms(forms, path, "Preview") ? 0 : 1;
}

}  // namespace

// --make needs only QImage and QPainter, so a QGuiApplication is enough. Every other use opens
// widgets and needs a QApplication. Any other argument count with --make falls through and treats
// "--make" as the database path.
int main(int argc, char** argv) {
  if (argc == 3 && QString::fromLocal8Bit(argv[1]) == QLatin1String("--make")) {
    QGuiApplication app(argc, argv);  // the picture is drawn with Qt
    return Make(argv[2]);
  }
  QApplication app(argc, argv);
  // Returns 2 with no database path, after the application already exists.
  if (argc < 2) return 2;
  const QString path = QString::fromLocal8Bit(argv[1]);
  // toInt yields 0 for text that is no number. A row of 0 or less is clicked as row 1 below. A
  // FORMID of -1 means no form switch.
  const int row = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 1;
  const int formId = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : -1;
  QtDesktopServices services;
  StubNeighbours stubs;
  DatabaseFiles files(stubs.Neighbours());
  RecordEditorWindows windows(stubs.Neighbours());
  TDatabaseListView main(services.Services(), stubs.Neighbours());
  main.resize(1000, 760);
  main.show();
  // The open runs 300 ms after the event loop starts, with the main window already shown. The
  // lambda captures locals by reference; they outlive it because app.exec() returns only after it
  // has run.
  QTimer::singleShot(300, [&] {
    if (files.OpenDatabaseFile(main, path, 0) != 1) return;
    TDBListView* list = DatabaseFiles::DatabaseWindow(main, 0);
    // Clicking column 0 of the grid row opens that record, which puts its form into FormView.
    list->GridClickCell(row > 0 ? row : 1, 0);
    // The switch happens only if the record view is a TFormLoadForm and a FORMID was given.
    if (auto* form = dynamic_cast<TFormLoadForm*>(list->FormView()); form && formId >= 0) form->SwitchToForm(formId);
  });
  return app.exec();
}
