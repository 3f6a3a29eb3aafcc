#include "db_list_view.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QFontMetrics>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QAbstractItemDelegate>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QApplication>
#include <QTableView>
#include <QTextLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <QPalette>
#include <QVBoxLayout>
#include <QFile>
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <unordered_map>

#include "corvalin_pdb.h"
#include "database_messages.h"
#include "cp1252_text.h"
#include "db_cache.h"
#include "display_text.h"
#include "field_values.h"
#include "filters.h"
#include "filters_form.h"
#include "forms_start.h"
#include "handheld_users.h"
#include "image_bits.h"
#include "image_control.h"
#include "links.h"
#include "main_window.h"
#include "pdb_format.h"
#include "security.h"
#include "text_utils.h"
#include "view_table.h"

namespace corvalin {

namespace {

// The activation of one window must not start another while it binds (focus changes re-activate).
bool g_activating = false;

constexpr int kTextRowsKept = 4096;

}  // namespace

// ---- GridCellDelegate ----

// The grid's cells as the styled delegate draws them, each text laid out once for as long as it stays
// the same in a cell of the same width: the fitting of rows to wrapped texts and every paint use that
// layout, where the style would lay a text out three times on each paint (once to find where it goes,
// once to learn what to elide, once to draw it). A cell's text is drawn in the whole cell (less the
// check box or picture beside it, which the style draws as before), wrapped at word boundaries, its
// last visible line elided when more follows, as the style draws it.
class GridCellDelegate : public QStyledItemDelegate {
 public:
  explicit GridCellDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    cell.features &= ~QStyleOptionViewItem::HasDisplay;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    constexpr QStyleOptionViewItem::ViewItemFeatures kBeside =
        QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDecoration;
    // Check boxes, pictures, the focus frame (drawn over the text) and other alignments go to the style.
    if ((cell.features & kBeside) || (cell.state & QStyle::State_HasFocus) ||
        cell.displayAlignment != (Qt::AlignLeft | Qt::AlignTop) || cell.direction != Qt::LeftToRight) {
      style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
      return;
    }
    const QString text = cell.text;
    if (cell.state & QStyle::State_Selected) {
      cell.text.clear();
      style->drawControl(QStyle::CE_ItemViewItem, &cell, painter, widget);
    } else if (cell.backgroundBrush.style() != Qt::NoBrush) {
      // An unselected cell's background, as the style fills it.
      const QPointF origin = painter->brushOrigin();
      painter->setBrushOrigin(cell.rect.topLeft());
      painter->fillRect(cell.rect, cell.backgroundBrush);
      painter->setBrushOrigin(origin);
    }
    if (text.isEmpty()) return;
    const QRect room = TextRoom(cell.rect, style, widget);
    CellText& laid = LaidOut(index, text, cell.font, room.width());
    const QTextLayout& shown = Shown(laid, room.height(), cell.textElideMode);
    QPalette::ColorGroup group = cell.state & QStyle::State_Enabled ? QPalette::Normal : QPalette::Disabled;
    if (group == QPalette::Normal && !(cell.state & QStyle::State_Active)) group = QPalette::Inactive;
    const QPen pen = painter->pen();
    painter->setPen(
        cell.palette.color(group, cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text));
    // Lines cut by the cell's bottom or right are clipped to it.
    const bool within = &shown == &laid.whole && laid.height <= room.height() && laid.widest <= room.width();
    if (within) {
      shown.draw(painter, room.topLeft());
    } else {
      painter->save();
      painter->setClipRect(cell.rect, Qt::IntersectClip);
      shown.draw(painter, room.topLeft());
      painter->restore();
    }
    painter->setPen(pen);
  }

  // The height the lines of a cell's text take, wrapped in a column of that width: what a row needs
  // to show the text whole. The layout is kept for the paint when asked (the rows in view), not for
  // the rows of an output, which go by once.
  int TextHeight(const QModelIndex& index, const QString& text, const QFont& font, int columnWidth,
                 const QWidget* widget, bool keep) const {
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect room = TextRoom(QRect(0, 0, columnWidth - kGridLine, 1), style, widget);
    if (keep) return qCeil(LaidOut(index, ShownText(text), font, room.width()).height);
    QTextLayout layout;
    return qCeil(LayOut(layout, ShownText(text), font, room.width()));
  }

 private:
  static constexpr int kGridLine = 1;  // the grid line each cell gives up on its right and bottom
  // The layouts kept: a screen's cells several times over, and a bound on their characters (an output
  // fills rows with whole notes), past which they are laid out again.
  static constexpr size_t kCellsKept = 8192;
  static constexpr qsizetype kCharactersKept = 1 << 20;

  struct CellText {
    QString text;
    QFont font;
    int width = 0;
    QTextLayout whole;  // every line, wrapped at the room's width
    qreal height = 0;
    qreal widest = 0;
    // The lines a room of this height shows, the last one elided when more follows; null when the text
    // shows whole.
    int shownHeight = -1;
    std::unique_ptr<QTextLayout> elided;
  };

  // The cell's text rectangle: the cell less the style's text margins left and right.
  static QRect TextRoom(const QRect& cell, const QStyle* style, const QWidget* widget) {
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    return cell.adjusted(margin, 0, -margin, 0);
  }

  // A text as the styled delegate shows it: its line breaks as line separators.
  static QString ShownText(QString text) {
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
  }

  static qreal LayOut(QTextLayout& layout, const QString& text, const QFont& font, int width,
                      qreal* widest = nullptr) {
    layout.setText(text);
    layout.setFont(font);
    QTextOption wrapping;
    wrapping.setWrapMode(QTextOption::WordWrap);
    wrapping.setTextDirection(Qt::LeftToRight);
    wrapping.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    layout.setTextOption(wrapping);
    layout.setCacheEnabled(true);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
      line.setLineWidth(width);
      line.setPosition(QPointF(0, height));
      height += line.height();
      if (widest) *widest = std::max(*widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return height;
  }

  CellText& LaidOut(const QModelIndex& index, const QString& text, const QFont& font, int width) const {
    const quint64 key = (static_cast<quint64>(static_cast<quint32>(index.row())) << 32) |
                        static_cast<quint32>(index.column());
    auto found = cells_.find(key);
    if (found != cells_.end()) {
      CellText& known = *found->second;
      if (known.width == width && known.text == text && known.font == font) return known;
      charactersKept_ -= known.text.size();
      cells_.erase(found);
    }
    if (cells_.size() >= kCellsKept || charactersKept_ + text.size() > kCharactersKept) {
      cells_.clear();
      charactersKept_ = 0;
    }
    charactersKept_ += text.size();
    auto made = std::make_unique<CellText>();
    made->text = text;
    made->font = font;
    made->width = width;
    made->height = LayOut(made->whole, text, font, width, &made->widest);
    return *cells_.emplace(key, std::move(made)).first->second;
  }

  // The layout a room of the given height shows: the whole one when no line is too wide and no line
  // past the last one the room shows (more than half of it) is cut; else one of the text with the
  // too-wide lines and the last visible line elided.
  static const QTextLayout& Shown(CellText& laid, int roomHeight, Qt::TextElideMode mode) {
    if (laid.shownHeight == roomHeight) return laid.elided ? *laid.elided : laid.whole;
    laid.shownHeight = roomHeight;
    laid.elided.reset();
    const QTextLayout& whole = laid.whole;
    const int lines = whole.lineCount();
    QString shown;
    bool changed = false;
    qreal height = 0;
    for (int i = 0; i < lines; ++i) {
      const QTextLine line = whole.lineAt(i);
      height += line.height();
      const bool tooWide = line.naturalTextWidth() > laid.width;
      // The last visible line is elided when less than half of the next one would show.
      const bool lastVisible = !tooWide && i + 1 < lines &&
                               static_cast<int>(height + whole.lineAt(i + 1).height() / 2) > roomHeight;
      QString text = laid.text.mid(line.textStart(), line.textLength());
      if (tooWide || lastVisible) {
        changed = true;
        if (lastVisible) {
          if (text.endsWith(QChar::LineSeparator)) text.chop(1);
          text += QChar(0x2026);
        }
        shown += QFontMetrics(laid.font).elidedText(text, mode, laid.width);
        if (i < lines - 1 && !shown.endsWith(QChar::LineSeparator)) shown += QChar::LineSeparator;
      } else {
        shown += text;
      }
      if (height >= roomHeight - 1) break;  // the lines below are out of the room
    }
    if (!changed && shown.size() == laid.text.size()) return laid.whole;
    laid.elided = std::make_unique<QTextLayout>();
    LayOut(*laid.elided, shown, laid.font, laid.width);
    return *laid.elided;
  }

  mutable std::unordered_map<quint64, std::unique_ptr<CellText>> cells_;
  mutable qsizetype charactersKept_ = 0;
};

// ---- GridTable ----

// The table draws its grid lines as one-pixel rectangles in the places and the colour of the view's own
// lines, which it would draw with a pen, pixel by pixel (some 4 million instructions for a screen of
// twenty columns). The cells keep the room the lines take (the grid is shown, its pen is none). Laid out
// right to left, the view draws its own lines.
class GridTable : public QTableView {
 public:
  explicit GridTable(QWidget* parent) : QTableView(parent) {
    setShowGrid(true);
    FollowDirection();
  }

 protected:
  void changeEvent(QEvent* event) override {
    if (event->type() == QEvent::LayoutDirectionChange) FollowDirection();
    QTableView::changeEvent(event);
  }

  void paintEvent(QPaintEvent* event) override {
    QTableView::paintEvent(event);
    QHeaderView* rows = verticalHeader();
    QHeaderView* columns = horizontalHeader();
    if (rows->count() == 0 || columns->count() == 0 || isRightToLeft()) return;
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    const QColor colour =
        QColor::fromRgba(static_cast<QRgb>(style()->styleHint(QStyle::SH_Table_GridLineColor, &option, this)));
    // The lines end with the last row and the last column.
    const QRect table(0, 0, columns->length() - columns->offset(), rows->length() - rows->offset());
    QPainter painter(viewport());
    for (const QRect& dirty : event->region()) {
      const QRect area = dirty & table;
      if (area.isEmpty()) continue;
      int firstRow = rows->visualIndexAt(area.top());
      int lastRow = rows->visualIndexAt(area.bottom());
      if (firstRow < 0) firstRow = 0;
      if (lastRow < 0) lastRow = rows->count() - 1;
      for (int v = firstRow; v <= lastRow; ++v) {
        const int r = rows->logicalIndex(v);
        if (rows->isSectionHidden(r)) continue;
        const int y = rows->sectionViewportPosition(r) + rows->sectionSize(r) - 1;
        if (y >= area.top() && y <= area.bottom()) painter.fillRect(QRect(area.left(), y, area.width(), 1), colour);
      }
      int firstColumn = columns->visualIndexAt(area.left());
      int lastColumn = columns->visualIndexAt(area.right());
      if (firstColumn < 0) firstColumn = 0;
      if (lastColumn < 0) lastColumn = columns->count() - 1;
      for (int v = firstColumn; v <= lastColumn; ++v) {
        const int c = columns->logicalIndex(v);
        if (columns->isSectionHidden(c)) continue;
        const int x = columns->sectionViewportPosition(c) + columns->sectionSize(c) - 1;
        if (x >= area.left() && x <= area.right()) painter.fillRect(QRect(x, area.top(), 1, area.height()), colour);
      }
    }
  }

 private:
  void FollowDirection() { setGridStyle(isRightToLeft() ? Qt::SolidLine : Qt::NoPen); }
};

// ---- OneLineTexts ----

OneLineTexts::OneLineTexts(const QFont& font) : font_(font) {
  const QFontMetricsF metrics(font);
  for (char16_t c = kFirst; c <= kLast; ++c) {
    const QChar ch(c);
    widths_[c - kFirst] = metrics.inFontUcs4(c) ? qCeil(metrics.horizontalAdvance(ch)) + 1 : 0;
  }
  QTextLayout sample(QStringLiteral("Ag"), font);
  sample.beginLayout();
  QTextLine line = sample.createLine();
  line.setLineWidth(1000);
  lineHeight_ = line.height();
  sample.endLayout();
}

int OneLineTexts::MostHeight(QStringView text) const {
  qsizetype lines = 1;
  for (QChar c : text) {
    const char16_t u = c.unicode();
    if (u == u'\n' || u == u' ') {
      ++lines;
    } else if (Width(u) == 0) {
      return -1;
    } else if (!InWord(u)) {
      lines += 2;
    }
  }
  return qCeil(static_cast<qreal>(lines) * lineHeight_);
}

bool OneLineTexts::EachLineOneLine(QStringView text, int room) const {
  for (QStringView line : text.tokenize(QLatin1Char('\n'))) {
    int width = 0;
    bool word = true;  // letters and digits only
    for (QChar c : line) {
      const int w = Width(c.unicode());
      if (w == 0) return false;
      width += w;
      word = word && InWord(c.unicode());
    }
    if (width > room && !word) return false;
  }
  return true;
}

// ---- RecordListModel ----

const QColor RecordListModel::kHeaderColour(184, 224, 254);
const QColor RecordListModel::kEvenRowColour(233, 233, 233);

RecordListModel::RecordListModel(QObject* parent) : QAbstractTableModel(parent) {}

void RecordListModel::Reset(const CorvalinPDB* database, const FilterTable* list) { Fill(database, list, -1, 0); }

void RecordListModel::ResetForOutput(const CorvalinPDB* database, const FilterTable* list, int kind, int linkedText) {
  Fill(database, list, kind == 4 || kind == 5 ? kind : 0, linkedText);
}

RecordListModel::Columns RecordListModel::ColumnsOf(const DbInfoRecord& info, int kind) {
  Columns columns;
  for (int p = 0; p < kFieldCount; ++p) {
    const int j = info.fieldOrder[p];
    if (j < 0 || j >= kFieldCount) continue;
    const int type = info.fields[j].type;
    int width = 0;
    if (kind < 0) {
      if (type == kFieldImage) width = kImageColumnWidth;
      else if (FieldColumnWidth(j, info) > 0) width = 2 * FieldColumnWidth(j, info);
      else continue;
    } else if (type != kFieldNotUsed && info.fields[j].exportFlag) {
      width = FieldColumnWidth(j, info) > 0 ? 2 * FieldColumnWidth(j, info) : 150;
    } else if (kind == 0 && type == kFieldImage) {
      width = kImageColumnWidth;
    } else {
      continue;
    }
    columns.fields.push_back(j);
    columns.types.push_back(type);
    columns.widths.push_back(width);
    columns.headers << FromCp1252Field(info.fields[j].name);
  }
  return columns;
}

void RecordListModel::Fill(const CorvalinPDB* database, const FilterTable* list, int kind, int linkedText) {
  beginResetModel();
  database_ = database;
  outputKind_ = kind;
  linkedText_ = linkedText;
  records_.clear();
  fields_.clear();
  types_.clear();
  widths_.clear();
  headers_.clear();
  hasImageColumn_ = false;
  texts_.clear();
  lineCounts_.clear();
  shown_.clear();
  images_.clear();
  imageOrder_.clear();
  loaded_ = database && database->IsLoaded();
  if (database) {
    if (list) {
      const uint32_t n = std::min<uint32_t>(list->Count(), 65000);
      records_.assign(list->entries, list->entries + n);
    }
    Columns columns = ColumnsOf(database->GetInfo(), kind);
    fields_ = std::move(columns.fields);
    types_ = std::move(columns.types);
    widths_ = std::move(columns.widths);
    headers_ = std::move(columns.headers);
    hasImageColumn_ = std::find(types_.begin(), types_.end(), kFieldImage) != types_.end();
  }
  endResetModel();
}

bool RecordListModel::Reorder(const CorvalinPDB* database, const FilterTable* list) {
  if (!database || database != database_ || !list || outputKind_ >= 0 || loaded_ != database->IsLoaded()) return false;
  const uint32_t n = std::min<uint32_t>(list->Count(), 65000);
  if (n != records_.size()) return false;
  if (ColumnsOf(database->GetInfo(), -1) != Columns{fields_, types_, widths_, headers_}) return false;
  records_.assign(list->entries, list->entries + n);
  // The rows' texts are keyed by row; the pictures by record, and those stay.
  texts_.clear();
  lineCounts_.clear();
  shown_.clear();
  // The same rows and columns show other records: every cell's data changed, and nothing of the grid's
  // geometry (a layout change would have the views lay out their rows and headers again and repaint
  // the whole grid, scroll bars included).
  if (n > 0) emit dataChanged(index(0, 0), index(static_cast<int>(n) - 1, columnCount() - 1));
  return true;
}

int RecordListModel::FieldOfColumn(int column) const {
  return column >= 0 && column < static_cast<int>(fields_.size()) ? fields_[column] : -1;
}

int RecordListModel::ColumnOfField(int field) const {
  for (size_t k = 0; k < fields_.size(); ++k) {
    if (fields_[k] == field) return static_cast<int>(k);
  }
  return -1;
}

void RecordListModel::SetColumnWidth(int column, int pixels) {
  if (column < 0 || column >= static_cast<int>(widths_.size()) || widths_[column] == pixels) return;
  widths_[column] = pixels;
  shown_.clear();  // a cell shows as much of its text as its width holds
  if (!records_.empty()) emit dataChanged(index(0, column), index(rowCount() - 1, column), {Qt::DisplayRole});
}

int RecordListModel::ColumnWidth(int column) const {
  if (FieldOfColumn(column) < 0 || !database_) return 0;
  return widths_[column];
}

bool RecordListModel::IsCheckBoxColumn(int column) const {
  return column >= 0 && column < static_cast<int>(types_.size()) && types_[column] == kFieldCheckBox;
}

bool RecordListModel::IsImageColumn(int column) const {
  return column >= 0 && column < static_cast<int>(types_.size()) && types_[column] == kFieldImage;
}

QImage RecordListModel::Picture(int row, int column) const {
  if (!loaded_ || !IsImageColumn(column) || row < 0 || row >= rowCount()) return QImage();
  const uint32_t record = records_[row];
  if (record >= database_->GetRecordCount()) return QImage();
  uint32_t size = 0;
  const uint8_t* image = database_->GetRecordImage(record, &size);
  int length = 0;
  const int offset = image ? FieldOffsetAndLength(fields_[column], image, size, &length) : -1;
  // Only a whole, non-empty value is drawn; an empty or short value leaves the cell blank.
  if (offset < 0 || length < kImageValueSize || image[offset] == 0) return QImage();
  QImage canvas = NewImageCanvas();
  DrawImageField(&canvas, image + offset);
  return canvas;
}

QPixmap RecordListModel::Thumbnail(int row, int column) const {
  if (!loaded_ || !IsImageColumn(column) || row < 0 || row >= rowCount()) return QPixmap();
  const uint32_t record = records_[row];
  if (record >= database_->GetRecordCount()) return QPixmap();
  const quint64 key = (static_cast<quint64>(record) << 8) | static_cast<quint64>(fields_[column]);
  auto it = images_.constFind(key);
  if (it != images_.constEnd()) return *it;
  const QImage drawn = Picture(row, column);
  const QPixmap picture = drawn.isNull() ? QPixmap() : QPixmap::fromImage(drawn);
  while (static_cast<int>(imageOrder_.size()) >= kImageCacheSize) {
    images_.remove(imageOrder_.front());
    imageOrder_.pop_front();
  }
  images_.insert(key, picture);
  imageOrder_.push_back(key);
  return picture;
}

int RecordListModel::RowLineCount(int row) const {
  if (row < 0 || row >= rowCount()) return 1;
  auto known = lineCounts_.constFind(row);
  if (known != lineCounts_.constEnd()) return *known;
  const QStringList& cells = RowTexts(row);
  int lines = 1;
  for (int k = 0; k < cells.size(); ++k) {
    if (IsCheckBoxColumn(k) || IsImageColumn(k)) continue;
    // A line ends at each LF and at each CR not followed by one (CR LF ends one line).
    const QString& text = cells[k];
    qsizetype n = 1 + text.count(QLatin1Char('\n'));
    if (text.contains(QLatin1Char('\r'))) n += text.count(QLatin1Char('\r')) - text.count(QStringLiteral("\r\n"));
    lines = std::max(lines, static_cast<int>(n));
  }
  if (lineCounts_.size() >= kTextRowsKept) lineCounts_.clear();
  lineCounts_.insert(row, lines);
  return lines;
}

int RecordListModel::RowHeight(int row, int lineSpacing) const {
  int height = RowLineCount(row) * lineSpacing;
  for (int k = 0; k < columnCount(); ++k) {
    if (IsImageColumn(k) && !Thumbnail(row, k).isNull()) height = std::max(height, kImageHeightPixels);
  }
  return height + kRowMargin;
}

int RecordListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(records_.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(fields_.size());
}

const QStringList& RecordListModel::RowTexts(int row) const {
  auto it = texts_.find(row);
  if (it != texts_.end()) return *it;
  if (texts_.size() >= kTextRowsKept) {
    texts_.clear();
    shown_.clear();  // made from these texts
  }
  QStringList cells;
  const uint32_t record = records_[row];
  std::vector<char> buffer(kCellTextLimit + 1);
  for (size_t k = 0; k < fields_.size(); ++k) {
    if (types_[k] == kFieldImage || !loaded_ || record >= database_->GetRecordCount()) {
      cells << QString();
      continue;
    }
    buffer[0] = '\0';
    if (outputKind_ < 0) {
      GetFieldTextEx(*database_, record, fields_[k], buffer.data(), buffer.size(), 0, 1);
    } else {
      // Output shows Link fields by their link text and Linked fields as the preference says, every
      // value whole (an export writes what the file holds).
      const std::string whole =
          WholeFieldText(*database_, record, fields_[k], types_[k] == kFieldLink ? 1 : 0, linkedText_);
      cells << FromCp1252(outputKind_ == 4 ? XmlEntitiesOf(whole) : whole);
      continue;
    }
    cells << FromCp1252(buffer.data());
  }
  return *texts_.insert(row, cells);
}

namespace {

// A cell's text with its line ends (CR LF, a lone CR) as the grid breaks lines.
QString WithLineFeeds(QString text) {
  if (text.contains(QLatin1Char('\r')))
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return text;
}

}  // namespace

const QStringList& RecordListModel::ShownTexts(int row) const {
  auto known = shown_.constFind(row);
  if (known != shown_.constEnd()) return *known;
  // A screen cell shows at most its row's lines of about width / 2 characters each (no character is
  // narrower than 2 pixels): the rest could never be seen, and laying it out on every paint is what
  // long notes would cost.
  const int lines = std::max(RowLineCount(row), hasImageColumn_ ? kImageHeightPixels / 8 : 1);
  QStringList cells = RowTexts(row);
  for (int k = 0; k < cells.size(); ++k) {
    if (IsCheckBoxColumn(k) || IsImageColumn(k)) {
      cells[k] = QString();
      continue;
    }
    QString text = WithLineFeeds(cells[k]);
    const qsizetype visible = static_cast<qsizetype>(lines) * (ColumnWidth(k) / 2 + 1);
    if (text.size() > visible) text.truncate(visible);
    cells[k] = text;
  }
  if (shown_.size() >= kTextRowsKept) shown_.clear();
  return *shown_.insert(row, cells);
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount() || index.column() >= columnCount()) return QVariant();
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole: {
      if (IsCheckBoxColumn(column) || IsImageColumn(column)) return QVariant();
      if (role == Qt::DisplayRole && outputKind_ < 0) return ShownTexts(index.row()).value(column);
      return WithLineFeeds(RowTexts(index.row()).value(column));
    }
    case Qt::DecorationRole: {
      if (!IsImageColumn(column)) return QVariant();
      const QPixmap picture = Thumbnail(index.row(), column);
      return picture.isNull() ? QVariant() : QVariant(picture);
    }
    case Qt::CheckStateRole:
      if (!IsCheckBoxColumn(column)) return QVariant();
      return RowTexts(index.row()).value(column).startsWith(QLatin1Char('1')) ? Qt::Checked : Qt::Unchecked;
    case Qt::BackgroundRole:
      // Grid rows count from 1 below the header: every even grid row is grey.
      if ((index.row() + 1) % 2 == 0) return kEvenRowColour;
      return QVariant();
    case Qt::TextAlignmentRole:
      return QVariant(Qt::AlignLeft | Qt::AlignTop);
    default:
      return QVariant();
  }
}

QVariant RecordListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) {
    if (role == Qt::DisplayRole) return section + 1;
    return QVariant();
  }
  if (section < 0 || section >= columnCount()) return QVariant();
  switch (role) {
    case Qt::DisplayRole:
      return loaded_ ? headers_.value(section) : QString();
    case Qt::BackgroundRole:
      return kHeaderColour;
    case Qt::SizeHintRole:
      return QSize(ColumnWidth(section), 21);
    default:
      return QVariant();
  }
}

Qt::ItemFlags RecordListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// ---- TDBListView ----

TDBListView::TDBListView(TDatabaseListView& main, DesktopNeighbours& neighbours, QWidget* parent)
    : QWidget(parent), main_(main), neighbours_(neighbours), recordList_(static_cast<FilterTable*>(std::calloc(1, sizeof(FilterTable)))) {
  if (!recordList_) throw std::bad_alloc();
  setObjectName(QStringLiteral("TDBListView"));
  setWindowTitle(QStringLiteral("List View"));
  setAttribute(Qt::WA_DeleteOnClose, false);

  Grid = new GridTable(this);
  Grid->setObjectName(QStringLiteral("Grid"));
  {
    // Hidden while it is filled for output, the grid keeps its room: the buttons and the status bar
    // stay where they are.
    QSizePolicy policy = Grid->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    Grid->setSizePolicy(policy);
  }
  GridModel = new RecordListModel(this);
  Grid->setModel(GridModel);
  // The header highlights no sections: it keeps a selection of its own, so that a new selected row (a
  // click, a key, the current record after a sort) does not repaint every header section.
  Grid->horizontalHeader()->setSelectionModel(new QItemSelectionModel(GridModel, Grid->horizontalHeader()));
  Grid->setItemDelegate(new GridCellDelegate(Grid));
  Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
  Grid->setSelectionMode(QAbstractItemView::SingleSelection);
  Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grid->setWordWrap(true);
  Grid->setShowGrid(true);
  Grid->setAlternatingRowColors(false);
  Grid->verticalHeader()->hide();
  Grid->verticalHeader()->setDefaultSectionSize(21);
  Grid->horizontalHeader()->setDefaultSectionSize(120);
  Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  Grid->horizontalHeader()->setSortIndicatorShown(true);
  Grid->horizontalHeader()->setSectionsClickable(true);
  Grid->horizontalHeader()->setHighlightSections(false);
  Grid->horizontalHeader()->setStyleSheet(
      QStringLiteral("QHeaderView::section { background-color: #B8E0FE; color: black; padding: 2px; "
                     "border: 1px solid #8aa8c0; }"));
  {
    QPalette colours = Grid->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      colours.setColor(group, QPalette::Base, Qt::white);
      colours.setColor(group, QPalette::Text, Qt::black);
      colours.setColor(group, QPalette::Highlight, QColor(0x0a, 0x24, 0x6a));
      colours.setColor(group, QPalette::HighlightedText, Qt::white);
    }
    Grid->setPalette(colours);
  }
  Grid->setIconSize(QSize(kImageWidth, kImageHeight));
  ApplyGridFont(Grid->font());
  Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  Grid->viewport()->installEventFilter(this);
  connect(Grid->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { FitVisibleRows(); });
  connect(Grid->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { FitVisibleRows(); });
  connect(Grid, &QTableView::clicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) GridClickCell(index.row() + 1, index.column());
  });
  connect(Grid, &QTableView::activated, this, [this](const QModelIndex& index) {
    if (index.isValid()) GridClickCell(index.row() + 1, index.column());
  });
  // The first click of a double click opened the record window; the second one activated this window
  // over it. The record window goes back in front.
  connect(Grid, &QTableView::doubleClicked, this, [this] { RaiseRecordWindow(); });

  auto* Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFixedHeight(65);
  auto* buttons = new QHBoxLayout(Panel1);
  buttons->setContentsMargins(9, 4, 9, 4);
  auto makeButton = [&](QPushButton*& button, const char* name, const QString& caption, const QString& hint,
                        bool visible) {
    button = new QPushButton(caption, Panel1);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(hint);
    button->setVisible(visible);
    if (visible) {
      button->setFixedSize(58, 58);
      buttons->addWidget(button);
    }
  };
  makeButton(DoneGraphicButton, "DoneGraphicButton", QStringLiteral("Done"), QStringLiteral("Close the Database"), true);
  makeButton(NewButton, "NewButton", QStringLiteral("New"), QStringLiteral("Add a New Record to the Database"), true);
  makeButton(FiltersImageButton, "FiltersImageButton", QStringLiteral("Filters"),
             QStringLiteral("Limit your view of this database by choosing filter criteria"), true);
  makeButton(SortingGraphicButton, "SortingGraphicButton", QStringLiteral("Sorting"), QStringLiteral("Sort the Database"),
             true);
  makeButton(FindGraphicButton, "FindGraphicButton", QStringLiteral("Find"), QStringLiteral("Search the Database"), true);
  makeButton(FindAgainGraphicButton, "FindAgainGraphicButton", QStringLiteral("Find\nAgain"),
             QStringLiteral("Search again using same criteria as last"), true);
  makeButton(NewRecord, "NewRecord", QStringLiteral("New Record"), QStringLiteral("Press here to add a new record."),
             false);
  makeButton(FiltersButton, "FiltersButton", QStringLiteral("Filters"),
             QStringLiteral("Define settings to limit this view to those that match your criteria."), false);
  makeButton(SortingButton, "SortingButton", QStringLiteral("Sorting"),
             QStringLiteral("Select the order records are sorted."), false);
  makeButton(FindButton, "FindButton", QStringLiteral("Find"), QStringLiteral("Search for a record in this database."),
             false);
  makeButton(FindAgainButton, "FindAgainButton", QStringLiteral("Find Again"),
             QStringLiteral("Search again for another match."), false);
  connect(DoneGraphicButton, &QPushButton::clicked, this, [this] { DoneClick(); });
  connect(NewButton, &QPushButton::clicked, this, [this] { NewRecordClick(); });
  connect(FiltersImageButton, &QPushButton::clicked, this, [this] { FiltersImageButtonClick(); });
  connect(FiltersButton, &QPushButton::clicked, this, [this] { FiltersButtonClick(); });
  buttons->addSpacing(12);
  auto* Label1 = new QLabel(QStringLiteral("View:"), Panel1);
  Label1->setObjectName(QStringLiteral("Label1"));
  viewsList_ = new QComboBox(Panel1);
  viewsList_->setObjectName(QStringLiteral("ViewsList"));
  viewsList_->setFixedWidth(185);
  auto* Label2 = new QLabel(QStringLiteral("Search:"), Panel1);
  Label2->setObjectName(QStringLiteral("Label2"));
  quickSearch_ = new QLineEdit(Panel1);
  quickSearch_->setObjectName(QStringLiteral("QuickSearch"));
  quickSearch_->setMaxLength(29);
  quickSearch_->setToolTip(QStringLiteral("Enter search text here for Quick Search on defined Quick Search field"));
  auto* fields = new QVBoxLayout;
  auto* row1 = new QHBoxLayout;
  row1->addWidget(Label1);
  row1->addWidget(viewsList_);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(Label2);
  row2->addWidget(quickSearch_);
  fields->addLayout(row1);
  fields->addLayout(row2);
  buttons->addLayout(fields);
  buttons->addStretch();

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setSizeGripEnabled(false);
  const int widths[5] = {60, 60, 80, 60, 50};
  for (int i = 0; i < 5; ++i) {
    panels_[i] = new QLabel(StatusBar1);
    panels_[i]->setObjectName(QStringLiteral("Panel%1").arg(i));
    panels_[i]->setMinimumWidth(widths[i]);
    panels_[i]->setFrameShape(QFrame::StyledPanel);
    StatusBar1->addWidget(panels_[i], i == 4 ? 1 : 0);
  }

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(Grid, 1);
  layout->addWidget(Panel1);
  layout->addWidget(StatusBar1);

  ConnectCommands();
  DisableToolButtons();
  UpdateStatusBar();
  resize(661, 398);
}

TDBListView::~TDBListView() {
  // A window destroyed without its close (the main window going away) still gives the database back.
  if (Database_) {
    Unbind();
    main_.Cache().Release(Database_);
    Database_ = nullptr;
  }
}

void TDBListView::SetCurrentRecord(uint32_t record, bool isNew) {
  currentRecord_ = record;
  newRecordMode_ = isNew ? 1 : 0;
}

uint8_t* TDBListView::NewWorkRecord(size_t size) {
  workRecord_.clear();
  try {
    workRecord_.assign(size ? size : 1, 0);
  } catch (const std::bad_alloc&) {
    workRecord_ = std::vector<uint8_t>();
  }
  return WorkRecord();
}

int TDBListView::TakeRequestedFormId() {
  const int form = requestedFormId_;
  requestedFormId_ = -1;
  return form;
}

void TDBListView::RecordWindowClosed(RecordWindow* window) {
  if (recordEditor_ == window) recordEditor_ = nullptr;
  if (formWindow_ == window) formWindow_ = nullptr;
  Refresh();
  gridClicksEnabled_ = 1;
}

QString TDBListView::FilePath() const { return Database_ ? QFile::decodeName(Database_->GetFilePath()) : QString(); }

QString TDBListView::UserName() const {
  if (!Database_) return QString();
  return QString::fromStdString(FindUserOfPath(Database_->GetFilePath()));
}

void TDBListView::ApplyGridFont(const QFont& font) {
  // Cell texts are plain Windows-1252 texts: drawn without complex-script shaping, which would be most
  // of the cost of painting a screen of cells.
  QFont cells(font);
  cells.setStyleStrategy(QFont::PreferNoShaping);
  Grid->setFont(cells);
  Grid->horizontalHeader()->setFont(font);
}

void TDBListView::FocusGrid() { Grid->setFocus(); }

void TDBListView::AttachDatabase(CorvalinPDB* database, int slot, int linkingSlot) {
  Database_ = database;
  WindowSlot_ = slot;
  linkingSlot_ = linkingSlot;
  Bind();
}

void TDBListView::ShowDatabase(CorvalinPDB* database, int slot, int linkingSlot) {
  AttachDatabase(database, slot, linkingSlot);
  ShowStatus(FilePath(), 4);
}

void TDBListView::WatchSubWindow(QMdiSubWindow* sub) {
  connect(main_.MdiArea(), &QMdiArea::subWindowActivated, this, [this, sub](QMdiSubWindow* active) {
    if (active && active == sub) FormActivate();
  });
}

void TDBListView::ShowStatus(const QString& text, int panel) {
  if (panel < 0 || panel > 4) return;
  panels_[panel]->setText(text);
}

QString TDBListView::StatusText(int panel) const { return panel >= 0 && panel <= 4 ? panels_[panel]->text() : QString(); }

void TDBListView::EnableToolButtons() {
  for (QPushButton* b : {NewRecord, FiltersButton, SortingButton, FindButton, FindAgainButton}) b->setEnabled(true);
}

void TDBListView::DisableToolButtons() {
  for (QPushButton* b : {NewRecord, FiltersButton, SortingButton, FindButton, FindAgainButton}) b->setEnabled(false);
}

void TDBListView::FillGrid() { Refill(false); }

void TDBListView::FillGridInNewOrder() { Refill(true); }

void TDBListView::Refill(bool newOrderOnly) {
  const bool reordered =
      newOrderOnly && Database_ && !Grid->isHidden() && GridModel->Reorder(Database_, recordList_.get());
  if (!reordered) ShowStatus(QStringLiteral("Loading..."), 0);
  typedText_.clear();
  {
    const QSignalBlocker block(quickSearch_);
    quickSearch_->clear();
  }
  FillViewsList();
  if (!reordered) {
    GridModel->Reset(Database_, Database_ ? recordList_.get() : nullptr);
    Grid->show();
    QHeaderView* header = Grid->horizontalHeader();
    sizingColumns_ = true;
    for (int k = 0; k < GridModel->columnCount(); ++k) header->resizeSection(k, GridModel->ColumnWidth(k));
    sizingColumns_ = false;
  }
  ShowSortIndicator();
  FitVisibleRows();
  const int row = CurrentRow();
  // After a new order the selected row shows another record: only the current record is selected again.
  if (reordered) Grid->selectionModel()->clear();
  if (row > 0) {
    Grid->scrollTo(GridModel->index(row - 1, 0));
    Grid->selectRow(row - 1);
  }
  UpdateStatusBar();
  ShowStatus(QStringLiteral("OK"), 0);
  Grid->setFocus();
}

void TDBListView::FillGridForOutput(int kind) {
  ShowStatus(QStringLiteral("Loading..."), 0);
  Grid->hide();
  GridModel->ResetForOutput(Database_, Database_ ? recordList_.get() : nullptr, kind,
                            main_.State().prefs.exportLinkedAs);
  QHeaderView* header = Grid->horizontalHeader();
  sizingColumns_ = true;
  for (int k = 0; k < GridModel->columnCount(); ++k) header->resizeSection(k, GridModel->ColumnWidth(k));
  sizingColumns_ = false;
  // A printout is drawn from the grid whole, so every row gets its fitted height; the page and document
  // writers (kinds 4 and 5) read the model itself, and a long export does not wait for the rows' heights.
  if (kind != 4 && kind != 5) {
    const int spacing = Grid->fontMetrics().lineSpacing();
    for (int r = 0; r < GridModel->rowCount(); ++r) Grid->verticalHeader()->resizeSection(r, FittedRowHeight(r, spacing));
  }
  UpdateStatusBar();
  ShowStatus(QStringLiteral("OK"), 0);
}

void TDBListView::FiltersButtonClick() {
  if (!Database_) return;
  {
    TFiltersForm form(*main_.Services().menus, main_.DisplayFont(), &main_);
    form.LoadFromDatabase(Database_, Database_);
    const int result = main_.Services().dialogs->Run(form);
    if (result == kModalOk || result == kModalThird) {
      form.StoreFilterRows();
      form.CopyRowsToDatabase(Database_);
      const DbInfoRecord& info = Database_->GetInfo();
      if (LiveUpdateView(info)) form.CopyRowsToView(Database_, info.currentView);
      Database_->BindFilterTable(recordList_.get());
      Database_->RecalculateAfterChange(0, 1);
      Database_->CreateFilterTable();
      Database_->Layout().RememberPosition(static_cast<uint32_t>(FirstInFilter(*Database_)));
      currentRecord_ = info.lastPosition;
      FillGrid();
    }
  }
  FocusGrid();
}

int TDBListView::FittedRowHeight(int row, int lineSpacing) const {
  // The lines of the texts and the pictures, and the lines that word wrap makes of a text longer than
  // its column (as the grid draws the cells: the tallest cell of the row), with the row's margin.
  // A text whose lines are short enough plain ASCII takes the lines RowHeight counts (as do pictures and
  // check boxes); any other is laid out the way the grid draws it.
  int drawn = 0;
  QStyleOptionViewItem option;
  option.initFrom(Grid);
  option.font = Grid->font();
  option.features |= QStyleOptionViewItem::WrapText;
  // Lines of plain ASCII that fit by the widths of their characters, or that no word wrap can break,
  // take the lines RowHeight counts without being laid out: most cells of a row, and every cell of a
  // column out of view, which the paint never lays out either.
  if (!oneLine_ || oneLine_->Font() != option.font) oneLine_ = std::make_unique<OneLineTexts>(option.font);
  constexpr int kCellMargins = 8;  // the cell's text margins and grid line, left and right
  // The row's height by its lines and pictures, and the drawn height of text that does not exceed it.
  const int rowHeight = GridModel->RowHeight(row, lineSpacing);
  const int baseline = rowHeight - RecordListModel::kRowMargin + 2;
  for (int column = 0; column < GridModel->columnCount(); ++column) {
    if (Grid->isColumnHidden(column) || GridModel->IsImageColumn(column) || GridModel->IsCheckBoxColumn(column))
      continue;
    const QModelIndex index = GridModel->index(row, column);
    const QString text = GridModel->data(index, Qt::DisplayRole).toString();
    if (oneLine_->EachLineOneLine(text, Grid->columnWidth(column) - kCellMargins)) continue;
    // A text that can be no taller than the row already is need not be laid out either.
    const int most = oneLine_->MostHeight(text);
    if (most >= 0 && most <= std::max(drawn, baseline)) continue;
    // The grid's own cells lay the text out once for the fitting and the paint alike.
    QAbstractItemDelegate* delegate = Grid->itemDelegateForIndex(index);
    if (const auto* cells = dynamic_cast<const GridCellDelegate*>(delegate)) {
      drawn = std::max(drawn, cells->TextHeight(index, text, option.font, Grid->columnWidth(column), Grid,
                                                GridModel->OutputKind() < 0));
    } else {
      option.rect = QRect(0, 0, Grid->columnWidth(column), lineSpacing);
      drawn = std::max(drawn, delegate->sizeHint(option, index).height());
    }
  }
  return std::max(rowHeight, drawn + RecordListModel::kRowMargin - 2);
}

void TDBListView::FitVisibleRows() {
  const int rows = GridModel->rowCount();
  if (rows == 0) return;
  QHeaderView* vertical = Grid->verticalHeader();
  const int spacing = Grid->fontMetrics().lineSpacing();
  int first = Grid->rowAt(0);
  if (first < 0) first = 0;
  // Rows grow or shrink as they are fitted, so walk down until the viewport is full. The header is
  // hidden; with its updates held, a resized row does not have it find the row's place again (a walk
  // over every row before it, once per fitted row): the grid repaints the rows changed once, after.
  const bool headerUpdates = vertical->updatesEnabled();
  if (headerUpdates) vertical->setUpdatesEnabled(false);
  int bottom = 0;
  for (int r = first; r < rows && bottom <= Grid->viewport()->height(); ++r) {
    const int height = FittedRowHeight(r, spacing);
    if (vertical->sectionSize(r) != height) vertical->resizeSection(r, height);
    bottom += height;
  }
  if (headerUpdates) vertical->setUpdatesEnabled(true);
}

int TDBListView::CurrentRow() const {
  if (!Database_ || currentRecord_ == kNewRecord) return 0;
  const uint32_t n = recordList_->Count();
  for (uint32_t r = 0; r < n && r < 65000; ++r) {
    if (recordList_->entries[r] == currentRecord_) return static_cast<int>(r) + 1;
  }
  return 0;
}

void TDBListView::UpdateStatusBar() {
  if (!Database_) return;
  const bool modified = Database_->IsModified() != 0;
  ShowStatus(modified ? QStringLiteral("Modified") : QString(), 1);
  bool filtered = false;
  for (const FilterRow& row : Database_->GetInfo().filterRows) filtered = filtered || row.enabled;
  const bool linked = main_.LinkingWindowOf(WindowSlot_) != -1;
  ShowStatus(filtered && linked ? QStringLiteral("Link+Filter")
             : filtered         ? QStringLiteral("Filtered")
             : linked           ? QStringLiteral("Linked")
                                : QString(),
             2);
  ShowStatus(QStringLiteral("%1/%2").arg(recordList_->Count()).arg(Database_->GetRecordCount()), 3);
  main_.EnableSaveAction(modified);
  setWindowTitle(FromCp1252(Database_->GetName()));
}

void TDBListView::Refresh() {
  recordEditor_ = nullptr;
  formWindow_ = nullptr;
  FillGrid();
  UpdateStatusBar();
}

void TDBListView::ActivateWindow() {
  if (g_activating || !Database_) return;
  g_activating = true;
  main_.EnableSaveAction(Database_->IsModified() != 0);
  Bind();
  if (RefilterPending) {
    Database_->CreateFilterTable();
    Database_->RecalculateAfterChange(0, 1);
    RefilterPending = 0;
    RefillPending = 1;  // the rebuilt list is shown at once
  }
  if (RefillPending) {
    FillGrid();
    UpdateStatusBar();
    RefillPending = 0;
  }
  main_.SetRecordActionCaptions(0);
  Grid->setFocus();
  g_activating = false;
}

void TDBListView::FormActivate() {
  if (recordEditor_ && recordEditor_->Widget()) {
    recordEditor_->ShowRecord();
    return;
  }
  if (formWindow_ && formWindow_->Widget()) {
    formWindow_->ShowRecord();
    return;
  }
  ActivateWindow();
}

void TDBListView::GoToRecord(uint32_t record) {
  currentRecord_ = record;
  const int row = CurrentRow();
  if (row > 0) {
    Grid->scrollTo(GridModel->index(row - 1, 0));
    Grid->selectRow(row - 1);
  }
}

int TDBListView::UsesDesignedForm(int newRecord) { return DatabaseStartsInForm(Database_, newRecord); }

void TDBListView::OpenRecordWindow(int newRecord) {
  RecordWindowFactory* factory = neighbours_.recordWindows;
  if (!newRecord && recordEditor_) {
    recordEditor_->ShowRecord();
    return;
  }
  if (UsesDesignedForm(newRecord)) {
    formWindow_ = factory->CreateFormView(*this);
    if (formWindow_) return;
  }
  recordEditor_ = factory->CreateEditor(*this);
  if (!recordEditor_ && !formWindow_) gridClicksEnabled_ = 1;  // nothing opened: clicks stay possible
}

int TDBListView::LinkingMode() const {
  const int linking = main_.LinkingWindowOf(WindowSlot_);
  if (linking < 0) return kLinkNone;
  const LinkFilter* entry = main_.Links().Entry(linking);
  return entry ? entry->linkCode : kLinkNone;
}

void TDBListView::TakeDbPopupGroup() {
  const PendingPick& picks = main_.Links().pick;
  dbPopupTexts_.clear();
  for (int i = 0; i < kPendingPickCount; ++i) {
    const PendingPickEntry& e = picks.entries[i];
    dbPopupTexts_ << FromCp1252Bounded(e.text, 255);
    DbPopupValues[0][i] = e.length;
    DbPopupValues[1][i] = e.field;
    DbPopupValues[2][i] = e.sourceField;
  }
}

void TDBListView::GiveBackDbPopupGroup() const {
  PendingPick& picks = main_.Links().pick;
  for (int i = 0; i < kPendingPickCount; ++i) {
    PendingPickEntry& e = picks.entries[i];
    const std::string text = ToCp1252(dbPopupTexts_.value(i)).substr(0, 255);
    std::memset(e.text, 0, sizeof e.text);
    std::memcpy(e.text, text.data(), text.size());
    e.length = DbPopupValues[0][i];
    e.field = DbPopupValues[1][i];
    e.sourceField = DbPopupValues[2][i];
  }
}

int TDBListView::PickForLinkingWindow() {
  const int linking = main_.LinkingWindowOf(WindowSlot_);
  const int mode = LinkingMode();
  if (mode == kLinkDbPopupPick) {
    GiveBackDbPopupGroup();
    FillDbPopupGroup(main_.Links().pick, currentRecord_, *Database_);
  } else if (mode == kLinkLinkedPick) {
    if (main_.Services().messages->Show(QStringLiteral("Would you like to reassign the linked record to this record?"),
                                        QStringLiteral("QUESTION"), DesktopIcon::Question,
                                        DesktopButtons::YesNo) != kAnswerYes) {
      return 0;
    }
    // The key is written whole or not at all: the buffer always holds the 280 key-and-text bytes.
    PendingPickEntry& first = main_.Links().pick.entries[0];
    std::memset(first.text, 0, sizeof first.text);
    GetLinkKey(*Database_, currentRecord_, main_.Links().Entry(linking)->linkField, first.text,
               sizeof first.text);
  } else {
    return 0;
  }
  DoneClickWithoutPickReset(linking);
  return 1;
}

void TDBListView::GridClickCell(int row, int column) {
  (void)column;
  if (!Database_ || row < 1 || row > static_cast<int>(recordList_->Count()) || !gridClicksEnabled_) return;
  currentRecord_ = recordList_->entries[row - 1];
  if (PickForLinkingWindow()) return;
  if (CheckAccessLevel(Database_, 2, 1) == 0) return;
  newRecordMode_ = 0;
  gridClicksEnabled_ = 0;
  if (recordEditor_) {
    recordEditor_->ShowRecord();
    return;
  }
  OpenRecordWindow(0);
}

void TDBListView::RaiseRecordWindow() {
  RecordWindow* record = recordEditor_ ? recordEditor_ : formWindow_;
  if (!record) return;
  if (auto* sub = qobject_cast<QMdiSubWindow*>(record->Widget()->parentWidget())) {
    main_.MdiArea()->setActiveSubWindow(sub);
    sub->raise();
  }
}

void TDBListView::NewRecordClick() {
  if (!Database_ || !Database_->IsLoaded()) return;
  if (CheckAccessLevel(Database_, 1, 1) == 0) return;
  currentRecord_ = kNewRecord;
  newRecordMode_ = 1;
  if (recordEditor_) {
    recordEditor_->ShowRecord();
    return;
  }
  OpenRecordWindow(1);
}

void TDBListView::OpenFirstOrLastRecord(int mode, int requestedForm) {
  requestedFormId_ = requestedForm;
  bool opened = false;
  const uint32_t n = recordList_->Count();
  auto openExisting = [&](uint32_t record) {
    currentRecord_ = record;
    if (!Database_ || CheckAccessLevel(Database_, 2, 1) == 0) return;
    newRecordMode_ = 0;
    gridClicksEnabled_ = 0;
    if (UsesDesignedForm(0)) formWindow_ = neighbours_.recordWindows->CreateFormView(*this);
    opened = formWindow_ != nullptr;
  };
  auto openNew = [&] {
    if (!Database_ || CheckAccessLevel(Database_, 1, 1) == 0) return;
    currentRecord_ = kNewRecord;
    newRecordMode_ = 1;
    gridClicksEnabled_ = 0;
    if (UsesDesignedForm(0)) formWindow_ = neighbours_.recordWindows->CreateFormView(*this);
    opened = formWindow_ != nullptr;
  };
  switch (mode) {
    case 0: if (n) openExisting(recordList_->entries[0]); break;
    case 1: if (n) openExisting(recordList_->entries[n - 1]); break;
    case 2: openNew(); break;
    case 3: n ? openExisting(recordList_->entries[0]) : openNew(); break;
    case 4: n ? openExisting(recordList_->entries[n - 1]) : openNew(); break;
    default: break;
  }
  if (!opened) {
    gridClicksEnabled_ = 1;
    DoneClick();
  }
}

void TDBListView::DoneClick() {
  const int linking = main_.LinkingWindowOf(WindowSlot_);
  if (linking >= 0 && LinkingMode() == kLinkDbPopupPick) {
    // Leaving a DB Popup pick without a choice: the group's texts are emptied, nothing is taken over.
    for (PendingPickEntry& e : main_.Links().pick.entries) std::memset(e.text, 0, sizeof e.text);
    DoneClickWithoutPickReset(linking);
    return;
  }
  CloseThroughMain();
}

void TDBListView::DoneClickWithoutPickReset(int linking) {
  TDatabaseListView& main = main_;  // this window may be gone once closed
  CloseThroughMain();
  main.ShowRecordWindow(linking);
}

void TDBListView::CloseThroughMain() {
  // Close this window through the main window's close command (its close query may refuse).
  if (QMdiSubWindow* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
    main_.MdiArea()->setActiveSubWindow(sub);
    main_.FileCloseExecute();
  } else {
    close();
  }
}

void TDBListView::closeEvent(QCloseEvent* event) {
  // FormCloseQuery, then FormClose.
  if (SaveDatabase() == 0) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

bool TDBListView::eventFilter(QObject* watched, QEvent* event) {
  if (CommandKeyEvent(watched, event)) return true;
  // A taller viewport shows more rows: fit them too (output tables are fitted whole).
  if (watched == Grid->viewport() && event->type() == QEvent::Resize && GridModel->OutputKind() < 0) FitVisibleRows();
  return QWidget::eventFilter(watched, event);
}

void TDBListView::FormClose() {
  SaveDatabase();
  if (Database_) {
    Unbind();
    main_.Cache().Release(Database_);
    Database_ = nullptr;
  }
  main_.UpdateDatabaseActions();
}

}  // namespace corvalin
