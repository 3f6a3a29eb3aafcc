/*
 * Provides two print surfaces. RecordingSurface draws nothing: it stores each text or picture as
 * an item tagged with its document and page index, and counts pages per document. QtPrintSurface
 * draws on a PrintDevice with a single QPainter kept across copies, so each BeginDocument after
 * the first adds a page to the same job rather than starting a new one. Both surfaces size
 * pictures at twice their pixel dimensions.
 */
#include "print_surface.h"

#include <QFont>
#include <QFontMetrics>
#include <QPageLayout>
#include <QPainter>

#include "desktop_services.h"
#include <QPagedPaintDevice>

namespace corvalin {

// ---- RecordingSurface ----

bool RecordingSurface::BeginDocument(const QString& title) {
  titles << title;
  // Each document starts with one page counted and the page index reset to 0.
  pagesPerDocument.push_back(1);
  page_ = 0;
  return true;
}

void RecordingSurface::DrawText(int x, int y, const QString& text) {
  // A document's page count becomes the current page index + 1 on each draw. If nothing has begun
  // yet, no count changes and the item gets document index -1.
  if (!pagesPerDocument.empty()) pagesPerDocument.back() = page_ + 1;
  items.push_back({static_cast<int>(titles.size()) - 1, page_, x, y, text, 0, 0});
}

void RecordingSurface::DrawImage(int x, int y, const QImage& picture) {
  if (!pagesPerDocument.empty()) pagesPerDocument.back() = page_ + 1;
  // The size is doubled to match QtPrintSurface; text items store width 0, which is what Lines
  // uses to pick them out.
  items.push_back({static_cast<int>(titles.size()) - 1, page_, x, y, QString(), 2 * picture.width(),
                   2 * picture.height()});
}

QStringList RecordingSurface::Lines() const {
  QStringList lines;
  for (const Item& item : items) {
    if (item.width == 0) lines << item.text;
  }
  return lines;
}

int RecordingSurface::Pages() const {
  int pages = 0;
  // The total across all recorded documents.
  for (int n : pagesPerDocument) pages += n;
  return pages;
}

// ---- QtPrintSurface ----

namespace {

QFont PrintFont() {
  // Black, 10 points, without bold, italic, underline or strike-out.
  QFont font(QStringLiteral("Times New Roman"), 10);
  font.setBold(false);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

}  // namespace

QtPrintSurface::QtPrintSurface(std::unique_ptr<PrintDevice> printer) : printer_(std::move(printer)) {
  // The layout counts in printer pixels (margins, pictures at twice their size): the same pixels on every
  // printer keep pictures and lines the same size on paper.
  if (printer_) printer_->SetResolution(kResolution);
}

QtPrintSurface::~QtPrintSurface() {
  // Ends a painter that is still active, which finishes the job on the device.
  if (painter_ && painter_->isActive()) painter_->end();
}

bool QtPrintSurface::BeginDocument(const QString& title) {
  if (!printer_) return false;
  // Orientation, document name, font and pen are set only on the first BeginDocument of a job.
  if (painter_ && painter_->isActive()) {
    // A further copy of the same job.
    printer_->Device().newPage();
    return true;
  }
  printer_->Device().setPageOrientation(QPageLayout::Portrait);
  printer_->SetDocName(title);
  painter_ = std::make_unique<QPainter>();
  if (!painter_->begin(&printer_->Device())) {
    // Dropping the painter makes later draws and NewPage calls do nothing, and lets the next
    // BeginDocument try again.
    painter_.reset();
    return false;
  }
  painter_->setFont(PrintFont());
  painter_->setPen(Qt::black);
  // Metrics are taken from the painter so they match the device; without a painter, Metrics builds
  // them from the device when first needed.
  metrics_ = std::make_unique<QFontMetrics>(painter_->fontMetrics());
  return true;
}

void QtPrintSurface::NewPage() {
  if (painter_) printer_->Device().newPage();
}

const QFontMetrics& QtPrintSurface::Metrics() {
  if (!metrics_) metrics_ = std::make_unique<QFontMetrics>(PrintFont(), &printer_->Device());
  return *metrics_;
}

int QtPrintSurface::TextHeight(const QString& text) { return Metrics().boundingRect(text).height(); }

int QtPrintSurface::TextWidth(const QString& text) { return Metrics().horizontalAdvance(text); }

void QtPrintSurface::DrawText(int x, int y, const QString& text) {
  if (!painter_) return;
  // y is the top of the text line; drawText expects the baseline, so the ascent is added.
  painter_->drawText(x, y + Metrics().ascent(), text);
}

void QtPrintSurface::DrawImage(int x, int y, const QImage& picture) {
  if (!painter_) return;
  painter_->drawImage(QRect(x, y, 2 * picture.width(), 2 * picture.height()), picture);
}

// Both of these return 0 when there is no printer.
int QtPrintSurface::PageHeight() const { return printer_ ? printer_->Device().height() : 0; }

int QtPrintSurface::Resolution() const { return printer_ ? printer_->Device().logicalDpiX() : 0; }

}  // namespace corvalin
