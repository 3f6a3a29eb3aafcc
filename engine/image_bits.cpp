// Packing and unpacking the one-bit picture of Image fields; see image_bits.h for the layout.
#include "image_bits.h"

#include <cstring>

namespace corvalin {

namespace {

bool Inside(int x, int y) { return x >= 0 && x < kImageWidth && y >= 0 && y < kImageHeight; }

// Byte index and mask of pixel (x, y) within the value.
int ByteOf(int x, int y) { return 1 + y * kImageRowBytes + x / 8; }
// Leftmost pixel in the highest bit: x = 9 gives mask 0x80 >> 1 = 0x40, in byte 1 + y * 20 + 1.
uint8_t MaskOf(int x) { return static_cast<uint8_t>(0x80u >> (x % 8)); }

}  // namespace

int ImagePixelIsInk(const uint8_t* value, int x, int y) {
  if (!value || !Inside(x, y)) return 0;
  return (value[ByteOf(x, y)] & MaskOf(x)) ? 1 : 0;
}

void SetImagePixel(uint8_t* value, int x, int y, bool ink) {
  if (!value || !Inside(x, y)) return;
  if (ink) {
    value[ByteOf(x, y)] |= MaskOf(x);
    // Only setting ink raises byte 0; clearing a pixel leaves byte 0 as it was, even when no ink
    // remains.
    value[0] = 1;
  } else {
    value[ByteOf(x, y)] &= static_cast<uint8_t>(~MaskOf(x));
  }
}

int ImageHasInk(const uint8_t* value) {
  if (!value) return 0;
  // Scans the bitmap bytes, not byte 0, so the answer follows the bits themselves.
  for (int i = 1; i < kImageValueSize; ++i)
    if (value[i]) return 1;
  return 0;
}

void ImageFromPixels(const uint32_t* pixels, uint8_t* value) {
  // Clearing everything first means byte 0 ends as 1 only when some pixel was set as ink below.
  std::memset(value, 0, kImageValueSize);
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x)
      if (pixels[y * kImageWidth + x] <= kImageInkLimit) SetImagePixel(value, x, y, true);
}

void DrawImageToPixels(const uint8_t* value, uint32_t* pixels) {
  // Byte 0 of 0 stands for no picture: a black frame on white is drawn instead.
  if (value[0] == 0) {
    for (int y = 0; y < kImageHeight; ++y)
      for (int x = 0; x < kImageWidth; ++x) {
        bool frame = x == 0 || y == 0 || x == kImageWidth - 1 || y == kImageHeight - 1;
        pixels[y * kImageWidth + x] = frame ? kImageBlack : kImageWhite;
      }
    return;
  }
  // Only ink is painted; paper pixels keep what the surface already held.
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x)
      if (ImagePixelIsInk(value, x, y)) pixels[y * kImageWidth + x] = kImageBlack;
}

}  // namespace corvalin
