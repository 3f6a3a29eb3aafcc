// Moving pixels between Qt canvases and the stored Image value.
#include "image_control.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <cstring>
#include <vector>

#include "image_bits.h"

using namespace corvalin;

namespace {

// Qt keeps 0xAARRGGBB; the stored rule reads 0x00BBGGRR colour values.
uint32_t ToColourValue(QRgb rgb) {
  // For example, qRgb(0x12, 0x34, 0x56) gives 0x00563412.
  return (static_cast<uint32_t>(qBlue(rgb)) << 16) | (static_cast<uint32_t>(qGreen(rgb)) << 8) |
         static_cast<uint32_t>(qRed(rgb));
}

// This reverses ToColourValue: the top byte is ignored, and qRgb makes the pixel opaque.
QRgb FromColourValue(uint32_t value) {
  return qRgb(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
              static_cast<int>((value >> 16) & 0xFF));
}

// The canvas is converted to RGB32 first so that pixel() reads one format; every pixel outside the
// canvas stays kImageWhite.
std::vector<uint32_t> PixelsOf(const QImage& canvas) {
  std::vector<uint32_t> pixels(kImageWidth * kImageHeight, kImageWhite);
  const QImage rgb = canvas.convertToFormat(QImage::Format_RGB32);
  // For a 200 x 50 canvas, rows 0 to 49 are read and rows 50 to 99 stay white.
  const int w = std::min(rgb.width(), kImageWidth), h = std::min(rgb.height(), kImageHeight);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) pixels[y * kImageWidth + x] = ToColourValue(rgb.pixel(x, y));
  return pixels;
}

}  // namespace

QImage NewImageCanvas() {
  QImage canvas(kImageWidth, kImageHeight, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  return canvas;
}

QImage FitToControl(const QImage& picture) {
  QImage canvas = NewImageCanvas();
  {
    // The painter's scope ends before the canvas is returned; the picture is drawn unscaled, so
    // whatever lies past 160 x 100 is lost.
    QPainter painter(&canvas);
    painter.drawImage(0, 0, picture);
  }
  return canvas;
}

// `value` must have room for kImageValueSize bytes.
void ImageFromControl(const QImage& canvas, uint8_t* value) {
  const std::vector<uint32_t> pixels = PixelsOf(canvas);
  ImageFromPixels(pixels.data(), value);
  // The frame an empty value is shown with is nobody's drawing: the value stays empty.
  static const std::vector<uint8_t> frame = [] {
    // The frame is made once: an empty value is drawn onto white pixels and read back, giving
    // exactly the bits that the frame alone reads as.
    std::vector<uint32_t> framePixels(kImageWidth * kImageHeight, kImageWhite);
    const std::vector<uint8_t> empty(kImageValueSize, 0);
    DrawImageToPixels(empty.data(), framePixels.data());
    std::vector<uint8_t> bits(kImageValueSize);
    ImageFromPixels(framePixels.data(), bits.data());
    return bits;
  }();
  // Only an exact match is cleared; one extra ink pixel keeps the whole read, frame included.
  if (std::memcmp(value, frame.data(), kImageValueSize) == 0) std::memset(value, 0, kImageValueSize);
}

void ImageFromControl(const QLabel& control, uint8_t* value) {
  const QPixmap pixmap = control.pixmap();
  // A label without a pixmap reads as a blank canvas.
  ImageFromControl(pixmap.isNull() ? NewImageCanvas() : pixmap.toImage(), value);
}

void DrawImageField(QImage* canvas, const uint8_t* value) {
  if (!canvas) return;
  // A canvas of another size or format is copied, where the two overlap, onto a new white canvas,
  // so that the setPixel calls below stay in range.
  if (canvas->size() != QSize(kImageWidth, kImageHeight) || canvas->format() != QImage::Format_RGB32) {
    QImage resized = NewImageCanvas();
    for (int y = 0; y < std::min(canvas->height(), kImageHeight); ++y)
      for (int x = 0; x < std::min(canvas->width(), kImageWidth); ++x) resized.setPixel(x, y, canvas->pixel(x, y));
    *canvas = resized;
  }
  // The current pixels are the starting point, so paper pixels keep what the canvas had.
  std::vector<uint32_t> pixels = PixelsOf(*canvas);
  DrawImageToPixels(value, pixels.data());
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x) canvas->setPixel(x, y, FromColourValue(pixels[y * kImageWidth + x]));
}

void DrawImageField(QLabel* control, const uint8_t* value) {
  if (!control) return;
  const QPixmap current = control->pixmap();
  QImage canvas = current.isNull() ? NewImageCanvas() : current.toImage();
  DrawImageField(&canvas, value);
  control->setPixmap(QPixmap::fromImage(canvas));
}
