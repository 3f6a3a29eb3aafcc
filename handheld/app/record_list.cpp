// The record list dialog.
#include "record_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleFactory>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "db_info.h"
#include "display_text.h"
#include "field_report_dialogs.h"
#include "field_values.h"
#include "file_utils.h"
#include "filters.h"
#include "handheld_dialogs.h"
#include "links.h"
#include "pdb_file.h"
#include "search.h"
#include "security.h"
#include "sort_search_dialogs.h"
#include "text_utils.h"
#include "type_change.h"
#include "views.h"

namespace corvalin::handheld {

// ---- What the list shows of a record ----

std::vector<int> RecordListColumns(const CorvalinPDB& db) {
  // Builds the list's columns by walking the database's field order position by position, so the
  // columns come out in that order. A position holding a value of kFieldCount or more is skipped,
  // and so is any field whose list width is 0.
  std::vector<int> columns;
  for (int position = 0; position < kFieldCount; ++position) {
    const int field = db.GetInfo().fieldOrder[position];
    if (field < kFieldCount && FieldListWidth(field, db.GetInfo()) != 0) columns.push_back(field);
  }
  return columns;
}

// Relationship fields always give an empty cell. Check-box fields read as ticked only when their
// text starts with '1'. Every other field gives its text cut at the first carriage return or line
// feed, so a multi-line note shows only its first line.
ListCellKind RecordListCell(const CorvalinPDB& db, uint32_t record, int field, QString* text, bool* checked) {
  const uint8_t type = db.GetInfo().fields[field].type;
  if (type == kFieldRelationship) return ListCellKind::kEmpty;
  // The text is read into a fixed 2048-byte buffer. It is emptied first so that the check and the
  // cut see an empty string if GetFieldText writes nothing.
  char buffer[2048];
  buffer[0] = '\0';
  GetFieldText(db, record, field, buffer, sizeof buffer, 0);
  if (type == kFieldCheckBox) {
    if (checked) *checked = buffer[0] == '1';
    return ListCellKind::kCheckBox;
  }
  if (text) *text = FromCp1252(std::string_view(buffer, std::strcspn(buffer, "\r\n")));
  return ListCellKind::kText;
}

// Joins the trimmed texts of the record's non-empty text columns with ", ". Check-box and
// relationship columns are left out.
QString RecordAsListed(const CorvalinPDB& db, uint32_t record) {
  constexpr int kLongest = 120;  // a line or two of the question screen
  QStringList shown;
  for (const int field : RecordListColumns(db)) {
    QString text;
    if (RecordListCell(db, record, field, &text, nullptr) == ListCellKind::kText && !text.trimmed().isEmpty())
      shown << text.trimmed();
  }
  QString listed = shown.join(QStringLiteral(", "));
  // Texts longer than kLongest keep 117 characters plus "...", so a 130-character line comes back
  // as exactly 120 characters.
  if (listed.size() > kLongest) listed = listed.left(kLongest - 3) + QStringLiteral("...");
  // A record with no text in any column is named by its 1-based position. Record index 2 of a
  // 10-record database reads "record 3 of 10".
  if (listed.isEmpty()) listed = QStringLiteral("record %1 of %2").arg(record + 1).arg(db.GetRecordCount());
  return listed;
}

// Builds the question text: the fixed question, a blank line, then the record as the list shows
// it.
QString DeleteRecordQuestion(const CorvalinPDB& db, uint32_t record) {
  return QStringLiteral("Are you sure you want to delete this record?\n\n%1").arg(RecordAsListed(db, record));
}

// ---- RecordListModel ----

void RecordListModel::Rebuild() {
  // The whole model is reset inside beginResetModel and endResetModel, so attached views drop
  // every cached row and column and ask again. Without a loaded database, or without a filter
  // table, the list is left with zero rows.
  beginResetModel();
  columns_.clear();
  rows_ = 0;
  CorvalinPDB* db = app_.CurrentDatabase();
  FilterTable* table = app_.CurrentFilterTable();
  if (db && db->IsLoaded()) {
    columns_ = RecordListColumns(*db);
    // The rows are the filter table's entries, not the database's records. Row n shows record
    // table->entries[n].
    rows_ = table ? static_cast<int>(table->Count()) : 0;
  }
  endResetModel();
}

// The model is flat: any valid parent has no children, which keeps Qt from treating rows as trees.
int RecordListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }
int RecordListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(columns_.size());
}

// Converts the field's stored list width to screen pixels. The column index must be below
// columns_.size(); it is not checked here.
int RecordListModel::ColumnWidth(int column) const {
  CorvalinPDB* db = app_.CurrentDatabase();
  return db ? ScaleToScreen(FieldListWidth(columns_[column], db->GetInfo())) : 0;
}

// Gives the cell's kind, and its text or tick through the out pointers. Rows and columns outside
// the last Rebuild give kEmpty. So do rows beyond the current filter table, and every cell while
// the app state's RecordListDirty flag is clear.
ListCellKind RecordListModel::Cell(int row, int column, QString* text, bool* checked) const {
  if (row < 0 || row >= rows_ || column < 0 || column >= static_cast<int>(columns_.size())) return ListCellKind::kEmpty;
  CorvalinPDB* db = app_.CurrentDatabase();
  FilterTable* table = app_.CurrentFilterTable();
  if (!db || !table || !app_.State().RecordListDirty || static_cast<uint32_t>(row) >= table->Count())
    return ListCellKind::kEmpty;
  return RecordListCell(*db, table->entries[row], columns_[column], text, checked);
}

// The background role always gives the unselected stripe colour for the row. The delegate paints
// selected rows itself.
QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (role == Qt::BackgroundRole) return RecordListDelegate::RowColour(index.row(), false);
  if (role != Qt::DisplayRole && role != Qt::CheckStateRole) return {};
  QString text;
  bool checked = false;
  const ListCellKind kind = Cell(index.row(), index.column(), &text, &checked);
  // Check boxes answer only the check-state role and texts only the display role. Any other
  // pairing gives an empty QVariant.
  if (kind == ListCellKind::kCheckBox && role == Qt::CheckStateRole) return checked ? Qt::Checked : Qt::Unchecked;
  if (kind == ListCellKind::kText && role == Qt::DisplayRole) return text;
  return {};
}

// The header shows each column's field name, converted from Windows-1252. Vertical headers and
// other roles get nothing.
QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section >= static_cast<int>(columns_.size()))
    return {};
  CorvalinPDB* db = app_.CurrentDatabase();
  return db ? FromCp1252Field(db->GetInfo().fields[columns_[section]].name) : QVariant();
}

// ---- RecordListDelegate ----

namespace {

// The two Check-Box pictures, 13 x 13: a white box with a dark frame, ticked or empty.
const QImage& CheckBoxPicture(bool checked) {
  // Both pictures are drawn once, on first use, into a function-local static array. Index 0 is the
  // empty box and index 1 the ticked one.
  static const QImage pictures[2] = {[] {
    QImage image(13, 13, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawRect(0, 0, 12, 12);
    return image;
  }(), [] {
    QImage image(13, 13, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawRect(0, 0, 12, 12);
    p.setPen(QPen(Qt::black, 2));
    // The tick is a 2-pixel black polyline inside the 13 x 13 frame, going down to (5,9) and up to
    // (10,3).
    p.drawPolyline(QPolygon({QPoint(3, 6), QPoint(5, 9), QPoint(10, 3)}));
    return image;
  }()};
  return pictures[checked ? 1 : 0];
}

// A flat style for the list's scroll bars and header: the device draws them flat, and the shaded or
// patterned fills of the platform styles cost more to paint than the rows they scroll.
class FlatListStyle : public QProxyStyle {
 public:
  // Built on the "Windows" style. Scroll-bar page areas become one light grey fill. Header
  // sections become a grey fill with a 1-pixel darker line on their right and bottom edges. Every
  // other element is drawn by the base style.
  FlatListStyle() : QProxyStyle(QStyleFactory::create("Windows")) {}
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    if (element == CE_ScrollBarAddPage || element == CE_ScrollBarSubPage) {
      painter->fillRect(option->rect, QColor(0xE8, 0xE8, 0xE8));
      return;
    }
    if (element == CE_HeaderSection) {
      const QRect& r = option->rect;
      painter->fillRect(r, QColor(0xD8, 0xD8, 0xD8));
      painter->fillRect(QRect(r.right(), r.top(), 1, r.height()), QColor(0xA0, 0xA0, 0xA0));
      painter->fillRect(QRect(r.left(), r.bottom(), r.width(), 1), QColor(0xA0, 0xA0, 0xA0));
      return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }
};

// One shared style for every list. It is parented to the application so it lives until the
// application ends. The QPointer makes a new one if the old one has been deleted.
QStyle* ListStyle() {
  static QPointer<QStyle> style;
  if (!style) {
    style = new FlatListStyle;
    style->setParent(qApp);
  }
  return style;
}

// The column header: one line of the header font. Its height is known without measuring every
// column's name, which Qt's header does on each layout.
class RecordListHeader : public QHeaderView {
 public:
  explicit RecordListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}
  // The header's height is one line of its font plus 4 pixels, the same padding the rows use.
  QSize sizeHint() const override { return {length(), fontMetrics().height() + 4}; }
};

}  // namespace

// Selected rows are always the highlight blue. Otherwise odd rows are white and even rows light
// grey, so row 0 is grey, row 1 white, and so on.
QColor RecordListDelegate::RowColour(int row, bool selected) {
  if (selected) return QColor(0x40, 0xBC, 0xFF);
  return row % 2 ? QColor(Qt::white) : QColor(0xE0, 0xE0, 0xE0);
}

// Each cell is filled with its row colour first, so empty and relationship cells still show the
// stripe. The text or picture is then drawn over it.
void RecordListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const bool selected = option.state & QStyle::State_Selected;
  painter->fillRect(option.rect, RowColour(index.row(), selected));
  QString text;
  bool checked = false;
  const ListCellKind kind = model_.Cell(index.row(), index.column(), &text, &checked);
  if (kind == ListCellKind::kEmpty) return;
  // Cells wider than 2 pixels lose one pixel on each side, which keeps neighbouring texts apart.
  // Narrower cells use their full rectangle.
  const QRect inner = option.rect.width() > 2 ? option.rect.adjusted(1, 0, -1, 0) : option.rect;
  if (kind == ListCellKind::kCheckBox) {
    const QImage& picture = CheckBoxPicture(checked);
    // When the 13 x 13 picture fits, it is drawn as is. Otherwise the painter state is saved,
    // clipped to the cell and restored, so the picture cannot spill into the next column or row.
    if (inner.width() >= picture.width() && inner.height() >= picture.height()) {
      painter->drawImage(inner.topLeft(), picture);
    } else {
      painter->save();
      painter->setClipRect(inner);
      painter->drawImage(inner.topLeft(), picture);
      painter->restore();
    }
    return;
  }
  if (text.isEmpty()) return;
  // Selected rows use the palette's highlighted-text colour, which the dialog sets to black.
  painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  // One line from the top left, cut at the cell's edges (clipping measured as cheap as eliding).
  painter->drawText(inner, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

// Gives the cell's current width and one line of the font plus 4 pixels, matching the row height
// the dialog sets with SetRowHeight.
QSize RecordListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), option.fontMetrics.height() + 4};
}

// ---- RecordListView ----

RecordListView::RecordListView(QHeaderView* header, QWidget* parent) : QAbstractItemView(parent), header_(header) {
  // The view takes ownership of the header and places it itself in updateGeometries. Header clicks
  // are off, so the columns never sort.
  header_->setParent(this);
  header_->setSectionsClickable(false);
  // Resizing a column changes how many columns fit, so the scroll ranges are recomputed and the
  // rows repainted.
  connect(header_, &QHeaderView::sectionResized, this, [this] {
    updateGeometries();
    viewport()->update();
  });
  // Scrolling per item makes the vertical scroll bar's value the top row's index and the
  // horizontal value the leftmost column's index. Every pixel calculation below relies on this.
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerItem);
}

// Connections to the previous model are dropped first, so a replaced model can no longer trigger
// this view's geometry updates.
void RecordListView::setModel(QAbstractItemModel* model) {
  for (const QMetaObject::Connection& c : modelConnections_) disconnect(c);
  modelConnections_.clear();
  QAbstractItemView::setModel(model);
  header_->setModel(model);
  if (model) {
    // The scroll ranges follow the rows and columns at once, not at the next layout.
    auto changed = [this] { updateGeometries(); };
    modelConnections_ = {connect(model, &QAbstractItemModel::modelReset, this, changed),
                         connect(model, &QAbstractItemModel::rowsInserted, this, changed),
                         connect(model, &QAbstractItemModel::rowsRemoved, this, changed),
                         connect(model, &QAbstractItemModel::columnsInserted, this, changed),
                         connect(model, &QAbstractItemModel::columnsRemoved, this, changed),
                         connect(model, &QAbstractItemModel::layoutChanged, this, changed)};
  }
  updateGeometries();
}

void RecordListView::SetRowHeight(int height) {
  // The height is held at 1 pixel or more, because rowAt, FullRows and paintEvent divide by it.
  rowHeight_ = std::max(1, height);
  updateGeometries();
  viewport()->update();
}

int RecordListView::columnWidth(int column) const { return header_->sectionSize(column); }
void RecordListView::setColumnWidth(int column, int width) { header_->resizeSection(column, width); }

int RecordListView::Rows() const { return model() ? model()->rowCount(rootIndex()) : 0; }
int RecordListView::Columns() const { return model() ? model()->columnCount(rootIndex()) : 0; }
int RecordListView::TopRow() const { return verticalScrollBar()->value(); }
// Counts the rows that fit wholly in the viewport, and never fewer than 1. A 100-pixel viewport
// with 18-pixel rows gives 5.
int RecordListView::FullRows() const { return std::max(1, viewport()->height() / rowHeight_); }

// Gives the pixel position of the leftmost column in view. The scroll value is clamped into the
// column range first, and a list with no columns gives 0.
int RecordListView::LeftColumnPosition() const {
  const int columns = Columns();
  return columns ? header_->sectionPosition(std::clamp(horizontalScrollBar()->value(), 0, columns - 1)) : 0;
}

// Turns a viewport y into a row index by adding whole row heights to the top row. A negative y, or
// a y below the last row, gives -1.
int RecordListView::rowAt(int y) const {
  if (y < 0) return -1;
  const int row = TopRow() + y / rowHeight_;
  return row < Rows() ? row : -1;
}

int RecordListView::columnAt(int x) const { return header_->logicalIndexAt(x); }

// Makes the row current through its first column and selects it whole, clearing any other
// selection. Rows outside the model are ignored.
void RecordListView::selectRow(int row) {
  if (!model() || !selectionModel() || row < 0 || row >= Rows()) return;
  selectionModel()->setCurrentIndex(model()->index(row, 0, rootIndex()),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Rectangles are in viewport coordinates. Rows above the top row get a negative y, and indexes of
// another model or parent give an empty rectangle.
QRect RecordListView::visualRect(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != model() || index.parent() != rootIndex()) return {};
  return {header_->sectionViewportPosition(index.column()), (index.row() - TopRow()) * rowHeight_,
          header_->sectionSize(index.column()), rowHeight_};
}

// Returns an invalid index when the point is past the last row or outside every column.
QModelIndex RecordListView::indexAt(const QPoint& point) const {
  const int row = rowAt(point.y());
  const int column = columnAt(point.x());
  if (row < 0 || column < 0) return {};
  return model()->index(row, column, rootIndex());
}

// The geometry is recomputed first so that FullRows and the scroll ranges match the current size.
// With 10 full rows, top row 0 and target row 25, EnsureVisible sets the top to 16, which puts row
// 25 on the bottom line.
void RecordListView::scrollTo(const QModelIndex& index, ScrollHint hint) {
  if (!index.isValid() || index.model() != model()) return;
  updateGeometries();
  const int row = index.row();
  const int full = FullRows();
  int top = TopRow();
  switch (hint) {
    case PositionAtTop: top = row; break;
    case PositionAtBottom: top = row - full + 1; break;
    case PositionAtCenter: top = row - full / 2; break;
    case EnsureVisible:
      if (row < top) top = row;
      else if (row >= top + full) top = row - full + 1;
      break;
  }
  verticalScrollBar()->setValue(top);
  // The column too: the leftmost column in view moves so that the cell's column is wholly in view (or
  // starts the view when it is wider).
  const int column = index.column();
  int left = horizontalScrollBar()->value();
  // When the column is left of the view, it becomes the leftmost column. Otherwise leftmost
  // columns are dropped one by one until the target column's right edge fits in the viewport, or
  // until the target column itself is leftmost.
  if (column < left) {
    left = column;
  } else {
    const int end = header_->sectionPosition(column) + header_->sectionSize(column);
    while (left < column && end - header_->sectionPosition(left) > viewport()->width()) ++left;
  }
  horizontalScrollBar()->setValue(left);
}

// The first key press on a list with no current index goes to cell (0,0). Every move is clamped
// into the grid, so on a 5-row list Page Down from row 2 with 10 full rows lands on row 4.
QModelIndex RecordListView::moveCursor(CursorAction action, Qt::KeyboardModifiers /*modifiers*/) {
  const int rows = Rows();
  const int columns = Columns();
  if (rows == 0 || columns == 0) return {};
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return model()->index(0, 0, rootIndex());
  int row = current.row();
  int column = current.column();
  switch (action) {
    case MoveUp: --row; break;
    case MoveDown: ++row; break;
    case MoveLeft:
    case MovePrevious: --column; break;
    case MoveRight:
    case MoveNext: ++column; break;
    case MovePageUp: row -= FullRows(); break;
    case MovePageDown: row += FullRows(); break;
    // Home and End go to the first and the last record, as in any list of records (Left and Right
    // scroll the columns).
    case MoveHome: row = 0; break;
    case MoveEnd: row = rows - 1; break;
  }
  return model()->index(std::clamp(row, 0, rows - 1), std::clamp(column, 0, columns - 1), rootIndex());
}

// The offsets are in pixels: the leftmost column's position, and the top row times the row height.
int RecordListView::horizontalOffset() const { return LeftColumnPosition(); }
int RecordListView::verticalOffset() const { return TopRow() * rowHeight_; }

// Maps a rubber-band rectangle to rows and columns, and ignores it if any corner lies outside the
// cells. In row mode the selection always spans every column.
void RecordListView::setSelection(const QRect& rect, QItemSelectionModel::SelectionFlags command) {
  if (!selectionModel()) return;
  const QRect r = rect.normalized();
  const int top = rowAt(r.top()), bottom = rowAt(r.bottom());
  int left = columnAt(r.left()), right = columnAt(r.right());
  if (top < 0 || bottom < 0 || left < 0 || right < 0) return;
  if (selectionBehavior() == SelectRows) {
    left = 0;
    right = Columns() - 1;
  }
  const QItemSelection selection(model()->index(top, std::min(left, right), rootIndex()),
                                 model()->index(bottom, std::max(left, right), rootIndex()));
  selectionModel()->select(selection, command);
}

// Each range becomes one rectangle from its first column's left edge to its last column's right
// edge, clipped to the viewport.
QRegion RecordListView::visualRegionForSelection(const QItemSelection& selection) const {
  QRegion region;
  const QRect shown = viewport()->rect();
  for (const QItemSelectionRange& range : selection) {
    if (!range.isValid() || range.parent() != rootIndex()) continue;
    const int left = header_->sectionViewportPosition(range.left());
    const int right = header_->sectionViewportPosition(range.right()) + header_->sectionSize(range.right());
    region += QRect(left, (range.top() - TopRow()) * rowHeight_, right - left,
                    (range.bottom() - range.top() + 1) * rowHeight_) &
              shown;
  }
  return region;
}

// Paints only the rows and columns that the damaged area touches.
void RecordListView::paintEvent(QPaintEvent* event) {
  const int rows = Rows();
  const int columns = Columns();
  if (rows == 0 || columns == 0) return;
  const QRect area = event->rect();
  const int firstRow = TopRow() + std::max(0, area.top()) / rowHeight_;
  const int lastRow = std::min(rows - 1, TopRow() + std::max(0, area.bottom()) / rowHeight_);
  int firstColumn = columnAt(area.left());
  int lastColumn = columnAt(area.right());
  // When the damaged area starts left of the first column, painting starts at column 0. When it
  // starts right of the last column, the first column is set to the column count, so the loop
  // paints nothing.
  if (firstColumn < 0) firstColumn = area.left() < header_->sectionViewportPosition(0) ? 0 : columns;
  if (lastColumn < 0) lastColumn = columns - 1;
  QPainter painter(viewport());
  // One option for every cell (a copy per cell costs more than its drawing): its rectangle and the
  // selected state set for each.
  QStyleOptionViewItem option;
  // The option is prepared once. Its selected flag is taken out here and set again per cell from
  // the selection model.
  initViewItemOption(&option);
  const QStyle::State state = option.state & ~QStyle::State_Selected;
  QAbstractItemDelegate* delegate = itemDelegate();
  QItemSelectionModel* selection = selectionModel();
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int column = firstColumn; column <= lastColumn; ++column) {
      const QModelIndex index = model()->index(row, column, rootIndex());
      option.rect = visualRect(index);
      option.state = state;
      if (selection && selection->isSelected(index)) option.state |= QStyle::State_Selected;
      delegate->paint(&painter, option, index);
    }
  }
}

// The header takes its own height from the top of the viewport margins, so the rows start below
// it, and it spans the viewport's width.
void RecordListView::updateGeometries() {
  const int headerHeight = header_->isHidden() ? 0 : header_->sizeHint().height();
  setViewportMargins(0, headerHeight, 0, 0);
  const QRect shown = viewport()->geometry();
  header_->setGeometry(shown.left(), shown.top() - headerHeight, shown.width(), headerHeight);
  // Whole rows: the last scroll position shows the last row at the bottom.
  const int full = FullRows();
  // The vertical range ends where the last row sits on the bottom line. With 50 rows and 10 full
  // rows it runs 0 to 40, and a page step is one screenful of rows.
  verticalScrollBar()->setRange(0, std::max(0, Rows() - full));
  verticalScrollBar()->setPageStep(full);
  verticalScrollBar()->setSingleStep(1);
  // Whole columns: the last position shows as many of the last columns as fit.
  const int columns = Columns();
  // Counts how many of the last columns fit together in the viewport. With widths 60, 80 and 50
  // and a 120-pixel viewport, only the last fits, so the range is 0 to 2. When every column fits,
  // the range is 0 and no horizontal scrolling happens.
  int fit = 0;
  for (int used = 0, c = columns - 1; c >= 0; --c) {
    used += header_->sectionSize(c);
    if (used > shown.width()) break;
    ++fit;
  }
  horizontalScrollBar()->setRange(0, fit == columns ? 0 : columns - std::max(1, fit));
  horizontalScrollBar()->setPageStep(std::max(1, fit));
  horizontalScrollBar()->setSingleStep(1);
  header_->setOffset(LeftColumnPosition());
  QAbstractItemView::updateGeometries();
}

// The scroll deltas are not used. The header is realigned from the scroll value and the whole
// viewport is repainted, because the view draws its cells from the scroll values rather than
// moving pixels.
void RecordListView::scrollContentsBy(int, int) {
  header_->setOffset(LeftColumnPosition());
  viewport()->update();
}

// ---- RecordListDialog ----

RecordListDialog::RecordListDialog(HandheldApp& app) : HandheldDialog(106, "Corvalin"), app_(app) {
  // The body holds a top line, with the bold database name stretched and the view name on the
  // right, and the record list below it taking all remaining height.
  auto* layout = new QVBoxLayout(Body());
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* top = new QHBoxLayout();
  top->setContentsMargins(2, 1, 2, 1);
  name_ = new QLabel(Body());
  name_->setObjectName("1001");
  QFont bold = name_->font();
  bold.setBold(true);
  name_->setFont(bold);
  view_ = new QLabel(Body());
  view_->setObjectName("1174");
  view_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  top->addWidget(name_, 1);
  top->addWidget(view_);
  layout->addLayout(top);
  list_ = new RecordListView(new RecordListHeader(nullptr), Body());
  list_->setObjectName("1000");
  // Plain Windows-1252 texts: drawn without complex-script shaping.
  QFont cells = list_->font();
  cells.setStyleStrategy(QFont::PreferNoShaping);
  list_->setFont(cells);
  QStyle* flat = ListStyle();
  list_->verticalScrollBar()->setStyle(flat);
  list_->horizontalScrollBar()->setStyle(flat);
  list_->horizontalHeader()->setStyle(flat);
  // The row height is one line of the list's font plus 4 pixels, matching the delegate's sizeHint
  // and the header height.
  list_->SetRowHeight(list_->fontMetrics().height() + 4);
  model_ = new RecordListModel(app_, this);
  list_->setModel(model_);
  list_->setItemDelegate(new RecordListDelegate(*model_, list_));
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The selection stays the same blue with black text whether or not the list has focus, matching
  // RowColour's selected colour.
  QPalette rows = list_->palette();
  rows.setColor(QPalette::Highlight, QColor(0x40, 0xBC, 0xFF));
  rows.setColor(QPalette::HighlightedText, Qt::black);
  rows.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x40, 0xBC, 0xFF));
  rows.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::black);
  list_->setPalette(rows);
  layout->addWidget(list_, 1);
  // The left soft key is a plain New Record key. The right soft key opens the menu built below,
  // and each menu item sends its command to OnCommand.
  Bar()->SetKeys({"New Record", 40002, false}, {"Menu", 40012, true});
  QMenu* menu = Bar()->RightMenu();
  views_ = menu->addMenu("Views");
  views_->setObjectName("ViewsMenu");
  // The Views submenu is rebuilt every time it opens, so it always lists the current database's
  // views.
  connect(views_, &QMenu::aboutToShow, this, [this] { FillViewsMenu(); });
  QMenu* beam = menu->addMenu("Beam");
  AddMenuCommand(beam, "Infrared", 40061);
  AddMenuCommand(beam, "Receive Data", 40131);
  QMenu* deletes = menu->addMenu("Delete");
  AddMenuCommand(deletes, "Within Filter", 40014);
  AddMenuCommand(deletes, "Outside Filter", 40013);
  AddMenuCommand(deletes, "All Records", 40004);
  AddMenuCommand(menu, "Reports", 40008);
  QMenu* tools = menu->addMenu("Tools");
  AddMenuCommand(tools, "Find", 40017);
  AddMenuCommand(tools, "Find Again", 40018);
  AddMenuCommand(tools, "Sort", 40019);
  AddMenuCommand(tools, "Filter", 40015);
  AddMenuCommand(tools, "Preferences", 40033);
  AddMenuCommand(menu, "Save", 40016);
  AddMenuCommand(menu, "Close", 2);
  // The dialog's eventFilter takes the list's key presses before the view sees them.
  list_->installEventFilter(this);
  // Activating a row, with a double-click or the view's own activation key, opens the selected
  // record like command 1.
  connect(list_, &QAbstractItemView::activated, this, [this] { OnCommand(1); });
}

// A window 320 or more pixels wide lets the view name take up to 120 pixels. A narrower one limits
// it to 90.
void RecordListDialog::resizeEvent(QResizeEvent* event) {
  HandheldDialog::resizeEvent(event);
  // On a wide screen the view name sits beside the database name; on a tall one it stays narrow.
  view_->setMaximumWidth(width() >= 320 ? 120 : 90);
}

// If the list cannot be started, the dialog ends at once with result 2. Otherwise the inactivity
// timer starts for this dialog.
void RecordListDialog::InitDialog() {
  if (!StartRecordList()) {
    EndDialog(2);
    return;
  }
  app_.RestartInactivityTimer(this);
}

// Returns 1 on success and 0 on failure. The week start is read from the settings when stored.
// Otherwise the current value is written back when it is 0 or 1, and "1" is written in any other
// case, without changing the state.
int RecordListDialog::StartRecordList() {
  AppState& state = app_.State();
  std::string week;
  if (app_.Settings().Read("WeekStart", week)) {
    state.settings.weekStart = SettingNumber(week);
  } else {
    app_.Settings().Write("WeekStart", state.settings.weekStart == 0 || state.settings.weekStart == 1
                                           ? std::to_string(state.settings.weekStart)
                                           : "1");
  }
  std::string path = path_;
  // A missing or non-existent path is replaced by a search for the current database name. The
  // documents folder is searched first, then the storage card when there is one.
  if (path.empty() || !FileExists(path.c_str())) {
    path.clear();
    const std::string documents = app_.Folders().DocumentsFolder();
    // Without a documents folder the start fails, and InitDialog ends the dialog.
    if (documents.empty()) return 0;
    std::vector<std::string> folders{documents};
    if (app_.Folders().HasStorageCard()) folders.push_back(app_.Folders().StorageCardFolder());
    for (const std::string& folder : folders) {
      char found[kPathSize] = {};
      if (FindDeviceDatabaseFile(state.CurrentDatabaseName.c_str(), (folder + "/x.pdb").c_str(), found,
                                 sizeof found) &&
          FileExists(found)) {
        path = found;
        break;
      }
    }
    // When no file is found the list is still built, from whatever database is current, and the
    // start counts as a success.
    if (path.empty()) {
      BuildRecordList();
      return 1;
    }
  }
  // After the file opens, the current record becomes the list position the database has stored.
  if (!app_.OpenDatabaseFile(path)) return 0;
  state.CurrentRecord = static_cast<int32_t>(app_.CurrentDatabase()->GetInfo().lastPosition);
  BuildRecordList();
  return 1;
}

// Refreshes the whole screen from the current database: the name line, an empty type-ahead text,
// the model, the column widths, the view name and the selection.
void RecordListDialog::BuildRecordList() {
  CorvalinPDB* db = app_.CurrentDatabase();
  name_->clear();
  if (db && db->IsLoaded()) {
    db->ReCheckFlags(1);
    name_->setText(FromCp1252(db->GetName()));
  }
  app_.State().TypeAheadText.clear();
  model_->Rebuild();
  // Columns are never narrower than 8 pixels, so a column whose scaled width is tiny can still be
  // seen.
  for (int c = 0; c < model_->columnCount(); ++c) list_->setColumnWidth(c, std::max(8, model_->ColumnWidth(c)));
  QString viewName = "Default View";
  // The stored view name is used only when the current view index is below both the database's
  // view count and kViewCount. Otherwise the label reads "Default View".
  if (db && db->IsLoaded() && db->GetInfo().currentView < db->GetInfo().viewCount && db->GetInfo().currentView < kViewCount)
    viewName = FromCp1252Field(db->GetInfo().views[db->GetInfo().currentView].name);
  view_->setText(viewName);
  if (db && db->IsLoaded()) {
    // The current record is selected where it stands in the filter table. A record the filter
    // hides gives a negative position, and row 0 is selected instead.
    const int32_t row = FilterTablePosition(*db, static_cast<uint32_t>(app_.State().CurrentRecord));
    SelectRecordRow(row >= 0 ? row : 0);
  }
}

// Rows outside the list, including -1, are ignored. Otherwise the row is selected, scrolled into
// view and given the focus.
void RecordListDialog::SelectRecordRow(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  list_->selectRow(row);
  list_->scrollTo(model_->index(row, 0));
  list_->setFocus();
}

// Returns 1 only when the top slot was closed with a result of 1. Closing a linked slot returns to
// its parent and always gives 0, so the Close command keeps the dialog open there.
int RecordListDialog::CloseRecordListDatabase() {
  AppState& state = app_.State();
  if (state.CurrentSlot > 0) {
    // A DB Popup pick left without a choice: the picked values are emptied.
    if (state.SlotReturnStack[state.CurrentSlot - 1].linkKind == kLinkDbPopupPick)
      for (PendingPickEntry& entry : state.Links.pick.entries) entry.text[0] = '\0';
    CloseLinkedSlot();
    return 0;
  }
  const int closed = app_.CloseCurrentSlot();
  BuildRecordList();
  return closed == 1 ? 1 : 0;
}

// A save result of 1 shows "File Saved" and 0 shows the failure text. Any other result shows no
// message.
void RecordListDialog::SaveCurrentDatabase() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  const int saved = app_.SaveKeepingOpen(app_.State().CurrentSlot, true);
  if (saved == 1)
    app_.Message("Update", "File Saved", MessageIcon::Information);
  else if (saved == 0)
    app_.Message("Update", app_.SaveFailureText(), MessageIcon::Error);
}

// Ends the dialog with result 10 whether or not the database closed. The settings are saved only
// when it did.
void RecordListDialog::EndInactive() {
  if (CloseRecordListDatabase() == 1) app_.SaveSettings();
  EndDialog(10);
}

// Each command restarts the inactivity timer. lastChild_ is cleared first, so the check at the end
// sees only results of screens this command ran.
void RecordListDialog::OnCommand(int command) {
  app_.RestartInactivityTimer(this);
  int child = 0;
  lastChild_ = 0;
  // View commands carry the view's index above 40101. The item's text is looked up in the menu and
  // the view is chosen by that name.
  if (command >= 40101 && command < 40101 + kViewCount) {
    if (QAction* item = FindMenuCommand(views_, command)) ChooseView(item->text());
    return;
  }
  switch (command) {
    case 1:
      OpenRecord(false);
      BuildRecordList();
      break;
    case 40002:
      OpenRecord(true);
      BuildRecordList();
      break;
    case 40014: DeleteRecords(0); break;
    case 40013: DeleteRecords(1); break;
    case 40004: DeleteRecords(2); break;
    case 40016: SaveCurrentDatabase(); break;
    case 40017: FindCommand(); break;
    case 40018: FindAgainCommand(); break;
    case 40019: SortCommand(); break;
    case 40015: FilterCommand(); break;
    case 40100: EditViewsCommand(); break;
    case 40008: ReportCommand(); break;
    case 40061:
      if (app_.Screens().beamDatabase) app_.Screens().beamDatabase();
      break;
    case 40131: ReceiveIntoList(); break;
    case 40033: {
      PreferencesDialog dialog(app_);
      child = app_.RunModalDialog(this, dialog);
      break;
    }
    case 40005: {
      AboutDialog dialog(app_);
      child = app_.RunModalDialog(this, dialog, true);
      break;
    }
    // Close returns before the check for result 10. It ends the dialog with result 2 only when
    // CloseRecordListDatabase gives 1.
    case 2:
      if (CloseRecordListDatabase() == 1) {
        app_.SaveSettings();
        EndDialog(2);
      }
      return;
    default: break;
  }
  // A child screen that ended with 10, whether run here or through a helper that set lastChild_,
  // ends this list the same way the inactivity timer does.
  if (child == 10 || lastChild_ == 10) EndInactive();
}

// The imported path is cleared before the receive screen runs, so a path seen afterwards comes
// from this receive. Nothing more happens unless that path matches the current database's file,
// compared without case.
void RecordListDialog::ReceiveIntoList() {
  AppState& state = app_.State();
  state.ImportedDatabasePath.clear();
  if (app_.Screens().receiveData) app_.Screens().receiveData();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded() || state.ImportedDatabasePath.empty() ||
      strcasecmp(state.ImportedDatabasePath.c_str(), db->GetFilePath()) != 0)
    return;
  // The database took in data: the list shows it as stored now (a linked slot's database took the
  // records in memory).
  if (state.CurrentSlot > 0) {
    BuildRecordList();
    return;
  }
  // The path is copied before closing, because closing the slot can release the database that owns
  // the string.
  const std::string path = db->GetFilePath();
  if (app_.CloseCurrentSlot() != 1) return;
  if (app_.OpenDatabaseFile(path)) state.CurrentRecord = static_cast<int32_t>(app_.CurrentDatabase()->GetInfo().lastPosition);
  BuildRecordList();
}

// Command 1 opens the selected row's record by mapping the row through the filter table. With no
// selection, or a row past the table, record 0 is opened.
void RecordListDialog::OpenRecord(bool newRecord) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  if (newRecord) {
    OpenRecordAt(static_cast<int32_t>(kAppendIndex), true);
    return;
  }
  const QModelIndexList rows = list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
  const FilterTable* table = app_.CurrentFilterTable();
  const int row = rows.isEmpty() ? -1 : rows.first().row();
  OpenRecordAt(row >= 0 && table && row < static_cast<int>(table->Count()) ? static_cast<int32_t>(table->entries[row]) : 0,
               false);
}

// Closes a linked slot and goes back to its parent. If the close fails, the list is rebuilt and 0
// is returned. Otherwise the parent's list is rebuilt, the record it noted is reopened when it is
// still in range, and the list is rebuilt again.
int RecordListDialog::CloseLinkedSlot() {
  AppState& state = app_.State();
  // CurrentRecord becomes the record noted in the parent slot's return entry.
  if (app_.CloseCurrentSlot() != 1) {
    BuildRecordList();
    return 0;
  }
  state.EditingNewRecord = 0;
  BuildRecordList();
  CorvalinPDB* db = app_.CurrentDatabase();
  if (db && db->IsLoaded() && state.CurrentRecord >= 0 && static_cast<uint32_t>(state.CurrentRecord) < db->GetRecordCount())
    OpenRecordAt(state.CurrentRecord, false);
  BuildRecordList();
  return 1;
}

// Inside a linked slot, picking an existing record answers the parent's pending link instead of
// opening the record. New records always open normally.
void RecordListDialog::OpenRecordAt(int32_t record, bool newRecord) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  AppState& state = app_.State();
  state.CurrentRecord = record;
  if (state.CurrentSlot > 0 && !newRecord) {
    const SlotReturnEntry& parent = state.SlotReturnStack[state.CurrentSlot - 1];
    if (parent.linkKind == kLinkDbPopupPick) {
      // The DB Popup fields of the waiting record take their values from this one.
      FillDbPopupGroup(state.Links.pick, static_cast<uint32_t>(record), *db);
      CloseLinkedSlot();
      return;
    }
    if (parent.linkKind == kLinkLinkedPick) {
      // When the question is answered No, the linked slot stays open and nothing changes.
      if (app_.Ask("QUESTION", "Would you like to reassign the linked record to this record?")) {
        PendingPickEntry& pick = state.Links.pick.entries[0];
        GetLinkKey(*db, static_cast<uint32_t>(record), static_cast<int>(parent.returnField), pick.text,
                   sizeof pick.text);
        CloseLinkedSlot();
      }
      return;
    }
  }
  // The form view is used when it exists and says it applies to this database. Otherwise the
  // record editor is used. The screen's result is kept in lastChild_ for OnCommand's check.
  state.EditingNewRecord = newRecord ? 1 : 0;
  RecordScreens& screens = app_.Screens();
  int result = 0;
  if (screens.formView && screens.formApplies && screens.formApplies(db)) result = screens.formView(this);
  else if (screens.editRecord) result = screens.editRecord(this);
  lastChild_ = result;
}

// Mode 0 deletes the records the filter shows, 1 those it hides, and 2 all records. Nothing
// happens when the access check answers 0.
void RecordListDialog::DeleteRecords(int mode) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  if (CheckAccessLevel(db, kOpDeleteRecords, 1) == 0) return;
  // The question says how many records go (those the command names: within the filter, outside it, all).
  const uint32_t total = db->GetRecordCount();
  uint32_t doomed = 0;
  // Counts the records the mode names. With 10 records of which 4 are shown, mode 1 counts 6.
  for (uint32_t a = 0; a < total; ++a)
    if (mode == 2 || (IsRecordShown(*db, a) != 0) == (mode == 0)) ++doomed;
  // The question is asked with AskBeforeDestroying, so the action key answers No.
  if (!app_.AskBeforeDestroying("Delete?", QString("Records deletion is an irreversible operation, still continue?\n\n"
                                                   "%1 of the %2 records are deleted.")
                                               .arg(doomed)
                                               .arg(total)))
    return;
  // The linked-records question is asked only when the database has a link field. Without one,
  // linked records are never deleted.
  int linked = 0;
  if (HasLinkField(*db))
    linked = app_.AskBeforeDestroying("QUESTION", "Would you like to delete the linked records also? (Y/N)") ? 1 : 0;
  db->DeleteRecordsByFilter(mode, linked);
  db->CreateFilterTable();
  db->RecalculateAfterChange(0);
  BuildRecordList();
}

// Searches from record 0 after the search screen ends with 1. A search that finds nothing leaves
// the list as it is.
void RecordListDialog::FindCommand() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  SearchDialog dialog(app_);
  const int result = app_.RunModalDialog(this, dialog);
  lastChild_ = result;
  if (result != 1) return;
  int record = -1, column = 0;
  if (FindAgain(*db, 0, 0, &record, &column, WindowLinkFilter(*db)) < 0) return;
  ShowFound(record, column);
}

// The current record is always set. The row is selected, and the position remembered, only when
// the filter shows the record.
void RecordListDialog::ShowFound(int record, int) {
  CorvalinPDB* db = app_.CurrentDatabase();
  app_.State().CurrentRecord = record;
  const int32_t row = FilterTablePosition(*db, static_cast<uint32_t>(record));
  if (row >= 0) {
    db->Layout().RememberPosition(static_cast<uint32_t>(record));
    SelectRecordRow(row);
  }
}

// Searches from the record after the stored list position. When no search text is stored, it runs
// the full Find instead.
void RecordListDialog::FindAgainCommand() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  app_.State().CurrentRecord = static_cast<int32_t>(db->GetInfo().lastPosition);
  if (!db->GetInfo().searchText[0]) {
    FindCommand();
    return;
  }
  int record = -1, column = 0;
  if (FindAgain(*db, app_.State().CurrentRecord + 1, 0, &record, &column, WindowLinkFilter(*db)) < 0) return;
  ShowFound(record, column);
}

void RecordListDialog::SortCommand() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  app_.State().EditingViewSettings = 0;
  app_.State().EditedViewIndex = db->GetInfo().currentView;
  SortDialog dialog(app_);
  const int result = app_.RunModalDialog(this, dialog);
  lastChild_ = result;
  if (result != 1) return;
  // The record chosen in the list stays chosen wherever the sort puts it (not the row it stood in).
  const QModelIndexList rows = list_->selectionModel() ? list_->selectionModel()->selectedRows() : QModelIndexList();
  const FilterTable* table = app_.CurrentFilterTable();
  const int row = rows.isEmpty() ? -1 : rows.first().row();
  const RecordEntry* chosen =
      row >= 0 && table && row < static_cast<int>(table->Count()) ? db->GetRecordEntry(table->entries[row]) : nullptr;
  {
    // The wait cursor lasts only for this block, through the sort, the recalculation and the new
    // filter table.
    WaitCursor wait(app_.Services());
    db->Sort(0);
    db->RecalculateAfterChange(0);
    db->CreateFilterTable();
  }
  for (uint32_t i = 0; chosen && i < db->GetRecordCount(); ++i) {
    if (db->GetRecordEntry(i) == chosen) {
      app_.State().CurrentRecord = static_cast<int32_t>(i);
      break;
    }
  }
  BuildRecordList();
}

void RecordListDialog::FilterCommand() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  app_.State().EditingViewSettings = 0;
  app_.State().EditedViewIndex = db->GetInfo().currentView;
  // The filter screen is optional. Without one the result is 0 and nothing changes.
  const int result = app_.Screens().filter ? app_.Screens().filter(this) : 0;
  lastChild_ = result;
  if (result != 1) return;
  {
    WaitCursor wait(app_.Services());
    db->CreateFilterTable();
    db->RecalculateAfterChange(0);
  }
  BuildRecordList();
}

// After the views editor, the current view is applied again, so changes to it show. An index that
// is out of range makes ApplyView return -1 and nothing is reapplied.
void RecordListDialog::EditViewsCommand() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  lastChild_ = app_.Screens().editViews ? app_.Screens().editViews(this) : 0;
  BuildRecordList();
  ApplyView(db->GetInfo().currentView);
}

void RecordListDialog::ReportCommand() {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  RunReportDialog choose(app_);
  lastChild_ = app_.RunModalDialog(this, choose);
  if (lastChild_ != 1) return;
  // A landscape screen passes 155 to the results screen and a portrait one 120.
  const bool wide = width() > height();
  ReportResultsDialog results(app_, wide ? 155 : 120);
  lastChild_ = app_.RunModalDialog(this, results);
}

// The Edit Views item is always first, followed by one item per stored view, up to kViewCount.
void RecordListDialog::FillViewsMenu() {
  CorvalinPDB* db = app_.CurrentDatabase();
  views_->clear();
  AddMenuCommand(views_, "Edit Views ", 40100);
  if (!db || !db->IsLoaded()) return;
  if (db->GetInfo().viewCount == 0) {
    // A database without views gets "Default View", not current; showing the menu is no change of the
    // database, so its changed mark stays as it was.
    ViewDefinition view = db->GetInfo().views[0];
    std::memset(view.name, 0, sizeof view.name);
    std::snprintf(view.name, sizeof view.name, "%s", "Default View");
    std::memcpy(view.fieldOrder, db->GetInfo().fieldOrder, sizeof view.fieldOrder);
    std::memcpy(view.sortKeys, db->GetInfo().sortKeys, sizeof view.sortKeys);
    std::memcpy(view.filterRows, db->GetInfo().filterRows, sizeof view.filterRows);
    for (int j = 0; j < kFieldCount; ++j) view.columns[j].width = db->GetInfo().fields[j].width;
    db->Remembered().ListDefaultView(view, 255);
  }
  for (uint32_t v = 0; v < db->GetInfo().viewCount && v < static_cast<uint32_t>(kViewCount); ++v)
    AddMenuCommand(views_, FromCp1252Field(db->GetInfo().views[v].name), 40101 + static_cast<int>(v));
}

// Views are matched by their displayed name.
void RecordListDialog::ChooseView(const QString& name) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  for (uint32_t v = 0; v < db->GetInfo().viewCount && v < static_cast<uint32_t>(kViewCount); ++v)
    if (FromCp1252Field(db->GetInfo().views[v].name) == name) ApplyView(static_cast<int>(v));
}

// Returns -1 for an index outside the stored views, or when the jump target cannot be found, and 0
// otherwise. A view with a view action opens another database instead of rearranging this one.
int RecordListDialog::ApplyView(int view) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded() || view < 0 || static_cast<uint32_t>(view) >= db->GetInfo().viewCount) return -1;
  const ViewDefinition& v = db->GetInfo().views[view];
  if (v.viewAction != 0) {
    // A view that switches to another database: that database's list, found beside this one.
    char found[kPathSize] = {};
    const std::string target(v.jumpDatabase, strnlen(v.jumpDatabase, sizeof v.jumpDatabase));
    if (!FindDeviceDatabaseFile(target.c_str(), db->GetFilePath(), found, sizeof found)) return -1;
    const std::string path = found;
    // Every database is closed and the list is rebuilt empty before the target opens. The target
    // opens only when the close gave a nonzero result.
    const int closed = app_.CloseAllDatabases(false);
    BuildRecordList();
    if (closed != 0 && app_.OpenDatabaseFile(path)) {
      app_.State().CurrentRecord = static_cast<int32_t>(app_.CurrentDatabase()->GetInfo().lastPosition);
      BuildRecordList();
    }
    return 0;
  }
  {
    WaitCursor wait(app_.Services());
    db->ApplyView(view);
  }
  db->Layout().SetCurrentView(static_cast<uint8_t>(view));
  BuildRecordList();
  return 0;
}

// Backspace removes the last typed character. Letters, digits and spaces are added, up to 29
// characters, and other keys are ignored. The lower-cased text is then searched in the
// quick-search field.
void RecordListDialog::TypeAheadFind(int key, const QString& text) {
  CorvalinPDB* db = app_.CurrentDatabase();
  if (!db || !db->IsLoaded()) return;
  std::string& typed = app_.State().TypeAheadText;
  const QChar c = text.isEmpty() ? QChar() : text.at(0);
  bool added = false;
  if (key == Qt::Key_Backspace) {
    if (typed.empty()) return;
    typed.pop_back();
  } else if (!c.isNull() && (c.isLetterOrNumber() || c == ' ')) {
    if (typed.size() >= 29) return;
    typed += ToCp1252(QString(c));
    added = true;
  } else {
    return;
  }
  char lower[32] = {};
  std::snprintf(lower, sizeof lower, "%s", typed.c_str());
  CopyLowerCase(lower, lower);
  int record = -1;
  const int field = db->GetInfo().quickSearchField;
  // When the search fails, a character just added is removed again. After a Backspace, the shorter
  // text stays even though nothing is found.
  if (FindInField(*db, field, lower, 0, WindowLinkFilter(*db), &record) < 0) {
    if (added) typed.pop_back();
    return;
  }
  app_.State().CurrentRecord = record;
  SelectRecordRow(FilterTablePosition(*db, static_cast<uint32_t>(record)));
}

// Soft keys and Back go to the dialog's key handling. Return opens the record. The arrows, paging,
// Home and End fall through to the view, and Left and Right change the horizontal scroll bar's
// value.
bool RecordListDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_ && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
      case Qt::Key_F1:
      case Qt::Key_F2:
      case Qt::Key_Escape: keyPressEvent(key); return true;
      case Qt::Key_Return:
      case Qt::Key_Enter: OnCommand(1); return true;
      case Qt::Key_Up:
      case Qt::Key_Down:
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_Home:
      case Qt::Key_End: return false;
      case Qt::Key_Right:
      case Qt::Key_Left: {
        QScrollBar* bar = list_->horizontalScrollBar();
        bar->setValue(bar->value() + (key->key() == Qt::Key_Right ? 30 : -30));
        return true;
      }
      // Every other key is consumed here and goes to the type-ahead search, even when it adds
      // nothing.
      default: TypeAheadFind(key->key(), key->text()); return true;
    }
  }
  return HandheldDialog::eventFilter(watched, event);
}

// Timer 10 ends the list the same way a child screen's result of 10 does.
void RecordListDialog::OnTimer(int id) {
  if (id == 10) EndInactive();
}

// The database name is kept to 32 characters. An empty name opens no dialog and gives 0. In every
// case the slots' encryption passwords are zeroed before returning.
int OpenRecordList(HandheldApp& app, const QString& name, const QString& path) {
  AppState& state = app.State();
  state.CurrentDatabaseName = ToCp1252(name.left(32));
  int result = 0;
  if (!name.isEmpty()) {
    RecordListDialog dialog(app);
    dialog.SetPath(path.toStdString());
    result = app.RunModalDialog(app.MainWindow(), dialog, true);
  }
  std::memset(state.SlotEncryptionPasswords, 0, sizeof state.SlotEncryptionPasswords);
  return result;
}

}  // namespace corvalin::handheld
