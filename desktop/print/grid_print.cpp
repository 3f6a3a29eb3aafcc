/*
 * Defines a print-settings dialog and the code that draws a list model as a table on a print
 * device. PrintGridTable sets the orientation and document name, starts one QPainter, and builds a
 * fresh TablePainter for each copy inside a save/restore. TablePainter works out the column widths
 * and a drawing scale in its constructor. Print then walks the rows, starts a new page whenever a
 * row would run past the bottom, and redraws the title and column header at the top of each page.
 * Row heights are measured with the same font and wrap widths that DrawRow paints with.
 */
#include "grid_print.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPageLayout>
#include <QPainter>
#include <QPagedPaintDevice>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>
#include <vector>

#include "db_list_view.h"
#include "desktop_services.h"

namespace corvalin {

// ---- TGridPrintSettings ----

TGridPrintSettings::TGridPrintSettings(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("TGridPrintSettings"));
  setWindowTitle(QStringLiteral("Print Settings"));
  auto* layout = new QVBoxLayout(this);
  auto* orientation = new QGroupBox(QStringLiteral("Orientation"), this);
  orientation->setObjectName(QStringLiteral("OrientationGroup"));
  auto* orientationLayout = new QVBoxLayout(orientation);
  PortraitButton = new QRadioButton(QStringLiteral("&Portrait"), orientation);
  PortraitButton->setObjectName(QStringLiteral("PortraitButton"));
  LandscapeButton = new QRadioButton(QStringLiteral("&Landscape"), orientation);
  LandscapeButton->setObjectName(QStringLiteral("LandscapeButton"));
  // Portrait starts checked; the two radio buttons share a group box, so checking Landscape
  // unchecks Portrait.
  PortraitButton->setChecked(true);
  orientationLayout->addWidget(PortraitButton);
  orientationLayout->addWidget(LandscapeButton);
  layout->addWidget(orientation);
  GridLinesBox = new QCheckBox(QStringLiteral("Print &grid lines"), this);
  GridLinesBox->setObjectName(QStringLiteral("GridLinesBox"));
  // Both check boxes start checked, matching the defaults of GridPrintOptions that are used when
  // this dialog is not shown.
  GridLinesBox->setChecked(true);
  layout->addWidget(GridLinesBox);
  FitToWidthBox = new QCheckBox(QStringLiteral("&Fit columns to the page width"), this);
  FitToWidthBox->setObjectName(QStringLiteral("FitToWidthBox"));
  FitToWidthBox->setChecked(true);
  layout->addWidget(FitToWidthBox);
  auto* buttons = new QDialogButtonBox(this);
  OKButton = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
  OKButton->setObjectName(QStringLiteral("OKButton"));
  CancelButton = buttons->addButton(QStringLiteral("C&ancel"), QDialogButtonBox::RejectRole);
  CancelButton->setObjectName(QStringLiteral("CancelButton"));
  // The slots end the dialog through done(), with result 1 for OK and 2 for Cancel.
  connect(OKButton, &QAbstractButton::clicked, this, &TGridPrintSettings::OKButtonClick);
  connect(CancelButton, &QAbstractButton::clicked, this, &TGridPrintSettings::CancelButtonClick);
  layout->addWidget(buttons);
}

// These read the widgets directly, so they stay meaningful after the dialog has closed, as long as
// the dialog object still exists.
bool TGridPrintSettings::Landscape() const { return LandscapeButton->isChecked(); }
bool TGridPrintSettings::GridLines() const { return GridLinesBox->isChecked(); }
bool TGridPrintSettings::FitToWidth() const { return FitToWidthBox->isChecked(); }

// ---- Printing the table ----

namespace {

// Sizes are in the grid's screen pixels (96 per inch); the painter scales them to the printer.
constexpr double kScreenDpi = 96.0;
// Space in screen pixels between the cell border and its text, on every side.
constexpr int kCellPadding = 3;
constexpr int kFontPixels = 13;

// Keeps references to the printer, painter and model, so it must not outlive them. Its constructor
// scales the painter, so the caller has to undo that scale.
class TablePainter {
 public:
  TablePainter(PrintDevice& printer, QPainter& painter, const RecordListModel& model, const QString& title,
               const GridPrintOptions& options)
      : printer_(printer), painter_(painter), model_(model), title_(title), options_(options) {
    for (int c = 0; c < model_.columnCount(); ++c) {
      // A minimum of 20 px keeps a visible cell for columns with a zero or negative width; total_
      // sums the widths actually used.
      widths_.push_back(std::max(20, model_.ColumnWidth(c)));
      total_ += widths_.back();
    }
    // The printable area in device pixels, taken at the printer's resolution.
    const QRect page = printer_.Device().pageLayout().paintRectPixels(printer_.Resolution());
    // Maps screen pixels to printer pixels; for example, a 600 dpi device gives 600 / 96 = 6.25.
    scale_ = printer_.Device().logicalDpiX() / kScreenDpi;
    // Fitting only ever shrinks the table. With total_ = 1000 and scale 6.25 the table needs 6250
    // px; on a 4800 px page the scale becomes 4.8, so the table exactly fills the width. A table
    // that already fits is not enlarged, and total_ > 0 avoids a division by zero when there are
    // no columns.
    if (options_.fitToWidth && total_ > 0 && total_ * scale_ > page.width()) scale_ = page.width() / double(total_);
    // The page size is expressed in the unscaled screen-pixel units that every drawing call below
    // uses.
    pageWidth_ = page.width() / scale_;
    pageHeight_ = page.height() / scale_;
    QFont font(QStringLiteral("Times New Roman"));
    font.setPixelSize(kFontPixels);
    // The scale is applied before the font is set and before lineHeight_ is measured, so the font,
    // the metrics and the drawing all share the scaled coordinates.
    painter_.scale(scale_, scale_);
    painter_.setFont(font);
    lineHeight_ = painter_.fontMetrics().height();
  }

  // One copy of the table; the number of pages.
  int Print() {
    // Starts at 1 because PageTop below lays out the first page straight away.
    int pages = 1;
    int y = PageTop();
    for (int row = 0; row < model_.rowCount(); ++row) {
      const int height = RowHeight(row);
      // A page break happens only if the row would overrun and is not already the first row on the
      // page. The y > firstRowY_ test prevents an endless run of empty pages for a row taller than
      // the free space.
      if (y + height > pageHeight_ && y > firstRowY_) {
        printer_.Device().newPage();
        ++pages;
        y = PageTop();
      }
      DrawRow(row, y, height);
      y += height;
    }
    return pages;
  }

 private:
  // Title and column titles; the y of the first row.
  int PageTop() {
    // A bold copy of the current font is set between save and restore, so only the title is bold
    // and the column titles use the regular font.
    QFont bold = painter_.font();
    bold.setBold(true);
    painter_.save();
    painter_.setFont(bold);
    painter_.drawText(QRect(0, 0, static_cast<int>(pageWidth_), lineHeight_ + 4), Qt::AlignLeft | Qt::AlignVCenter,
                      title_);
    painter_.restore();
    // The title band is lineHeight_ + 4 tall and is followed by a 4 px gap, so the column header
    // starts at lineHeight_ + 8.
    int y = lineHeight_ + 8;
    const int height = lineHeight_ + 2 * kCellPadding;
    int x = 0;
    for (int c = 0; c < model_.columnCount(); ++c) {
      const QRect cell(x, y, widths_[c], height);
      // Order matters here: fill first, then the grid line, then the text, so that neither of the
      // later two is painted over.
      painter_.fillRect(cell, RecordListModel::kHeaderColour);
      if (options_.gridLines) painter_.drawRect(cell);
      painter_.drawText(cell.adjusted(kCellPadding, 0, -kCellPadding, 0), Qt::AlignLeft | Qt::AlignVCenter,
                        model_.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString());
      x += widths_[c];
    }
    // Rows start at the same y on every page; Print and RowHeight both read this value.
    firstRowY_ = y + height;
    return firstRowY_;
  }

  int RowHeight(int row) const {
    // Every row is at least one text line high, even when all of its cells are empty.
    int height = lineHeight_;
    for (int c = 0; c < model_.columnCount(); ++c) {
      if (model_.IsImageColumn(c)) {
        // Image columns always need at least the thumbnail height, whatever their cell holds.
        height = std::max(height, RecordListModel::kImageHeightPixels);
        continue;
      }
      const QString text = model_.data(model_.index(row, c), Qt::DisplayRole).toString();
      if (text.isEmpty()) continue;
      // The measuring rectangle is the column width minus padding on both sides (100 gives 94) and
      // is very tall, so only the width limits the wrapping.
      const QRect bounds = painter_.fontMetrics().boundingRect(QRect(0, 0, widths_[c] - 2 * kCellPadding, 100000),
                                                               Qt::TextWordWrap | Qt::AlignLeft, text);
      height = std::max(height, bounds.height());
    }
    // Adds top and bottom padding, then caps the result at the room below the header. For example,
    // with a page height of 1000 and firstRowY_ of 40, a row is at most 960. This way every row
    // fits on a fresh page, and any extra content is cut off by DrawRow's clip.
    return std::min(height + 2 * kCellPadding, static_cast<int>(pageHeight_) - firstRowY_);
  }

  void DrawRow(int row, int y, int height) {
    int x = 0;
    for (int c = 0; c < model_.columnCount(); ++c) {
      const QRect cell(x, y, widths_[c], height);
      const QRect inner = cell.adjusted(kCellPadding, kCellPadding, -kCellPadding, -kCellPadding);
      const QModelIndex index = model_.index(row, c);
      // The clip is set between save and restore so it does not carry over to the next cell or to
      // the grid line drawn after restore.
      painter_.save();
      painter_.setClipRect(cell);
      if (model_.IsImageColumn(c)) {
        const QPixmap picture = model_.Thumbnail(row, c);
        // The thumbnail is drawn at its own size at the inner top-left; a null picture is skipped,
        // and any part outside the cell is clipped.
        if (!picture.isNull()) painter_.drawPixmap(inner.topLeft(), picture);
      } else if (model_.IsCheckBoxColumn(c)) {
        const QVariant state = model_.data(index, Qt::CheckStateRole);
        // A square of lineHeight_ - 4 placed 1 px below the padding stands in for the check box; a
        // checked state draws an X through it.
        const QRect box(inner.x(), inner.y() + 1, lineHeight_ - 4, lineHeight_ - 4);
        painter_.drawRect(box);
        // Only Qt::Checked draws the cross; partially checked or no check-state data leaves the
        // box empty.
        if (state.isValid() && state.toInt() == Qt::Checked) {
          painter_.drawLine(box.topLeft(), box.bottomRight());
          painter_.drawLine(box.topRight(), box.bottomLeft());
        }
      } else {
        painter_.drawText(inner, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                          model_.data(index, Qt::DisplayRole).toString());
      }
      painter_.restore();
      // Drawn after restore, so the border is not cut by this cell's clip.
      if (options_.gridLines) painter_.drawRect(cell);
      x += widths_[c];
    }
  }

  PrintDevice& printer_;
  QPainter& painter_;
  const RecordListModel& model_;
  QString title_;
  GridPrintOptions options_;
  std::vector<int> widths_;
  int total_ = 0;
  double scale_ = 1.0;
  double pageWidth_ = 0;
  double pageHeight_ = 0;
  int lineHeight_ = 0;
  // Set again by every PageTop call.
  int firstRowY_ = 0;
};

}  // namespace

int PrintGridTable(PrintDevice& printer, const RecordListModel& model, const QString& title,
                   const GridPrintOptions& options, int copies) {
  // The orientation is set before the painter begins, because TablePainter reads the page layout
  // from the device.
  printer.Device().setPageOrientation(options.landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  printer.SetDocName(title);
  QPainter painter;
  // Nothing is drawn and 0 is returned when the painter cannot start on the device.
  if (!painter.begin(&printer.Device())) return 0;
  int pages = 0;
  // A copy count of zero or less still prints one copy.
  for (int copy = 0; copy < std::max(1, copies); ++copy) {
    if (copy > 0) printer.Device().newPage();
    // The restore removes the scale that the TablePainter constructor applied; without it, each
    // copy would multiply the previous copy's scale.
    painter.save();
    TablePainter table(printer, painter, model, title, options);
    pages = table.Print();
    painter.restore();
  }
  painter.end();
  // Only the page count of the last copy is returned; each copy draws the same model with the same
  // options.
  return pages;
}

}  // namespace corvalin
