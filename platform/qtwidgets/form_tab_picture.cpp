#include "form_tab_picture.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLine>
#include <QPainter>
#include <QtGlobal>

#include "form_layout.h"
// The forms file's slot table shares its name with Qt's keyword macro.
#undef slots
#include "forms_file.h"

namespace corvalin {

QPixmap FormTabPicture(const FormItem& item, const QString& text, float scale, const QColor& background,
                       const QColor& textColour) {
  // A scaled size below 1 still gives a 1-pixel side, so the pixmap is never null.
  const int w = qMax(1, Scaled(item.width, scale));
  const int h = qMax(1, Scaled(item.height, scale));
  QPixmap picture(w, h);
  picture.fill(background);
  QPainter p(&picture);
  QFont font = QApplication::font();
  font.setPixelSize(qMax(1, FontPixelHeight(0, scale)));
  font.setBold(false);
  p.setFont(font);
  const QFontMetrics metrics(font);
  const int textWidth = metrics.horizontalAdvance(text);
  const int textHeight = metrics.height();
  // A caption that fits is centred, for example w = 40 and textWidth = 30 give x = 5; one that is
  // too wide starts 2 pixels in.
  const int x = textWidth <= w ? (w - textWidth) / 2 : 2;
  const int y = textHeight <= h ? (h - textHeight) / 2 : 2;
  p.setPen(textColour);
  // The box runs from the chosen origin to the picture's right and bottom edges, so left and top
  // alignment keep the computed offset.
  p.drawText(QRect(x, y, w - x, h - y), Qt::AlignLeft | Qt::AlignTop, text);
  p.setPen(Qt::black);
  // These are the last pixel coordinates; when the side is 1, every edge shrinks to one point.
  const int right = w - 1, bottom = h - 1;
  const QLine left(0, 0, 0, bottom), top(0, 0, right, 0), rightEdge(right, 0, right, bottom),
      bottomEdge(0, bottom, right, bottom);
  QLine edges[3];
  QLine open;
  QPoint corners[2];
  // Only 1, 2 and 3 pick South, East and West; any other value, 0 included, draws North.
  switch (item.styleChoice) {
    case 1:  // South
      edges[0] = left, edges[1] = bottomEdge, edges[2] = rightEdge, open = top;
      corners[0] = {0, bottom}, corners[1] = {right, bottom};
      break;
    case 2:  // East
      edges[0] = top, edges[1] = rightEdge, edges[2] = bottomEdge, open = left;
      corners[0] = {right, 0}, corners[1] = {right, bottom};
      break;
    case 3:  // West
      edges[0] = top, edges[1] = left, edges[2] = bottomEdge, open = rightEdge;
      corners[0] = {0, 0}, corners[1] = {0, bottom};
      break;
    default:  // North
      edges[0] = left, edges[1] = top, edges[2] = rightEdge, open = bottomEdge;
      corners[0] = {0, 0}, corners[1] = {right, 0};
      break;
  }
  for (const QLine& edge : edges) p.drawLine(edge);
  if (item.activeTab() == 0) p.drawLine(open);
  // The corners are painted after the lines so that they cover the outline's end pixels.
  p.setPen(background);
  p.drawPoint(corners[0]);
  p.drawPoint(corners[1]);
  p.end();
  return picture;
}

QImage MissingPictureFace() {
  // The static is built on the first call only; later calls return the same image.
  static const QImage face = [] {
    QImage image(32, 32, QImage::Format_RGB32);
    image.fill(QColor(0xC0, 0xC0, 0xC0));
    QPainter p(&image);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(0, 0, 31, 31);
    p.drawLine(0, 0, 31, 31);
    p.drawLine(31, 0, 0, 31);
    return image;
  }();
  return face;
}

void PaintImageItemFrame(QPainter& painter, const QRect& paper) {
  // save and restore leave the caller's pen and brush as they were.
  painter.save();
  painter.setPen(QPen(Qt::black, 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(paper.adjusted(-1, -1, 0, 0));  // from (left - 1, top - 1) to (right + 1, bottom + 1)
  painter.restore();
}

}  // namespace corvalin
