/*
 * Shows one form record of the forms database as an editable design surface inside an MDI
 * sub-window, and writes every edit back into that record. DesignCanvas receives the paint, mouse,
 * key and drag events and passes them to TEditForm. TEditForm builds one proxy widget per item,
 * paints the grid, the shapes and the frames, and keeps the eight sizing handles around the
 * selected item. Each proxy carries its item's id in the "tag" property, and lookups go from the
 * id to the item's index. Two sets of proxies take turns: a rebuild hides the current set and
 * deletes the set from the rebuild before. Each change marks the form dirty and refreshes the tool
 * windows.
 */
#include "edit_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <functional>
#include <cstring>

#include "db_info.h"
#include "desktop_services.h"
#include "form_layout.h"
#include "form_tab_picture.h"
#include "forms_form.h"
#include "item_description.h"
#include "surface_rules.h"
#include "cp1252_text.h"

// The forms file's slot table shares its name with Qt's keyword macro.
#undef slots
#include "forms_file.h"

namespace corvalin {
namespace designer {

namespace {

// Holds the item's itemId on its proxy. A recycled proxy gets -1 here, so FindControlByTag no
// longer finds it.
const char* const kTagProperty = "tag";
// Marks the top-level proxy widget. eventFilter climbs from the watched widget, such as a list's
// viewport, up to the first parent that has this flag.
const char* const kProxyProperty = "designProxy";
const QString kPlacePrompt = QStringLiteral("Choose the area on the current form to place the control...");
const QString kDeleteQuestion = QStringLiteral("Are you sure you want to delete this control?");
// Both %1 markers are filled by the one arg() call with kMaxFormItems.
const QString kFormFull = QStringLiteral(
    "A form holds at most %1 items, and this form has %1.  Delete an item, or place the rest on another form.");
// Height in pixels of the four standard buttons. It is also passed to the shared button layout.
constexpr int kButtonHeight = 25;
constexpr int kHandleSize = 5;
// A press this many pixels around a drawn handle still takes the handle, not the item under it.
constexpr int kHandleReach = 3;
const QColor kGridColour(200, 200, 200);
const QColor kGuideColour(100, 100, 100);

// Reads three bytes in red, green, blue order.
QColor ColourOf(const uint8_t rgb[3]) { return QColor(rgb[0], rgb[1], rgb[2]); }

// A null background leaves the background role and auto-fill alone. The text colour is also set
// for the Disabled group, so a disabled proxy keeps the designed colour.
void SetColours(QWidget* w, const uint8_t* background, const uint8_t* text, QPalette::ColorRole backgroundRole,
                QPalette::ColorRole textRole) {
  QPalette palette = w->palette();
  if (background) {
    palette.setColor(backgroundRole, ColourOf(background));
    w->setAutoFillBackground(true);
  }
  if (text) {
    palette.setColor(QPalette::All, textRole, ColourOf(text));
    palette.setColor(QPalette::Disabled, textRole, ColourOf(text));
  }
  w->setPalette(palette);
}

// A null widget gives -1, which FindControlByTag and ItemIndexOfTag both reject.
int TagOf(const QWidget* w) { return w ? w->property(kTagProperty).toInt() : -1; }

// The item the control shows is one of these; a Tab, Image or Picture Button takes no clicks of its
// own (the window tests them), every other proxy routes its clicks to the item handlers.
bool TakesClicks(int itemType) {
  return itemType != kItemTab && itemType != kItemImage && itemType != kItemPictureButton;
}

// Handles k and k + 4 share a cursor; 3, 7 and any other index fall to the horizontal one.
Qt::CursorShape HandleCursor(int k) {
  switch (k) {
    case 0:
    case 4: return Qt::SizeFDiagCursor;
    case 1:
    case 5: return Qt::SizeVerCursor;
    case 2:
    case 6: return Qt::SizeBDiagCursor;
    default: return Qt::SizeHorCursor;
  }
}

}  // namespace

// A sizing handle: a black square of kHandleSize pixels drawn in the middle of a widget kHandleReach
// pixels larger on every side, so that a press a little off the square still takes the handle.
class HandleFrame : public QFrame {
 public:
  // The widget is kHandleSize + 2 * kHandleReach pixels square, which is 11 with the values above.
  explicit HandleFrame(QWidget* parent) : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    resize(kHandleSize + 2 * kHandleReach, kHandleSize + 2 * kHandleReach);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Only the inner square is painted; the reach around it is left unpainted.
    p.fillRect(kHandleReach, kHandleReach, kHandleSize, kHandleSize, Qt::black);
  }
};

// ---- DesignCanvas ----

DesignCanvas::DesignCanvas(TEditForm& owner) : owner_(owner) {
  setObjectName(QStringLiteral("FormClient"));
  // The window paints its own background: the form's colour, with the grid when it is shown.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Strong focus lets the arrow and Delete keys reach keyPressEvent once FormMouseDown has given
  // the canvas focus.
  setFocusPolicy(Qt::StrongFocus);
  // Accepting drops lets drag moves and drops reach FormDragOver.
  setAcceptDrops(true);
  // Without tracking, move events arrive only while a button is held, so FormMouseMove runs only
  // during a press.
  setMouseTracking(false);
}

void DesignCanvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  owner_.FormPaint(p);
}

void DesignCanvas::mousePressEvent(QMouseEvent* event) {
  // Other buttons start nothing.
  if (event->button() == Qt::LeftButton) owner_.FormMouseDown(event);
}

void DesignCanvas::mouseMoveEvent(QMouseEvent* event) { owner_.FormMouseMove(event); }

// A release outside the canvas skips FormClick but still ends the drag or placement in
// FormMouseUp.
void DesignCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A click comes before the mouse-up, as the window always had it.
  if (rect().contains(event->position().toPoint())) owner_.FormClick();
  owner_.FormMouseUp(event);
}

void DesignCanvas::resizeEvent(QResizeEvent* event) { QWidget::resizeEvent(event); }

// Every key is accepted, so none reaches the enclosing MDI window. Only the arrows and Delete do
// anything.
void DesignCanvas::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Delete:
      owner_.HandleKey(event->key());
      event->accept();
      return;
    default:
      // Character keys are swallowed.
      event->accept();
      return;
  }
}

// Any drag is taken, whatever it carries.
void DesignCanvas::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

// Moves the selected item to the pointer on every step of the drag.
void DesignCanvas::dragMoveEvent(QDragMoveEvent* event) {
  event->acceptProposedAction();
  owner_.FormDragOver(event->position().toPoint());
}

// The drop repeats the last move, so the item ends where the pointer was released.
void DesignCanvas::dropEvent(QDropEvent* event) {
  event->acceptProposedAction();
  owner_.FormDragOver(event->position().toPoint());
}

// ---- The holder: the client area around the form ----

namespace {

class CanvasHolder : public QWidget {
 public:
  // Set by TEditForm to FormResize; it runs after each resize of the holder.
  std::function<void()> onResize;

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QWidget::resizeEvent(event);
    if (onResize) onResize();
  }
};

}  // namespace

// ---- FormCreate ----

TEditForm::TEditForm(TFormsForm& owner) : DesignWindow(owner, false) {
  // The design scale lives in the program and is shared by the windows; ApplyPreview writes it
  // back there.
  scale_ = owner.Program().designScale;
  auto* holder = new CanvasHolder;
  holder->setObjectName(QStringLiteral("FormArea"));
  holder->setAutoFillBackground(true);
  QPalette holderPalette = holder->palette();
  // Grey fills the client area around the form.
  holderPalette.setColor(QPalette::Window, QColor(128, 128, 128));
  holder->setPalette(holderPalette);
  canvas_ = new DesignCanvas(*this);
  // The canvas has no layout. SetClientSize and FormResize set its geometry directly.
  canvas_->setParent(holder);
  setWidget(holder);
  // FormResize also returns at once while no form is loaded.
  holder->onResize = [this] { FormResize(); };

  static const char* const kButtonNames[4] = {"OKButton", "CancelButton", "DetailsButton", "NewButton"};
  static const char* const kButtonCaptions[4] = {"&OK", "C&ancel", "&Details", "New"};
  // The standard buttons are disabled, take no focus and let the mouse through, so presses reach
  // the canvas. They stay hidden until LayoutStandardButtons shows them.
  for (int b = 0; b < 4; ++b) {
    auto* button = new QPushButton(QString::fromLatin1(kButtonCaptions[b]), canvas_);
    button->setObjectName(QString::fromLatin1(kButtonNames[b]));
    button->setEnabled(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setAttribute(Qt::WA_TransparentForMouseEvents);
    button->resize(75, kButtonHeight);
    button->hide();
    buttons_[b] = button;
  }
  // Builds a bold, highlight-coloured bar label that lets the mouse through to the canvas.
  auto makeBar = [this](const char* name, const QString& text) {
    auto* bar = new QLabel(text, canvas_);
    bar->setObjectName(QString::fromLatin1(name));
    bar->setAutoFillBackground(true);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Active, QPalette::Highlight));
    palette.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(palette);
    QFont font = bar->font();
    font.setBold(true);
    bar->setFont(font);
    bar->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    bar->setAttribute(Qt::WA_TransparentForMouseEvents);
    return bar;
  };
  topBar_ = makeBar("TopBar", QString::fromLatin1(kDeviceTopBarCaption));
  topBar_->hide();
  bottomBar_ = makeBar("BottomBar", QString());
  // Each handle carries its index in the "handle" property. eventFilter uses that property to tell
  // handles from proxies.
  for (int k = 0; k < 8; ++k) {
    auto* handle = new HandleFrame(canvas_);
    handle->setObjectName(QStringLiteral("Node%1").arg(k));
    handle->setProperty("handle", k);
    handle->installEventFilter(this);
    handle->hide();
    handles_[k] = handle;
  }
  // Activation shows this window's selection in the details panel.
  connect(this, &QMdiSubWindow::aboutToActivate, this, &TEditForm::Activated);
  // Losing the active state cancels a pending placement.
  connect(this, &QMdiSubWindow::windowStateChanged, this, [this](Qt::WindowStates before, Qt::WindowStates now) {
    if ((before & Qt::WindowActive) && !(now & Qt::WindowActive)) FormDeactivate();
  });
}

TEditForm::~TEditForm() {
  // The sub-window's own destructor still changes its state: what it signals must not reach this
  // window's handlers, whose parts are gone by then.
  disconnect(this, nullptr, this, nullptr);
  // The cached grid picture is owned here as a raw pointer.
  delete gridLayer_;
}

DesignWindow* MakeEditForm(TFormsForm& owner) { return new TEditForm(owner); }

// ---- Lookups ----

FormRecord* TEditForm::Form() const {
  // Owner() is not const, so the const method casts this to call it.
  auto* self = const_cast<TEditForm*>(this);
  FormPDB* forms = self->Owner().Program().forms.get();
  // Null when no forms are loaded or no form index is set.
  return forms && FormIndex() >= 0 ? forms->GetForm(FormIndex()) : nullptr;
}

float TEditForm::Scale() const { return scale_; }

QWidget* TEditForm::Canvas() const { return canvas_; }

int TEditForm::GridSize() const {
  return EffectiveGridSize(const_cast<TEditForm*>(this)->Owner().Program().grid.gridSize);
}

// Only the set in use is searched, and recycled proxies carry tag -1, so a rebuilt form never
// matches an old proxy.
QWidget* TEditForm::FindControlByTag(int tag) const {
  if (tag < 0) return nullptr;
  for (QWidget* control : sets_[setInUse_])
    if (TagOf(control) == tag) return control;
  return nullptr;
}

// Goes from the item index to its itemId, then to the proxy with that tag.
QWidget* TEditForm::ControlOfItem(int n) const {
  const FormRecord* form = Form();
  if (!form || n < 0 || n >= form->itemCount) return nullptr;
  return FindControlByTag(form->items[n].itemId);
}

// Linear search, bounded by both itemCount and kMaxFormItems.
int TEditForm::ItemIndexOfTag(int tag) const {
  const FormRecord* form = Form();
  if (!form || tag < 0) return -1;
  for (int k = 0; k < form->itemCount && k < kMaxFormItems; ++k)
    if (form->items[k].itemId == tag) return k;
  return -1;
}

int TEditForm::ItemOfControl(QWidget* control) const { return ItemIndexOfTag(TagOf(control)); }

// A field outside 0..kFieldCount-1, such as -1 for no field, gives an empty name.
QString TEditForm::FieldName(int field) const {
  if (field < 0 || field >= kFieldCount) return QString();
  const FieldDefinition& def = const_cast<TEditForm*>(this)->Owner().Program().layout->fields[field];
  return FromCp1252Field(def.name);
}

// Text entries and lists show the field name, or "No Field", whatever the caption source says.
// Labels show the item list's description when it is not empty. Other items follow the caption
// source. For example, a check box whose source is the field value and whose field is -1 shows "No
// Field Value".
QString TEditForm::CaptionOf(const FormItem& item) const {
  const QString name = FieldName(item.dataField);
  const QString text = FromCp1252Bounded(item.captionText, kCaptionTextSize);
  switch (item.itemType) {
    case kItemTextEntry:
    case kItemList:
      return item.dataField == -1 ? QStringLiteral("No Field") : name;
    case kItemLabel: {
      const FormRecord* form = Form();
      // The item's index is its offset within the form's item array; the range check keeps the
      // description to items of this form.
      const int k = static_cast<int>(&item - form->items);
      QString described;
      if (form && k >= 0 && k < form->itemCount)
        described = FromCp1252(DescribeFormItem(k, *form, *const_cast<TEditForm*>(this)->Owner().Program().layout,
                                                false));
      if (!described.isEmpty()) return described;
      return item.captionSource == kCaptionFieldName ? name : QStringLiteral("%1 Value").arg(name);
    }
    default:
      break;
  }
  // Caption source 0: the field's name; 1: "<name> Value"; any other: the designed text. An item without
  // a field shows "No Field" where it would show a name.
  if (item.captionSource == kCaptionFieldName) return item.dataField == -1 ? QStringLiteral("No Field") : name;
  if (item.captionSource == kCaptionFieldValue)
    return QStringLiteral("%1 Value").arg(item.dataField == -1 ? QStringLiteral("No Field") : name);
  return text;
}

// ---- Building ----

void TEditForm::LoadForm(int n) {
  // Loading clears the selection before building, so no handles or details are left from the
  // previous form. The browser and details panels are forced visible only before the window's
  // first show.
  SetFormIndexOnly(n);
  SetSelectedItem(-1);
  FormRecord* form = Form();
  if (!form) return;
  BuildForm();
  HideHandles();
  FormsToolWindows& tools = Owner().Tools();
  tools.ShowDetails(form, -1, this, n);
  if (!placed_ && !tools.BrowserVisible()) tools.SetBrowserVisible(true);
  if (!placed_ && !tools.DetailsVisible()) tools.SetDetailsVisible(true);
  Owner().UpdateCommandState();
  // The preview starts as the desktop at the form's own size; FormPaint draws the guide lines at
  // these width and height values.
  preview_.platform = kPreviewDesktop;
  preview_.usePlatformScale = true;
  preview_.width = form->formWidth;
  preview_.height = form->formHeight;
  canvas_->update();
}

// The frame is sized before the items, so ProxyRect works on the final canvas.
void TEditForm::BuildForm() {
  if (!Form()) return;
  ShowFormFrame();
  BuildItems();
}

void TEditForm::ShowFormFrame() {
  const FormRecord* form = Form();
  SetTitle();
  QPalette palette = canvas_->palette();
  palette.setColor(QPalette::Window, ColourOf(form->formColor));
  canvas_->setPalette(palette);
  // resizing_ makes FormResize ignore the resize that SetClientSize causes, so the form size is
  // not written back from pixels.
  resizing_ = true;
  SetClientSize(ToPixels(form->formWidth, Scale()), ToPixels(form->formHeight, Scale()));
  LayoutStandardButtons();
  resizing_ = false;
}

// Called after the form's own properties change. Only picture-button proxies are rebuilt; other
// items keep their controls.
void TEditForm::ApplyFormChanges() {
  FormRecord* form = Form();
  if (!form) return;
  ShowFormFrame();
  for (int k = 0; k < form->itemCount && k < kMaxFormItems; ++k)
    if (form->items[k].itemType == kItemPictureButton) RefreshItem(k);
  PlaceHandles(SelectedItem());
  canvas_->update();
}

void TEditForm::SetTitle() {
  const FormRecord* form = Form();
  std::string title;
  // The title changes only when DesignTitle succeeds.
  if (form && DesignTitle(*form, &title)) setWindowTitle(FromCp1252(title));
}

// The window is the client size plus its content margins. For a 320x240 client with 4-pixel
// margins all round, the window is 328x248. expectedSize records the client size on the holder, so
// FormResize treats it as self-set.
void TEditForm::SetClientSize(int width, int height) {
  canvas_->setGeometry(0, 0, width, height);
  const QMargins m = contentsMargins();
  resize(width + m.left() + m.right(), height + m.top() + m.bottom());
  if (layout()) layout()->activate();
  if (widget()) widget()->setProperty("expectedSize", size() - QSize(m.left() + m.right(), m.top() + m.bottom()));
}

// Proxies taken out now are only hidden and untagged. They are deleted at the next recycle,
// together with the set they then belong to, so each proxy outlives one rebuild.
void TEditForm::RecycleControls() {
  for (QWidget* control : sets_[setInUse_]) {
    control->hide();
    control->setProperty(kTagProperty, -1);
  }
  setInUse_ = 1 - setInUse_;
  for (QWidget* control : sets_[setInUse_]) control->deleteLater();
  sets_[setInUse_].clear();
}

void TEditForm::BuildItems() {
  // An empty set in use needs no swap.
  if (!sets_[setInUse_].empty()) RecycleControls();
  const FormRecord* form = Form();
  if (!form) return;
  for (int k = 0; k < form->itemCount && k < kMaxFormItems; ++k) {
    QWidget* control = MakeProxy(form->items[k]);
    if (!control) continue;
    // The set holds at most kMaxFormItems proxies.
    if (sets_[setInUse_].size() < static_cast<size_t>(kMaxFormItems)) sets_[setInUse_].push_back(control);
    control->show();
  }
  // Handles are raised so that new proxies never cover them.
  for (QFrame* handle : handles_) handle->raise();
  canvas_->update();
}

// Each proxy is a read-only, focus-less widget chosen by item type. It is tagged with the item's
// id, flagged as a proxy, and given its type, colours, caption, font and geometry by UpdateProxy.
// Shapes and unknown types get no widget.
QWidget* TEditForm::MakeProxy(const FormItem& item) {
  QWidget* control = nullptr;
  switch (item.itemType) {
    case kItemButton:
    case kItemPopup: {
      auto* panel = new QLabel(canvas_);
      panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
      panel->setLineWidth(1);
      panel->setAlignment(Qt::AlignCenter);
      control = panel;
      break;
    }
    case kItemCheckBox:
      control = new QCheckBox(canvas_);
      break;
    case kItemTextEntry: {
      auto* entry = new QPlainTextEdit(canvas_);
      entry->setReadOnly(true);
      entry->setFrameShape(QFrame::Box);
      entry->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      entry->document()->setDocumentMargin(1);
      // The filter goes on the viewport because the viewport, not the editor, receives the clicks;
      // eventFilter climbs back to the proxy.
      entry->viewport()->installEventFilter(this);
      entry->viewport()->setFocusPolicy(Qt::NoFocus);
      control = entry;
      break;
    }
    case kItemLabel: {
      auto* label = new QLabel(canvas_);
      label->setWordWrap(true);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      control = label;
      break;
    }
    case kItemList: {
      auto* tree = new QTreeWidget(canvas_);
      tree->setHeaderHidden(true);
      tree->setColumnCount(1);
      tree->setRootIsDecorated(false);
      tree->setSelectionBehavior(QAbstractItemView::SelectRows);
      tree->setAllColumnsShowFocus(true);
      tree->setFrameShape(QFrame::Box);
      tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      tree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      tree->viewport()->installEventFilter(this);
      control = tree;
      break;
    }
    case kItemTab:
    case kItemImage:
    case kItemPictureButton: {
      auto* picture = new QLabel(canvas_);
      picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      control = picture;
      break;
    }
    default:  // Shapes are painted; other codes show nothing.
      canvas_->update();
      return nullptr;
  }
  control->setProperty(kTagProperty, static_cast<int>(item.itemId));
  control->setProperty(kProxyProperty, true);
  control->setProperty("itemType", static_cast<int>(item.itemType));
  control->setFocusPolicy(Qt::NoFocus);
  // Items that take clicks are dragged through eventFilter. The others pass the mouse to the
  // canvas, whose hit test handles them.
  if (TakesClicks(item.itemType)) control->installEventFilter(this);
  else control->setAttribute(Qt::WA_TransparentForMouseEvents);
  UpdateProxy(control, item);
  return control;
}

// Sets the colours and caption per type, then the font and the geometry from ProxyRect. Image
// items take their geometry from ImagePaperRect and return before the font step, as do unknown
// types.
void TEditForm::UpdateProxy(QWidget* control, const FormItem& item) {
  const float s = Scale();
  const QString caption = CaptionOf(item);
  switch (item.itemType) {
    case kItemButton: {
      auto* panel = static_cast<QLabel*>(control);
      SetColours(panel, item.backgroundColor, item.textColor, QPalette::Window, QPalette::WindowText);
      panel->setText(caption);
      break;
    }
    case kItemPopup:
    case kItemLabel: {
      auto* label = static_cast<QLabel*>(control);
      SetColours(label, nullptr, item.textColor, QPalette::Window, QPalette::WindowText);
      label->setText(caption);
      break;
    }
    case kItemCheckBox: {
      auto* box = static_cast<QCheckBox*>(control);
      SetColours(box, nullptr, item.textColor, QPalette::Window, QPalette::WindowText);
      box->setText(caption);
      break;
    }
    case kItemTextEntry: {
      auto* entry = static_cast<QPlainTextEdit*>(control);
      SetColours(entry, item.backgroundColor, item.textColor, QPalette::Base, QPalette::Text);
      entry->setPlainText(caption);
      entry->setVerticalScrollBarPolicy(item.scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      int limit = -1;
      if (item.dataField >= 0 && item.dataField < kFieldCount) {
        const FieldDefinition& def = Owner().Program().layout->fields[item.dataField];
        // Character limit by field type. A float field allows 17, an integer 12, a note 2000, and
        // any other field its own length; no field gives -1.
        limit = def.type == kFieldFloat ? 17 : def.type == kFieldInteger ? 12 : def.type == kFieldNote ? 2000 : def.length;
      }
      entry->setProperty("maxLength", limit);
      break;
    }
    case kItemList: {
      auto* tree = static_cast<QTreeWidget*>(control);
      SetColours(tree, item.backgroundColor, item.textColor, QPalette::Base, QPalette::Text);
      tree->clear();
      // The list shows a single row holding the caption.
      new QTreeWidgetItem(tree, QStringList(caption));
      break;
    }
    case kItemTab: {
      auto* tab = static_cast<QLabel*>(control);
      // The tab is a rendered picture of caption and colours at this scale.
      tab->setPixmap(FormTabPicture(item, caption, s, ColourOf(item.backgroundColor), ColourOf(item.textColor)));
      break;
    }
    case kItemImage: {
      // White paper beneath the other items, with the line round it (PaintImageItemFrame).
      auto* image = static_cast<QLabel*>(control);
      image->setAutoFillBackground(true);
      QPalette palette = image->palette();
      palette.setColor(QPalette::Window, Qt::white);
      image->setPalette(palette);
      // Lowered so the other items lie above the paper.
      image->lower();
      // The paper lies within the item's rectangle (ImagePaperRect), the picture at its top left.
      image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      const FormRect r = ImagePaperRect(item, s);
      image->setGeometry(r.x, r.y, r.width, r.height);
      return;
    }
    case kItemPictureButton: {
      auto* picture = static_cast<QLabel*>(control);
      picture->setScaledContents(item.scaleToFit != 0);
      QPixmap pixmap;
      if (item.captionSource == kCaptionOther) {
        // The caption text, up to kCaptionTextSize bytes, is a file path in local 8-bit encoding.
        // A missing or non-file path leaves the pixmap null.
        const QString path = QFile::decodeName(QByteArray(item.captionText, static_cast<int>(strnlen(item.captionText, kCaptionTextSize))));
        if (!path.isEmpty() && QFileInfo(path).isFile()) pixmap.load(path);
      }
      // Without its picture the button shows the stand-in every program shows.
      picture->setPixmap(pixmap.isNull() ? QPixmap::fromImage(MissingPictureFace()) : pixmap);
      break;
    }
    default:
      return;
  }
  // Tabs and picture buttons show pixmaps, so their font is not set.
  if (item.itemType != kItemTab && item.itemType != kItemPictureButton) {
    QFont font = QApplication::font();
    // Qt needs a positive pixel size, so at least 1 is used.
    font.setPixelSize(std::max(1, FontPixelHeight(item.font, s)));
    font.setBold(FontIsBold(item.font));
    control->setFont(font);
  }
  const PixelRect r = ProxyRect(item, s);
  control->setGeometry(r.left, r.top, r.width, r.height);
}

// An index out of range changes nothing. The canvas is repainted anyway, because shapes and frames
// are painted on it.
void TEditForm::RefreshItem(int n) {
  FormRecord* form = Form();
  if (!form || n < 0 || n >= form->itemCount) return;
  if (QWidget* control = ControlOfItem(n)) UpdateProxy(control, form->items[n]);
  canvas_->update();
}

void TEditForm::Redraw() {
  canvas_->update();
  update();
}

// ---- Standard buttons and device bars ----

void TEditForm::LayoutStandardButtons() {
  const FormRecord* form = Form();
  if (!form) return;
  // The shared layout reports the bars, the buttons and whether anything changed for this platform
  // and preview size.
  const StandardButtonsLayout layout =
      designer::LayoutStandardButtons(*form, preview_.platform, Scale(), preview_.width, preview_.height, kButtonHeight);
  // An unchanged layout leaves the widgets as they are.
  if (!layout.changed) return;
  topBar_->setVisible(layout.topBar);
  bottomBar_->setVisible(layout.bottomBar);
  if (layout.topBar) topBar_->setGeometry(layout.topBarRect.left, layout.topBarRect.top, layout.topBarRect.width,
                                          layout.topBarRect.height);
  if (layout.bottomBar) {
    bottomBar_->setGeometry(layout.bottomBarRect.left, layout.bottomBarRect.top, layout.bottomBarRect.width,
                            layout.bottomBarRect.height);
    bottomBar_->setText(QString::fromLatin1(layout.bottomCaption.c_str()));
  }
  for (int b = 0; b < 4; ++b) {
    QPushButton* button = buttons_[b];
    const bool shown = layout.shown[b];
    if (shown) {
      const PixelRect& r = layout.buttons[b];
      button->setGeometry(r.left, r.top, r.width, r.height);
    }
    button->setVisible(shown);
    // Buttons are raised above the proxies, then the bars above the buttons.
    button->raise();
  }
  topBar_->raise();
  bottomBar_->raise();
}

// Keeps each button's x and puts its top at trunc(formHeight * scale - (height + 1)). For form
// height 160, scale 2 and button height 25, that gives 320 - 26 = 294. The font is the size of
// font 0 at this scale.
void TEditForm::PlaceStandardButtons() {
  const FormRecord* form = Form();
  if (!form) return;
  QFont font = QApplication::font();
  font.setPixelSize(std::max(1, FontPixelHeight(0, Scale())));
  for (QPushButton* button : buttons_) {
    const int height = button->height();
    button->move(button->x(), Trunc(form->formHeight * static_cast<double>(Scale()) - (height + 1)));
    button->setFont(font);
  }
}

// The scale comes from the platform's scale text or from the explicit factor. It is stored in the
// program for later windows, and then the whole form is rebuilt at the new scale.
void TEditForm::ApplyPreview() {
  FormRecord* form = Form();
  if (!form) return;
  float s = Scale();
  if (preview_.usePlatformScale) {
    // An unknown platform gives null text and keeps the current scale.
    const char* text = preview_.platform == kPreviewDesktop    ? form->scaleDesktop
                       : preview_.platform == kPreviewPalm     ? form->scalePalm
                       : preview_.platform == kPreviewPocketPC ? form->scalePocketPC
                       : preview_.platform == kPreviewSmartphone ? form->scaleSmartphone
                                                                 : nullptr;
    if (text) s = ParseScaleText(text);
  } else {
    s = static_cast<float>(preview_.scaleFactor);
  }
  // The negated test also catches NaN, so any unusable scale falls back to 2.
  if (!(s > 0.0f) || !std::isfinite(s)) s = 2.0f;
  scale_ = s;
  Owner().Program().designScale = s;
  RecycleControls();
  BuildForm();
  PlaceStandardButtons();
  PlaceHandles(SelectedItem());
  canvas_->update();
}

// ---- Painting ----

void TEditForm::DrawGrid(QPainter& p) {
  const QSize size = canvas_->size();
  const float s = Scale();
  const int g = GridSize();
  const QColor background = canvas_->palette().color(QPalette::Window);
  if (!gridLayer_ || gridLayerSize_ != size || gridLayerScale_ != s || gridLayerStep_ != g ||
      gridLayerBackground_ != background) {
    // The form's colour with the dots of every grid point, drawn once into an opaque picture of the
    // client's size.
    QImage image(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_RGB32);
    image.fill(background);
    const QRgb dot = kGridColour.rgba();
    // Marks every pixel column on a grid line. Each grid point marks its pixel and the one to its
    // left, so the dots are 2x2. For step 10 at scale 2, columns 19, 20, 39, 40 and so on are
    // marked.
    std::vector<uint8_t> columns(static_cast<size_t>(image.width()), 0);
    // Stops at the first grid line past the right edge.
    for (long x = 0;; x += g) {
      const int px = ToPixels(static_cast<double>(x), s);
      if (px >= image.width()) break;
      for (int c = px - 1; c <= px; ++c)
        if (c >= 0 && c < image.width()) columns[static_cast<size_t>(c)] = 1;
    }
    for (long y = 0;; y += g) {
      const int py = ToPixels(static_cast<double>(y), s);
      if (py >= image.height()) break;
      for (int r = py - 1; r <= py; ++r) {
        if (r < 0 || r >= image.height()) continue;
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(r));
        for (int c = 0; c < image.width(); ++c)
          if (columns[static_cast<size_t>(c)]) line[c] = dot;
      }
    }
    delete gridLayer_;
    gridLayer_ = new QPixmap(QPixmap::fromImage(image));
    gridLayerSize_ = size;
    gridLayerScale_ = s;
    gridLayerStep_ = g;
    gridLayerBackground_ = background;
    ++gridLayersDrawn_;
  }
  p.drawPixmap(0, 0, *gridLayer_);
}

// The colour comes from backgroundColor. For shapes, width and height hold the far corner, not a
// size. Caption source 0 draws a line from (left, top) to that corner; any other value draws the
// rectangle between them.
void TEditForm::DrawShape(QPainter& p, const FormItem& item) {
  const float s = Scale();
  const QColor colour = ColourOf(item.backgroundColor);
  p.setPen(colour);
  p.setBrush(Qt::NoBrush);
  const int x1 = ToPixels(static_cast<int>(item.left) - 1, s), y1 = ToPixels(static_cast<int>(item.top) - 1, s);
  if (item.captionSource == 0) {
    p.drawLine(x1, y1, ToPixels(static_cast<int>(item.width) - 1, s), ToPixels(static_cast<int>(item.height) - 1, s));
  } else {
    p.drawRect(QRect(QPoint(x1, y1), QPoint(ToPixels(item.width, s) - 1, ToPixels(item.height, s) - 1)));
  }
}

// Draws a black box one pixel outside the control; a null control draws nothing.
void TEditForm::DrawFrame(QPainter& p, QWidget* control) {
  if (!control) return;
  const QRect r = control->geometry();
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
  // From (left - 1, top - 1) to (left + width + 2, top + height + 2), exclusive.
  p.drawRect(QRect(QPoint(r.left() - 1, r.top() - 1), QPoint(r.left() + r.width() + 1, r.top() + r.height() + 1)));
}

// Paints under the proxy widgets: grid or plain form colour, then the preview guide lines, then
// shapes, image paper frames and picture-button frames in item order.
void TEditForm::FormPaint(QPainter& p) {
  const FormRecord* form = Form();
  if (!form) {
    p.fillRect(canvas_->rect(), canvas_->palette().color(QPalette::Window));
    return;
  }
  if (Owner().Program().grid.showGridLines) DrawGrid(p);
  else p.fillRect(canvas_->rect(), canvas_->palette().color(QPalette::Window));
  p.setPen(kGuideColour);
  // The guides mark the preview's width and height as given, from the edges to their corner.
  p.drawLine(0, preview_.height, preview_.width, preview_.height);
  p.drawLine(preview_.width, 0, preview_.width, preview_.height);
  for (int k = 0; k < form->itemCount && k < kMaxFormItems; ++k) {
    const FormItem& item = form->items[k];
    if (item.itemType == kItemShape) DrawShape(p, item);
    else if (item.itemType == kItemImage && ControlOfItem(k)) PaintImageItemFrame(p, ControlOfItem(k)->geometry());
    else if (item.itemType == kItemPictureButton) DrawFrame(p, ControlOfItem(k));
  }
}

// ---- Selecting ----

void TEditForm::ShowDetailsOfSelection() { ShowSelectionDetails(); }

// An index past the end is ignored and a negative one clears the selection. raise() brings this
// window to the front.
void TEditForm::SelectItem(int n) {
  const FormRecord* form = Form();
  if (!form || n >= form->itemCount) return;
  SetSelectedItem(n < 0 ? -1 : n);
  ShowDetailsOfSelection();
  Owner().UpdateCommandState();
  canvas_->update();
  raise();
}

// The drawn square, in canvas coordinates, inside handle k's larger widget.
QRect TEditForm::HandleSquare(int k) const {
  const QFrame* handle = handles_[k];
  return QRect(handle->pos() + QPoint(kHandleReach, kHandleReach), QSize(kHandleSize, kHandleSize));
}

void TEditForm::HideHandles() {
  for (QFrame* handle : handles_) handle->hide();
  // Clears the item the handles follow, so a later handle drag looks the control up again.
  handleControl_ = nullptr;
  handlesOnShape_ = false;
}

// Frames the item with eight handles. Shapes use ShapeHandleRect; other items use their proxy's
// geometry and hide the handles when there is no proxy. Image items get non-sizable handles with
// an arrow cursor, which eventFilter swallows.
void TEditForm::PlaceHandles(int n) {
  const FormRecord* form = Form();
  if (!form || n < 0 || n >= form->itemCount) {
    HideHandles();
    return;
  }
  const FormItem& item = form->items[n];
  PixelRect around;
  if (item.itemType == kItemShape) {
    around = ShapeHandleRect(item, Scale());
    handleControl_ = nullptr;
    handlesOnShape_ = true;
  } else {
    QWidget* control = ControlOfItem(n);
    if (!control) {
      HideHandles();
      return;
    }
    const QRect r = control->geometry();
    around = {r.x(), r.y(), r.width(), r.height()};
    handleControl_ = control;
    handlesOnShape_ = false;
  }
  const bool sizable = item.itemType != kItemImage;
  const std::array<PixelPoint, 8> at = HandlePositions(around);
  for (int k = 0; k < 8; ++k) {
    QFrame* handle = handles_[k];
    // Offset by the reach, so each drawn square's top left is at its handle position.
    handle->move(at[k].x - kHandleReach, at[k].y - kHandleReach);
    handle->setCursor(sizable ? HandleCursor(k) : Qt::ArrowCursor);
    handle->setProperty("sizable", sizable);
    handle->show();
    handle->raise();
  }
}

// In place mode the press only records the position for FormMouseUp. Otherwise the first item in
// form order that HitAny finds is selected and a drag starts. For other items the grab offset in
// form units is kept: at scale 2, a press at (50, 30) on an item at (20, 10) grabs (5, 5).
void TEditForm::FormMouseDown(QMouseEvent* event) {
  canvas_->setFocus();
  const QPoint pos = event->position().toPoint();
  FormRecord* form = Form();
  if (!form) return;
  if (placeMode_) {
    lastPos_ = pos;
    return;
  }
  const float s = Scale();
  int hit = -1;
  for (int k = 0; k < form->itemCount && k < kMaxFormItems; ++k) {
    const FormItem& item = form->items[k];
    if (!HitAny(item, pos.x(), pos.y(), s)) continue;
    hit = k;
    if (item.itemType == kItemShape) {
      SelectItem(k);
      itemDrag_ = true;
      lastScreen_ = event->globalPosition().toPoint();
      PlaceHandles(k);
      // Tells the FormClick that follows this press to keep the shape's handles.
      shapeJustSelected_ = true;
    } else {
      grab_ = QPoint(Trunc(pos.x() / static_cast<double>(s) - item.left), Trunc(pos.y() / static_cast<double>(s) - item.top));
      itemDrag_ = true;
      SelectItem(k);
    }
    break;
  }
  lastPos_ = pos;
  // A press on empty form clears the selection.
  if (hit < 0) {
    SetSelectedItem(-1);
    ShowDetailsOfSelection();
    Owner().UpdateCommandState();
    raise();
    canvas_->update();
  }
}

// Any other click hides the handles; FormMouseUp, which runs after it, places them again for a
// dragged item.
void TEditForm::FormClick() {
  if (shapeJustSelected_) shapeJustSelected_ = false;
  else HideHandles();
}

// Drags the selected item while itemDrag_ is set. Shapes move by whole form units, shifting both
// corners. Other items go to the pointer less the grab offset, clamped to 0..65535 and snapped
// when the grid says so.
void TEditForm::FormMouseMove(QMouseEvent* event) {
  FormRecord* form = Form();
  const int n = SelectedItem();
  if (!form || n < 0 || n >= form->itemCount || !itemDrag_) return;
  FormItem& item = form->items[n];
  const QPoint pos = event->position().toPoint();
  const double s = Scale();
  if (item.itemType == kItemShape) {
    const int dx = Trunc((pos.x() - lastPos_.x()) / s), dy = Trunc((pos.y() - lastPos_.y()) / s);
    // Steps of two units or less are ignored and lastPos_ stays, so small movements add up until
    // one counts. At scale 2, a move of 6 pixels right gives dx 3, and left and width both grow by
    // 3.
    if (std::abs(dx) <= 2 && std::abs(dy) <= 2) return;
    item.left = static_cast<uint16_t>(std::max(0, item.left + dx));
    item.width = static_cast<uint16_t>(std::max(0, item.width + dx));
    item.top = static_cast<uint16_t>(std::max(0, item.top + dy));
    item.height = static_cast<uint16_t>(std::max(0, item.height + dy));
    Modified();
    Owner().Tools().RefreshLayoutValues();
    canvas_->update();
    PlaceHandles(n);
    if (dx != 0) lastPos_.setX(pos.x());
    if (dy != 0) lastPos_.setY(pos.y());
    return;
  }
  if (pos == lastPos_) return;
  // At scale 2 with grab (5, 5), a pointer at (60, 30) gives left 25 and top 10.
  item.left = static_cast<uint16_t>(std::clamp(Trunc(pos.x() / s - grab_.x()), 0, 0xFFFF));
  item.top = static_cast<uint16_t>(std::clamp(Trunc(pos.y() / s - grab_.y()), 0, 0xFFFF));
  if (Owner().Program().grid.snapToGrid) SnapItem(item, GridSize());
  Modified();
  Owner().Tools().RefreshLayoutValues();
  RefreshItem(n);
  PlaceHandles(n);
  lastPos_ = pos;
}

// Ends a placement or a drag. A placement adds an item of the stored type at the release point in
// form units. After a drag, the form is marked modified only if snapping changed the item's bytes.
void TEditForm::FormMouseUp(QMouseEvent* event) {
  FormRecord* form = Form();
  if (!form) return;
  const QPoint pos = event->position().toPoint();
  if (placeMode_) {
    const int type = placeMode_;
    placeMode_ = 0;
    AddItem(type, ToUnits(pos.x(), Scale()), ToUnits(pos.y(), Scale()));
    Owner().SetStatusText(QString(), 1);
    return;
  }
  if (!itemDrag_) return;
  itemDrag_ = false;
  const int n = SelectedItem();
  if (n < 0 || n >= form->itemCount) return;
  FormItem& item = form->items[n];
  if (Owner().Program().grid.snapToGrid) {
    const FormItem before = item;
    SnapItem(item, GridSize());
    if (std::memcmp(&before, &item, sizeof item) != 0) Modified();
  }
  ShowDetailsOfSelection();
  RefreshItem(n);
  PlaceHandles(n);
}

// Puts the selected item's top left at the pointer in form units, clamped and snapped.
void TEditForm::FormDragOver(const QPoint& position) {
  FormRecord* form = Form();
  const int n = SelectedItem();
  if (!form || n < 0 || n >= form->itemCount) return;
  FormItem& item = form->items[n];
  item.left = static_cast<uint16_t>(std::clamp(ToUnits(position.x(), Scale()), 0, 0xFFFF));
  item.top = static_cast<uint16_t>(std::clamp(ToUnits(position.y(), Scale()), 0, 0xFFFF));
  if (Owner().Program().grid.snapToGrid) SnapItem(item, GridSize());
  Modified();
  Owner().Tools().RefreshLayoutValues();
  RefreshItem(n);
}

// ---- Dragging proxy controls and handles ----

bool TEditForm::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
      type != QEvent::MouseButtonDblClick)
    return DesignWindow::eventFilter(watched, event);
  auto* widget = qobject_cast<QWidget*>(watched);
  if (!widget) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  const QVariant handle = widget->property("handle");
  if (handle.isValid()) {
    const int k = handle.toInt();
    if (!widget->property("sizable").toBool()) return true;
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) HandleMouseDown(k, mouse);
    else if (type == QEvent::MouseMove) HandleMouseMove(k, mouse);
    else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) HandleMouseUp(k, mouse);
    return true;
  }
  QWidget* control = widget;
  while (control && control != canvas_ && !control->property(kProxyProperty).toBool()) control = control->parentWidget();
  if (!control || control == canvas_) return false;
  if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) ItemMouseDown(control, mouse);
  else if (type == QEvent::MouseMove) ItemMouseMove(control, mouse);
  else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) ItemMouseUp(control, mouse);
  return true;
}

// Selects the proxy's item and starts a drag measured in screen coordinates.
void TEditForm::ItemMouseDown(QWidget* control, QMouseEvent* event) {
  const int n = ItemOfControl(control);
  if (n < 0) return;
  canvas_->setFocus();
  SelectItem(n);
  itemDrag_ = true;
  lastScreen_ = event->globalPosition().toPoint();
  PlaceHandles(n);
}

// The proxy moves by the screen delta, which stays correct while the widget moves under the
// pointer. The item's position is x / scale + 1: at scale 2, x 39 gives trunc(20.5) = 20. The form
// is marked modified only at mouse-up.
void TEditForm::ItemMouseMove(QWidget* control, QMouseEvent* event) {
  if (!itemDrag_) return;
  FormRecord* form = Form();
  const int n = ItemOfControl(control);
  if (!form || n < 0) return;
  control->setCursor(Qt::SizeAllCursor);
  const QPoint screen = event->globalPosition().toPoint();
  control->move(control->pos() + (screen - lastScreen_));
  lastScreen_ = screen;
  const double s = Scale();
  FormItem& item = form->items[n];
  item.left = static_cast<uint16_t>(std::clamp(Trunc(control->x() / s + 1), 0, 0xFFFF));
  item.top = static_cast<uint16_t>(std::clamp(Trunc(control->y() / s + 1), 0, 0xFFFF));
  PlaceHandles(n);
}

// Writes the final position and snaps it. RefreshItem then resets the proxy's geometry from the
// snapped item.
void TEditForm::ItemMouseUp(QWidget* control, QMouseEvent*) {
  if (!itemDrag_) return;
  itemDrag_ = false;
  control->unsetCursor();
  FormRecord* form = Form();
  const int n = ItemOfControl(control);
  if (!form || n < 0) return;
  const double s = Scale();
  FormItem& item = form->items[n];
  const FormItem before = item;
  item.left = static_cast<uint16_t>(std::clamp(Trunc(control->x() / s + 1), 0, 0xFFFF));
  item.top = static_cast<uint16_t>(std::clamp(Trunc(control->y() / s + 1), 0, 0xFFFF));
  if (Owner().Program().grid.snapToGrid) SnapItem(item, GridSize());
  (void)before;
  Modified();
  ShowDetailsOfSelection();
  RefreshItem(n);
  PlaceHandles(n);
}

// Only the start of the drag is recorded; the handle index is not needed until the move.
void TEditForm::HandleMouseDown(int, QMouseEvent* event) {
  handleDrag_ = true;
  lastScreen_ = event->globalPosition().toPoint();
}

// Resizes the selected item from handle k. The edges come from the item for shapes, whose width
// and height are the far corner, or from the proxy's geometry. The pointer is mapped into canvas
// coordinates, DragHandle moves the edges of handle k, and StoreHandleDrag writes them back into
// the item.
void TEditForm::HandleMouseMove(int k, QMouseEvent* event) {
  if (!handleDrag_) return;
  FormRecord* form = Form();
  const int n = SelectedItem();
  if (!form || n < 0 || n >= form->itemCount) return;
  FormItem& item = form->items[n];
  const float s = Scale();
  PixelEdges edges;
  if (item.itemType == kItemShape) {
    edges = {ToPixels(item.left, s), ToPixels(item.top, s), ToPixels(item.width, s), ToPixels(item.height, s)};
  } else {
    QWidget* control = handleControl_ ? handleControl_.data() : ControlOfItem(n);
    if (!control) return;
    const QRect r = control->geometry();
    edges = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
  }
  const QPoint at = handles_[k]->mapTo(canvas_, event->position().toPoint());
  edges = DragHandle(k, edges, at.x(), at.y());
  if (item.itemType != kItemShape) {
    if (QWidget* control = handleControl_ ? handleControl_.data() : ControlOfItem(n))
      control->setGeometry(edges.left, edges.top, std::max(1, edges.right - edges.left), std::max(1, edges.bottom - edges.top));
  }
  StoreHandleDrag(item, k, edges, s);
  Modified();
  ShowDetailsOfSelection();
  if (item.itemType == kItemShape) canvas_->update();
  else if (item.itemType == kItemTab || item.itemType == kItemPictureButton) RefreshItem(n);
  PlaceHandles(n);
}

void TEditForm::HandleMouseUp(int, QMouseEvent*) { handleDrag_ = false; }

// ---- Keys ----

void TEditForm::HandleKey(int key) {
  FormRecord* form = Form();
  const int n = SelectedItem();
  if (!form || n < 0 || n >= form->itemCount) return;
  FormItem& item = form->items[n];
  if (key == Qt::Key_Delete) {
    canvas_->clearFocus();
    Owner().DeleteButtonClick();
    return;
  }
  switch (key) {
    case Qt::Key_Left:
      if (item.left < 2) return;
      --item.left;
      break;
    case Qt::Key_Up:
      if (item.top < 2) return;
      --item.top;
      break;
    case Qt::Key_Right:
      if (item.left == 0xFFFF) return;
      ++item.left;
      break;
    case Qt::Key_Down:
      if (item.top == 0xFFFF) return;
      ++item.top;
      break;
    default:
      return;
  }
  ShowDetailsOfSelection();
  Modified();
  RefreshItem(n);
  PlaceHandles(n);
  raise();
}

// ---- Adding, deleting, clipboard ----

bool TEditForm::RefusedAsFull() {
  const FormRecord* form = Form();
  if (!form || form->itemCount < kMaxFormItems) return false;
  Owner().Services().messages->Show(kFormFull.arg(kMaxFormItems), QStringLiteral("Error"), DesktopIcon::Error,
                                    DesktopButtons::Ok);
  return true;
}

void TEditForm::StartPlacing(int itemType) {
  // A full form takes no more items: said at once, before the user looks for a place.
  if (RefusedAsFull()) return;
  Owner().SetStatusText(kPlacePrompt, 1);
  // A non-zero placeMode_ is the item type to add at the next release on the canvas.
  placeMode_ = itemType;
}

void TEditForm::FormDeactivate() {
  if (!placeMode_) return;
  placeMode_ = 0;
  Owner().SetStatusText(QString(), 1);
}

// AddNewItem gives the new index, or a negative value when nothing was added. The new proxy joins
// the set in use, so the other proxies are not rebuilt.
void TEditForm::AddItem(int itemType, int x, int y) {
  FormRecord* form = Form();
  if (!form || RefusedAsFull()) return;
  const int n = AddNewItem(*form, itemType, x, y);
  if (n < 0) return;
  SetSelectedItem(n);
  if (QWidget* control = MakeProxy(form->items[n])) {
    if (sets_[setInUse_].size() < static_cast<size_t>(kMaxFormItems)) sets_[setInUse_].push_back(control);
    control->show();
  }
  Modified();
  ShowDetailsOfSelection();
  PlaceHandles(n);
  ItemsChanged();
  canvas_->update();
}

void TEditForm::DeleteSelectedItem() {
  canvas_->clearFocus();
  DeleteItem(SelectedItem(), true);
}

// The question names the item before it goes. With ask false, as for a cut, nothing is asked.
// After a removal every proxy is rebuilt and the selection cleared.
void TEditForm::DeleteItem(int n, bool ask) {
  FormRecord* form = Form();
  // The question names the item that goes (as the item list describes it); No is its default.
  QString question = kDeleteQuestion;
  if (form && Owner().Program().layout) {
    const std::string item = DescribeFormItem(n, *form, *Owner().Program().layout, true);
    if (!item.empty()) question += QStringLiteral("\n\n") + FromCp1252(item);
  }
  if (ask && !ConfirmDestroying(*Owner().Services().messages, question, QStringLiteral("QUESTION"))) return;
  if (!form || n < 0 || !RemoveItem(*form, n)) return;
  Modified();
  SetSelectedItem(-1);
  RecycleControls();
  BuildForm();
  HideHandles();
  ShowDetailsOfSelection();
  ItemsChanged();
  canvas_->update();
}

// The clipboard belongs to the program, so an item copied in one window can be pasted in another.
void TEditForm::CopyItem() {
  const FormRecord* form = Form();
  const int n = SelectedItem();
  if (!form || n < 0 || n >= form->itemCount) return;
  Owner().Program().itemClipboard = std::make_unique<FormItem>(form->items[n]);
}

// Copies, then deletes without asking.
void TEditForm::CutItem() {
  const int n = SelectedItem();
  if (n < 0) return;
  CopyItem();
  DeleteItem(n, false);
}

// PasteItemInto gives the new index, or a negative value when nothing was pasted; the whole form
// is then rebuilt with the pasted item selected.
void TEditForm::PasteItem() {
  FormRecord* form = Form();
  const std::unique_ptr<FormItem>& clipboard = Owner().Program().itemClipboard;
  if (!form || !clipboard || RefusedAsFull()) return;
  const int n = PasteItemInto(*form, *clipboard);
  if (n < 0) return;
  SetSelectedItem(n);
  Modified();
  RecycleControls();
  BuildForm();
  ShowDetailsOfSelection();
  PlaceHandles(n);
  ItemsChanged();
  canvas_->update();
}

void TEditForm::ItemsChanged() {
  Owner().UpdateCommandState();
  // The item list follows the items of the current window.
  if (Owner().Tools().ItemListVisible() && Owner().CurrentWindow() == this) Owner().Tools().SetItemListWindow(this);
}

// Marks this window's form dirty in the forms database by its index.
void TEditForm::Modified() {
  Owner().Program().forms->MarkFormDirty(FormIndex());
}

// ---- Window ----

void TEditForm::FormResize() {
  FormRecord* form = Form();
  QWidget* holder = widget();
  if (!form || resizing_ || !holder) return;
  // Only a size the user gave the window counts; the size the window set itself changes nothing.
  if (holder->size() == holder->property("expectedSize").toSize()) return;
  holder->setProperty("expectedSize", holder->size());
  canvas_->setGeometry(0, 0, holder->width(), holder->height());
  const uint16_t width = static_cast<uint16_t>(std::clamp(ToUnits(holder->width(), Scale()), 1, 0xFFFF));
  const uint16_t height = static_cast<uint16_t>(std::clamp(ToUnits(holder->height(), Scale()), 1, 0xFFFF));
  if (width != form->formWidth || height != form->formHeight) {
    form->formWidth = width;
    form->formHeight = height;
    Modified();
  }
  if (SelectedItem() < 0) {
    ShowDetailsOfSelection();
    Owner().UpdateCommandState();
  }
  canvas_->update();
  PlaceStandardButtons();
}

void TEditForm::showEvent(QShowEvent* event) {
  DesignWindow::showEvent(event);
  if (placed_) return;
  placed_ = true;
  // The first show puts the window at the next window position, which then moves on by (40, 40), so
  // that new windows stand cascaded. The position starts again at the top left once the next window
  // would show less than half of the area (or of itself, when it is smaller) there; a window larger
  // than the area does not send every window to one place (the area scrolls to the rest of it).
  FormsProgram& program = Owner().Program();
  move(program.nextWindowX, program.nextWindowY);
  program.nextWindowX += 40;
  program.nextWindowY += 40;
  const QWidget* area = mdiArea();
  const int areaHeight = area ? area->height() : Owner().height();
  const int areaWidth = area ? area->width() : Owner().width();
  // With an area 600 high, a window 300 high and next y 560, the test is 560 + 300 > 600, so y
  // starts again.
  if (program.nextWindowY + std::min(height(), areaHeight / 2) > areaHeight)
    program.nextWindowY = FormsProgram::kFirstWindowY;
  if (program.nextWindowX + std::min(width(), areaWidth / 2) > areaWidth)
    program.nextWindowX = FormsProgram::kFirstWindowX;
}

void TEditForm::closeEvent(QCloseEvent* event) {
  // The main window takes the panel off this window (and on to the one in front) as it closes.
  DesignWindow::closeEvent(event);
}

// Shows this window's selection in the details panel and repaints.
void TEditForm::Activated() {
  ShowDetailsOfSelection();
  canvas_->update();
}

}  // namespace designer
}  // namespace corvalin
