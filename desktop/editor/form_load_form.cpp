/*
 * Shows one database record through a designed form and writes the user's edits back into the
 * record buffer. LayoutForm builds the shown form in a fixed order: title, scale and size,
 * standard buttons, colour, captions, conditions, one scaled control per item, then values and
 * previous/next visibility. The controls live in one of two pages, and itemControls_ maps each
 * item index to its control. ClearControls retires the active page and flips to the other one
 * before another form or record is laid out. While loadingValues_ is set, selection and focus
 * handlers store nothing. Every record command (new, copy, navigate, commit, details) calls
 * StoreControlValues before it writes or leaves the record.
 */
#include "form_load_form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <cstring>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "desktop_host.h"
#include "encryption.h"
#include "field_codec.h"
#include "file_utils.h"
#include "filters.h"
#include "form_item_controls.h"
#include "form_layout.h"
#include "form_tab_picture.h"
#include "forms_start.h"
#include "form_view_rules.h"
#include "formulas.h"
#include "identity.h"
#include "image_bits.h"
#include "image_control.h"
#include "links.h"
#include "main_window.h"
#include "popup_menus.h"
#include "given_values.h"
#include "record_image.h"
#include "security.h"
#include "cp1252_text.h"
#include "text_limit.h"
#include "text_utils.h"
#include "type_change.h"

// The forms file names a member after a word that Qt reserves as a macro.
#pragma push_macro("slots")
#undef slots
#include "forms_file.h"
#pragma pop_macro("slots")

namespace corvalin {

namespace {

// Dynamic property on each control that holds its form item's id. ClearControls sets it to 0, so a
// control that is about to be deleted no longer maps to any item.
const char kTagProperty[] = "tag";
constexpr int kTreeTagRole = kFormListTagRole;
// A List row carries the popup menu's own tag values, so ListSelectionChanged can compare a row's
// tag with kEditPopupListTag and hand it to StorePopupChoice unchanged.
static_assert(kFormListNoValueTag == kNoValueTag && kFormListEditTag == kEditPopupListTag,
              "a List row keeps the popup menu's tags");

// The three bytes are read in the order red, green, blue.
QColor ColourOf(const uint8_t rgb[3]) { return QColor(rgb[0], rgb[1], rgb[2]); }

QString TextOf(const char* bytes, size_t size) { return FromCp1252Bounded(bytes, size); }

// A null control yields 0. A control without the property also yields 0, because an invalid
// QVariant converts to 0, and 0 matches no item.
int TagOf(const QObject* control) { return control ? control->property(kTagProperty).toInt() : 0; }

// A click: released over the control with the left button.
bool IsClick(QWidget* control, QMouseEvent* event) {
  // Checks the release point against the control's own rectangle, so pressing and then dragging
  // off before release is no click.
  return event->button() == Qt::LeftButton && control->rect().contains(event->position().toPoint());
}

// A null colour pointer leaves that role as it was. A background colour also turns on
// autoFillBackground, since without it the role is not painted. Disabled text is drawn 50% lighter
// (lighter(150)).
void SetColours(QWidget* control, const uint8_t* background, const uint8_t* text, QPalette::ColorRole backgroundRole,
                QPalette::ColorRole textRole) {
  QPalette palette = control->palette();
  if (background) {
    palette.setColor(backgroundRole, ColourOf(background));
    control->setAutoFillBackground(true);
  }
  if (text) {
    palette.setColor(textRole, ColourOf(text));
    palette.setColor(QPalette::Disabled, textRole, ColourOf(text).lighter(150));
  }
  control->setPalette(palette);
}

}  // namespace

// Form slots may be empty, so a non-zero count alone does not prove a form exists. Each slot is
// checked until one holds a form.
bool DatabaseHasForms(const CorvalinPDB* database) {
  if (!database || !database->Forms()) return false;
  for (int s = 0; s < database->Forms()->GetFormCount(); ++s)
    if (database->Forms()->GetForm(s)) return true;
  return false;
}

// ---- Life cycle ----

TFormLoadForm::TFormLoadForm(TDatabaseListView& main, TDBListView* owner, DesktopNeighbours& neighbours,
                             QWidget* parent)
    : RecordWindowBase(main, owner, parent), neighbours_(neighbours) {
  setObjectName(QStringLiteral("FormLoadForm"));
  setAttribute(Qt::WA_StyledBackground, false);
  // Every item counts as shown until EvaluateConditions runs for a form.
  conditionMet_.fill(1);
  // The standard buttons must exist before FormCreate, because LayoutForm places and shows them.
  CreateFixedControls();
  resize(kInitialSize, kInitialSize);
  FormCreate();
}

TFormLoadForm::~TFormLoadForm() { FormDestroy(); }

void TFormLoadForm::CreateFixedControls() {
  // Each button starts hidden. LayoutForm shows only those the form places.
  auto button = [this](const char* name, const QString& caption) {
    auto* b = new QPushButton(caption, this);
    b->setObjectName(QString::fromLatin1(name));
    b->hide();
    return b;
  };
  OK = button("OK", QStringLiteral("&OK"));
  // As the default button, OK is triggered by Enter.
  OK->setDefault(true);
  Cancel = button("Cancel", QStringLiteral("C&ancel"));
  Details = button("Details", QStringLiteral("&Details"));
  New = button("New", QStringLiteral("New"));
  connect(OK, &QPushButton::clicked, this, [this] { OKClick(); });
  connect(Cancel, &QPushButton::clicked, this, [this] { CancelClick(); });
  connect(Details, &QPushButton::clicked, this, [this] { DetailsClick(); });
  connect(New, &QPushButton::clicked, this, [this] { NewClick(); });
}

// Resets the two pages and marks that no form is shown (-1) before anything is loaded.
void TFormLoadForm::FormCreate() {
  pages_[0].clear();
  pages_[1].clear();
  activePage_ = 0;
  shownFormId_ = previousFormId_ = -1;
  active_ = true;
  // Without an owner list or a database, the window stays empty.
  if (!owner_ || !Database()) return;
  DatabaseStartsInForm(Database(), owner_->NewRecordMode());  // attaches the forms file when it has none yet
  forms_ = Database()->Forms();
  // The record is loaded before a form opens, because LayoutForm reads values from its buffer.
  LoadRecord(owner_->NewRecordMode() != 0, owner_->CurrentRecord());
  // -1 means no form was requested. Any other value is a form id to open directly.
  if (const int requested = owner_->TakeRequestedFormId(); requested == -1) {
    OpenStartForm();
    openedOnRequestedForm_ = false;
  } else {
    // A requested form that the file lacks shows the start form instead.
    if (!OpenFormById(requested)) OpenStartForm();
    // The flag stays set even when the start form replaced the requested one. FinishJump uses it
    // to decide whether this window ends a jump.
    openedOnRequestedForm_ = true;
  }
  main_.SetRecordActionCaptions(1);
}

// Adds the window to the MDI area as a sub-window that is deleted when it closes. Its size is
// fixed only after the sub-window exists, so the frame gets sized too.
void TFormLoadForm::Open() {
  QMdiArea* area = main_.MdiArea();
  QMdiSubWindow* sub = area->addSubWindow(this);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setObjectName(QStringLiteral("FormLoadWindow"));
  sub->setWindowTitle(windowTitle());
  sub->show();
  FitWindowToClient(width(), height());
  PlaceInWorkArea(*sub);
  area->setActiveSubWindow(sub);
}

// Clamps the size to at least 1×1. It returns early when both widgets are already fixed at that
// size. Otherwise the sub-window gets the client size plus its frame margins: a 320×240 client
// with margins 4, 24, 4, 4 gives a 328×268 sub-window.
void TFormLoadForm::FitWindowToClient(int w, int h) {
  w = qMax(w, 1);
  h = qMax(h, 1);
  QMdiSubWindow* shown = SubWindow();
  if (size() == QSize(w, h) && minimumSize() == maximumSize() && (!shown || shown->minimumSize() == shown->maximumSize()))
    return;
  setFixedSize(w, h);
  if (QMdiSubWindow* sub = SubWindow()) {
    const QMargins frame = sub->contentsMargins();
    sub->setFixedSize(w + frame.left() + frame.right(), h + frame.top() + frame.bottom());
  }
}

FormPDB* TFormLoadForm::Forms() const { return forms_; }

// Returns the form only when its slot still holds a form with the remembered id. If the forms file
// has changed, this gives null rather than some other form.
FormRecord* TFormLoadForm::ShownForm() const {
  if (!forms_ || shownSlot_ < 0) return nullptr;
  FormRecord* form = forms_->GetForm(shownSlot_);
  return form && form->formId == shownFormId_ ? form : nullptr;
}

void TFormLoadForm::closeEvent(QCloseEvent* event) {
  // closing_ makes CommitRecord, CancelClick and the record commands do nothing from here on.
  closing_ = true;
  event->accept();
  // The window goes now (it is deleted later): the list window forgets it at once.
  FormDestroy();
}

// The owner and the flag are copied to locals before the base close, so they are not read from
// this window afterwards. The QPointer turns null if the list window is deleted meanwhile. The
// flag is cleared first, so a second close does not repeat the owner's DoneClick.
void TFormLoadForm::CloseWindow() {
  closing_ = true;
  QPointer<TDBListView> owner = owner_;
  const bool closeList = closeOwnerAfterClose_;
  closeOwnerAfterClose_ = false;
  RecordWindowBase::CloseWindow();
  // The list window that a jump opened goes after its form window, which it would otherwise commit.
  if (closeList && owner) owner->DoneClick();
}

void TFormLoadForm::keyPressEvent(QKeyEvent* event) {
  // Escape acts as Cancel only while Cancel is shown. Otherwise the key gets the default handling.
  if (event->key() == Qt::Key_Escape && Cancel->isVisible()) {
    CancelClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

// ---- Forms ----

bool TFormLoadForm::OpenStartForm() {
  // Existing controls are not cleared here. NewRecord and Navigate clear them first, and
  // FormCreate has none yet.
  if (!forms_) return false;
  // StartFormSlot gives a negative slot when no start form is set for desktop in the current (new
  // or existing) mode.
  int chosen = StartFormSlot(*forms_, FormShownOn::kDesktop, isNew_);
  // Without a start form for the mode the first form is shown, never an empty window.
  for (int s = 0; s < forms_->GetFormCount() && chosen < 0; ++s)
    if (forms_->GetForm(s)) chosen = s;
  if (chosen < 0) return false;
  shownSlot_ = chosen;
  shownFormId_ = forms_->GetForm(chosen)->formId;
  LayoutForm();
  return true;
}

// An unknown id returns false and leaves the shown slot and id as they were.
bool TFormLoadForm::OpenFormById(int formId) {
  const int slot = forms_ ? FormSlotOfId(*forms_, formId) : -1;
  if (slot < 0) return false;
  shownSlot_ = slot;
  shownFormId_ = formId;
  LayoutForm();
  return true;
}

bool TFormLoadForm::SwitchToForm(int formId) {
  // The id is checked before clearing, so a missing form leaves the current controls in place.
  if (!forms_ || FormSlotOfId(*forms_, formId) < 0) return false;
  ClearControls();
  return OpenFormById(formId);
}

// Detaches every control of the active page and schedules its deletion, then makes the other page
// active and empty. For example, with page 0 active, page 0's controls go, page 1 becomes active,
// and BuildControls fills it.
void TFormLoadForm::ClearControls() {
  for (QWidget* control : pages_[activePage_]) {
    if (!control) continue;
    // With tag 0, a handler still running for this control finds no item through TagOf.
    control->setProperty(kTagProperty, 0);
    control->removeEventFilter(this);
    control->disconnect(this);
    // Drops the mouse callback, so a pending event on a retired label does nothing.
    if (auto* label = dynamic_cast<MouseLabel*>(control)) label->onMouse = nullptr;
    control->hide();
    // The control may be the one whose handler started this switch: it goes once that handler is done.
    control->deleteLater();
  }
  pages_[activePage_].clear();
  // Until BuildControls runs again, ControlOfItem returns null for every item.
  itemControls_.fill(nullptr);
  activePage_ = 1 - activePage_;
  pages_[activePage_].clear();
  // The entry being edited is about to go, so TextEntryExit must not read it.
  lastTextEntry_ = nullptr;
  update();
}

// The order of steps matters. readOnly_ is set before the controls, because they are enabled by
// it. Captions are filled before the controls read them. conditionMet_ is computed before
// BuildControls, which uses it for visibility.
void TFormLoadForm::LayoutForm() {
  FormRecord* form = ShownForm();
  CorvalinPDB* db = Database();
  if (!form) return;
  readOnly_ = db && RecordValuesReadOnly(*db, isNew_);
  // 1. The caption by the title mode.
  std::string title;
  const uint32_t count = db ? db->GetRecordCount() : 0;
  // The title is only changed when UpdateFormTitle reports one for the form's title mode.
  if (UpdateFormTitle(*form, isNew_, recordIndex_, count, &title)) {
    setWindowTitle(FromCp1252(title));
    if (QMdiSubWindow* sub = SubWindow()) sub->setWindowTitle(windowTitle());
  }
  // 2. The scale and the client area.
  scale_ = FormScale(*form);
  const FormRect client = FormClientRect(*form, scale_);
  FitWindowToClient(client.width, client.height);
  // 3. The standard buttons.
  QFont buttonFont = QApplication::font();
  buttonFont.setPixelSize(qMax(1, FontPixelHeight(0, scale_)));
  buttonFont.setBold(false);
  // places holds one entry per standard button, in the order OK, Cancel, Details, New, matching
  // buttons[].
  const auto places = StandardButtonPlaces(*form, scale_);
  QPushButton* buttons[4] = {OK, Cancel, Details, New};
  for (int b = 0; b < 4; ++b) {
    buttons[b]->setVisible(places[b].shown);
    if (!places[b].shown) continue;
    const FormRect& r = places[b].rect;
    buttons[b]->setGeometry(r.x, r.y, r.width, r.height);
    buttons[b]->setFont(buttonFont);
    buttons[b]->raise();
  }
  // New is enabled again on each layout.
  New->setEnabled(true);
  // 4. The window colour.
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ColourOf(form->formColor));
  setPalette(palette);
  setAutoFillBackground(true);
  // 5. Captions, controls, values, the previous/next visibility.
  FillCaptions();
  EvaluateConditions();
  BuildControls();
  LoadControlValues();
  UpdatePrevNextButtons();
  update();
}

// ---- Controls ----

void TFormLoadForm::ApplyItemFont(QWidget* control, const FormItem& item) const {
  QFont font = QApplication::font();
  font.setPixelSize(qMax(1, FontPixelHeight(item.font, scale_)));
  font.setBold(FontIsBold(item.font));
  control->setFont(font);
}

// The item id goes into the tag property, and the object name reads "Item<id>", for example
// "Item12". The active page keeps at most kPageSize controls.
void TFormLoadForm::Register(QWidget* control, const FormItem& item) {
  control->setProperty(kTagProperty, static_cast<int>(item.itemId));
  control->setObjectName(QStringLiteral("Item%1").arg(item.itemId));
  std::vector<QWidget*>& page = pages_[activePage_];
  if (static_cast<int>(page.size()) < kPageSize) page.push_back(control);
}

// Items set to never visible build nothing. Conditional items are built even when their condition
// fails, just hidden, so ApplyCondition can show them later without rebuilding.
void TFormLoadForm::BuildControls() {
  const FormRecord* form = ShownForm();
  if (!form) return;
  const int n = FormItemCount(*form);
  for (int k = 0; k < n; ++k) {
    const FormItem& item = form->items[k];
    if (item.visibility == kVisibleNo) continue;
    QWidget* control = BuildControl(item, k);
    if (!control) continue;
    Register(control, item);
    // itemControls_ is indexed by the item's position k in the form, not by its id. ControlOfItem
    // converts an id to that position.
    itemControls_[static_cast<size_t>(k)] = control;
    control->setVisible(item.visibility != kVisibleConditional || conditionMet_[k]);
  }
  // The standard buttons stay above the items.
  for (QPushButton* b : {OK, Cancel, Details, New}) b->raise();
}

// Returns null for items that have no widget. BuildControls then skips registering them.
QWidget* TFormLoadForm::BuildControl(const FormItem& item, int k) {
  (void)k;
  const FormRect r = ItemRect(item, scale_);
  const QString caption = CaptionOf(item);
  QWidget* control = nullptr;
  switch (item.itemType) {
    case kItemButton:
    case kItemPopup: {
      // Buttons and popups are QLabel-based panels: raised for a button, sunken for a popup. The
      // popup has a white face and is enabled only when editable and the record is not read-only.
      auto* panel = new MouseLabel(caption, this);
      panel->setAlignment(Qt::AlignCenter);
      panel->setWordWrap(true);
      const bool button = item.itemType == kItemButton;
      panel->setFrameStyle(QFrame::Panel | (button ? QFrame::Raised : QFrame::Sunken));
      // The frame line scales with the form but is never thinner than one pixel.
      panel->setLineWidth(qMax(1, Scaled(1, scale_)));
      if (button) {
        SetColours(panel, item.backgroundColor, item.textColor, QPalette::Window, QPalette::WindowText);
      } else {
        static const uint8_t kWhite[3] = {255, 255, 255};
        SetColours(panel, kWhite, item.textColor, QPalette::Window, QPalette::WindowText);
        panel->setEnabled(item.editable != 0 && !readOnly_);
      }
      panel->setCursor(Qt::PointingHandCursor);
      panel->onMouse = [this, panel](QMouseEvent* event, MouseLabel::Event what) {
        if (what == MouseLabel::kRelease && IsClick(panel, event)) ItemClicked(TagOf(panel));
      };
      control = panel;
      break;
    }
    case kItemCheckBox: {
      // clicked is emitted only by the user, not by setChecked, so loading a value does not run
      // ItemClicked.
      auto* box = new QCheckBox(caption, this);
      SetColours(box, nullptr, item.textColor, QPalette::Window, QPalette::WindowText);
      box->setEnabled(item.editable != 0 && !readOnly_);
      connect(box, &QCheckBox::clicked, this, [this, box] { ItemClicked(TagOf(box)); });
      control = box;
      break;
    }
    case kItemTextEntry: {
      auto* entry = new QPlainTextEdit(this);
      // Tab moves to the next control instead of typing a tab character.
      entry->setTabChangesFocus(true);
      entry->setFrameShape(QFrame::Box);
      entry->setVerticalScrollBarPolicy(item.scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
      entry->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      entry->document()->setDocumentMargin(1);
      SetColours(entry, item.backgroundColor, item.textColor, QPalette::Base, QPalette::Text);
      // The maximum length by the field: a Float edit holds what its stored value can keep.
      int limit = -1;
      CorvalinPDB* db = Database();
      if (db && item.dataField >= 0 && item.dataField < kFieldCount) {
        const FieldDefinition& def = db->GetInfo().fields[item.dataField];
        switch (def.type) {
          case kFieldFloat: limit = kFloatEditLength; break;
          case kFieldInteger: limit = kIntegerEditLength + 1; break;
          case kFieldNote: limit = kNoteMemoLength; break;
          default: limit = qMin(def.length, qMax(0, FieldDataLength(item.dataField, *db) - 1)); break;
        }
      }
      // Kept as a property so LoadTextEntry can widen the limit for a longer stored value.
      entry->setProperty("maxLength", limit);
      LimitPlainText(entry, limit);
      // The event filter reports focus entering and leaving the entry. Leaving is when typed text
      // is stored.
      entry->installEventFilter(this);
      control = entry;
      break;
    }
    case kItemLabel: {
      QLabel* label = NewFormLabel(caption, this);
      SetColours(label, nullptr, item.textColor, QPalette::Window, QPalette::WindowText);
      control = label;
      break;
    }
    case kItemList: {
      auto* tree = new QTreeWidget(this);
      tree->setHeaderHidden(true);
      tree->setColumnCount(1);
      tree->setSelectionBehavior(QAbstractItemView::SelectRows);
      tree->setSelectionMode(QAbstractItemView::SingleSelection);
      tree->setAllColumnsShowFocus(true);
      tree->setFrameShape(QFrame::Box);
      SetColours(tree, item.backgroundColor, item.textColor, QPalette::Base, QPalette::Text);
      tree->setEnabled(item.editable != 0 && !readOnly_);
      FillListTree(item, tree);
      // Selections made while values load are ignored, so showing a record's choice does not write
      // it back.
      connect(tree, &QTreeWidget::itemSelectionChanged, this, [this, tree] {
        if (!loadingValues_) ListSelectionChanged(tree);
      });
      control = tree;
      break;
    }
    case kItemTab: {
      auto* tab = new MouseLabel(this);
      tab->setCursor(Qt::PointingHandCursor);
      // The item is looked up by tag at event time, so a retired tab (tag 0) does nothing. A press
      // draws the pressed look. A release redraws the normal look and counts as a click only when
      // it is inside the tab.
      tab->onMouse = [this, tab](QMouseEvent* event, MouseLabel::Event what) {
        const FormItem* it = ItemOfId(TagOf(tab));
        if (!it || event->button() != Qt::LeftButton) return;
        if (what == MouseLabel::kPress) {
          DrawTabItem(*it, tab, true);
        } else if (what == MouseLabel::kRelease) {
          DrawTabItem(*it, tab, false);
          if (tab->rect().contains(event->position().toPoint())) ItemClicked(TagOf(tab));
        }
      };
      tab->setGeometry(r.x, r.y, r.width, r.height);
      DrawTabItem(item, tab, false);
      control = tab;
      break;
    }
    case kItemImage: {
      auto* image = new MouseLabel(this);
      // The picture at the paper's top left, at its own size (the pen draws in its pixels).
      image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      // The label shows a fresh blank canvas until DrawImageItem paints the field into it.
      image->setPixmap(QPixmap::fromImage(NewImageCanvas()));
      image->onMouse = [this, image](QMouseEvent* event, MouseLabel::Event what) {
        ImageItemMouse(image, event, what);
      };
      // The paper lies beneath the other controls (PaintImageItemFrame): an item designed over it stays
      // whole; the line round it is painted with the form.
      image->lower();
      control = image;
      break;
    }
    case kItemPictureButton: {
      auto* picture = new MouseLabel(this);
      picture->setScaledContents(item.scaleToFit != 0);
      picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      picture->setCursor(Qt::PointingHandCursor);
      picture->onMouse = [this, picture](QMouseEvent* event, MouseLabel::Event what) {
        if (what == MouseLabel::kRelease && IsClick(picture, event)) ItemClicked(TagOf(picture));
      };
      control = picture;
      break;
    }
    // No widget is built for these items. Shapes are drawn in paintEvent.
    default:  // Shapes are painted; code 7 and unknown codes build nothing.
      return nullptr;
  }
  // A tab's picture already carries its text, so it takes no widget font.
  if (item.itemType != kItemTab) ApplyItemFont(control, item);
  // An Image's paper lies within the item's rectangle, as in the designer and on the handheld.
  const FormRect place = item.itemType == kItemImage ? ImagePaperRect(item, scale_) : r;
  control->setGeometry(place.x, place.y, place.width, place.height);
  return control;
}

void TFormLoadForm::FillListTree(const FormItem& item, QTreeWidget* tree) {
  CorvalinPDB* db = Database();
  if (!db) {
    tree->clear();
    return;
  }
  // Value rows are shown as an expanded tree with root decoration. Plain entries are a flat list.
  // When there are no rows, the tree is left as filled.
  switch (FillFormListRows(*tree, db->GetInfo(), db->Popups(), item.dataField)) {
    case FormListRows::kValues:
      tree->expandAll();
      tree->setRootIsDecorated(true);
      break;
    case FormListRows::kEntries:
      tree->setRootIsDecorated(false);
      break;
    case FormListRows::kNone:
      break;
  }
}

// A pressed tab uses the palette's Dark colour instead of the item's background. The caption is
// the field's name when the item asks for it and the field index is valid; otherwise it is the
// item's caption text.
void TFormLoadForm::DrawTabItem(const FormItem& item, QLabel* tab, bool pressed) {
  const QColor background = pressed ? palette().color(QPalette::Dark) : ColourOf(item.backgroundColor);
  QString text;
  CorvalinPDB* db = Database();
  if (item.captionSource == kCaptionFieldName && db && item.dataField >= 0 && item.dataField < kFieldCount) {
    text = FromCp1252(FieldNameText(*db, item.dataField));
  } else {
    text = CaptionOf(item);
  }
  tab->setPixmap(FormTabPicture(item, text, scale_, background, ColourOf(item.textColor)));
}

// Shapes have no widgets and are painted here, together with the frame around each visible Image's
// paper. Hidden and unmet conditional shapes are skipped.
void TFormLoadForm::paintEvent(QPaintEvent* event) {
  QWidget::paintEvent(event);
  const FormRecord* form = ShownForm();
  if (!form) return;
  QPainter p(this);
  const int n = FormItemCount(*form);
  for (int k = 0; k < n; ++k) {
    const FormItem& item = form->items[k];
    if (item.itemType == kItemImage) {
      const QWidget* image = ControlOfItem(item.itemId);
      if (image && image->isVisibleTo(this)) PaintImageItemFrame(p, image->geometry());
      continue;
    }
    if (item.itemType != kItemShape || item.visibility == kVisibleNo) continue;
    if (item.visibility == kVisibleConditional && !conditionMet_[k]) continue;
    const QColor colour = ColourOf(item.backgroundColor);
    p.setPen(colour);
    p.setBrush(colour);
    // Positions are shifted by one before scaling. An item at left 10 starts at Scaled(9).
    const int x1 = Scaled(static_cast<int>(item.left) - 1, scale_);
    const int y1 = Scaled(static_cast<int>(item.top) - 1, scale_);
    // captionSource 0 draws a line and 1 draws an unfilled frame. Other values draw nothing.
    if (item.captionSource == 0) {
      p.drawLine(x1, y1, Scaled(static_cast<int>(item.width) - 1, scale_),
                 Scaled(static_cast<int>(item.height) - 1, scale_));
    } else if (item.captionSource == 1) {
      // A frame: for shapes width and height hold the end point.
      p.setBrush(Qt::NoBrush);
      p.drawRect(QRect(QPoint(x1, y1), QPoint(Scaled(item.width, scale_) - 1, Scaled(item.height, scale_) - 1)));
    }
  }
}

// Returns null when the id is not on the shown form or its item has no control.
QWidget* TFormLoadForm::ControlOfItem(int itemId) const {
  const int k = ItemIndexOfId(itemId);
  return k >= 0 ? itemControls_[static_cast<size_t>(k)] : nullptr;
}

int TFormLoadForm::ItemIndexOfId(int itemId) const {
  const FormRecord* form = ShownForm();
  return form ? FormItemIndexOfId(*form, itemId) : -1;
}

const FormItem* TFormLoadForm::ItemOfId(int itemId) const {
  const int k = ItemIndexOfId(itemId);
  // ShownForm is non-null here, because a non-negative index is only returned when a form is
  // shown.
  return k >= 0 ? &ShownForm()->items[k] : nullptr;
}

// ---- Captions and conditions ----

bool TFormLoadForm::ItemTakesPart(const FormItem& item) const {
  CorvalinPDB* db = Database();
  return db && ItemShowsField(*db, item, FormShownOn::kDesktop);
}

QString TFormLoadForm::CaptionOf(const FormItem& item) const { return TextOf(item.captionText, kCaptionTextSize); }

// The form, the record buffer and desktop mode go to FillItemCaptions, so CaptionOf later yields
// captions for the current record.
void TFormLoadForm::FillCaptions() {
  FormRecord* form = ShownForm();
  CorvalinPDB* db = Database();
  if (form && db) FillItemCaptions(*db, *form, Buffer(), FormShownOn::kDesktop);
}

// Without a database, a condition counts as met. The callback lets the condition ask whether a
// linked database holds matching records.
bool TFormLoadForm::EvaluateCondition(const FormItem& item) {
  CorvalinPDB* db = Database();
  if (!db) return true;
  return ItemConditionHolds(*db, Buffer(), item.conditionField, [this](int field) { return LinkHasRecords(field); });
}

// Returns false when no window slot is free or the linked database cannot be located. The linked
// name is taken from the field definition. The lookup key is the field's bytes (at most 254), with
// this record's own key then written from byte 4 onward. A result of 0 or -1 means nothing was
// found.
bool TFormLoadForm::LinkHasRecords(int field) {
  CorvalinPDB* db = Database();
  const uint8_t* buffer = Buffer();
  if (!db || !buffer || main_.FindFreeWindowSlot() < 0) return false;
  ++linkLookups_;
  const FieldDefinition& def = db->GetInfo().fields[field];
  // One extra zero byte, so the copied name is always terminated.
  char name[sizeof def.numberTexts + 1] = {};
  std::memcpy(name, def.numberTexts, sizeof def.numberTexts);
  char path[kPathSize] = {};
  DatabaseProvider& provider = CurrentDatabaseProvider();
  if (!provider.Locate(name, db->GetFilePath(), path, sizeof path) || !FileExists(path)) return false;
  const uint32_t size = db->FullRecordSize();
  int length = 0;
  const int offset = FieldOffsetAndLength(field, buffer, size, &length);
  uint8_t key[254] = {};
  if (offset >= 0 && length > 0) std::memcpy(key, buffer + offset, qMin<size_t>(static_cast<size_t>(length), sizeof key));
  RecordSyncHeader header;
  RecordKey own;
  // When the buffer has no decodable sync header, own stays default-constructed.
  if (DecodeImageSyncHeader(buffer, size, &header)) RecordKeyOfHeader(header, &own);
  EncodeRecordKeyTo(own, key + 4);
  char shown[256];
  const int found = LookupInDatabase(path, def.formulaHeader2, shown, sizeof shown, def.formulaHeader2, key,
                                     sizeof key, 0);
  return found != -1 && found != 0;
}

bool TFormLoadForm::IsConditionMet(const FormItem& item) {
  // The index comes from pointer arithmetic, so item must be an element of ShownForm()->items. It
  // is stored only when it lies within the array.
  const int k = static_cast<int>(&item - ShownForm()->items);
  const bool met = EvaluateCondition(item);
  if (k >= 0 && k < kMaxFormItems) conditionMet_[k] = met ? 1 : 0;
  return met;
}

// Indexes outside the item array count as shown.
bool TFormLoadForm::ConditionShown(int k) const { return k < 0 || k >= kMaxFormItems || conditionMet_[k] != 0; }

void TFormLoadForm::EvaluateConditions() {
  // Reset first, so items that are not conditional always read as met.
  conditionMet_.fill(1);
  const FormRecord* form = ShownForm();
  if (!form) return;
  const int n = FormItemCount(*form);
  for (int k = 0; k < n; ++k) {
    const FormItem& item = form->items[k];
    if (item.visibility == kVisibleConditional) conditionMet_[k] = EvaluateCondition(item) ? 1 : 0;
  }
}

// form must be shown and k valid. A shape has no widget, so the whole form is repainted and
// paintEvent reads the new flag.
void TFormLoadForm::ApplyCondition(int k) {
  const FormRecord* form = ShownForm();
  const FormItem& item = form->items[k];
  if (item.itemType == kItemShape) {
    update();
    return;
  }
  if (QWidget* control = ControlOfItem(item.itemId)) control->setVisible(conditionMet_[k] != 0);
}

// ---- Values ----

void TFormLoadForm::SetControlCaption(QWidget* control, const FormItem& item) {
  // Tabs, panels and pictures are QLabel-based too, so they take the caption text here as well.
  if (auto* label = qobject_cast<QLabel*>(control)) label->setText(CaptionOf(item));
  else if (auto* box = qobject_cast<QCheckBox*>(control)) box->setText(CaptionOf(item));
}

void TFormLoadForm::LoadControlValues() {
  const FormRecord* form = ShownForm();
  if (!form) return;
  FillCaptions();
  // Set around the loop, so list selection changes made while loading store nothing.
  loadingValues_ = true;
  const int n = FormItemCount(*form);
  for (int k = 0; k < n; ++k) {
    const FormItem& item = form->items[k];
    if (QWidget* control = ControlOfItem(item.itemId)) LoadItemValue(item, control);
  }
  loadingValues_ = false;
}

void TFormLoadForm::LoadItemValue(const FormItem& item, QWidget* control) {
  CorvalinPDB* db = Database();
  const uint8_t* buffer = Buffer();
  switch (item.itemType) {
    case kItemButton:
    case kItemPopup:
      if (item.captionSource != kCaptionOther) SetControlCaption(control, item);
      break;
    case kItemCheckBox: {
      // The control was built for this item type by BuildControl, so the casts match.
      if (item.captionSource != kCaptionOther) SetControlCaption(control, item);
      auto* box = static_cast<QCheckBox*>(control);
      if (!db || !buffer || !ItemTakesPart(item)) break;
      // An encrypted value leaves the box as it is.
      if (IsFieldEncrypted(buffer, db->FullRecordSize(), item.dataField, db->GetInfo())) break;
      const int offset = FieldValueOffset(*db, item.dataField, buffer);
      // Signals are blocked, so toggle handlers do not run for a loaded value.
      box->blockSignals(true);
      box->setChecked(offset >= 0 && buffer[offset] != 0);
      box->blockSignals(false);
      break;
    }
    case kItemTextEntry:
      LoadTextEntry(item, static_cast<QPlainTextEdit*>(control));
      break;
    case kItemLabel:
      if (item.captionSource == kCaptionFieldValue) SetControlCaption(control, item);
      break;
    case kItemList:
      LoadListSelection(item, static_cast<QTreeWidget*>(control));
      break;
    case kItemTab:
      DrawTabItem(item, static_cast<QLabel*>(control), false);
      break;
    case kItemImage:
      DrawImageItem(item, static_cast<QLabel*>(control));
      break;
    case kItemPictureButton:
      LoadPictureButton(item, static_cast<QLabel*>(control));
      break;
    default:
      break;
  }
}

// An encrypted field shows fixed placeholder text and becomes read-only. The "encrypted" property
// then makes StoreItem skip the entry. The previous loading flag is restored, not cleared, because
// callers may already be loading.
void TFormLoadForm::LoadTextEntry(const FormItem& item, QPlainTextEdit* entry) {
  CorvalinPDB* db = Database();
  const uint8_t* buffer = Buffer();
  if (!db || !buffer || !ItemTakesPart(item)) return;
  const bool wasLoading = loadingValues_;
  loadingValues_ = true;
  if (IsFieldEncrypted(buffer, db->FullRecordSize(), item.dataField, db->GetInfo())) {
    entry->setPlainText(QString::fromLatin1(kEncryptedEntryText));
    entry->setReadOnly(true);
    entry->setProperty("encrypted", true);
  } else {
    FieldControlValue value;
    LoadFieldControlValue(*db, item.dataField, buffer, &value, StoredRecord());
    QString text = FromCp1252(value.text);
    // Stored line ends are CR LF, and the plain-text editor works with LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const int limit = entry->property("maxLength").toInt();
    // A stored number or text longer than the entry takes is shown whole, and stays whole while it is
    // left alone; an edit of a text is cut to its field when stored.
    if (limit >= 0) LimitPlainText(entry, qMax(limit, static_cast<int>(text.size())));
    entry->blockSignals(true);
    entry->setPlainText(text);
    entry->blockSignals(false);
    entry->setReadOnly(readOnly_);
    entry->setProperty("encrypted", false);
  }
  loadingValues_ = wasLoading;
}

// A stored choice selects the row tagged with its index. A Popup field with no choice selects the
// no-value row. Anything else leaves the selection unchanged.
void TFormLoadForm::LoadListSelection(const FormItem& item, QTreeWidget* tree) {
  CorvalinPDB* db = Database();
  const uint8_t* buffer = Buffer();
  if (!db || !buffer || !ItemTakesPart(item)) return;
  if (FieldValueEnciphered(*db, buffer, item.dataField)) return;
  const int index = PopupIndexOfField(*db, buffer, item.dataField);
  const bool wasLoading = loadingValues_;
  loadingValues_ = true;
  QTreeWidgetItem* chosen = nullptr;
  if (index >= 0)
    chosen = FormListRowOfTag(*tree, index);
  else if (db->GetInfo().fields[item.dataField].type == kFieldPopup)
    chosen = FormListRowOfTag(*tree, kFormListNoValueTag);
  if (chosen) {
    tree->setCurrentItem(chosen);
    tree->scrollToItem(chosen);
  }
  loadingValues_ = wasLoading;
}

// Each draw starts from a blank canvas. The field is painted only when its first byte is non-zero.
void TFormLoadForm::DrawImageItem(const FormItem& item, QLabel* image) {
  CorvalinPDB* db = Database();
  const uint8_t* buffer = Buffer();
  if (!db || !buffer || !ItemTakesPart(item)) return;
  if (IsFieldEncrypted(buffer, db->FullRecordSize(), item.dataField, db->GetInfo())) return;
  // A record without a picture shows the bare paper, as the designer and the handheld show it (the
  // paper's line is drawn round it with the form; a second one inside would double it).
  QImage canvas = NewImageCanvas();
  const int offset = FieldValueOffset(*db, item.dataField, buffer);
  if (offset >= 0 && buffer[offset] != 0) DrawImageField(&canvas, buffer + offset);
  image->setPixmap(QPixmap::fromImage(canvas));
}

// Re-evaluates a conditional picture button's visibility. When the caption comes from a field, it
// writes that value into the item's caption, which is then used as the picture's file path.
void TFormLoadForm::LoadPictureButton(const FormItem& item, QLabel* picture) {
  const int k = ItemIndexOfId(item.itemId);
  if (item.visibility == kVisibleConditional && k >= 0) {
    IsConditionMet(item);
    ApplyCondition(k);
  }
  picture->setScaledContents(item.scaleToFit != 0);
  CorvalinPDB* db = Database();
  const uint8_t* buffer = Buffer();
  if (item.captionSource != kCaptionOther && db && buffer && ItemTakesPart(item))
    SetItemCaption(const_cast<FormItem&>(item), FieldValueCaption(*db, buffer, item.dataField));
  picture->clear();
  const QString path = CaptionOf(item);
  // Converted to the local 8-bit file name form for FileExists.
  const std::string local = QFile::encodeName(path).toStdString();
  QPixmap pixmap;
  // An empty path or a missing file leaves pixmap null.
  if (!path.isEmpty() && FileExists(local.c_str())) pixmap.load(path);
  // Without its picture the button shows the stand-in every program shows, not nothing.
  picture->setPixmap(pixmap.isNull() ? QPixmap::fromImage(MissingPictureFace()) : pixmap);
}

// A read-only record stores nothing. Only items that take part on the desktop are stored.
void TFormLoadForm::StoreControlValues() {
  const FormRecord* form = ShownForm();
  if (!form || !Database() || !Buffer() || readOnly_) return;
  const int n = FormItemCount(*form);
  for (int k = 0; k < n; ++k) {
    const FormItem& item = form->items[k];
    QWidget* control = ControlOfItem(item.itemId);
    if (control && ItemTakesPart(item)) StoreItem(item, control);
  }
}

// Only check boxes on check-box fields, text entries, and images on image fields are stored. Every
// other item returns without changes, as does an encrypted field.
void TFormLoadForm::StoreItem(const FormItem& item, QWidget* control) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  const int f = item.dataField;
  if (IsFieldEncrypted(buffer, db->FullRecordSize(), f, db->GetInfo())) return;
  const int type = db->GetInfo().fields[f].type;
  FieldControlValue value;
  switch (item.itemType) {
    case kItemCheckBox:
      if (type != kFieldCheckBox) return;
      value.checked = static_cast<QCheckBox*>(control)->isChecked();
      StoreFieldControlValue(*db, f, value, buffer, main_.NumericFormat(), nullptr);
      return;
    case kItemTextEntry: {
      auto* entry = static_cast<QPlainTextEdit*>(control);
      if (entry->property("encrypted").toBool()) return;
      // Characters that ToCp1252 cannot convert are reported through value.unstorable.
      value.text = ToCp1252(entry->toPlainText(), &value.unstorable);
      std::string shown;
      const StoreResult result =
          StoreFieldControlValue(*db, f, value, buffer, main_.NumericFormat(), &shown, StoredRecord());
      // kStoreCut means a shorter value was stored. Any other result besides kStoreRefused leaves
      // the entry as typed.
      if (result == kStoreCut) {
        // The entry shows what the field keeps now, and the user is told what was cut.
        QString kept = FromCp1252(shown);
        kept.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        entry->blockSignals(true);
        entry->setPlainText(kept);
        entry->blockSignals(false);
        ShowCutValue(main_, *db, f, value.text);
      } else if (result == kStoreRefused && value.unstorable != 0) {
        // The field keeps its value; the entry keeps what was typed, for the user to change.
        ShowCharacterRefusal(main_, *db, f, value.unstorable);
      } else if (result == kStoreRefused) {
        // The old value stays, in the buffer and in the entry.
        entry->blockSignals(true);
        entry->setPlainText(FromCp1252(shown));
        entry->blockSignals(false);
        ShowNumberRefusal(main_, *db, f, value.text, shown);
      }
      return;
    }
    case kItemImage: {
      if (type != kFieldImage) return;
      const int offset = FieldValueOffset(*db, f, buffer);
      if (offset >= 0) ImageFromControl(*static_cast<QLabel*>(control), buffer + offset);
      return;
    }
    default:
      return;
  }
}

// Re-evaluates conditions that test this field and reloads controls bound to it. Every image item
// on an image field is redrawn whatever the field, and loading is flagged throughout so no handler
// stores.
void TFormLoadForm::RefreshFieldControls(int field) {
  const FormRecord* form = ShownForm();
  CorvalinPDB* db = Database();
  if (!form || !db) return;
  FillCaptions();
  const int n = FormItemCount(*form);
  loadingValues_ = true;
  for (int k = 0; k < n; ++k) {
    const FormItem& item = form->items[k];
    if (item.visibility == kVisibleConditional && item.conditionField == field) {
      conditionMet_[k] = EvaluateCondition(item) ? 1 : 0;
      ApplyCondition(k);
    }
    QWidget* control = ControlOfItem(item.itemId);
    if (!control) continue;
    if (item.dataField == field) {
      switch (item.itemType) {
        case kItemButton:
        case kItemPopup:
        case kItemLabel:
          if (item.captionSource == kCaptionFieldValue) SetControlCaption(control, item);
          break;
        case kItemCheckBox:
          LoadItemValue(item, control);
          break;
        case kItemTextEntry:
          LoadTextEntry(item, static_cast<QPlainTextEdit*>(control));
          break;
        case kItemTab:
          DrawTabItem(item, static_cast<QLabel*>(control), false);
          break;
        case kItemPictureButton:
          if (item.captionSource == kCaptionFieldValue) LoadPictureButton(item, static_cast<QLabel*>(control));
          break;
        default:
          break;
      }
    }
    if (item.itemType == kItemImage && item.dataField >= 0 && item.dataField < kFieldCount &&
        db->GetInfo().fields[item.dataField].type == kFieldImage)
      DrawImageItem(item, static_cast<QLabel*>(control));
  }
  loadingValues_ = false;
}

void TFormLoadForm::RecalculateIfUsed(int field) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  // Only fields used in calculations trigger a recalculation. Each field of a recalculated type
  // then has its controls refreshed.
  if (!db || !buffer || field < 0 || field >= kFieldCount || !FieldUsedInCalculations(field, db->GetInfo())) return;
  db->RecalculateRecordFields(nullptr, buffer, owner_->CurrentRecord());
  for (int j = 0; j < kFieldCount; ++j)
    if (FieldTypeRecalculated(db->GetInfo().fields[j].type)) RefreshFieldControls(j);
}

// The steps run in order: mark the field changed, recalculate dependants, then reload the field's
// own controls.
void TFormLoadForm::FieldValueChanged(int field) {
  CorvalinPDB* db = Database();
  if (!db || field < 0 || field >= kFieldCount) return;
  db->MarkFieldChanged(field);
  RecalculateIfUsed(field);
  RefreshFieldControls(field);
}

// Entries with tag 0 are retired and ignored. Leaving focus stores only for the entry last
// entered, and not while values load. Events always continue to the base handler.
bool TFormLoadForm::eventFilter(QObject* watched, QEvent* event) {
  auto* entry = qobject_cast<QPlainTextEdit*>(watched);
  if (entry && TagOf(entry) != 0) {
    if (event->type() == QEvent::FocusIn) TextEntryEnter(entry);
    else if (event->type() == QEvent::FocusOut && entry == lastTextEntry_ && !loadingValues_) TextEntryExit();
  }
  return QWidget::eventFilter(watched, event);
}

void TFormLoadForm::TextEntryEnter(QPlainTextEdit* entry) { lastTextEntry_ = entry; }

// lastTextEntry_ is cleared first, so a nested call made during the refresh finds nothing to
// store. All control values are stored, not just this entry's.
void TFormLoadForm::TextEntryExit() {
  QPlainTextEdit* entry = lastTextEntry_;
  lastTextEntry_ = nullptr;
  if (!entry) return;
  const FormItem* item = ItemOfId(TagOf(entry));
  if (!item || item->dataField == -1) return;
  StoreControlValues();
  RecalculateIfUsed(item->dataField);
  RefreshFieldControls(item->dataField);
}

// Buttons, picture buttons and popups first store the entry being edited, so their actions see the
// typed text. Tabs run their actions without that. A check box stores all values and then reports
// its field as changed.
void TFormLoadForm::ItemClicked(int itemId) {
  const FormItem* item = ItemOfId(itemId);
  if (!item) return;
  switch (item->itemType) {
    case kItemButton:
    case kItemPictureButton:
      TextEntryExit();
      RunActions(*item);
      break;
    case kItemTab:
      RunActions(*item);
      break;
    case kItemPopup:
      TextEntryExit();
      ShowPopupList(*item);
      break;
    case kItemCheckBox:
      StoreControlValues();
      if (item->dataField >= 0 && item->dataField < kFieldCount) FieldValueChanged(item->dataField);
      break;
    default:
      break;
  }
}

// Stores the chosen row into the field at once, so the data field must be valid for the item. The
// edit row opens the list editor. Integer fields limit the choice by their text buffer size, and
// the other text-like fields by their data length.
void TFormLoadForm::ListSelectionChanged(QTreeWidget* tree) {
  const FormItem* item = ItemOfId(TagOf(tree));
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!item || !db || !buffer || readOnly_ || !ItemTakesPart(*item)) return;
  QTreeWidgetItem* current = tree->currentItem();
  if (!current || !current->isSelected()) return;
  const int f = item->dataField;
  if (IsFieldEncrypted(buffer, db->FullRecordSize(), f, db->GetInfo())) return;
  const FieldDefinition& def = db->GetInfo().fields[f];
  const int tag = current->data(0, kTreeTagRole).toInt();
  const int offset = FieldValueOffset(*db, f, buffer);
  if (offset < 0) return;
  bool stored = false;
  switch (def.type) {
    case kFieldText:
    case kFieldFloat:
    case kFieldNote:
    case kFieldInteger:
    case kFieldPopup:
      if (tag == kEditPopupListTag) {
        EditPopupList(f);
        return;
      }
      stored = StorePopupChoice(f, tag, def.type == kFieldInteger ? FieldTextBufferSize(f, *db) - 1
                                                                  : FieldDataLength(f, *db) - 1);
      break;
    case kFieldDate: {
      int month = 1, day = 1, year = 1904;
      // Tags 0 to 2 give today, tomorrow and next week, 3 keeps the default, and 4 opens the date
      // picker.
      switch (tag) {
        case 0: Today(&month, &day, &year); break;
        case 1: TomorrowDate(&month, &day, &year); break;
        case 2: NextWeekDate(&month, &day, &year); break;
        case 3: break;
        case 4:
          SelectDate(f);
          return;
        default: return;
      }
      // By the engine's rule of a date; "No Date" (1 January 1904 here) is no value.
      const bool none = month == 1 && day == 1 && year == 1904;
      stored = !StoreGivenValue(db->GetInfo(), f, none ? GivenValue::None() : GivenValue::Date(year, month, day),
                                buffer)
                    .Refused();
      break;
    }
    case kFieldTime: {
      int hour = 255, minute = 0, second = 0;
      // Tag 0 gives the current time, tag 1 keeps hour 255 and stores no value, and tag 2 opens
      // the time picker.
      switch (tag) {
        case 0: Now(&hour, &minute, &second); break;
        case 1: break;
        case 2:
          SelectTime(f);
          return;
        default: return;
      }
      stored = !StoreGivenValue(db->GetInfo(), f,
                                hour == 255 ? GivenValue::None() : GivenValue::Time(hour, minute, second), buffer)
                    .Refused();
      break;
    }
    default:
      return;
  }
  if (stored) FieldValueChanged(f);
}

// Items whose action is not a record step are skipped. Each direction is looked up at most once:
// -1 means not yet known, 0 means no record there, 1 means there is one. A step control is shown
// only when its direction has a record.
void TFormLoadForm::UpdatePrevNextButtons() {
  const FormRecord* form = ShownForm();
  CorvalinPDB* db = Database();
  if (!form || !db || !owner_) return;
  const int n = FormItemCount(*form);
  int hasPrevious = -1, hasNext = -1;  // looked up once, when an item needs it
  for (int k = 0; k < n; ++k) {
    const FormItem& item = form->items[k];
    const int step = ItemRecordStep(item);
    QWidget* control = step ? ControlOfItem(item.itemId) : nullptr;
    if (!control) continue;
    const bool backwards = step == kActionPreviousRecord;
    int& known = backwards ? hasPrevious : hasNext;
    if (known < 0)
      known = FilterHasRecordBeside(*db, static_cast<int32_t>(owner_->CurrentRecord()), backwards) ? 1 : 0;
    control->setVisible(known == 1);
  }
}

// ---- Records ----

void TFormLoadForm::ShowRecord() {
  // Rebinds the database and reloads the forms. It tries to show the same form id again and falls
  // back to the start form when it is gone.
  if (!owner_ || !Database()) return;
  BindDatabase();
  forms_ = Database()->Forms();
  ClearControls();
  LoadRecord(owner_->NewRecordMode() != 0, owner_->CurrentRecord());
  if (!SwitchToForm(shownFormId_)) OpenStartForm();
  RaiseWindow();
}

void TFormLoadForm::CommitRecord(const CloseOptions& options) {
  if (!active_ || !owner_ || closing_) return;
  StoreControlValues();
  const RecordWriteResult result = WriteRecord(options);
  // The filter table is rebuilt even when the write stops.
  if (CorvalinPDB* db = Database()) db->CreateFilterTable();
  // A refused or failed write keeps the window, so nothing typed is lost.
  if (WriteStopped(result)) return;
  FinishJump();
  CloseWindow();
}

// Nothing from the controls is stored before closing.
void TFormLoadForm::CancelClick() {
  if (!active_ || closing_) return;
  if (CorvalinPDB* db = Database()) db->CreateFilterTable();
  FinishJump();
  CloseWindow();
}

// Only a window opened on a requested form ends a jump. active_ is cleared so later commits and
// cancels do nothing. The link context is read at the bound window's linking slot plus one, or at
// 0 without one. A position request in that context marks the list window to close after this one.
void TFormLoadForm::FinishJump() {
  if (!openedOnRequestedForm_) return;
  active_ = false;
  CorvalinPDB* db = Database();
  if (!db || !closeListWindow) return;
  const WindowBinding* shown = db->BoundWindow();
  const LinkFilter* context = owner_->Main().Links().Context(shown ? shown->linkingSlot + 1 : 0);
  if (context && context->positionRequest[0] != -1) closeOwnerAfterClose_ = true;
}

void TFormLoadForm::NewClick() {
  StoreControlValues();
  NewRecord();
}

void TFormLoadForm::NewRecord() {
  CorvalinPDB* db = Database();
  if (!db || closing_) return;
  // A result of 0 from CheckAccessLevel refuses the new record.
  if (CheckAccessLevel(db, kOpAddRecords, 1) == 0 || !StartNewRecordAfter(WriteRecord())) return;
  ClearControls();
  OpenStartForm();
}

void TFormLoadForm::CopyRecordToNew() {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!db || !buffer || closing_) return;
  // A copy needs an access level of exactly 1.
  if (CheckAccessLevel(db, kOpAddRecords, 1) != 1 || RefuseEncipheredCopy()) return;
  StoreControlValues();
  const RecordWriteResult saved = WriteRecord();
  if (WriteStopped(saved)) return;
  if (WriteCopyAsNewRecord() == RecordWriteResult::kSaved) ShowRecord();
}

// The record is stored and written first, and a stopped write keeps it. step indexes kStepCodes,
// so it runs first, last, previous, next in that order. When no record is found, only the
// previous/next buttons are re-evaluated.
void TFormLoadForm::Navigate(Step step) {
  CorvalinPDB* db = Database();
  if (!db || closing_ || CheckAccessLevel(db, kOpEditRecords, 1) == 0) return;
  StoreControlValues();
  const RecordWriteResult saved = WriteRecord();
  db->CreateFilterTable();
  if (WriteStopped(saved)) return;
  static const int kStepCodes[] = {kActionFirstRecord, kActionLastRecord, kActionPreviousRecord, kActionNextRecord};
  const int32_t found = FilterRecordOfStep(*db, static_cast<int32_t>(owner_->CurrentRecord()), kStepCodes[step]);
  if (found < 0) {
    if (step == kPreviousRecord || step == kNextRecord) UpdatePrevNextButtons();
    return;
  }
  owner_->SetCurrentRecord(static_cast<uint32_t>(found), false);
  ClearControls();
  LoadRecord(false, owner_->CurrentRecord());
  OpenStartForm();
}

void TFormLoadForm::DetailsClick() {
  if (!Database() || !Buffer()) return;
  StoreControlValues();
  // After the details, the same form is rebuilt so its controls show any changes.
  RunRecordDetails([this] { SwitchToForm(shownFormId_); });
}

// ---- Edit menu ----

QPlainTextEdit* TFormLoadForm::FocusedTextEntry() const {
  // Only the active page is searched.
  for (QWidget* control : pages_[activePage_]) {
    auto* entry = qobject_cast<QPlainTextEdit*>(control);
    if (entry && entry->hasFocus()) return entry;
  }
  return nullptr;
}

QWidget* TFormLoadForm::FocusedEdit() const { return FocusedTextEntry(); }

}  // namespace corvalin
