/*
 * The editor window for one record. It builds one row of controls for each field the editor shows,
 * in the database's field order, on a canvas inside a scroll box, and loads the record buffer's
 * values into those controls. A value is written back to the buffer when its control loses focus
 * or is clicked, and every value is written back when the record is saved. Open shows the window
 * and then runs FormCreate (load the record, build the rows, load the values) and FormShow. The
 * rows are rebuilt only when RowsSignature changes; otherwise the existing controls are reused.
 * While loadingValues_ is set, control changes are not stored.
 */
#include "edit_record.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QToolButton>
#include <cstring>

#include "check_date_time_edit.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "db_list_view.h"
#include "desktop_host.h"
#include "encryption.h"
#include "field_codec.h"
#include "field_values.h"
#include "filters.h"
#include "formulas.h"
#include "identity.h"
#include "image_bits.h"
#include "image_control.h"
#include "main_window.h"
#include "record_edit_rules.h"
#include "record_image.h"
#include "record_window_steps.h"
#include "security.h"
#include "cp1252_text.h"
#include "text_limit.h"
#include "type_change.h"
#include "engine_context.h"

namespace corvalin {

namespace {


// Row layout in canvas pixels. Rows start 10 down, names start at x 20 and values at x 150. A
// value gets the client width less 180, but never less than 60 pixels.
constexpr int kRowTop = 10;
constexpr int kNameLeft = 20;
constexpr int kValueLeft = 150;
constexpr int kValueMargin = 180;
constexpr int kLeastValueWidth = 60;
// Arrow buttons are 17 wide. Popup and menu arrows are 14 high; the DB Popup pick arrow is 17 by
// 17.
constexpr int kArrowWidth = 17;
constexpr int kArrowHeight = 14;

const char* const kAccessDenied = kAccessDeniedCaption;
const char* const kBadPassword = kBadPasswordText;

QString FieldName(const FieldDefinition& f) { return FromCp1252Field(f.name); }

// Memo texts: CR LF in the engine's form, LF in the control.
QString MemoTextFromValue(const std::string& text) {
  QString s = FromCp1252(text);
  // Only CR LF pairs are turned into LF; a lone CR stays as it is.
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// What a date or time picker shows (its tick and its value): a picker showing what was loaded keeps the
// stored value, also one the picker cannot show.
QString PickerState(const CheckDateTimeEdit& picker) {
  // The result is "1 " or "0 " for the tick, then the date in ISO form or the time as HH:mm:ss.
  // StoreRow compares this string with the picker's "loaded" property to skip a picker that has
  // not been touched.
  const QString value = picker.PickerKind() == CheckDateTimeEdit::Kind::Date
                            ? picker.Date().toString(Qt::ISODate)
                            : picker.Time().toString(QStringLiteral("HH:mm:ss"));
  return (picker.IsChecked() ? QStringLiteral("1 ") : QStringLiteral("0 ")) + value;
}

// The picture shown in place of an encrypted value.
QPixmap EncryptedPicture() {
  // This picture is drawn once into the hidden Image1. EncryptedRow copies it from there for each
  // hidden value.
  QPixmap picture(49, 20);
  picture.fill(QColor(255, 255, 225));
  QPainter p(&picture);
  p.setPen(QColor(128, 0, 0));
  // The border is 48 by 19 so that, with a one-pixel pen, it stays inside the 49 by 20 pixmap.
  p.drawRect(0, 0, 48, 19);
  QFont font = p.font();
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(0, 0, 49, 20), Qt::AlignCenter, QStringLiteral("****"));
  return picture;
}


}  // namespace

// This is null when the window has no editor commands. The field buttons, arrows and mouse
// handlers then stay disabled or are not attached.
EditorCommands* TEditRecord::Commands() const { return neighbours_.editorCommands; }

// Only the scroll box, the button panel and the buttons are made here. The field rows are built
// later by FormCreate, which Open calls once the window is shown.
TEditRecord::TEditRecord(TDatabaseListView& main, TDBListView* owner, DesktopNeighbours& neighbours, QWidget* parent)
    : RecordWindowBase(main, owner, parent), neighbours_(neighbours) {
  setObjectName(QStringLiteral("TEditRecord"));
  setWindowTitle(QStringLiteral("Edit Record"));
  CreateControls();
  resize(kFormWidth, kFormHeight);
}

TEditRecord::~TEditRecord() { FormDestroy(); }

void TEditRecord::CreateControls() {
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  // The canvas is not resized by the scroll area. BuildFieldRows sets its height and LayoutParts
  // sets its width.
  ScrollBox1->setWidgetResizable(false);
  // No frame: the rows' coordinates and the fitted height are those of the box itself.
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  // No horizontal bar is needed: LayoutParts keeps the canvas 30 pixels narrower than the window.
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // RowOfControl gives -1 for the viewport, so eventFilter passes all of the viewport's events on
  // unchanged.
  ScrollBox1->viewport()->installEventFilter(this);
  canvas_ = new QWidget;
  canvas_->setObjectName(QStringLiteral("ScrollBox1Canvas"));
  // The display font is part of RowsSignature, so a change of font makes the next build recreate
  // every row.
  canvas_->setFont(main_.DisplayFont());
  ScrollBox1->setWidget(canvas_);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::StyledPanel);

  // Each button is placed on the panel at y 7 and is 25 high. SP_CustomBase means no icon, which
  // is used for the "-" and "+" buttons.
  auto button = [this](const char* name, const QString& caption, const QString& hint, int x, int w,
                       QStyle::StandardPixmap icon) {
    auto* b = new QPushButton(caption, Panel1);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    b->setStatusTip(hint);
    b->setGeometry(x, 7, w, 25);
    if (icon != QStyle::SP_CustomBase) b->setIcon(style()->standardIcon(icon));
    return b;
  };
  OKButton = button("OKButton", QStringLiteral("&OK"),
                    QStringLiteral("Press OK to save your changes and return to the List View."), 20, 92,
                    QStyle::SP_DialogApplyButton);
  // The default button is only a look here: Return is handled by keyPressEvent.
  OKButton->setDefault(true);
  CancelButton = button("CancelButton", QStringLiteral("C&ancel"),
                        QStringLiteral("Press Cancel if you do not wish to save your changes."), 128, 92,
                        QStyle::SP_DialogCancelButton);
  Details = button("Details", QStringLiteral("&Details"),
                   QStringLiteral("Press Delete to delete this record.  You will be prompted for a confirmation."),
                   236, 93, QStyle::SP_FileDialogInfoView);
  NewButton = button("NewButton", QStringLiteral("&New"),
                     QStringLiteral("Press New to add a new record to this database."), 345, 92,
                     QStyle::SP_FileIcon);
  PrevRecordButton = button("PrevRecordButton", QStringLiteral("-"),
                            QStringLiteral("Select this button to go back one record in the database."), 522, 25,
                            QStyle::SP_CustomBase);
  NextRecordButton = button("NextRecordButton", QStringLiteral("+"),
                            QStringLiteral("Press this button to go forward one record in the database."), 570, 24,
                            QStyle::SP_CustomBase);
  // The "-" and "+" captions are enlarged so they read as arrows; the "+" gets the larger size.
  QFont prevFont = PrevRecordButton->font();
  prevFont.setBold(true);
  prevFont.setPointSize(17);
  PrevRecordButton->setFont(prevFont);
  QFont nextFont = NextRecordButton->font();
  nextFont.setBold(true);
  nextFont.setPointSize(20);
  NextRecordButton->setFont(nextFont);

  // This label is never shown. It only holds the placeholder picture that EncryptedRow copies.
  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(440, 5, 49, 20);
  Image1->setPixmap(EncryptedPicture());
  Image1->hide();

  // The buttons connect to lambdas so that each click goes through the same methods the keys and
  // menus use.
  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(Details, &QPushButton::clicked, this, [this] { DetailsClick(); });
  connect(NewButton, &QPushButton::clicked, this, [this] { NewButtonClick(); });
  connect(PrevRecordButton, &QPushButton::clicked, this, [this] { PrevRecordButtonClick(); });
  connect(NextRecordButton, &QPushButton::clicked, this, [this] { NextRecordButtonClick(); });
}

void TEditRecord::Open() {
  QMdiArea* area = main_.MdiArea();
  QMdiSubWindow* sub = area->addSubWindow(this);
  // With this attribute, closing the sub-window deletes it; closeEvent and the destructor then run
  // FormDestroy.
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setObjectName(QStringLiteral("EditRecordWindow"));
  sub->setWindowTitle(windowTitle());
  sub->resize(kFormWidth, kFormHeight);
  PlaceInWorkArea(*sub);
  sub->show();
  // FormCreate runs after show(), so buildWidth_ and the row widths are taken from the window as
  // it is shown.
  FormCreate();
  FormShow();
  area->setActiveSubWindow(sub);
}

// ---- Life cycle ----

void TEditRecord::FormCreate() {
  // buildWidth_ is the width the rows were built for; resizeEvent rebuilds the rows when the width
  // differs. A fittedHeight_ of -1 means FitHeight has not shrunk the window yet.
  buildWidth_ = width();
  fittedHeight_ = -1;
  if (!owner_) return;
  LoadRecord(owner_->NewRecordMode() != 0, owner_->CurrentRecord());
  BuildFieldRows();
  LoadRecordValues();
}

void TEditRecord::FormShow() {
  // An EditorSize of height 0 means no size has been remembered. resizeDetached_ keeps resizeEvent
  // from rebuilding during the resize, so at most one rebuild follows, and only if the width
  // changed.
  if (owner_ && owner_->EditorSize().height() != 0) {
    resizeDetached_ = true;
    if (QMdiSubWindow* sub = SubWindow()) sub->resize(owner_->EditorSize());
    else resize(owner_->EditorSize());
    resizeDetached_ = false;
    LayoutParts();
    if (width() != buildWidth_) FormResize();
  }
  FocusFirstEditRow();
}

void TEditRecord::FormActivate() {
  RecordWindowBase::FormActivate();
  // Activation puts back the height FitHeight chose, unless the sub-window is maximized.
  if (fittedHeight_ != -1 && !(SubWindow() && SubWindow()->isMaximized())) SetClientHeight(fittedHeight_);
}

void TEditRecord::FormClose() {
  if (!owner_) return;
  // The size of the frame (the sub-window if there is one) is remembered, so that FormShow can
  // restore it the next time an editor opens.
  const QWidget* frame = SubWindow() ? static_cast<QWidget*>(SubWindow()) : this;
  owner_->RememberEditorSize(frame->size());
}

void TEditRecord::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
  // The window goes now (it is deleted later): the list window forgets it at once.
  FormDestroy();
}

void TEditRecord::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutParts();
  // A change of height only moves the panel. A change of width rebuilds the rows, once they are
  // built and outside SetClientHeight and FormShow.
  if (!resizeDetached_ && built_ && width() != buildWidth_) FormResize();
}

void TEditRecord::LayoutParts() {
  // The button panel takes the bottom kPanelHeight pixels and the scroll box takes the rest. qMax
  // keeps panelTop at 0 when the window is shorter than the panel.
  const int panelTop = qMax(0, height() - kPanelHeight);
  ScrollBox1->setGeometry(0, 0, width(), panelTop);
  Panel1->setGeometry(0, panelTop, width(), kPanelHeight);
  // Values end 30 pixels before the right edge, clear of the vertical scroll bar.
  if (canvas_) canvas_->resize(qMax(width() - 30, 1), canvas_->height());
}

void TEditRecord::FormResize() {
  // The rebuild below deletes the focused control. Its value is stored first so that typing is not
  // lost.
  if (QWidget* focus = QApplication::focusWidget()) {
    const int r = RowOfControl(focus);
    if (r >= 0) StoreRow(r, true);
  }
  buildWidth_ = width();
  // The width is part of RowsSignature, so after a change of width BuildFieldRows creates new
  // controls rather than reusing the old ones.
  BuildFieldRows();
  LoadRecordValues();
}

void TEditRecord::SetClientHeight(int h) {
  if (h == height()) return;
  resizeDetached_ = true;
  if (QMdiSubWindow* sub = SubWindow()) {
    // The sub-window is resized by the difference, so its frame stays the same. For example, a
    // height of 400 asked to be 300 shrinks the sub-window by 100.
    sub->resize(sub->width(), sub->height() + (h - height()));
    if (height() != h) resize(width(), h);  // the sub-window lays its widget out later
  } else {
    resize(width(), h);
  }
  LayoutParts();
  resizeDetached_ = false;
}

void TEditRecord::keyPressEvent(QKeyEvent* event) {
  // Return or Enter in any control but a memo acts as OK. In a memo it adds a line. Escape cancels
  // from anywhere.
  const bool inMemo = qobject_cast<QPlainTextEdit*>(QApplication::focusWidget()) != nullptr;
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !inMemo) {
    OKButtonClick();
    return;
  }
  if (event->key() == Qt::Key_Escape) {
    CancelButtonClick();
    return;
  }
  QWidget::keyPressEvent(event);
}

void TEditRecord::wheelEvent(QWheelEvent* event) { QWidget::wheelEvent(event); }

// The event is not passed to the base class, so no context menu comes from this window or its
// parents.
void TEditRecord::contextMenuEvent(QContextMenuEvent* event) { (void)event; }

bool TEditRecord::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    const int r = RowOfControl(watched);
    // Values are not stored while LoadRecordValues or ReuseRows is filling the controls.
    if (r >= 0 && !loadingValues_) {
      const FieldRow& row = Rows[r];
      // Leaving an edit or a Text / DB Popup memo stores it; leaving a Note memo does not.
      if (watched == row.edit || (watched == row.memo && owner_ && Database() &&
                                  Database()->GetInfo().fields[row.field].type != kFieldNote)) {
        FieldControlChanged(r);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Rows ----

void TEditRecord::ClearRows() {
  for (FieldRow& row : Rows) {
    // Every kind of control a row may hold is listed, so that none is left behind whatever kind
    // the row was.
    QWidget* controls[] = {row.nameLabel, row.button, row.valueLabel, row.edit,
                           row.checkBox,  row.picker, row.memo,       row.image};
    for (QWidget* w : controls) {
      if (!w) continue;
      // A control may be the one whose event started the rebuild: it goes when that event is done.
      w->hide();
      // Clearing the name means the show loop in BuildFieldRows skips this control while it waits
      // to be deleted. Removing the filter and the connections keeps late focus and click events
      // from reaching rows that no longer exist.
      w->setObjectName(QString());
      w->removeEventFilter(this);
      w->disconnect(this);
      w->deleteLater();
    }
    // The row goes back to its defaults, which the other methods read as a row that has no
    // controls.
    row = FieldRow();
  }
}

QString TEditRecord::RowsSignature() const {
  // The signature holds everything that decides which controls a row gets and where they go. That
  // is the width, the read-only state, whether commands exist, the font, and for each shown field
  // its place, index, type, length, hidden state and name. Without an owner or a database the
  // signature is empty, and an empty signature never matches, so the rows are always rebuilt.
  CorvalinPDB* db = Database();
  if (!owner_ || !db) return QString();
  const DbInfoRecord& info = db->GetInfo();
  const uint8_t* buffer = Buffer();
  const uint32_t size = db->FullRecordSize();
  QString signature = QStringLiteral("%1 %2 %3 %4;")
                          .arg(width())
                          .arg(readOnly_ ? 1 : 0)
                          .arg(Commands() ? 1 : 0)
                          .arg(main_.DisplayFont().key());
  for (int r = 0; r < kRowCount; ++r) {
    const int f = info.fieldOrder[r];
    if (!EditorShowsField(info, f)) continue;
    const FieldDefinition& def = info.fields[f];
    signature += QStringLiteral("%1 %2 %3 %4 %5 ")
                     .arg(r)
                     .arg(f)
                     .arg(def.type)
                     .arg(FieldDataLength(f, info))
                     .arg(EditorHidesValue(info, buffer, size, f) ? 1 : 0);
    signature += FieldName(def) + QLatin1Char(';');
  }
  return signature;
}

void TEditRecord::ReuseRows() {
  // The same rows as the last build: the controls stay and are emptied as new ones would be.
  loadingValues_ = true;
  for (FieldRow& row : Rows) {
    if (row.field < 0) continue;
    // Setting the times to -1 makes the first time stored after a reload count as a change of the
    // hour in TimePartsToAdvance.
    row.hour = row.minute = row.second = -1;
    // Each value control is emptied, so a value that LoadRecordValues does not show cannot stay
    // behind from the record before. Pickers are not reset here, because LoadRecordValues always
    // sets them.
    if (row.memo) row.memo->clear();
    if (row.edit) row.edit->clear();
    if (row.valueLabel) row.valueLabel->clear();
    if (row.checkBox) row.checkBox->setChecked(false);
  }
  loadingValues_ = false;
  FitHeight();
}

void TEditRecord::FitHeight() {
  // A short layout shrinks the window; a long one scrolls.
  const bool maximized = SubWindow() ? SubWindow()->isMaximized() : isMaximized();
  const int boxHeight = ScrollBox1->height();
  // FitHeight only ever shrinks the window. For example, a box 400 high with rows ending at 250
  // loses 150 pixels, and that height is kept for FormActivate. A layout taller than the box
  // scrolls instead.
  if (!maximized && rowsBottom_ < boxHeight) {
    SetClientHeight(height() - (boxHeight - rowsBottom_));
    fittedHeight_ = height();
  }
}

// The controls of one row of the editor at height y: the pieces the rows are made of, and one step per
// kind of field, each giving the height the row takes.
class TEditRecord::RowBuilder {
 public:
  // One builder makes the controls of one row. The height returned by Build is added to the y of
  // the next row.
  RowBuilder(TEditRecord& editor, int r, int f, int y)
      : e_(editor),
        row_(editor.Rows[r]),
        r_(r),
        f_(f),
        y_(y),
        clientWidth_(editor.width()),
        // A window squeezed narrow (tiled beside others) keeps its values wide enough for a box and its
        // scroll bar: a box narrower than its scroll bar shows and hides the bar without end.
        W_(std::max(clientWidth_ - kValueMargin, kLeastValueWidth)),
        name_(FieldName(editor.Database()->GetInfo().fields[f])),
        suffix_(QString::number(r)),
        commands_(editor.Commands() != nullptr) {
    // Setting the field marks the row as built for that field. LoadRecordValues and
    // StoreRecordValues skip any row whose field does not match.
    row_.field = f;
  }

  int Build(const FieldDefinition& def, bool encrypted) {
    // A hidden (encrypted) value gets the placeholder whatever its type.
    if (encrypted) return EncryptedRow(def);
    switch (EditorRowKindOf(def.type)) {
      case EditorRowKind::kTyped:
        if (def.type == kFieldInteger) return NumberRow(kIntegerEditLength);
        if (def.type == kFieldFloat) return NumberRow(kFloatEditLength);
        if (def.type == kFieldNote) return NoteRow();
        return TextRow(/*dbPopup=*/def.type == kFieldDbPopup);
      case EditorRowKind::kPopup:
        return PopupRow();
      case EditorRowKind::kCheckBox:
        return CheckBoxRow();
      case EditorRowKind::kShownValue:
        NameLabel();
        ValueLabel();
        return 30;
      case EditorRowKind::kImage:
        return ImageRow();
      case EditorRowKind::kDateTime:
        return DateTimeRow(def.type == kFieldDate);
      case EditorRowKind::kLinkButton:
        FieldButton();
        ValueLabel();
        return 30;
      case EditorRowKind::kHeading:
        return HeadingRow();
      // A kind that is not listed gets no controls and no height, but its row still has the field
      // set.
      default:
        return 0;
    }
  }

 private:
  // ---- The pieces ----
  void NameLabel() {
    row_.nameLabel = new QLabel(name_, e_.canvas_);
    row_.nameLabel->setObjectName(QStringLiteral("NameLabel") + suffix_);
    row_.nameLabel->move(kNameLeft, y_);
    // The name is 126 pixels wide (150 − 20 − 4), so it ends just before the value column.
    row_.nameLabel->resize(kValueLeft - kNameLeft - 4, row_.nameLabel->sizeHint().height());
  }
  void FieldButton() {
    auto* b = new QPushButton(name_, e_.canvas_);
    b->setObjectName(QStringLiteral("FieldButton") + suffix_);
    b->setGeometry(kNameLeft, y_, 100, 17);
    b->setEnabled(commands_);
    TEditRecord* editor = &e_;
    const int r = r_;
    // Commands() is checked again at click time, so a click does nothing if the commands are gone.
    connect(b, &QPushButton::clicked, editor, [editor, r] {
      if (editor->Commands()) editor->Commands()->FieldButtonClick(*editor, r);
    });
    row_.button = b;
  }
  void Arrow(bool tabStop, int h, std::function<void()> click) {
    auto* b = new QToolButton(e_.canvas_);
    b->setObjectName(QStringLiteral("ArrowButton") + suffix_);
    b->setArrowType(Qt::DownArrow);
    // Arrows sit at x 2, left of the names. Without a tab stop, an arrow never takes the focus. It
    // is disabled when there are no commands or the record is read-only.
    b->setGeometry(2, y_, kArrowWidth, h);
    if (!tabStop) b->setFocusPolicy(Qt::NoFocus);
    b->setEnabled(commands_ && !e_.readOnly_);
    connect(b, &QToolButton::clicked, &e_, std::move(click));
    row_.button = b;
  }
  void PopupArrow() {
    TEditRecord* editor = &e_;
    const int r = r_;
    Arrow(false, kArrowHeight, [editor, r] {
      if (editor->Commands()) editor->Commands()->PopupListClick(*editor, r);
    });
  }
  MouseLabel* ValueLabel() {
    auto* l = new MouseLabel(e_.canvas_);
    l->setObjectName(QStringLiteral("ValueLabel") + suffix_);
    l->setGeometry(kValueLeft, y_, W_, l->sizeHint().height() + 2);
    row_.valueLabel = l;
    return l;
  }
  void Memo(int h, int limit, bool storesOnExit) {
    auto* m = new QPlainTextEdit(e_.canvas_);
    m->setObjectName(QStringLiteral("Memo") + suffix_);
    m->setGeometry(kValueLeft, y_, W_, h);
    // With this setting, Tab moves to the next control instead of typing a tab into the memo.
    m->setTabChangesFocus(true);
    m->setReadOnly(e_.readOnly_);
    row_.memo = m;
    row_.memoLimit = limit;
    LimitPlainText(m, limit);  // the memo's maximum length
    // Only memos that store on exit get the filter. For those, losing the focus stores the value
    // through eventFilter.
    if (storesOnExit) m->installEventFilter(&e_);
  }
  void Edit(int maxLength) {
    auto* edit = new QLineEdit(e_.canvas_);
    edit->setObjectName(QStringLiteral("Edit") + suffix_);
    edit->setGeometry(kValueLeft, y_, 125, edit->sizeHint().height());
    edit->setMaxLength(maxLength);
    edit->setReadOnly(e_.readOnly_);
    // Every number edit is stored when it loses the focus.
    edit->installEventFilter(&e_);
    row_.edit = edit;
  }
  void NoteFirstEdit() {
    // The first Text, DB Popup or number row becomes the row that FocusFirstEditRow focuses. Note
    // rows never count.
    if (e_.firstEditRow == -1) e_.firstEditRow = r_;
  }

  // ---- One step per kind of field ----
  // An encrypted value: its name or field button, and the placeholder picture.
  int EncryptedRow(const FieldDefinition& def) {
    if (EditorRowKindOf(def.type) == EditorRowKind::kLinkButton) FieldButton();  // never a Link: nothing to hide
    else NameLabel();
    auto* placeholder = new MouseLabel(e_.canvas_);
    placeholder->setObjectName(QStringLiteral("Encrypted") + suffix_);
    placeholder->setGeometry(kValueLeft, y_, 60, 20);
    // The picture is copied from Image1, which holds EncryptedPicture.
    placeholder->setPixmap(e_.Image1->pixmap());
    placeholder->setCursor(Qt::PointingHandCursor);
    TEditRecord* editor = &e_;
    const int r = r_;
    placeholder->onMouse = [editor, r](QMouseEvent* event, MouseLabel::Event what) {
      // A left press asks for the password through EncryptedFieldMouseDown.
      if (what == MouseLabel::kPress && event->button() == Qt::LeftButton) editor->EncryptedFieldMouseDown(r);
    };
    row_.image = placeholder;
    // StoreRow skips encrypted rows, so the placeholder never overwrites the value.
    row_.encrypted = true;
    return 30;
  }
  // Text (the popup arrow) and DB Popup (the pick arrow, a tab stop): a two-line memo.
  int TextRow(bool dbPopup) {
    NameLabel();
    if (dbPopup) {
      TEditRecord* editor = &e_;
      const int r = r_;
      Arrow(true, kArrowWidth, [editor, r] {
        if (editor->Commands()) editor->Commands()->FieldButtonClick(*editor, r);
      });
    } else {
      PopupArrow();
    }
    // The memo keeps one character less than the field's data length. For example, a length of 80
    // allows 79 characters. qMax keeps a zero-length field at 0.
    Memo(40, qMax(0, FieldDataLength(f_, e_.Database()->GetInfo()) - 1), true);
    NoteFirstEdit();
    return 50;
  }
  int NoteRow() {
    NameLabel();
    // A Note memo has no exit filter. Its value is stored only by StoreRecordValues, on saving or
    // before Details.
    Memo(100, kNoteMemoLength, false);
    PopupArrow();
    return 110;
  }
  int NumberRow(int maxLength) {
    NameLabel();
    PopupArrow();
    Edit(maxLength);
    NoteFirstEdit();
    return 30;
  }
  // Pop-Up: the value label opens the popup list too.
  int PopupRow() {
    NameLabel();
    PopupArrow();
    MouseLabel* l = ValueLabel();
    // The label opens the popup list only when there are commands and the record can be edited.
    if (commands_ && !e_.readOnly_) {
      l->setCursor(Qt::PointingHandCursor);
      TEditRecord* editor = &e_;
      const int r = r_;
      l->onMouse = [editor, r](QMouseEvent*, MouseLabel::Event what) {
        if (what == MouseLabel::kPress && editor->Commands()) editor->Commands()->PopupListClick(*editor, r);
      };
    }
    return 30;
  }
  int CheckBoxRow() {
    NameLabel();
    auto* c = new QCheckBox(e_.canvas_);
    c->setObjectName(QStringLiteral("CheckBox") + suffix_);
    c->setGeometry(kValueLeft, y_, W_, c->sizeHint().height());
    c->setEnabled(!e_.readOnly_);
    TEditRecord* editor = &e_;
    const int r = r_;
    // clicked fires only for a user's click, not for setChecked during a load, so loading never
    // stores a value.
    connect(c, &QCheckBox::clicked, editor, [editor, r] { editor->FieldControlChanged(r); });
    row_.checkBox = c;
    return 30;
  }
  int ImageRow() {
    NameLabel();
    auto* image = new MouseLabel(e_.canvas_);
    image->setObjectName(QStringLiteral("Image") + suffix_);
    image->setGeometry(kValueLeft, y_, kImageWidth, kImageHeight);
    image->setPixmap(QPixmap::fromImage(NewImageCanvas()));
    // Without commands, or when the record is read-only, the image only shows its value.
    if (commands_ && !e_.readOnly_) {
      TEditRecord* editor = &e_;
      const int r = r_;
      image->onMouse = [editor, r](QMouseEvent* event, MouseLabel::Event what) {
        // Drawing follows presses and moves; a release ends nothing of its own.
        if (what != MouseLabel::kRelease && editor->Commands())
          editor->Commands()->ImageMouse(*editor, r, event, what == MouseLabel::kPress);
      };
    }
    row_.image = image;
    return 110;
  }
  // Date and Time: the picker and the arrow of the date or time menu.
  int DateTimeRow(bool date) {
    NameLabel();
    auto* p = new CheckDateTimeEdit(date ? CheckDateTimeEdit::Kind::Date : CheckDateTimeEdit::Kind::Time,
                                    e_.canvas_);
    p->setObjectName(QStringLiteral("Picker") + suffix_);
    p->setGeometry(kValueLeft, y_, 110, p->Edit()->sizeHint().height());
    p->SetReadOnly(e_.readOnly_);
    TEditRecord* editor = &e_;
    const int r = r_;
    connect(p, &CheckDateTimeEdit::Changed, editor, [editor, r] {
      // Changes made while values are loading are not stored. This is what lets the "loaded" state
      // reflect the stored value.
      if (!editor->loadingValues_) editor->FieldControlChanged(r);
    });
    row_.picker = p;
    Arrow(false, kArrowHeight, [editor, r, date] {
      if (!editor->Commands()) return;
      if (date) editor->Commands()->DateMenuClick(*editor, r);
      else editor->Commands()->TimeMenuClick(*editor, r);
    });
    return 30;
  }
  int HeadingRow() {
    auto* l = new QLabel(name_, e_.canvas_);
    l->setObjectName(QStringLiteral("Heading") + suffix_);
    QFont bold = l->font();
    bold.setBold(true);
    l->setFont(bold);
    l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The heading is centred, with 40 pixels clear on each side. For example, a width of 500 gives
    // a label 420 wide.
    l->setGeometry(40, y_, clientWidth_ - 80, l->sizeHint().height());
    row_.nameLabel = l;
    return 30;
  }

  TEditRecord& e_;
  FieldRow& row_;
  const int r_;
  const int f_;
  const int y_;
  const int clientWidth_;
  const int W_;
  const QString name_;
  const QString suffix_;
  const bool commands_;
};

void TEditRecord::BuildFieldRows() {
  CorvalinPDB* db = Database();
  // readOnly_ is set before the signature is made, because the signature includes it.
  readOnly_ = db && RecordValuesReadOnly(*db, isNew_);
  const QString signature = RowsSignature();
  // built_ makes sure the first build always creates controls. After that, an unchanged signature
  // only empties the existing controls.
  if (built_ && !signature.isEmpty() && signature == signature_) {
    ReuseRows();
    return;
  }
  signature_ = signature;
  firstEditRow = -1;
  ClearRows();
  // built_ is set even without a database, so that resizeEvent may rebuild later.
  built_ = true;
  if (!owner_ || !db) return;
  const DbInfoRecord& info = db->GetInfo();
  const uint8_t* buffer = Buffer();
  const uint32_t size = db->FullRecordSize();
  canvas_->setFont(main_.DisplayFont());
  int y = kRowTop;
  for (int r = 0; r < kRowCount; ++r) {
    const int f = info.fieldOrder[r];
    if (!EditorShowsField(info, f)) continue;
    const FieldDefinition& def = info.fields[f];
    // y collects the row heights. For example, a Text row and then a number row starting at 10 end
    // at 60 and then at 90.
    y += RowBuilder(*this, r, f, y).Build(def, EditorHidesValue(info, buffer, size, f));
  }

  // Controls show in field order; tab order follows creation.
  for (QWidget* w : canvas_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Only named controls are shown, so the old controls that ClearRows renamed to empty stay
    // hidden until they are deleted.
    if (!w->objectName().isEmpty()) w->show();
  }
  // The canvas is as tall as the rows, so the scroll box scrolls exactly over them.
  canvas_->resize(qMax(width() - 30, 1), y);
  rowsBottom_ = y;
  FitHeight();
}

int TEditRecord::RowOfControl(const QObject* control) const {
  if (!control) return -1;
  for (int r = 0; r < kRowCount; ++r) {
    const FieldRow& row = Rows[r];
    if (row.field < 0) continue;
    if (control == row.edit || control == row.memo || control == row.checkBox || control == row.picker)
      return r;
    // A picker's own child widgets map to its row too. This matters for the focused widget that
    // FormResize stores, which may be inside a picker.
    if (row.picker && row.picker->isAncestorOf(qobject_cast<const QWidget*>(control))) return r;
  }
  return -1;
}

void TEditRecord::FocusFirstEditRow() {
  // A firstEditRow of -1 means no Text, DB Popup or number row was built, so no control is
  // focused.
  if (firstEditRow < 0) return;
  const FieldRow& row = Rows[firstEditRow];
  QWidget* target = row.edit ? static_cast<QWidget*>(row.edit) : static_cast<QWidget*>(row.memo);
  if (target) {
    target->setFocus();
    ScrollBox1->ensureWidgetVisible(target);
  }
}

// ---- Values ----

void TEditRecord::LoadRecordValues() {
  CorvalinPDB* db = Database();
  const uint8_t* buffer = Buffer();
  if (!db || !buffer) return;
  const DbInfoRecord& info = db->GetInfo();
  const uint32_t size = db->FullRecordSize();
  loadingValues_ = true;
  for (int r = 0; r < kRowCount; ++r) {
    const int f = info.fieldOrder[r];
    // Out-of-range field numbers are skipped. An unused field ends the loop once
    // HasUsedFieldInOrderFrom finds no used field at or after this place.
    if (f < 0 || f >= kFieldCount) continue;
    const FieldDefinition& def = info.fields[f];
    if (def.type == kFieldNotUsed) {
      if (!HasUsedFieldInOrderFrom(r, info)) break;
      continue;
    }
    FieldRow& row = Rows[r];
    // Rows that are hidden, built for another field, or encrypted are left as they are.
    if (!def.editorVisible || row.field != f || EditorHidesValue(info, buffer, size, f)) continue;
    const int type = def.type;
    FieldControlValue value;
    const LoadAction action = LoadFieldControlValue(*db, f, buffer, &value, StoredRecord());
    switch (def.type) {
      case kFieldText:
      case kFieldNote:
      case kFieldDbPopup:
        if (row.memo && action == LoadAction::kShow) {
          // A stored value longer than its field is shown whole; an edit of it is cut when stored.
          const QString text = MemoTextFromValue(value.text);
          // The limit is raised to the stored text's length. For example, a limit of 79 with 120
          // stored characters becomes 120, so the whole text is shown.
          LimitPlainText(row.memo, qMax(row.memoLimit, static_cast<int>(text.size())));
          row.memo->setPlainText(text);
        }
        break;
      case kFieldInteger:
      case kFieldFloat:
        if (row.edit) {
          // A stored number longer than the edit takes (many decimal places) is shown whole.
          const QString text = FromCp1252(value.text);
          // The same applies to numbers: the edit's maximum length is raised to the stored text's
          // length when that is longer.
          row.edit->setMaxLength(qMax(type == kFieldFloat ? kFloatEditLength : kIntegerEditLength,
                                      static_cast<int>(text.size())));
          row.edit->setText(text);
        }
        break;
      case kFieldCheckBox:
        if (row.checkBox) row.checkBox->setChecked(value.checked);
        break;
      case kFieldImage:
        if (row.image) {
          const int offset = FieldValueOffset(*db, f, buffer);
          QImage canvas = NewImageCanvas();
          // Without a value offset, the image is drawn from an all-zero value of kImageValueSize
          // bytes.
          if (offset >= 0) DrawImageField(&canvas, buffer + offset);
          else DrawImageField(&canvas, std::vector<uint8_t>(kImageValueSize, 0).data());
          row.image->setPixmap(QPixmap::fromImage(canvas));
        }
        break;
      case kFieldDate:
        if (row.picker) {
          row.picker->SetDate(DateOfPickerDay(value.pickerDay));
          row.picker->SetChecked(value.checked);
          // The "loaded" state is the picker as loaded. StoreRow writes the picker back only if
          // the user has changed it from this state.
          row.picker->setProperty("loaded", PickerState(*row.picker));
        }
        break;
      case kFieldTime:
        if (row.picker) {
          // A time that is not shown leaves the picker unticked, and the remembered parts stay at
          // -1.
          if (action == LoadAction::kShow) {
            row.picker->SetTime(QTime(value.hour, value.minute, value.second));
            row.picker->SetChecked(true);
            row.hour = value.hour;
            row.minute = value.minute;
            row.second = value.second;
          } else {
            row.picker->SetChecked(false);
          }
          row.picker->setProperty("loaded", PickerState(*row.picker));
        }
        break;
      default:
        // Any other type with a value label shows the loaded text as it is.
        if (row.valueLabel && action == LoadAction::kShow) row.valueLabel->setText(FromCp1252(value.text));
        break;
    }
  }
  loadingValues_ = false;
  // Navigation buttons are shown or hidden for the record just loaded.
  UpdateNavigationButtons();
}

void TEditRecord::ShowStoredText(FieldRow& row, const std::string& text) {
  // Only number edits show the stored text; memos are handled in StoreRow.
  if (row.edit) row.edit->setText(FromCp1252(text));
}

bool TEditRecord::StoreRow(int r, bool perControl) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  // With no buffer, or when the record is read-only, there is nothing to store and saving carries
  // on.
  if (!db || !buffer || readOnly_) return true;
  FieldRow& row = Rows[r];
  const int f = row.field;
  // Encrypted rows hold no editable value.
  if (f < 0 || row.encrypted) return true;
  const int type = db->GetInfo().fields[f].type;
  FieldControlValue value;
  switch (type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
      if (!row.memo) return true;
      // Characters outside the code page are counted in value.unstorable, which decides the
      // refusal below.
      value.text = ToCp1252(row.memo->toPlainText(), &value.unstorable);
      break;
    case kFieldInteger:
    case kFieldFloat:
      if (!row.edit) return true;
      value.text = ToCp1252(row.edit->text());
      break;
    case kFieldCheckBox:
      if (!row.checkBox) return true;
      value.checked = row.checkBox->isChecked();
      break;
    case kFieldDate:
      // An untouched picker is not stored, so a stored value the picker cannot show survives a
      // save.
      if (!row.picker || PickerState(*row.picker) == row.picker->property("loaded").toString()) return true;
      value.checked = row.picker->IsChecked();
      value.pickerDay = PickerDayOf(row.picker->Date());
      break;
    case kFieldTime: {
      if (!row.picker || PickerState(*row.picker) == row.picker->property("loaded").toString()) return true;
      value.checked = row.picker->IsChecked();
      const QTime t = row.picker->Time();
      value.hour = t.hour();
      value.minute = t.minute();
      value.second = t.second();
      // For a per-control change, the picker moves on to the next part after the one that changed,
      // and the new parts become the baseline for the next change.
      if (perControl && value.checked) {
        row.picker->AdvancePart(TimePartsToAdvance(row, value.hour, value.minute, value.second));
        row.hour = value.hour;
        row.minute = value.minute;
        row.second = value.second;
      }
      break;
    }
    case kFieldImage: {
      if (!row.image) return true;
      const int offset = FieldValueOffset(*db, f, buffer);
      if (offset < 0) return true;
      // Image pixels are written straight into the buffer at the value's offset, without
      // StoreFieldControlValue.
      ImageFromControl(*row.image, buffer + offset);
      return true;
    }
    default:
      return true;
  }
  std::string shown;
  const StoreResult result =
      StoreFieldControlValue(*db, f, value, buffer, main_.NumericFormat(), &shown, StoredRecord());
  // The buffer holds what the picker shows now.
  if (row.picker) row.picker->setProperty("loaded", PickerState(*row.picker));
  if (result == kStoreCut) {
    // The memo shows what the field keeps now, and the user is told what was cut.
    if (row.memo) {
      // The flag is saved and restored rather than cleared, so a store made during a load leaves
      // it still set.
      const bool loading = loadingValues_;
      loadingValues_ = true;
      row.memo->setPlainText(MemoTextFromValue(shown));
      loadingValues_ = loading;
    }
    ShowCutValue(main_, *db, f, value.text);
    return true;
  }
  // This is the only refusal that returns false. It makes StoreRecordValues, and so SaveRecord,
  // stop the write.
  if (result == kStoreRefused && value.unstorable != 0) {
    // The memo keeps what was typed, for the user to change.
    ShowCharacterRefusal(main_, *db, f, value.unstorable);
    return false;
  }
  if (result == kStoreRefused) {
    // After a number refusal, the edit shows what the field kept and saving carries on.
    ShowStoredText(row, shown);
    ShowNumberRefusal(main_, *db, f, value.text, shown);
    return true;
  }
  if (type == kFieldInteger || type == kFieldFloat) {
    // Only per-control stores show the formatted number; a save leaves the edit as it was typed.
    if (perControl) ShowStoredText(row, shown);
  }
  return true;
}

bool TEditRecord::StoreRecordValues() {
  CorvalinPDB* db = Database();
  if (!db || !Buffer()) return true;
  bool stored = true;
  // Every built row is stored even after a refusal, and the result is false if any row refused.
  for (int r = 0; r < kRowCount; ++r) {
    const int f = db->GetInfo().fieldOrder[r];
    if (f < 0 || f >= kFieldCount || Rows[r].field != f) continue;
    if (!StoreRow(r, false)) stored = false;
  }
  return stored;
}

// Gives the part the picker should move on to: 1 when the hour changed, 2 for the minute, 3 for
// the second, 0 when nothing changed. For example, a picker remembered at 10:15:00 and now at
// 10:20:00 gives 2.
int TEditRecord::TimePartsToAdvance(const FieldRow& row, int hour, int minute, int second) {
  if (hour != row.hour) return 1;
  if (minute != row.minute) return 2;
  if (second != row.second) return 3;
  return 0;
}

void TEditRecord::FieldControlChanged(int r) {
  CorvalinPDB* db = Database();
  if (!db || !Buffer() || r < 0 || r >= kRowCount || Rows[r].field < 0) return;
  StoreRow(r, true);
  // Calculated values are recomputed only when another field's formula uses the changed field.
  if (FieldUsedInCalculations(Rows[r].field, db->GetInfo())) RefreshCalculatedValues();
}

void TEditRecord::RefreshCalculatedValues() {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  // The whole record is recalculated. Then only Calculated and Conditional labels are refreshed,
  // and a Conditional label only when it has a value offset.
  db->RecalculateRecordFields(nullptr, buffer, owner_->CurrentRecord());
  const uint32_t size = db->FullRecordSize();
  for (FieldRow& row : Rows) {
    if (row.field < 0 || !row.valueLabel) continue;
    const int type = db->GetInfo().fields[row.field].type;
    if (type != kFieldCalculated && type != kFieldConditional) continue;
    if (EditorHidesValue(db->GetInfo(), buffer, size, row.field)) continue;
    FieldControlValue value;
    if (LoadFieldControlValue(*db, row.field, buffer, &value) == LoadAction::kShow &&
        (type == kFieldCalculated || FieldValueOffset(*db, row.field, buffer) >= 0))
      row.valueLabel->setText(FromCp1252(value.text));
  }
}

void TEditRecord::UpdateNavigationButtons() {
  CorvalinPDB* db = Database();
  if (!db || !owner_) return;
  // The searches run on copies of the position, so the current record does not change. In
  // FindNextInFilter, 1 searches back and 0 searches forward; a negative result hides the button.
  int32_t back = static_cast<int32_t>(owner_->CurrentRecord());
  int32_t forward = back;
  PrevRecordButton->setVisible(FindNextInFilter(*db, &back, 1, 1) >= 0);
  NextRecordButton->setVisible(FindNextInFilter(*db, &forward, 1, 0) >= 0);
}

// ---- Loading and saving ----

RecordWriteResult TEditRecord::SaveRecord(const CloseOptions& options) {
  // The result is kNoRecord without a database or buffer, and kRefused when a row refused its
  // characters. Otherwise WriteRecord decides the result.
  CorvalinPDB* db = Database();
  if (!db || !Buffer()) return RecordWriteResult::kNoRecord;
  if (!StoreRecordValues()) return RecordWriteResult::kRefused;
  return WriteRecord(options);
}

// ---- Commands ----

void TEditRecord::ShowRecord() {
  if (!owner_) return;
  // The database is bound again, so a record reached by navigation is read from the current
  // database.
  BindDatabase();
  LoadRecord(owner_->NewRecordMode() != 0, owner_->CurrentRecord());
  BuildFieldRows();
  LoadRecordValues();
  RaiseWindow();
  FocusFirstEditRow();
}

void TEditRecord::OKButtonClick() { CommitRecord(); }

void TEditRecord::CommitRecord(const CloseOptions& options) {
  if (!owner_) return;
  const RecordWriteResult result = SaveRecord(options);
  // The filter table is rebuilt whether or not the write went through. The window stays open when
  // WriteStopped holds.
  if (CorvalinPDB* db = Database()) db->CreateFilterTable();
  if (WriteStopped(result)) return;
  CloseWindow();
}

void TEditRecord::CancelButtonClick() {
  // Cancel stores nothing from the controls before closing.
  if (CorvalinPDB* db = Database()) db->CreateFilterTable();
  CloseWindow();
}

void TEditRecord::NewButtonClick() {
  CorvalinPDB* db = Database();
  if (!db) return;
  // The user needs the right to add records. The shown record is saved first, and
  // StartNewRecordAfter decides from that result whether the new record starts.
  if (CheckAccessLevel(db, kOpAddRecords, 1) == 0 || !StartNewRecordAfter(SaveRecord())) return;
  // The rows are rebuilt, so no placeholder of the record before stays.
  BuildFieldRows();
  LoadRecordValues();
  FocusFirstEditRow();
}

void TEditRecord::CopyRecordToNew() {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  // Records with hidden (enciphered) values are not copied.
  if (!db || !buffer || RefuseEncipheredCopy()) return;
  if (CheckAccessLevel(db, kOpAddRecords, 1) == 0) return;
  const RecordWriteResult saved = SaveRecord();
  if (WriteStopped(saved)) return;
  if (WriteCopyAsNewRecord() != RecordWriteResult::kSaved) return;
  // The copy is now the current record. Its values are loaded into the existing rows without a
  // rebuild.
  LoadRecord(false, owner_->CurrentRecord());
  LoadRecordValues();
}

void TEditRecord::PrevRecordButtonClick() { StepRecord(1, PrevRecordButton); }

void TEditRecord::NextRecordButtonClick() { StepRecord(0, NextRecordButton); }

// Saves the shown record and moves to the previous (backwards 1) or next record within the filter;
// at the end of the list the button that asked is hidden instead.
void TEditRecord::StepRecord(int backwards, QWidget* button) {
  CorvalinPDB* db = Database();
  // Moving between records needs the right to edit records, because the shown one is saved first.
  if (!db || CheckAccessLevel(db, kOpEditRecords, 1) == 0) return;
  const RecordWriteResult saved = SaveRecord();
  db->CreateFilterTable();
  if (WriteStopped(saved)) return;
  int32_t position = static_cast<int32_t>(owner_->CurrentRecord());
  // With no further record in the filter in that direction, the button that asked is hidden and
  // the record stays.
  if (FindNextInFilter(*db, &position, 1, backwards) < 0) {
    button->hide();
    return;
  }
  owner_->SetCurrentRecord(static_cast<uint32_t>(position), false);
  ShowRecord();
}

void TEditRecord::DetailsClick() {
  if (!Database() || !Buffer()) return;
  // The values are stored before the details run, whatever the result. When the details finish,
  // the rows are rebuilt and reloaded, because the field definitions may have changed.
  StoreRecordValues();
  RunRecordDetails([this] {
    BuildFieldRows();
    LoadRecordValues();
  });
}

void TEditRecord::EncryptedFieldMouseDown(int r) {
  (void)r;
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!db || !buffer) return;
  // The whole record is decrypted, not only row r.
  const int result = DecryptRecordInteractive(*db, buffer, *Engine().host);
  // A result of 1 means decrypted: the values are no longer hidden, which changes the signature,
  // so the rows are really rebuilt. A result of 0 means a wrong password. Any other result does
  // nothing.
  if (result == 1) {
    db->RecalculateRecordFields(nullptr, buffer, owner_->CurrentRecord());
    BuildFieldRows();
    LoadRecordValues();
    if (QMdiSubWindow* sub = SubWindow()) sub->raise();
  } else if (result == 0) {
    ShowMessage(QString::fromLatin1(kBadPassword), QString::fromLatin1(kAccessDenied),
                DesktopIcon::Warning, DesktopButtons::Ok);
  }
}

// ---- Edit menu ----

QWidget* TEditRecord::FocusedEdit() const {
  // Only a focused line edit or memo counts; pickers and check boxes give null.
  for (const FieldRow& row : Rows) {
    if (row.edit && row.edit->hasFocus()) return row.edit;
    if (row.memo && row.memo->hasFocus()) return row.memo;
  }
  return nullptr;
}

}  // namespace corvalin
