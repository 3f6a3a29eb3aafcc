// The stored form of an Image field: a 160 x 100 one-bit picture in 2,001 bytes. Byte 0 is 1 when the
// picture has any ink; bytes 1-2,000 hold the rows top to bottom, 20 bytes a row, the leftmost pixel of
// each byte in its highest bit, a set bit meaning ink. Drawing surfaces exchange pixels with this form
// as 0x00BBGGRR colour values; the windows that show them only copy pixels.
#pragma once

#include <cstdint>

namespace corvalin {

constexpr int kImageWidth = 160;
constexpr int kImageHeight = 100;
constexpr int kImageRowBytes = kImageWidth / 8;
constexpr int kImageValueSize = 1 + kImageRowBytes * kImageHeight;  // 2,001
constexpr uint32_t kImageWhite = 0x00FFFFFF;
constexpr uint32_t kImageBlack = 0x00000000;
// A colour value at most this is ink; a larger one is paper.
constexpr uint32_t kImageInkLimit = 0x007FFFFF;

// 1 when pixel (x, y) of the value is ink; 0 outside the picture.
int ImagePixelIsInk(const uint8_t* value, int x, int y);
// Sets or clears the bit of pixel (x, y); byte 0 becomes 1 when ink is set. Outside the picture: nothing.
void SetImagePixel(uint8_t* value, int x, int y, bool ink);
// 1 when some bit of the picture is set.
int ImageHasInk(const uint8_t* value);

// Reads 160 x 100 colour values (row by row) into a value: a colour at most 0x7FFFFF is ink. Byte 0 is
// 1 when any pixel is ink, else 0.
void ImageFromPixels(const uint32_t* pixels, uint8_t* value);
// Paints a value onto 160 x 100 colour values: a value whose byte 0 is 0 gives a white picture framed in
// black (its bitmap bytes are ignored); otherwise every ink pixel becomes black and paper pixels keep
// what the surface had.
void DrawImageToPixels(const uint8_t* value, uint32_t* pixels);

}  // namespace corvalin
