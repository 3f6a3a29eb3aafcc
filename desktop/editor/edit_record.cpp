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
#include "db_list_view.h"
#include "desktop_host.h"
#include "details_form.h"
#include "encryption.h"
#include "field_codec.h"
#include "field_values.h"
#include "filters.h"
#include "formulas.h"
#include "identity.h"
#include "image_bits.h"
#include "image_control.h"
#include "main_window.h"
#include "record_image.h"
#include "record_window_steps.h"
#include "security.h"
#include "text_codec.h"
#include "type_change.h"

namespace corvalin {

namespace {


constexpr int kRowTop = 10;
constexpr int kNameLeft = 20;
constexpr int kValueLeft = 150;
constexpr int kValueMargin = 180;
constexpr int kArrowWidth = 17;
constexpr int kArrowHeight = 14;

const char* const kAccessDenied = kAccessDeniedCaption;
const char* const kBadPassword = kBadPasswordText;

QString FieldName(const FieldDefinition& f) { return FromCp1252Field(f.name); }

// Memo texts: CR LF in the engine's form, LF in the control.
QString MemoTextFromValue(const std::string& text) {
  QString s = FromCp1252(text);
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return s;
}

// A label that reports mouse presses (the encrypted-value placeholder, the Pop-Up value label, images).
class ClickLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void(QMouseEvent*, bool)> onMouse;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    if (onMouse) onMouse(event, true);
    else QLabel::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (onMouse) onMouse(event, false);
    else QLabel::mouseMoveEvent(event);
  }
};

// The picture shown in place of an encrypted value.
QPixmap EncryptedPicture() {
  QPixmap picture(49, 20);
  picture.fill(QColor(255, 255, 225));
  QPainter p(&picture);
  p.setPen(QColor(128, 0, 0));
  p.drawRect(0, 0, 48, 19);
  QFont font = p.font();
  font.setPixelSize(12);
  font.setBold(true);
  p.setFont(font);
  p.drawText(QRect(0, 0, 49, 20), Qt::AlignCenter, QStringLiteral("****"));
  return picture;
}


}  // namespace

EditorCommands* TEditRecord::Commands() const { return main_.Neighbours().editorCommands; }

TEditRecord::TEditRecord(TDatabaseListView& main, TDBListView* owner, QWidget* parent)
    : QWidget(parent), main_(main), owner_(owner) {
  setObjectName(QStringLiteral("TEditRecord"));
  setWindowTitle(QStringLiteral("Edit Record"));
  CreateControls();
  resize(kFormWidth, kFormHeight);
  if (owner) {
    connect(owner, &QObject::destroyed, this, [this] {
      // The editor belongs to its list window and goes with it.
      owner_ = nullptr;
      destroyDone_ = true;
      if (QMdiSubWindow* sub = SubWindow()) sub->deleteLater();
      else deleteLater();
    });
  }
  connect(main.MdiArea(), &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow* sub) {
    if (sub && sub == SubWindow()) FormActivate();
  });
}

TEditRecord::~TEditRecord() { FormDestroy(); }

void TEditRecord::CreateControls() {
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
  ScrollBox1->setWidgetResizable(false);
  // No frame: the rows' coordinates and the fitted height are those of the box itself.
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBox1->viewport()->installEventFilter(this);
  canvas_ = new QWidget;
  canvas_->setObjectName(QStringLiteral("ScrollBox1Canvas"));
  canvas_->setFont(main_.DisplayFont());
  ScrollBox1->setWidget(canvas_);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::StyledPanel);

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
  QFont prevFont = PrevRecordButton->font();
  prevFont.setBold(true);
  prevFont.setPointSize(17);
  PrevRecordButton->setFont(prevFont);
  QFont nextFont = NextRecordButton->font();
  nextFont.setBold(true);
  nextFont.setPointSize(20);
  NextRecordButton->setFont(nextFont);

  Image1 = new QLabel(Panel1);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setGeometry(440, 5, 49, 20);
  Image1->setPixmap(EncryptedPicture());
  Image1->hide();

  connect(OKButton, &QPushButton::clicked, this, [this] { OKButtonClick(); });
  connect(CancelButton, &QPushButton::clicked, this, [this] { CancelButtonClick(); });
  connect(Details, &QPushButton::clicked, this, [this] { DetailsClick(); });
  connect(NewButton, &QPushButton::clicked, this, [this] { NewButtonClick(); });
  connect(PrevRecordButton, &QPushButton::clicked, this, [this] { PrevRecordButtonClick(); });
  connect(NextRecordButton, &QPushButton::clicked, this, [this] { NextRecordButtonClick(); });
}

QMdiSubWindow* TEditRecord::SubWindow() const { return qobject_cast<QMdiSubWindow*>(parentWidget()); }

CorvalinPDB* TEditRecord::Database() const { return owner_ ? owner_->Database() : nullptr; }

uint8_t* TEditRecord::Buffer() const { return owner_ ? owner_->WorkRecord : nullptr; }

void TEditRecord::Open() {
  QMdiArea* area = main_.MdiArea();
  QMdiSubWindow* sub = area->addSubWindow(this);
  sub->setAttribute(Qt::WA_DeleteOnClose);
  sub->setObjectName(QStringLiteral("EditRecordWindow"));
  sub->setWindowTitle(windowTitle());
  sub->resize(kFormWidth, kFormHeight);
  const QSize space = area->viewport()->size();
  sub->move(qMax(0, (space.width() - sub->width()) / 2), qMax(0, (space.height() - sub->height()) / 2));
  sub->show();
  FormCreate();
  FormShow();
  area->setActiveSubWindow(sub);
}

// ---- Life cycle ----

void TEditRecord::FormCreate() {
  buildWidth_ = width();
  fittedHeight_ = -1;
  if (!owner_) return;
  LoadRecord(owner_->NewRecordMode != 0, owner_->CurrentRecord);
  BuildFieldRows();
  LoadRecordValues();
}

void TEditRecord::FormShow() {
  if (owner_ && owner_->EditorHeight != 0) {
    resizeDetached_ = true;
    if (QMdiSubWindow* sub = SubWindow()) sub->resize(owner_->EditorWidth, owner_->EditorHeight);
    else resize(owner_->EditorWidth, owner_->EditorHeight);
    resizeDetached_ = false;
    LayoutParts();
    if (width() != buildWidth_) FormResize();
  }
  FocusFirstEditRow();
}

void TEditRecord::FormActivate() {
  main_.SetRecordActionCaptions(1);
  BindDatabase();
  if (fittedHeight_ != -1 && !(SubWindow() && SubWindow()->isMaximized())) SetClientHeight(fittedHeight_);
}

void TEditRecord::FormClose() {
  if (!owner_) return;
  const QWidget* frame = SubWindow() ? static_cast<QWidget*>(SubWindow()) : this;
  owner_->EditorHeight = frame->height();
  owner_->EditorWidth = frame->width();
}

void TEditRecord::FormDestroy() {
  if (destroyDone_) return;
  destroyDone_ = true;
  if (!owner_) return;
  if (owner_->RecordEditor == this) owner_->RecordEditor = nullptr;
  owner_->Refresh();
  owner_->GridClicksEnabled = 1;
}

void TEditRecord::closeEvent(QCloseEvent* event) {
  FormClose();
  event->accept();
  // The window goes now (it is deleted later): the list window forgets it at once.
  FormDestroy();
}

void TEditRecord::CloseWindow() {
  if (QMdiSubWindow* sub = SubWindow()) sub->close();
  else close();
}

void TEditRecord::BindDatabase() {
  CorvalinPDB* db = Database();
  if (!db) return;
  owner_->Bind();
}

void TEditRecord::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayoutParts();
  if (!resizeDetached_ && built_ && width() != buildWidth_) FormResize();
}

void TEditRecord::LayoutParts() {
  const int panelTop = qMax(0, height() - kPanelHeight);
  ScrollBox1->setGeometry(0, 0, width(), panelTop);
  Panel1->setGeometry(0, panelTop, width(), kPanelHeight);
  // Values end 30 pixels before the right edge, clear of the vertical scroll bar.
  if (canvas_) canvas_->resize(qMax(width() - 30, 1), canvas_->height());
}

void TEditRecord::FormResize() {
  if (QWidget* focus = QApplication::focusWidget()) {
    const int r = RowOfControl(focus);
    if (r >= 0) StoreRow(r, true);
  }
  buildWidth_ = width();
  BuildFieldRows();
  LoadRecordValues();
}

void TEditRecord::SetClientHeight(int h) {
  if (h == height()) return;
  resizeDetached_ = true;
  if (QMdiSubWindow* sub = SubWindow()) {
    sub->resize(sub->width(), sub->height() + (h - height()));
    if (height() != h) resize(width(), h);  // the sub-window lays its widget out later
  } else {
    resize(width(), h);
  }
  LayoutParts();
  resizeDetached_ = false;
}

void TEditRecord::keyPressEvent(QKeyEvent* event) {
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

void TEditRecord::contextMenuEvent(QContextMenuEvent* event) { (void)event; }

bool TEditRecord::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut) {
    const int r = RowOfControl(watched);
    if (r >= 0 && !loadingValues_) {
      const FieldRow& row = Rows[r];
      // Leaving an edit or a Text / DB Popup memo stores it; leaving a Note memo does not.
      if (watched == row.edit || (watched == row.memo && owner_ && Database() &&
                                  Database()->info.fields[row.field].type != kFieldNote)) {
        FieldControlChanged(r);
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

// ---- Rows ----

void TEditRecord::ClearRows() {
  for (FieldRow& row : Rows) {
    QWidget* controls[] = {row.nameLabel, row.button, row.valueLabel, row.edit,
                           row.checkBox,  row.picker, row.memo,       row.image};
    for (QWidget* w : controls) {
      if (!w) continue;
      // A control may be the one whose event started the rebuild: it goes when that event is done.
      w->hide();
      w->setObjectName(QString());
      w->removeEventFilter(this);
      w->disconnect(this);
      w->deleteLater();
    }
    row = FieldRow();
  }
}

QString TEditRecord::RowsSignature() const {
  CorvalinPDB* db = Database();
  if (!owner_ || !db) return QString();
  const DbInfoRecord& info = db->info;
  const uint8_t* buffer = Buffer();
  const uint32_t size = db->FullRecordSize();
  QString signature = QStringLiteral("%1 %2 %3 %4;")
                          .arg(width())
                          .arg(readOnly_ ? 1 : 0)
                          .arg(Commands() ? 1 : 0)
                          .arg(main_.DisplayFont().key());
  for (int r = 0; r < kRowCount; ++r) {
    const int f = info.fieldOrder[r];
    if (f < 0 || f >= kFieldCount) continue;
    const FieldDefinition& def = info.fields[f];
    if (!def.editorVisible || def.type == kFieldNotUsed || def.type > kFieldExternal) continue;
    signature += QStringLiteral("%1 %2 %3 %4 %5 ")
                     .arg(r)
                     .arg(f)
                     .arg(def.type)
                     .arg(FieldDataLength(f, info))
                     .arg(IsFieldEncrypted(buffer, size, f, info) ? 1 : 0);
    signature += FieldName(def) + QLatin1Char(';');
  }
  return signature;
}

void TEditRecord::ReuseRows() {
  // The same rows as the last build: the controls stay and are emptied as new ones would be.
  loadingValues_ = true;
  for (FieldRow& row : Rows) {
    if (row.field < 0) continue;
    row.hour = row.minute = row.second = -1;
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
  if (!maximized && rowsBottom_ < boxHeight) {
    SetClientHeight(height() - (boxHeight - rowsBottom_));
    fittedHeight_ = height();
  }
}

void TEditRecord::BuildFieldRows() {
  CorvalinPDB* db = Database();
  readOnly_ = db && !editIsNew && AccessLevelOf(db->info, kOpEditRecords) == kAccessViewOnly;
  const QString signature = RowsSignature();
  if (built_ && !signature.isEmpty() && signature == signature_) {
    ReuseRows();
    return;
  }
  signature_ = signature;
  firstEditRow = -1;
  ClearRows();
  built_ = true;
  if (!owner_ || !db) return;
  const DbInfoRecord& info = db->info;
  const uint8_t* buffer = Buffer();
  const uint32_t size = db->FullRecordSize();
  const int clientWidth = width();
  const int W = clientWidth - kValueMargin;
  canvas_->setFont(main_.DisplayFont());
  const bool commands = Commands() != nullptr;
  int y = kRowTop;

  for (int r = 0; r < kRowCount; ++r) {
    const int f = info.fieldOrder[r];
    if (f < 0 || f >= kFieldCount) continue;
    const FieldDefinition& def = info.fields[f];
    if (!def.editorVisible || def.type == kFieldNotUsed || def.type > kFieldExternal) continue;
    FieldRow& row = Rows[r];
    row.field = f;
    const QString name = FieldName(def);
    const QString suffix = QString::number(r);

    auto nameLabel = [&] {
      row.nameLabel = new QLabel(name, canvas_);
      row.nameLabel->setObjectName(QStringLiteral("NameLabel") + suffix);
      row.nameLabel->move(kNameLeft, y);
      row.nameLabel->resize(kValueLeft - kNameLeft - 4, row.nameLabel->sizeHint().height());
    };
    auto fieldButton = [&] {
      auto* b = new QPushButton(name, canvas_);
      b->setObjectName(QStringLiteral("FieldButton") + suffix);
      b->setGeometry(kNameLeft, y, 100, 17);
      b->setEnabled(commands);
      connect(b, &QPushButton::clicked, this, [this, r] {
        if (Commands()) Commands()->FieldButtonClick(*this, r);
      });
      row.button = b;
    };
    auto arrow = [&](bool tabStop, int h, std::function<void()> click) {
      auto* b = new QToolButton(canvas_);
      b->setObjectName(QStringLiteral("ArrowButton") + suffix);
      b->setArrowType(Qt::DownArrow);
      b->setGeometry(2, y, kArrowWidth, h);
      if (!tabStop) b->setFocusPolicy(Qt::NoFocus);
      b->setEnabled(commands && !readOnly_);
      connect(b, &QToolButton::clicked, this, std::move(click));
      row.button = b;
    };
    auto popupArrow = [&] {
      arrow(false, kArrowHeight, [this, r] {
        if (Commands()) Commands()->PopupListClick(*this, r);
      });
    };
    auto valueLabel = [&] {
      auto* l = new ClickLabel(canvas_);
      l->setObjectName(QStringLiteral("ValueLabel") + suffix);
      l->setGeometry(kValueLeft, y, W, l->sizeHint().height() + 2);
      row.valueLabel = l;
      return l;
    };
    auto memo = [&](int h, int limit, bool storesOnExit) {
      auto* m = new QPlainTextEdit(canvas_);
      m->setObjectName(QStringLiteral("Memo") + suffix);
      m->setGeometry(kValueLeft, y, W, h);
      m->setTabChangesFocus(true);
      m->setReadOnly(readOnly_);
      row.memo = m;
      row.memoLimit = limit;
      connect(m, &QPlainTextEdit::textChanged, this, [this, m, limit] {
        // The memo's maximum length.
        const QString text = m->toPlainText();
        if (text.size() <= limit) return;
        QTextCursor cursor = m->textCursor();
        const int position = qMin(cursor.position(), limit);
        m->blockSignals(true);
        m->setPlainText(text.left(limit));
        m->blockSignals(false);
        cursor = m->textCursor();
        cursor.setPosition(position);
        m->setTextCursor(cursor);
      });
      if (storesOnExit) m->installEventFilter(this);
      return m;
    };
    auto edit = [&](int maxLength) {
      auto* e = new QLineEdit(canvas_);
      e->setObjectName(QStringLiteral("Edit") + suffix);
      e->setGeometry(kValueLeft, y, 125, e->sizeHint().height());
      e->setMaxLength(maxLength);
      e->setReadOnly(readOnly_);
      e->installEventFilter(this);
      row.edit = e;
    };
    auto noteFirstEdit = [&] {
      if (firstEditRow == -1) firstEditRow = r;
    };

    // An encrypted value: its name or field button, and the placeholder picture.
    if (def.type != kFieldLink && def.type != kFieldHeading && IsFieldEncrypted(buffer, size, f, info)) {
      if (def.type == kFieldLinked || def.type == kFieldRelationship || def.type == kFieldExternal) fieldButton();
      else nameLabel();
      auto* placeholder = new ClickLabel(canvas_);
      placeholder->setObjectName(QStringLiteral("Encrypted") + suffix);
      placeholder->setGeometry(kValueLeft, y, 60, 20);
      placeholder->setPixmap(Image1->pixmap());
      placeholder->setCursor(Qt::PointingHandCursor);
      placeholder->onMouse = [this, r](QMouseEvent* event, bool pressed) {
        if (pressed && event->button() == Qt::LeftButton) EncryptedFieldMouseDown(r);
      };
      row.image = placeholder;
      row.encrypted = true;
      y += 30;
      continue;
    }

    switch (def.type) {
      case kFieldText:
        nameLabel();
        popupArrow();
        memo(40, qMax(0, FieldDataLength(f, info) - 1), true);
        noteFirstEdit();
        y += 50;
        break;
      case kFieldInteger:
        nameLabel();
        popupArrow();
        edit(kIntegerEditLength);
        noteFirstEdit();
        y += 30;
        break;
      case kFieldFloat:
        nameLabel();
        popupArrow();
        edit(kFloatEditLength);
        noteFirstEdit();
        y += 30;
        break;
      case kFieldPopup: {
        nameLabel();
        popupArrow();
        ClickLabel* l = valueLabel();
        if (commands && !readOnly_) {
          l->setCursor(Qt::PointingHandCursor);
          l->onMouse = [this, r](QMouseEvent*, bool pressed) {
            if (pressed && Commands()) Commands()->PopupListClick(*this, r);
          };
        }
        y += 30;
        break;
      }
      case kFieldCheckBox: {
        nameLabel();
        auto* c = new QCheckBox(canvas_);
        c->setObjectName(QStringLiteral("CheckBox") + suffix);
        c->setGeometry(kValueLeft, y, W, c->sizeHint().height());
        c->setEnabled(!readOnly_);
        connect(c, &QCheckBox::clicked, this, [this, r] { FieldControlChanged(r); });
        row.checkBox = c;
        y += 30;
        break;
      }
      case kFieldUnique:
      case kFieldCalculated:
      case kFieldConditional:
        nameLabel();
        valueLabel();
        y += 30;
        break;
      case kFieldImage: {
        nameLabel();
        auto* image = new ClickLabel(canvas_);
        image->setObjectName(QStringLiteral("Image") + suffix);
        image->setGeometry(kValueLeft, y, kImageWidth, kImageHeight);
        image->setPixmap(QPixmap::fromImage(NewImageCanvas()));
        if (commands && !readOnly_) {
          image->onMouse = [this, r](QMouseEvent* event, bool pressed) {
            if (Commands()) Commands()->ImageMouse(*this, r, event, pressed);
          };
        }
        row.image = image;
        y += 110;
        break;
      }
      case kFieldDate:
      case kFieldTime: {
        nameLabel();
        const bool date = def.type == kFieldDate;
        auto* p = new CheckDateTimeEdit(date ? CheckDateTimeEdit::Kind::Date : CheckDateTimeEdit::Kind::Time, canvas_);
        p->setObjectName(QStringLiteral("Picker") + suffix);
        p->setGeometry(kValueLeft, y, 110, p->Edit()->sizeHint().height());
        p->SetReadOnly(readOnly_);
        connect(p, &CheckDateTimeEdit::Changed, this, [this, r] {
          if (!loadingValues_) FieldControlChanged(r);
        });
        row.picker = p;
        arrow(false, kArrowHeight, [this, r, date] {
          if (!Commands()) return;
          if (date) Commands()->DateMenuClick(*this, r);
          else Commands()->TimeMenuClick(*this, r);
        });
        y += 30;
        break;
      }
      case kFieldLink:
      case kFieldLinked:
      case kFieldRelationship:
      case kFieldExternal:
        fieldButton();
        valueLabel();
        y += 30;
        break;
      case kFieldNote:
        nameLabel();
        memo(100, kNoteMemoLength, false);
        popupArrow();
        y += 110;
        break;
      case kFieldHeading: {
        auto* l = new QLabel(name, canvas_);
        l->setObjectName(QStringLiteral("Heading") + suffix);
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
        l->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        l->setGeometry(40, y, clientWidth - 80, l->sizeHint().height());
        row.nameLabel = l;
        y += 30;
        break;
      }
      case kFieldDbPopup:
        nameLabel();
        arrow(true, kArrowWidth, [this, r] {
          if (Commands()) Commands()->FieldButtonClick(*this, r);
        });
        memo(40, qMax(0, FieldDataLength(f, info) - 1), true);
        noteFirstEdit();
        y += 50;
        break;
      default:
        break;
    }
  }

  // Controls show in field order; tab order follows creation.
  for (QWidget* w : canvas_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    if (!w->objectName().isEmpty()) w->show();
  }
  canvas_->resize(qMax(clientWidth - 30, 1), y);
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
    if (row.picker && row.picker->isAncestorOf(qobject_cast<const QWidget*>(control))) return r;
  }
  return -1;
}

void TEditRecord::FocusFirstEditRow() {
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
  const DbInfoRecord& info = db->info;
  const uint32_t size = db->FullRecordSize();
  loadingValues_ = true;
  for (int r = 0; r < kRowCount; ++r) {
    const int f = info.fieldOrder[r];
    if (f < 0 || f >= kFieldCount) continue;
    const FieldDefinition& def = info.fields[f];
    if (def.type == kFieldNotUsed) {
      if (!HasUsedFieldInOrderFrom(r, info)) break;
      continue;
    }
    FieldRow& row = Rows[r];
    if (!def.editorVisible || row.field != f || IsFieldEncrypted(buffer, size, f, info)) continue;
    const int type = def.type;
    FieldControlValue value;
    const LoadAction action = LoadFieldControlValue(*db, f, buffer, &value);
    switch (def.type) {
      case kFieldText:
      case kFieldNote:
      case kFieldDbPopup:
        if (row.memo && action == LoadAction::kShow) row.memo->setPlainText(MemoTextFromValue(value.text));
        break;
      case kFieldInteger:
      case kFieldFloat:
        if (row.edit) {
          // A stored number longer than the edit takes (many decimal places) is shown whole.
          const QString text = FromCp1252(value.text);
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
          if (offset >= 0) DrawImageField(&canvas, buffer + offset);
          else DrawImageField(&canvas, std::vector<uint8_t>(kImageValueSize, 0).data());
          row.image->setPixmap(QPixmap::fromImage(canvas));
        }
        break;
      case kFieldDate:
        if (row.picker) {
          row.picker->SetDate(QDate(1899, 12, 30).addDays(value.pickerDay));
          row.picker->SetChecked(value.checked);
        }
        break;
      case kFieldTime:
        if (row.picker) {
          if (action == LoadAction::kShow) {
            row.picker->SetTime(QTime(value.hour, value.minute, value.second));
            row.picker->SetChecked(true);
            row.hour = value.hour;
            row.minute = value.minute;
            row.second = value.second;
          } else {
            row.picker->SetChecked(false);
          }
        }
        break;
      default:
        if (row.valueLabel && action == LoadAction::kShow) row.valueLabel->setText(FromCp1252(value.text));
        break;
    }
  }
  loadingValues_ = false;
  UpdateNavigationButtons();
}

void TEditRecord::ShowStoredText(FieldRow& row, const std::string& text) {
  if (row.edit) row.edit->setText(FromCp1252(text));
}

void TEditRecord::StoreRow(int r, bool perControl) {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!db || !buffer || readOnly_) return;
  FieldRow& row = Rows[r];
  const int f = row.field;
  if (f < 0 || row.encrypted) return;
  const int type = db->info.fields[f].type;
  FieldControlValue value;
  switch (type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
      if (!row.memo) return;
      value.text = ToCp1252(row.memo->toPlainText());
      break;
    case kFieldInteger:
    case kFieldFloat:
      if (!row.edit) return;
      value.text = ToCp1252(row.edit->text());
      break;
    case kFieldCheckBox:
      if (!row.checkBox) return;
      value.checked = row.checkBox->isChecked();
      break;
    case kFieldDate:
      if (!row.picker) return;
      value.checked = row.picker->IsChecked();
      value.pickerDay = static_cast<int32_t>(QDate(1899, 12, 30).daysTo(row.picker->Date()));
      break;
    case kFieldTime: {
      if (!row.picker) return;
      value.checked = row.picker->IsChecked();
      const QTime t = row.picker->Time();
      value.hour = t.hour();
      value.minute = t.minute();
      value.second = t.second();
      if (perControl && value.checked) {
        row.picker->AdvancePart(TimePartsToAdvance(row, value.hour, value.minute, value.second));
        row.hour = value.hour;
        row.minute = value.minute;
        row.second = value.second;
      }
      break;
    }
    case kFieldImage: {
      if (!row.image) return;
      const int offset = FieldValueOffset(*db, f, buffer);
      if (offset < 0) return;
      ImageFromControl(*row.image, buffer + offset);
      return;
    }
    default:
      return;
  }
  std::string shown;
  const StoreResult result = StoreFieldControlValue(*db, f, value, buffer, main_.NumericFormat(), &shown);
  if (result == kStoreRefused) {
    ShowStoredText(row, shown);
    ShowNumberRefusal(main_, *db, f, value.text, shown);
    return;
  }
  if (type == kFieldInteger || type == kFieldFloat) {
    if (perControl) ShowStoredText(row, shown);
  }
}

void TEditRecord::StoreRecordValues() {
  CorvalinPDB* db = Database();
  if (!db || !Buffer()) return;
  for (int r = 0; r < kRowCount; ++r) {
    const int f = db->info.fieldOrder[r];
    if (f < 0 || f >= kFieldCount || Rows[r].field != f) continue;
    StoreRow(r, false);
  }
}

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
  if (FieldUsedInCalculations(Rows[r].field, *db)) RefreshCalculatedValues();
}

void TEditRecord::RefreshCalculatedValues() {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  db->RecalculateRecordFields(nullptr, buffer, owner_->CurrentRecord);
  const uint32_t size = db->FullRecordSize();
  for (FieldRow& row : Rows) {
    if (row.field < 0 || !row.valueLabel) continue;
    const int type = db->info.fields[row.field].type;
    if (type != kFieldCalculated && type != kFieldConditional) continue;
    if (IsFieldEncrypted(buffer, size, row.field, db->info)) continue;
    FieldControlValue value;
    if (LoadFieldControlValue(*db, row.field, buffer, &value) == LoadAction::kShow &&
        (type == kFieldCalculated || FieldValueOffset(*db, row.field, buffer) >= 0))
      row.valueLabel->setText(FromCp1252(value.text));
  }
}

void TEditRecord::UpdateNavigationButtons() {
  CorvalinPDB* db = Database();
  if (!db || !owner_) return;
  int32_t back = static_cast<int32_t>(owner_->CurrentRecord);
  int32_t forward = back;
  PrevRecordButton->setVisible(db->FindNextInFilter(&back, 1, 1) >= 0);
  NextRecordButton->setVisible(db->FindNextInFilter(&forward, 1, 0) >= 0);
}

// ---- Loading and saving ----

int TEditRecord::ShowMessage(const QString& text, const QString& caption, int icon, int buttons) {
  return main_.Services().messages->Show(text, caption, static_cast<DesktopIcon>(icon),
                                         static_cast<DesktopButtons>(buttons));
}

bool TEditRecord::LoadRecord(bool isNew, uint32_t index) {
  editRecordIndex = index;
  editIsNew = isNew;
  if (!owner_ || !Database()) return false;
  return LoadOwnerRecord(main_, *owner_, isNew, index);
}

TEditRecord::SaveResult TEditRecord::SaveRecord() {
  CorvalinPDB* db = Database();
  if (!db || !Buffer()) return kNoRecord;
  StoreRecordValues();
  return WriteRecord();
}

TEditRecord::SaveResult TEditRecord::WriteRecord() {
  if (!owner_ || !Database() || !Buffer()) return kNoRecord;
  switch (WriteOwnerRecord(main_, *owner_, editIsNew, &editRecordIndex)) {
    case RecordWriteResult::kSaved:
      editIsNew = false;
      return kSaved;
    case RecordWriteResult::kViewOnly:
      return kViewOnly;
    case RecordWriteResult::kRefused:
      return kRefused;
    case RecordWriteResult::kWriteFailed:
      return kWriteFailed;
    default:
      return kNoRecord;
  }
}

// ---- Commands ----

void TEditRecord::ShowRecord() {
  if (!owner_) return;
  BindDatabase();
  LoadRecord(owner_->NewRecordMode != 0, owner_->CurrentRecord);
  BuildFieldRows();
  LoadRecordValues();
  if (QMdiSubWindow* sub = SubWindow()) {
    main_.MdiArea()->setActiveSubWindow(sub);
    sub->raise();
  } else {
    raise();
  }
  FocusFirstEditRow();
}

void TEditRecord::OKButtonClick() {
  if (!owner_) return;
  const SaveResult result = SaveRecord();
  if (CorvalinPDB* db = Database()) db->CreateFilterTable();
  if (result == kRefused || result == kWriteFailed) return;
  CloseWindow();
}

void TEditRecord::CommitRecord() { OKButtonClick(); }

void TEditRecord::CancelButtonClick() {
  if (CorvalinPDB* db = Database()) db->CreateFilterTable();
  CloseWindow();
}

void TEditRecord::NewButtonClick() {
  CorvalinPDB* db = Database();
  if (!db) return;
  if (CheckAccessLevel(db, kOpAddRecords, 1) == 0) return;
  const SaveResult saved = SaveRecord();
  if (saved == kRefused || saved == kWriteFailed) return;
  owner_->NewRecordMode = 1;
  owner_->CurrentRecord = kNewRecordIndex;
  LoadRecord(true, kNewRecordIndex);
  // The rows are rebuilt, so no placeholder of the record before stays.
  BuildFieldRows();
  LoadRecordValues();
  FocusFirstEditRow();
}

void TEditRecord::CopyRecordToNew() {
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!db || !buffer) return;
  RecordSyncHeader header;
  if (DecodeImageSyncHeader(buffer, db->FullRecordSize(), &header) && (header.flags & kRecordEncryptedFlag)) {
    ShowMessage(QStringLiteral("Error: Cannot perform this operation when fields are encrypted.  Please decrypt and "
                               "try again."),
                QStringLiteral("Error"), static_cast<int>(DesktopIcon::Error), static_cast<int>(DesktopButtons::Ok));
    return;
  }
  if (CheckAccessLevel(db, kOpAddRecords, 1) == 0) return;
  const SaveResult saved = SaveRecord();
  if (saved == kRefused || saved == kWriteFailed) return;
  owner_->NewRecordMode = 1;
  owner_->CurrentRecord = kNewRecordIndex;
  owner_->PrepareRecord(buffer, true, 0, kNewRecordIndex);
  // The copy is a new record: writing it needs "Add Records".
  editIsNew = true;
  const SaveResult written = WriteRecord();
  owner_->NewRecordMode = 0;
  if (written != kSaved) {
    // Nothing was added: show the record copied from again.
    owner_->CurrentRecord = editRecordIndex;
    if (editRecordIndex == kNewRecordIndex) owner_->NewRecordMode = 1;
    return;
  }
  LoadRecord(false, owner_->CurrentRecord);
  LoadRecordValues();
}

void TEditRecord::CommitOtherRecordWindows() {
  if (owner_) corvalin::CommitOtherRecordWindows(main_, *owner_);
}

void TEditRecord::DeleteRecord() {
  deleteResult_ = 0;
  CorvalinPDB* db = Database();
  if (!db) return;
  if (!editIsNew) {
    if (CheckAccessLevel(db, kOpDeleteRecords, 1) == 0) {
      deleteResult_ = -1;
      return;
    }
    if (ShowMessage(QStringLiteral("Are you sure you want to delete this record?"), QStringLiteral("QUESTION"),
                    static_cast<int>(DesktopIcon::Question), static_cast<int>(DesktopButtons::YesNo)) != kAnswerYes)
      return;
    CommitOtherRecordWindows();
    if (HasLinkField(*db) &&
        ShowMessage(QStringLiteral("Would you like to delete the linked records also? (Y/N)"),
                    QStringLiteral("QUESTION"), static_cast<int>(DesktopIcon::Question),
                    static_cast<int>(DesktopButtons::YesNo)) == kAnswerYes) {
      main_.Host().DeleteLinkedRecords(db, editRecordIndex);
    }
    if (editRecordIndex < db->GetRecordCount()) {
      db->DeleteRecord(editRecordIndex, 0);
      db->RecalculateAfterChange(editRecordIndex > 0 ? editRecordIndex - 1 : 0, editRecordIndex);
    }
    db->CreateFilterTable();
  }
  CloseWindow();
}

void TEditRecord::PrevRecordButtonClick() { StepRecord(1, PrevRecordButton); }

void TEditRecord::NextRecordButtonClick() { StepRecord(0, NextRecordButton); }

// Saves the shown record and moves to the previous (backwards 1) or next record within the filter;
// at the end of the list the button that asked is hidden instead.
void TEditRecord::StepRecord(int backwards, QWidget* button) {
  CorvalinPDB* db = Database();
  if (!db || CheckAccessLevel(db, kOpEditRecords, 1) == 0) return;
  const SaveResult saved = SaveRecord();
  db->CreateFilterTable();
  if (saved == kRefused || saved == kWriteFailed) return;
  int32_t position = static_cast<int32_t>(owner_->CurrentRecord);
  if (db->FindNextInFilter(&position, 1, backwards) < 0) {
    button->hide();
    return;
  }
  owner_->CurrentRecord = static_cast<uint32_t>(position);
  owner_->NewRecordMode = 0;
  ShowRecord();
}

void TEditRecord::DetailsClick() {
  CorvalinPDB* db = Database();
  if (!db || !Buffer()) return;
  StoreRecordValues();
  switch (TDetailsForm::RunForRecord(main_, this, db, Buffer(), editRecordIndex)) {
    case TDetailsForm::kResultCiphered:
      BuildFieldRows();
      LoadRecordValues();
      if (QMdiSubWindow* sub = SubWindow()) sub->raise();
      break;
    case TDetailsForm::kResultDelete:
      DeleteRecord();
      break;
    default:
      break;
  }
}

void TEditRecord::EncryptedFieldMouseDown(int r) {
  (void)r;
  CorvalinPDB* db = Database();
  uint8_t* buffer = Buffer();
  if (!db || !buffer) return;
  const int result = db->DecryptRecordInteractive(buffer);
  if (result == 1) {
    db->RecalculateRecordFields(nullptr, buffer, owner_->CurrentRecord);
    BuildFieldRows();
    LoadRecordValues();
    if (QMdiSubWindow* sub = SubWindow()) sub->raise();
  } else if (result == 0) {
    ShowMessage(QString::fromLatin1(kBadPassword), QString::fromLatin1(kAccessDenied),
                static_cast<int>(DesktopIcon::Warning), static_cast<int>(DesktopButtons::Ok));
  }
}

// ---- Edit menu ----

namespace {

QWidget* FocusedRowEdit(const std::array<FieldRow, TEditRecord::kRowCount>& rows) {
  for (const FieldRow& row : rows) {
    if (row.edit && row.edit->hasFocus()) return row.edit;
    if (row.memo && row.memo->hasFocus()) return row.memo;
  }
  return nullptr;
}

}  // namespace

void TEditRecord::PasteToFocusedEdit() {
  QWidget* w = FocusedRowEdit(Rows);
  const QString text = main_.Services().clipboard->Text();
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (!edit->isReadOnly()) edit->insert(text);
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    if (!memo->isReadOnly()) memo->insertPlainText(text);
  }
}

void TEditRecord::CopyFromFocusedEdit() {
  QWidget* w = FocusedRowEdit(Rows);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (edit->hasSelectedText()) main_.Services().clipboard->SetText(edit->selectedText());
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    const QString selected = memo->textCursor().selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (!selected.isEmpty()) main_.Services().clipboard->SetText(selected);
  }
}

void TEditRecord::CutFromFocusedEdit() {
  QWidget* w = FocusedRowEdit(Rows);
  if (auto* edit = qobject_cast<QLineEdit*>(w)) {
    if (!edit->hasSelectedText()) return;
    main_.Services().clipboard->SetText(edit->selectedText());
    if (!edit->isReadOnly()) edit->del();
  } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
    QTextCursor cursor = memo->textCursor();
    const QString selected = cursor.selectedText().replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    if (selected.isEmpty()) return;
    main_.Services().clipboard->SetText(selected);
    if (!memo->isReadOnly()) {
      cursor.removeSelectedText();
      memo->setTextCursor(cursor);
    }
  }
}

}  // namespace corvalin
