// Shows the form view in the phone window, for looking at it (screenshots):
//   handheld_tour form [SCALE] [WxH] [form|menu|down|date|time]
// A scratch device holds the database "People" of the form tests and a form with every item type at the
// Smartphone scale SCALE (default 1.5). "menu" opens the soft-key menu, "down" moves the focus down
// five times (the form scrolls), "date" and "time" show Choose Date.
#include "form_fixtures.h"
#include "record_image.h"

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTimer>

#include <filesystem>

#include "choose_date_dialog.h"
#include "form_view.h"
#include "handheld_program.h"
#include "handheld_tours.h"
#include "save_fixture.h"
#include "database_messages.h"
#include "kept_values.h"
#include "internal/field_bytes.h"

using namespace corvalin;
using namespace corvalin::handheld;
using namespace corvalin::form_fixtures;

namespace {

// Builds the item with MakeItem, passing the field through (-1 when none is given), and then sets
// its caption text.
FormItem Captioned(int type, int id, int left, int top, int width, int height, const char* caption, int field = -1) {
  FormItem item = MakeItem(type, id, left, top, width, height, field);
  SetCaption(item, caption);
  return item;
}

// Adds a device form, id 1000 at the given Smartphone scale, with one or more items of each type.
// Places are given in form units, which the view multiplies by the scale. Item ids step by 10 from
// 2000.
void AddPreviewForm(FormPDB& forms, const char* scale) {
  FormRecord& form = AddDeviceForm(forms, 1000, "Every Item", scale, 300, 0xF4, 0xF4, 0xEC);
  // An empty caption with kCaptionFieldName makes the label show the bound field's name.
  FormItem nameLabel = Captioned(kItemLabel, 2000, 2, 14, 36, 12, "", kName);
  nameLabel.captionSource = kCaptionFieldName;
  AddItem(form, nameLabel);
  FormItem name = MakeItem(kItemTextEntry, 2010, 40, 14, 80, 12, kName);
  name.underline = 1;
  AddItem(form, name);
  AddItem(form, Captioned(kItemLabel, 2020, 2, 28, 36, 12, "Price"));
  FormItem price = MakeItem(kItemTextEntry, 2030, 40, 28, 40, 12, kPrice);
  price.underline = 1;
  price.styleChoice = 2;
  AddItem(form, price);
  FormItem count = MakeItem(kItemTextEntry, 2040, 84, 28, 36, 12, kCount);
  count.underline = 1;
  AddItem(form, count);
  FormItem next = Captioned(kItemButton, 2050, 124, 14, 34, 12, "Next");
  SetActions(next, 8, 0);
  next.backgroundColor[0] = 0xD0;
  next.backgroundColor[1] = 0xE0;
  AddItem(form, next);
  FormItem prev = Captioned(kItemButton, 2060, 124, 28, 34, 12, "Prev");
  SetActions(prev, 7, 0);
  AddItem(form, prev);
  FormItem group = Captioned(kItemPopup, 2070, 2, 44, 60, 12, "", kGroup);
  group.captionSource = kCaptionFieldValue;
  AddItem(form, group);
  FormItem done = Captioned(kItemCheckBox, 2080, 70, 44, 50, 12, "", kDone);
  done.captionSource = kCaptionFieldName;
  AddItem(form, done);
  // For a Shape with caption source 0 the last two numbers are the line's end point, so this is a
  // line from (2, 60) to (158, 60).
  FormItem line = MakeItem(kItemShape, 2090, 2, 60, 158, 60);
  line.captionSource = 0;
  line.backgroundColor[0] = 0x80;
  line.backgroundColor[1] = line.backgroundColor[2] = 0;
  AddItem(form, line);
  // Two tabs side by side at x 2 and 42; only the first, "Main", is marked active.
  for (int t = 0; t < 2; ++t) {
    FormItem tab = Captioned(kItemTab, 2100 + 10 * t, 2 + 40 * t, 64, 40, 12, t == 0 ? "Main" : "More");
    tab.backgroundColor[0] = tab.backgroundColor[1] = 0xE8;
    tab.backgroundColor[2] = 0xFF;
    tab.activeTab() = t == 0 ? 1 : 0;
    SetActions(tab, 0, 0);
    AddItem(form, tab);
  }
  FormItem list = MakeItem(kItemList, 2120, 2, 80, 70, 36, kGroup);
  AddItem(form, list);
  FormItem picture = Captioned(kItemPictureButton, 2130, 80, 80, 30, 30, "photo.png");
  picture.scaleToFit = 1;
  SetActions(picture, 14, 0);
  AddItem(form, picture);
  FormItem shape = MakeItem(kItemShape, 2140, 116, 80, 156, 110);
  shape.captionSource = 1;
  shape.backgroundColor[0] = shape.backgroundColor[1] = shape.backgroundColor[2] = 0;
  AddItem(form, shape);
  // The conditional label shows the Due value only when the record has a date; with no date it is
  // left out.
  FormItem due = Captioned(kItemLabel, 2150, 117, 84, 38, 24, "", kDue);
  due.captionSource = kCaptionFieldValue;
  due.visibility = kVisibleConditional;
  due.conditionField = kDue;
  AddItem(form, due);
  // The 160 x 100 Image item bound to the sketch field, where record 0's drawn picture appears.
  AddItem(form, MakeItem(kItemImage, 2160, 0, 122, 160, 100, kSketch));
  FormItem notes = MakeItem(kItemTextEntry, 2170, 2, 226, 156, 30, kNotes);
  notes.underline = 1;
  notes.scrollBar = 1;
  AddItem(form, notes);
  FormItem save = Captioned(kItemButton, 2180, 2, 262, 50, 14, "Save");
  SetActions(save, 13, 0);
  AddItem(form, save);
  FormItem cancel = Captioned(kItemButton, 2190, 60, 262, 50, 14, "Cancel");
  SetActions(cancel, 26, 0);
  AddItem(form, cancel);
}

}  // namespace

// Argument 0 is the scale and argument 2 chooses what to show; tour.size sizes the phone window.
int corvalin::handheld::FormTour(const TourSetup& tour) {
  const QString scale = tour.Arg(0, "1.5");
  const QSize size = tour.size;
  const QString what = tour.Arg(2, "form");
  const std::filesystem::path device = tour.device;
  const std::filesystem::path docs = device / "My Documents" / "Corvalin";
  // The Images folder receives photo.png, which the picture button names as its caption.
  std::filesystem::create_directories(docs / "Images");
  const std::string path = (docs / "People.pdb").string();
  if (!MakeDatabase(path, "People")) return 1;
  {
    // Record 0 gets a picture (a frame and a diagonal) and the picture button a file.
    CorvalinPDB db;
    OpenPath(db, path.c_str(), 0);
    // The buffer holds the full expanded record, so the sketch value can be set in place before
    // the record is written back.
    std::vector<uint8_t> buffer(db.FullRecordSize());
    db.ExpandRecord(0, buffer.data());
    std::vector<uint8_t> picture(kImageSlotSize, 0);
    picture[0] = 1;
    // The picture is one bit per pixel, 20 bytes per 160-pixel row, highest bit leftmost, after
    // one leading byte. For example, (9, 2) sets bit 0x40 of byte 1 + 40 + 1 = 42.
    auto set = [&](int x, int y) { picture[static_cast<size_t>(1 + y * 20 + x / 8)] |= static_cast<uint8_t>(0x80 >> (x % 8)); };
    // Rows 0 and 99 form the top and bottom of the frame; the diagonal runs y = x * 99 / 159, from
    // (0, 0) to (159, 99), with x 80 giving y 49.
    for (int x = 0; x < 160; ++x) set(x, 0), set(x, 99), set(x, x * 99 / 159);
    for (int y = 0; y < 100; ++y) set(0, y), set(159, y);
    SetFieldValue(kSketch, picture.data(), buffer.data(), db);
    uint32_t index = 0;
    // Writes the changed buffer back as record 0; any result other than 1 ends the tour with exit
    // code 1.
    if (PutRecordKeepingValues(db, &index, buffer.data(), 0, 0) != 1) return 1;
    SaveFixture(db);
    QImage photo(40, 40, QImage::Format_RGB32);
    photo.fill(QColor(0x30, 0x80, 0xC0));
    QPainter p(&photo);
    p.setBrush(QColor(0xF0, 0xD0, 0x40));
    p.drawEllipse(10, 6, 20, 20);
    p.end();
    photo.save(QString::fromStdString((docs / "Images" / "photo.png").string()));
  }
  FormPDB forms;
  AddPreviewForm(forms, scale.toLatin1().constData());
  // The forms file is saved beside People.pdb under the database name "People", so that the device
  // lookup finds it when the form view opens.
  if (!SaveForms(forms, path, "People")) return 1;
  HandheldProgram program(size, device.string());
  std::string error;
  program.Start("", &error);
  HandheldApp& app = program.App();
  app.Settings().SetSamplesOffered(true);
  // A zero-delay timer runs once QApplication::exec has started the event loop, so the database
  // opens inside the running program.
  QTimer::singleShot(0, [&] {
    if (!app.OpenDatabaseFile(path)) return;
    // Record 0 is the one given the picture, opened as a stored record rather than a new one.
    app.State().CurrentRecord = 0;
    app.State().EditingNewRecord = 0;
    if (what == "date" || what == "time") {
      ChooseDateState state;
      // Mode 1 shows the calendar, and mode 0 shows the time picker.
      state.ChooseDateMode = what == "date" ? 1 : 0;
      state.ChosenMonth = 3, state.ChosenDay = 14, state.ChosenYear = 1985;
      state.ChosenHour = 9, state.ChosenMinute = 30;
      RunChooseDate(app, app.MainWindow(), state);
      return;
    }
    // This timer is queued before formView is called, so it fires while the form view is up and
    // can find its dialog in the phone window.
    QTimer::singleShot(300, [&] {
      auto* view = program.Phone().findChild<FormViewDialog*>();
      if (!view) return;
      if (what == "menu") view->Bar()->PressRight();
      if (what == "down") {
        view->SetEditMode(0);  // the caret leaves the first text entry
        // Each step moves the focus to the item below, which scrolls that item into view.
        for (int k = 0; k < 8; ++k) view->FocusItemBelow();
      }
    });
    app.Screens().formView(app.MainWindow());
  });
  // Returns the event loop's exit code once the window closes.
  return QApplication::exec();
}
