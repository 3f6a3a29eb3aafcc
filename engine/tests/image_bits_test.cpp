// The one-bit picture of Image fields: where each pixel's bit lives, the ink threshold of colour values
// and painting a value onto a surface.
#include "image_bits.h"

#include <gtest/gtest.h>

#include <vector>

using namespace corvalin;

namespace {

// Fills a whole surface with one colour; the tests index it row by row, so pixel (x, y) sits at y
// * kImageWidth + x.
std::vector<uint32_t> Surface(uint32_t colour) {
  return std::vector<uint32_t>(kImageWidth * kImageHeight, colour);
}

TEST(ImageBits, PixelBitsAreRowMajorWithTheLeftmostPixelInTheHighBit) {
  // Each case gives the byte and mask a pixel's bit must land in. Byte 0 is the value's ink flag,
  // so the bitmap starts at byte 1, with 20 bytes per row. For example, (9, 2) gives byte 1 + 2*20
  // + 9/8 = 42 and mask 0x80 >> 1 = 0x40, and (159, 99) gives byte 1 + 1980 + 19 = 2000 and mask
  // 0x01.
  struct Case {
    int x, y, byte;
    uint8_t mask;
  } cases[] = {{0, 0, 1, 0x80}, {7, 0, 1, 0x01}, {8, 0, 2, 0x80}, {9, 2, 42, 0x40}, {159, 99, 2000, 0x01}};
  for (const Case& c : cases) {
    std::vector<uint8_t> value(kImageValueSize, 0);
    SetImagePixel(value.data(), c.x, c.y, true);
    // Setting any pixel also sets the flag byte to 1.
    EXPECT_EQ(value[0], 1) << c.x << "," << c.y;
    EXPECT_EQ(value[c.byte], c.mask) << c.x << "," << c.y;
    EXPECT_EQ(ImagePixelIsInk(value.data(), c.x, c.y), 1);
    SetImagePixel(value.data(), c.x, c.y, false);
    EXPECT_EQ(value[c.byte], 0);
  }
  // Coordinates past either edge, or negative, write nothing, not even the flag, and reading them
  // gives 0.
  std::vector<uint8_t> value(kImageValueSize, 0);
  SetImagePixel(value.data(), 160, 0, true);
  SetImagePixel(value.data(), 0, 100, true);
  SetImagePixel(value.data(), -1, 5, true);
  EXPECT_EQ(ImageHasInk(value.data()), 0);
  EXPECT_EQ(value[0], 0);
  EXPECT_EQ(ImagePixelIsInk(value.data(), -1, 0), 0);
}

// Colours are compared as whole numbers, so the ink limit falls between 0x007FFFFF and 0x00800000.
// Of the four non-white pixels set below, three count as ink.
TEST(ImageBits, ColoursUpToTheInkLimitAreInk) {
  auto pixels = Surface(kImageWhite);
  pixels[0] = 0x007FFFFF;           // dark enough: ink
  pixels[1] = 0x00800000;           // just above the limit: paper
  pixels[5 * kImageWidth + 3] = 0;  // black
  pixels[99 * kImageWidth + 159] = 0x00123456;
  // Filling the value with 0xAA first shows that ImageFromPixels rewrites every byte, including
  // the bits of paper pixels.
  std::vector<uint8_t> value(kImageValueSize, 0xAA);  // whatever the value held before goes
  ImageFromPixels(pixels.data(), value.data());
  EXPECT_EQ(value[0], 1);
  EXPECT_EQ(ImagePixelIsInk(value.data(), 0, 0), 1);
  EXPECT_EQ(ImagePixelIsInk(value.data(), 1, 0), 0);
  EXPECT_EQ(ImagePixelIsInk(value.data(), 3, 5), 1);
  EXPECT_EQ(ImagePixelIsInk(value.data(), 159, 99), 1);
  int inked = 0;
  for (int y = 0; y < kImageHeight; ++y)
    for (int x = 0; x < kImageWidth; ++x) inked += ImagePixelIsInk(value.data(), x, y);
  EXPECT_EQ(inked, 3);

  auto blank = Surface(kImageWhite);
  ImageFromPixels(blank.data(), value.data());
  EXPECT_EQ(value[0], 0);
  EXPECT_EQ(ImageHasInk(value.data()), 0);
}

TEST(ImageBits, DrawingPaintsInkBlackAndLeavesPaperAlone) {
  std::vector<uint8_t> value(kImageValueSize, 0);
  SetImagePixel(value.data(), 10, 20, true);
  SetImagePixel(value.data(), 11, 20, true);
  auto pixels = Surface(0x00C0C0C0);
  DrawImageToPixels(value.data(), pixels.data());
  EXPECT_EQ(pixels[20 * kImageWidth + 10], kImageBlack);
  EXPECT_EQ(pixels[20 * kImageWidth + 11], kImageBlack);
  EXPECT_EQ(pixels[20 * kImageWidth + 12], 0x00C0C0C0u);
  EXPECT_EQ(pixels[0], 0x00C0C0C0u);

  // What is drawn reads back as the same value.
  auto white = Surface(kImageWhite);
  // Black is within the ink limit and white is not, so reading the drawing back gives the same
  // bytes, flag included.
  DrawImageToPixels(value.data(), white.data());
  std::vector<uint8_t> back(kImageValueSize, 0);
  ImageFromPixels(white.data(), back.data());
  EXPECT_EQ(back, value);
}

// When byte 0 is 0, all 0xFF bitmap bytes are ignored. Drawing paints rows 0 and 99 and columns 0
// and 159 black and everything inside white.
TEST(ImageBits, AnEmptyValueDrawsAFramedWhitePictureIgnoringItsBitmap) {
  std::vector<uint8_t> value(kImageValueSize, 0xFF);
  value[0] = 0;
  auto pixels = Surface(0x00336699);
  DrawImageToPixels(value.data(), pixels.data());
  for (int x = 0; x < kImageWidth; ++x) {
    EXPECT_EQ(pixels[x], kImageBlack);
    EXPECT_EQ(pixels[99 * kImageWidth + x], kImageBlack);
  }
  for (int y = 0; y < kImageHeight; ++y) {
    EXPECT_EQ(pixels[y * kImageWidth], kImageBlack);
    EXPECT_EQ(pixels[y * kImageWidth + 159], kImageBlack);
  }
  EXPECT_EQ(pixels[50 * kImageWidth + 80], kImageWhite);
  EXPECT_EQ(pixels[1 * kImageWidth + 1], kImageWhite);
}

}  // namespace
