/*
 * Builds the designer's tool windows other than the details panel: a browser of the forms in the
 * loaded forms file with arrows that reorder them, a list of the current design window's items
 * with arrows that change their tab order, a dialog of resolution hints, and the platform preview
 * settings. DesignerToolWindows wraps the panel and these windows each in a ToolDock, docks them
 * around the main window, restores their saved places and forwards the main window's calls to
 * them. The browser writes the chosen form index into the program state on every selection change.
 * The item list acts only on a design window that is still open. The preview settings use a
 * `filling_` flag so that values they set themselves are not applied back to a design window.
 */
#include "tool_windows.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>

#include "db_info.h"
#include "desktop_services.h"
#include "details_panel.h"
#include "edit_form.h"
#include "forms_form.h"
#include "item_description.h"
#include "registry_store.h"
#include "surface_rules.h"
#include "cp1252_text.h"

#undef slots
#include "forms_file.h"

namespace corvalin {
namespace designer {

namespace {

// Creates the arrow button hidden and 24 x 24; callers show it only when the chosen row can move
// that way.
QToolButton* Arrow(QWidget* parent, const char* name, Qt::ArrowType type) {
  auto* b = new QToolButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  b->setArrowType(type);
  b->setFixedSize(24, 24);
  b->hide();
  return b;
}

// A list (`listName`) that takes the spare room of `layout`, with the hidden up and down arrows
// ("MoveFormUp", "MoveFormDown") that reorder its entries at its right.
QListWidget* AddOrderedList(QWidget* owner, QVBoxLayout* layout, const char* listName, QToolButton** up,
                            QToolButton** down) {
  auto* row = new QHBoxLayout;
  auto* list = new QListWidget(owner);
  list->setObjectName(QString::fromLatin1(listName));
  row->addWidget(list, 1);
  // The arrows form a column with up at the top and down at the bottom, kept apart by a stretch;
  // both lists name them "MoveFormUp" and "MoveFormDown".
  auto* arrows = new QVBoxLayout;
  *up = Arrow(owner, "MoveFormUp", Qt::UpArrow);
  *down = Arrow(owner, "MoveFormDown", Qt::DownArrow);
  arrows->addWidget(*up);
  arrows->addStretch(1);
  arrows->addWidget(*down);
  row->addLayout(arrows);
  layout->addLayout(row, 1);
  return list;
}

QPushButton* Button(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}

// The resolution lists per platform and the size of each entry.
const QStringList kResolutions[4] = {
    {"640x480", "800x600", "1024x768", "Other"},
    {"160x160/320x320", "480x320", "320x480", "Other"},
    {"240x320", "240x240", "480x640", "320x240", "640x480", "Other"},
    {"176x220", "320x240"},
};
// One resolution entry and the width and height that go with it.
struct Resolution {
  const char* entry;
  int width;
  int height;
};
// The width and height written into the boxes when an entry is chosen; these can differ from the
// entry's name, e.g. "320x480" fills in 160 x 240.
constexpr Resolution kSizes[] = {{"160x160/320x320", 160, 160}, {"480x320", 240, 160}, {"320x480", 160, 240},
                                 {"240x240", 240, 240},         {"240x320", 240, 320}, {"480x640", 480, 640},
                                 {"320x240", 320, 240},         {"176x220", 176, 220}, {"640x480", 640, 480},
                                 {"800x600", 800, 600},         {"1024x768", 1024, 768}};
// The entry recognised for a stored size.
constexpr Resolution kRecognised[] = {{"160x160/320x320", 160, 160}, {"480x320", 480, 320}, {"320x480", 320, 480},
                                      {"240x240", 240, 240},         {"240x320", 240, 320}, {"480x640", 480, 640},
                                      {"320x240", 320, 240},         {"640x480", 640, 480}, {"800x600", 800, 600},
                                      {"1024x768", 1024, 768}};

// Parses the trimmed text as an integer and gives 0 on empty or non-numeric text, e.g. " 12 "
// gives 12 and "12a" gives 0.
int Number(const QString& text) {
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  return ok ? value : 0;
}

// Indexed by platform in the order of the PlatformPreview entries (desktop, Palm, Pocket PC,
// Smartphone); the texts use "\r\n", which the hints dialog turns into "\n".
const char* const kHintTexts[4] = {
    "A form designed for a handheld looks tiny on a desktop screen: a form of 160 x 160 on a screen of about "
    "1024 x 768. Forms on the desktop are therefore commonly scaled by about 2; the desktop has a scale factor of "
    "its own, and a scale of 1:1 works as well.\r\n\r\nWith scaling, the size you enter is multiplied: a form as "
    "large as the screen at scale 2 is far too big. The task bar and the window's own bars are not part of the "
    "size you enter.",
    "The first Palm OS devices had a resolution of 160 x 160. Devices of 320 x 320 double older applications, so a "
    "form of 160 x 160 fills a 320 x 320 screen.\r\n\r\nChoosing 320x480 as the device resolution shows a guide box "
    "of 160 x 240, the space such a device offers.",
    "The first Pocket PC devices have screens of 240 x 320, including the top bar (start button, status) and the "
    "menu bar at the bottom, which leaves about 240 x 268 for a form.\r\n\r\nVGA devices (480 x 640) usually double "
    "older applications, so forms are designed as for 240 x 320, unless the device runs without that scaling: then "
    "choose its true resolution.",
    "Older Smartphone devices ran 176x220 resolution but newer devices are\r\nrunning 320x240 and higher "
    "resolutions",
};

}  // namespace

// ---- TFormBrowser ----

TFormBrowser::TFormBrowser(TFormsForm& main) : main_(main) {
  setObjectName(QStringLiteral("FormBrowser"));
  setWindowTitle(QStringLiteral("Form Browser"));
  resize(217, 519);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 0);
  // The list takes the spare room; its arrows stay hidden until a row that can move is chosen.
  FormsList = AddOrderedList(this, layout, "FormsList", &MoveFormUp, &MoveFormDown);
  auto* buttons = new QHBoxLayout;
  OpenButton = Button(this, "OpenButton", QStringLiteral("Open"));
  NewButton = Button(this, "NewButton", QStringLiteral("New"));
  DeleteButton = Button(this, "DeleteButton", QStringLiteral("Delete"));
  for (QPushButton* b : {OpenButton, NewButton, DeleteButton}) buttons->addWidget(b);
  layout->addLayout(buttons);
  auto* status = new QStatusBar(this);
  status->setObjectName(QStringLiteral("StatusBar1"));
  status->setSizeGripEnabled(false);
  layout->addWidget(status);
  // Both signals refresh the arrows and the chosen form: a click also counts when it lands on the
  // row that is already current, where currentRowChanged does not fire.
  connect(FormsList, &QListWidget::itemClicked, this, &TFormBrowser::UpdateArrows);
  connect(FormsList, &QListWidget::currentRowChanged, this, &TFormBrowser::UpdateArrows);
  connect(FormsList, &QListWidget::itemDoubleClicked, this, &TFormBrowser::OpenClick);
  connect(OpenButton, &QPushButton::clicked, this, &TFormBrowser::OpenClick);
  connect(NewButton, &QPushButton::clicked, this, &TFormBrowser::NewClick);
  connect(DeleteButton, &QPushButton::clicked, this, &TFormBrowser::DeleteClick);
  connect(MoveFormUp, &QToolButton::clicked, this, &TFormBrowser::MoveFormUpClick);
  connect(MoveFormDown, &QToolButton::clicked, this, &TFormBrowser::MoveFormDownClick);
}

// The list is rebuilt on every show, since the forms can change while the browser is hidden;
// RefreshList resets the chosen form, so the command state is updated after it.
void TFormBrowser::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  RefreshList();
  main_.UpdateCommandState();
}

// Maps the current row to a form index through `indices_`, because forms that come back null are
// skipped: with form 1 null, row 1 is form 2. A current row without a selected item counts as no
// choice (-1).
int TFormBrowser::ChosenIndex() const {
  const int row = FormsList->currentRow();
  return row >= 0 && row < static_cast<int>(indices_.size()) && FormsList->currentItem() &&
                 FormsList->currentItem()->isSelected()
             ? indices_[static_cast<size_t>(row)]
             : -1;
}

// The chosen form is reset first, and signals are blocked so that clearing and refilling do not
// run UpdateArrows part way through. If the file is not loaded, the list stays empty.
void TFormBrowser::RefreshList() {
  main_.Program().chosenForm = -1;
  const QSignalBlocker block(FormsList);
  FormsList->clear();
  indices_.clear();
  const FormPDB& forms = *main_.Program().forms;
  if (forms.IsLoaded()) {
    for (int n = 0; n < forms.GetFormCount(); ++n) {
      const FormRecord* form = forms.GetForm(n);
      if (!form) continue;
      FormsList->addItem(FromCp1252Field(form->formName));
      indices_.push_back(n);
    }
  }
  // With no current row, UpdateArrows hides both arrows and sets the chosen form to -1.
  FormsList->setCurrentRow(-1);
  UpdateArrows();
}

// The up arrow shows for any row but the first and the down arrow for any row but the last; with 3
// rows and row 2 chosen, only the up arrow shows.
void TFormBrowser::UpdateArrows() {
  const int n = ChosenIndex();
  main_.Program().chosenForm = n;
  const int row = n < 0 ? -1 : FormsList->currentRow();
  MoveFormUp->setVisible(row > 0);
  MoveFormDown->setVisible(row >= 0 && row < FormsList->count() - 1);
}

// Opens nothing when no entry is chosen, but still writes -1 as the chosen form.
void TFormBrowser::OpenClick() {
  const int n = ChosenIndex();
  main_.Program().chosenForm = n;
  if (n < 0) return;
  main_.ShowForm(n);
}

void TFormBrowser::NewClick() { main_.CreateNewForm(); }

void TFormBrowser::DeleteClick() { main_.DeleteFormAt(ChosenIndex()); }

void TFormBrowser::MoveFormDownClick() { MoveChosenForm(true); }

void TFormBrowser::MoveFormUpClick() { MoveChosenForm(false); }

// The form index, not the row, goes to the file's move; FormsSwapped runs only when the move
// succeeded, with the neighbour below (n + 1) or above (n - 1).
void TFormBrowser::MoveChosenForm(bool down) {
  const int n = ChosenIndex();
  if (n < 0) return;
  FormPDB& forms = *main_.Program().forms;
  if (down ? forms.MoveFormDown(n) : forms.MoveFormUp(n)) main_.FormsSwapped(n, down ? n + 1 : n - 1);
  RefreshList();  // no entry chosen afterwards: the arrows hide
}

// ---- TSelectItemForm ----

TSelectItemForm::TSelectItemForm(TFormsForm& main) : main_(main) {
  setObjectName(QStringLiteral("SelectItemForm"));
  setWindowTitle(QStringLiteral("Select Item in Form"));
  resize(279, 293);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  // Two wrapped instructions above the list: a double click selects an item, a single click
  // chooses it for reordering.
  for (const QString& text : {QStringLiteral("Double click an item to select it on the form "),
                              QStringLiteral("Single click an item to adjust it's tab order")}) {
    auto* label = new QLabel(text, this);
    label->setWordWrap(true);
    layout->addWidget(label);
  }
  ItemsList = AddOrderedList(this, layout, "ItemsList", &MoveFormUp, &MoveFormDown);
  connect(ItemsList, &QListWidget::itemClicked, this, &TSelectItemForm::ItemsListClick);
  connect(ItemsList, &QListWidget::itemDoubleClicked, this, &TSelectItemForm::ItemsListDoubleClick);
  connect(MoveFormUp, &QToolButton::clicked, this, &TSelectItemForm::MoveFormUpClick);
  connect(MoveFormDown, &QToolButton::clicked, this, &TSelectItemForm::MoveFormDownClick);
}

// Gives the design window only while the program's window list still holds it and it is a
// TEditForm; otherwise null, so a closed window is never touched.
TEditForm* TSelectItemForm::Window() const {
  DesignWindow* window = window_.data();
  return window && main_.Program().windows.contains(window) ? dynamic_cast<TEditForm*>(window) : nullptr;
}

// The list and arrows are cleared first, so a closed or non-edit window leaves an empty list under
// the default title.
void TSelectItemForm::ShowItemsOf(DesignWindow* window) {
  window_ = window;
  ItemsList->clear();
  MoveFormUp->hide();
  MoveFormDown->hide();
  TEditForm* w = Window();
  const FormRecord* form = w ? w->Form() : nullptr;
  if (!form) {
    setWindowTitle(QStringLiteral("Select Item in Form"));
    return;
  }
  // Row k is item k; at most kMaxFormItems rows are listed, whatever `itemCount` says.
  for (int k = 0; k < form->itemCount && k < kMaxFormItems; ++k)
    ItemsList->addItem(FromCp1252(DescribeFormItem(k, *form, *main_.Program().layout, true)));
  setWindowTitle(QStringLiteral("Select Item- %1").arg(FromCp1252Field(form->formName)));
}

void TSelectItemForm::ItemsListClick() {
  const int row = ItemsList->currentRow();
  MoveFormDown->setVisible(row >= 0 && row < ItemsList->count() - 1);
  MoveFormUp->setVisible(row > 0);
}

// The current row is used as the item index, since rows and items match one to one.
void TSelectItemForm::ItemsListDoubleClick() {
  if (TEditForm* w = Window()) {
    w->SelectItem(ItemsList->currentRow());
    w->PlaceHandles(ItemsList->currentRow());
  }
}

// Does nothing for an out-of-range index, a missing form or a == b.
void TSelectItemForm::SwapItems(int a, int b) {
  TEditForm* w = Window();
  FormRecord* form = w ? w->Form() : nullptr;
  if (!form || a < 0 || b < 0 || a >= form->itemCount || b >= form->itemCount || a == b) return;
  std::swap(form->items[a], form->items[b]);
  // Set-focus actions refer to items by index, so each one aimed at a swapped item is re-aimed:
  // after swapping 2 and 3, an action aimed at 2 aims at 3.
  for (int k = 0; k < form->itemCount; ++k) {
    for (FormItemAction* action : {&form->items[k].action1, &form->items[k].action2}) {
      if (action->actionCode != kActionSetFocus) continue;
      if (action->actionTarget == a) action->actionTarget = static_cast<uint16_t>(b);
      else if (action->actionTarget == b) action->actionTarget = static_cast<uint16_t>(a);
    }
  }
  // Marks the form's record dirty so the reorder is written with the file.
  main_.Program().forms->MarkFormDirty(w->FormIndex());
  // The design window follows: its controls in the new order, its selection on the same item.
  const int selected = w->SelectedItem();
  w->BuildForm();
  // The selection follows the moved item: if item a was selected, b is selected now; any other
  // selection stays.
  const int follow = selected == a ? b : selected == b ? a : selected;
  w->SelectItem(follow);
  w->PlaceHandles(follow);
  // Refilling the list clears its current row and hides the arrows; the move handlers below
  // restore both.
  ShowItemsOf(w);
}

void TSelectItemForm::MoveFormDownClick() {
  const int n = ItemsList->currentRow();
  if (n < 0 || n >= ItemsList->count() - 1) return;
  SwapItems(n, n + 1);
  // Re-chooses the moved item at its new row, and ItemsListClick shows the arrows that fit that
  // row.
  ItemsList->setCurrentRow(n + 1);
  ItemsListClick();
}

void TSelectItemForm::MoveFormUpClick() {
  const int n = ItemsList->currentRow();
  if (n <= 0) return;
  SwapItems(n, n - 1);
  ItemsList->setCurrentRow(n - 1);
  ItemsListClick();
}

// ---- TDeviceResolutionHints ----

TDeviceResolutionHints::TDeviceResolutionHints(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("DeviceResolutionHints"));
  setWindowTitle(QStringLiteral("Device Resolution Hints"));
  resize(406, 339);
  auto* layout = new QVBoxLayout(this);
  // The page names in platform order, matching `kHintTexts`.
  static const char* const kNames[4] = {"DesktopHints", "PalmHints", "PocketPCHints", "SmartphoneHints"};
  for (int p = 0; p < 4; ++p) {
    Hints[p] = new QPlainTextEdit(this);
    Hints[p]->setObjectName(QString::fromLatin1(kNames[p]));
    Hints[p]->setReadOnly(true);
    Hints[p]->setPlainText(QString::fromLatin1(kHintTexts[p]).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // Each page starts hidden; ShowHintsFor shows the one for the chosen platform.
    Hints[p]->hide();
    layout->addWidget(Hints[p], 1);
  }
  auto* ok = Button(this, "OKButton", QStringLiteral("OK"));
  ok->setDefault(true);
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  row->addWidget(ok);
  layout->addLayout(row);
  connect(ok, &QPushButton::clicked, this, [this] { done(kModalOk); });
  // Centres the dialog over the parent: a parent 1000 wide at x = 100 puts this 406-wide dialog at
  // x = 100 + 297 = 397.
  if (parent) {
    const QRect r = parent->geometry();
    move(r.x() + (r.width() - width()) / 2, r.y() + (r.height() - height()) / 2);
  }
}

// Only the page of `platform` shows; a value outside 0..3 hides all of them.
void TDeviceResolutionHints::ShowHintsFor(int platform) {
  for (int p = 0; p < 4; ++p) Hints[p]->setVisible(p == platform);
}

// ---- TPlatformPreviewSettings ----

TPlatformPreviewSettings::TPlatformPreviewSettings(TFormsForm& main) : main_(main) {
  setObjectName(QStringLiteral("PlatformPreviewSettings"));
  setWindowTitle(QStringLiteral("Platform Preview Settings"));
  resize(278, 313);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  auto* platform = new QGroupBox(QStringLiteral("Choose Platform to Preview"), this);
  auto* p = new QVBoxLayout(platform);
  PlatformPreview = new QComboBox(platform);
  PlatformPreview->setObjectName(QStringLiteral("PlatformPreview"));
  PlatformPreview->addItems({QStringLiteral("Windows Desktop"), QStringLiteral("Palm OS PDAs"),
                             QStringLiteral("Windows Mobile PocketPC"), QStringLiteral("Windows Mobile Smartphone")});
  HintsLink = new QLabel(QStringLiteral("Click here for tips on the resolution of this platform"), platform);
  HintsLink->setObjectName(QStringLiteral("HintsLink"));
  HintsLink->setStyleSheet(QStringLiteral("QLabel { color: navy; text-decoration: underline; }"));
  HintsLink->setCursor(Qt::PointingHandCursor);
  HintsLink->setWordWrap(true);
  HintsLink->installEventFilter(this);
  p->addWidget(PlatformPreview);
  p->addWidget(HintsLink);
  layout->addWidget(platform);
  auto* scaling = new QGroupBox(QStringLiteral("Scaling of Window During Design Time"), this);
  auto* s = new QGridLayout(scaling);
  UseScaling = new QCheckBox(QStringLiteral("Use Scaling Setting of Platform"), scaling);
  UseScaling->setObjectName(QStringLiteral("UseScaling"));
  // Scaling by the platform is on by default, so the factor and its label start hidden.
  UseScaling->setChecked(true);
  ScaleFactorLabel = new QLabel(QStringLiteral("Scale Factor"), scaling);
  ScaleFactor = new QComboBox(scaling);
  ScaleFactor->setObjectName(QStringLiteral("ScaleFactor"));
  ScaleFactor->setEditable(true);
  ScaleFactor->addItems({QStringLiteral("1"), QStringLiteral("1.5"), QStringLiteral("2")});
  ScaleFactor->setCurrentText(QStringLiteral("2"));
  ScaleFactorLabel->hide();
  ScaleFactor->hide();
  s->addWidget(UseScaling, 0, 0, 1, 2);
  s->addWidget(ScaleFactorLabel, 1, 0);
  s->addWidget(ScaleFactor, 1, 1);
  layout->addWidget(scaling);
  auto* resolution = new QGroupBox(QStringLiteral("Device Resolution/Orientation"), this);
  auto* r = new QGridLayout(resolution);
  DeviceResolution = new QComboBox(resolution);
  DeviceResolution->setObjectName(QStringLiteral("DeviceResolution"));
  WidthLabel = new QLabel(QStringLiteral("Width"), resolution);
  HeightLabel = new QLabel(QStringLiteral("Height"), resolution);
  ValueWidth = new QLineEdit(resolution);
  ValueWidth->setObjectName(QStringLiteral("ValueWidth"));
  ValueHeight = new QLineEdit(resolution);
  ValueHeight->setObjectName(QStringLiteral("ValueHeight"));
  r->addWidget(DeviceResolution, 0, 0, 1, 4);
  r->addWidget(WidthLabel, 1, 0);
  r->addWidget(ValueWidth, 1, 1);
  r->addWidget(HeightLabel, 1, 2);
  r->addWidget(ValueHeight, 1, 3);
  layout->addWidget(resolution);
  layout->addStretch(1);
  // Starts with the size boxes hidden and the desktop resolutions listed.
  SetBoxesShown(false);
  FillResolutions(0);
  // Each handler is skipped while `filling_` is set, so values the code sets itself are not
  // applied to a window.
  connect(PlatformPreview, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) PlatformPreviewChange();
  });
  connect(DeviceResolution, &QComboBox::currentIndexChanged, this, [this] {
    if (!filling_) DeviceResolutionChange();
  });
  // The factor's visibility follows the check box even while filling; only the apply step is
  // skipped.
  connect(UseScaling, &QCheckBox::toggled, this, [this] {
    ScaleFactorLabel->setVisible(!UseScaling->isChecked());
    ScaleFactor->setVisible(!UseScaling->isChecked());
    if (!filling_) ApplyPreviewSettings();
  });
  connect(ScaleFactor, &QComboBox::currentTextChanged, this, [this] {
    if (!filling_) ApplyPreviewSettings();
  });
  for (QLineEdit* edit : {ValueWidth, ValueHeight})
    connect(edit, &QLineEdit::textChanged, this, [this] {
      if (!filling_) ApplyPreviewSettings();
    });
}

// Makes the label work as a link: a mouse release on it opens the hints, and the event goes no
// further.
bool TPlatformPreviewSettings::eventFilter(QObject* watched, QEvent* event) {
  if (watched == HintsLink && event->type() == QEvent::MouseButtonRelease) {
    HintsClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TPlatformPreviewSettings::SetBoxesShown(bool shown) {
  for (QWidget* w : std::initializer_list<QWidget*>{WidthLabel, HeightLabel, ValueWidth, ValueHeight}) w->setVisible(shown);
}

// Saves and restores the previous `filling_` value rather than clearing it, so a call from a
// caller that is already filling stays guarded. A platform outside 0..3 leaves the list empty.
void TPlatformPreviewSettings::FillResolutions(int platform) {
  const bool was = filling_;
  filling_ = true;
  DeviceResolution->clear();
  if (platform >= 0 && platform < 4) DeviceResolution->addItems(kResolutions[platform]);
  filling_ = was;
}

// Lists the platform's resolutions and chooses the first one silently, applies the settings, then
// lets DeviceResolutionChange write that entry's size and apply again; choosing Palm fills in 160
// and 160.
void TPlatformPreviewSettings::PlatformPreviewChange() {
  const int platform = PlatformPreview->currentIndex();
  if (platform >= 0 && platform < 4) {
    FillResolutions(platform);
    const bool was = filling_;
    filling_ = true;
    DeviceResolution->setCurrentIndex(0);
    filling_ = was;
  }
  ApplyPreviewSettings();
  DeviceResolutionChange();
}

// "Other" shows the boxes and keeps their values. A known entry hides the boxes, fills in its size
// silently and applies it. An empty or unknown entry returns without applying.
void TPlatformPreviewSettings::DeviceResolutionChange() {
  const QString entry = DeviceResolution->currentText();
  if (entry == QLatin1String("Other")) {
    SetBoxesShown(true);
  } else {
    bool known = false;
    for (const Resolution& size : kSizes) {
      if (entry != QLatin1String(size.entry)) continue;
      known = true;
      SetBoxesShown(false);
      const bool was = filling_;
      filling_ = true;
      ValueWidth->setText(QString::number(size.width));
      ValueHeight->setText(QString::number(size.height));
      filling_ = was;
    }
    if (!known) return;
  }
  ApplyPreviewSettings();
}

// The last entry of `kRecognised` that matches the size wins, and no match chooses "Other". If
// that entry is not in the current platform's list, findText gives -1 and no entry is chosen.
// Nothing is applied, since filling is set.
void TPlatformPreviewSettings::SelectResolution(int width, int height) {
  const bool was = filling_;
  filling_ = true;
  const char* recognised = nullptr;
  for (const Resolution& size : kRecognised)
    if (size.width == width && size.height == height) recognised = size.entry;
  if (recognised) {
    DeviceResolution->setCurrentIndex(DeviceResolution->findText(QString::fromLatin1(recognised)));
    SetBoxesShown(false);
  } else {
    DeviceResolution->setCurrentIndex(DeviceResolution->findText(QStringLiteral("Other")));
    SetBoxesShown(true);
  }
  filling_ = was;
}

// Works on the main window's current design window, not on the one last shown. An unreadable
// factor becomes 0.0, and unreadable sizes become 0 through Number.
void TPlatformPreviewSettings::ApplyPreviewSettings() {
  auto* window = dynamic_cast<TEditForm*>(main_.CurrentWindow());
  if (!window) return;
  TEditForm::PreviewSettings& preview = window->Preview();
  preview.platform = PlatformPreview->currentIndex();
  preview.usePlatformScale = UseScaling->isChecked();
  bool ok = false;
  const double factor = ScaleFactor->currentText().trimmed().toDouble(&ok);
  preview.scaleFactor = ok ? factor : 0.0;
  preview.height = Number(ValueHeight->text());
  preview.width = Number(ValueWidth->text());
  window->ApplyPreview();
}

void TPlatformPreviewSettings::ShowSettingsOf(DesignWindow* target) {
  shown_ = target;
  auto* window = dynamic_cast<TEditForm*>(target);
  if (!window) return;
  // A window with no platform set (negative) shows the desktop platform.
  const int platform = window->Preview().platform < 0 ? 0 : window->Preview().platform;
  {
    const bool was = filling_;
    filling_ = true;
    PlatformPreview->setCurrentIndex(platform);
    filling_ = was;
  }
  // This call is not guarded: it applies the first resolution of the platform to the current
  // window before that window's own values are read back.
  PlatformPreviewChange();
  // The window's own values (by now those the preview window applied to it).
  const TEditForm::PreviewSettings values = window->Preview();
  UseScaling->setChecked(values.usePlatformScale);
  // Shows the factor with one decimal: 2 shows as "2.0", 1.5 as "1.5".
  ScaleFactor->setCurrentText(QString::asprintf("%2.1f", values.scaleFactor));
  ValueWidth->setText(QString::number(values.width));
  ValueHeight->setText(QString::number(values.height));
  ScaleFactorLabel->setVisible(!UseScaling->isChecked());
  ScaleFactor->setVisible(!UseScaling->isChecked());
  // Chooses the entry that matches the window's size silently, or "Other" with the boxes shown.
  SelectResolution(values.width, values.height);
}

// Runs the hints dialog through the services' dialog runner; its parent is the main window, so it
// is centred over it.
void TPlatformPreviewSettings::HintsClick() {
  TDeviceResolutionHints hints(&main_);
  hints.ShowHintsFor(PlatformPreview->currentIndex());
  main_.Services().dialogs->Run(hints);
}

// ---- DesignerToolWindows ----

DesignerToolWindows::~DesignerToolWindows() = default;

// Docks a tool window in the main window and lets it be closed, moved and floated.
ToolDock::ToolDock(const QString& title, const char* name, QWidget* content, TFormsForm& main)
    : QDockWidget(title, &main), main_(main) {
  setObjectName(QString::fromLatin1(name));
  setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
  setWidget(content);
  // The caption is the window's own (the item list names its form there).
  setWindowTitle(content->windowTitle());
  // The caption follows the content's title, e.g. "Select Item- " and the form name for the item
  // list.
  QObject::connect(content, &QWidget::windowTitleChanged, this, &QDockWidget::setWindowTitle);
}

// The callback clears the owner's shown flag for this dock before the commands are updated, so the
// View commands see it as closed.
void ToolDock::closeEvent(QCloseEvent* event) {
  QDockWidget::closeEvent(event);
  if (onClosed) onClosed();
  main_.UpdateCommandState();
}

// Runs only once; later calls return because the panel already exists.
void DesignerToolWindows::Attach(TFormsForm& main) {
  if (panel_) return;
  main_ = &main;
  // The panel closes like the other tool windows (View shows it again, and so does opening a form).
  panel_ = new TDetailsForm(main, nullptr);
  dock_ = new ToolDock(panel_->windowTitle(), "DetailsDock", panel_, main);
  dock_->onClosed = [this] { detailsShown_ = false; };
  main.addDockWidget(Qt::RightDockWidgetArea, dock_);
  browser_ = new TFormBrowser(main);
  browserDock_ = new ToolDock(browser_->windowTitle(), "FormBrowserDock", browser_, main);
  browserDock_->onClosed = [this] { browserShown_ = false; };
  itemList_ = new TSelectItemForm(main);
  itemListDock_ = new ToolDock(itemList_->windowTitle(), "SelectItemDock", itemList_, main);
  itemListDock_->onClosed = [this] { itemListShown_ = false; };
  preview_ = new TPlatformPreviewSettings(main);
  previewDock_ = new ToolDock(preview_->windowTitle(), "PreviewSettingsDock", preview_, main);
  previewDock_->onClosed = [this] { previewShown_ = false; };
  // The first places: the browser over the item list at the left of the work area, the preview
  // settings under the panel at its right.
  main.addDockWidget(Qt::LeftDockWidgetArea, browserDock_);
  main.splitDockWidget(browserDock_, itemListDock_, Qt::Vertical);
  main.splitDockWidget(dock_, previewDock_, Qt::Vertical);
  // Where the user put them last time.
  RegistryStore store;
  std::string places;
  // The placement is read as base64 text from the registry. First-time sizing stays pending only
  // when saved text was found and restoring it failed.
  if (store.ReadString(kFormsGridRegistryKey, kToolWindowPlaces, places) && !places.empty())
    firstPlaces_ = !main.restoreState(QByteArray::fromBase64(QByteArray::fromStdString(places)));
  // Restored floating docks can lie off every screen; this pulls them back before they are shown.
  KeepFloatingDocksOnScreen();
  // Shown when a database opens.
  for (QDockWidget* dock : {static_cast<QDockWidget*>(browserDock_), static_cast<QDockWidget*>(itemListDock_),
                            static_cast<QDockWidget*>(previewDock_)})
    dock->hide();
  dock_->show();
  detailsShown_ = true;
}

// A floating dock counts as on screen only if one screen's free area wholly holds it. Otherwise it
// is shrunk to fit the main window's screen and clamped into it: with a free area 1920 wide from x
// = 0, a dock 300 wide at x = 1800 moves to x = 1620.
void DesignerToolWindows::KeepFloatingDocksOnScreen() {
  const QScreen* home = main_->screen();
  for (QDockWidget* dock : {static_cast<QDockWidget*>(dock_), static_cast<QDockWidget*>(browserDock_), static_cast<QDockWidget*>(itemListDock_),
                            static_cast<QDockWidget*>(previewDock_)}) {
    if (!dock->isFloating()) continue;
    const QRect at = dock->geometry();
    bool onScreen = false;
    for (const QScreen* screen : QGuiApplication::screens())
      onScreen = onScreen || screen->availableGeometry().contains(at);
    if (onScreen || !home) continue;
    const QRect room = home->availableGeometry();
    const QSize size = at.size().boundedTo(room.size());
    const int x = std::clamp(at.x(), room.left(), room.right() - size.width() + 1);
    const int y = std::clamp(at.y(), room.top(), room.bottom() - size.height() + 1);
    dock->setGeometry(QRect(QPoint(x, y), size));
  }
}

// These forwarders do nothing until Attach has created the windows.
void DesignerToolWindows::ShowDetails(FormRecord* form, int item, DesignWindow* window, int formIndex) {
  if (panel_) panel_->ShowDetails(form, item, window, formIndex);
}

void DesignerToolWindows::ClearPanel() {
  if (panel_) panel_->ClearPanel();
}

DesignWindow* DesignerToolWindows::PanelWindow() const { return panel_ ? panel_->ShownWindow() : nullptr; }

void DesignerToolWindows::RefreshLayoutValues() {
  if (panel_) panel_->RefreshLayoutValues();
}

// Keeps the shown flag in step with the dock, as the close callbacks do when the user closes it.
void DesignerToolWindows::SetDetailsVisible(bool visible) {
  detailsShown_ = visible;
  if (dock_) dock_->setVisible(visible);
}

void DesignerToolWindows::RefreshBrowser() {
  if (browser_) browser_->RefreshList();
}

void DesignerToolWindows::SetBrowserVisible(bool visible) {
  browserShown_ = visible;
  if (browserDock_) browserDock_->setVisible(visible);
}

// Runs at most once: `firstPlaces_` is cleared after the first run in which the main window and
// all three tool docks are visible.
void DesignerToolWindows::SizeFirstPlaces() {
  // Sizes take once the docks are laid out in a shown main window: the lists get the room they need,
  // the panel the rest of its side.
  if (!firstPlaces_ || !main_ || !main_->isVisible() || !browserDock_->isVisible() || !itemListDock_->isVisible() ||
      !previewDock_->isVisible())
    return;
  firstPlaces_ = false;
  // The browser and the preview settings each get a width of 250.
  main_->resizeDocks({browserDock_, previewDock_}, {250, 250}, Qt::Horizontal);
  const int height = main_->centralWidget()->height();
  // The browser gets 2/5 of the central height and the item list 3/5: with a height of 600, 240
  // and 360.
  main_->resizeDocks({browserDock_, itemListDock_}, {height * 2 / 5, height * 3 / 5}, Qt::Vertical);
  // The preview settings get 320 and the panel the rest: with a height of 600, the panel gets 280.
  main_->resizeDocks({dock_, previewDock_}, {height - 320, 320}, Qt::Vertical);
}

void DesignerToolWindows::SetItemListWindow(DesignWindow* window) {
  if (itemList_) itemList_->ShowItemsOf(window);
}

void DesignerToolWindows::SetItemListVisible(bool visible) {
  itemListShown_ = visible;
  if (itemListDock_) itemListDock_->setVisible(visible);
}

void DesignerToolWindows::SetPreviewWindow(DesignWindow* window) {
  if (preview_) preview_->ShowSettingsOf(window);
}

void DesignerToolWindows::SetPreviewVisible(bool visible) {
  previewShown_ = visible;
  if (previewDock_) previewDock_->setVisible(visible);
  // Showing the preview settings can be the moment all docks are visible, so the first-time sizing
  // is tried here.
  if (visible) SizeFirstPlaces();
}

}  // namespace designer
}  // namespace corvalin
