// The Image control helpers against the stored one-bit picture, and list box filling, on the offscreen
// platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <cstring>

#include "image_bits.h"
#include "image_control.h"
#include "list_box.h"
#include "text_limit.h"

using namespace corvalin;

TEST(ImageControl, ReadsInkByTheColourRule) {
  QImage canvas = NewImageCanvas();
  canvas.setPixel(0, 0, qRgb(0, 0, 0));          // black: ink
  canvas.setPixel(159, 99, qRgb(0xFF, 0xFF, 0x7F));  // 0x007FFFFF: still ink
  canvas.setPixel(5, 5, qRgb(0, 0, 0x80));       // blue 0x80 gives 0x00800000: paper
  uint8_t value[kImageValueSize];
  ImageFromControl(canvas, value);
  EXPECT_EQ(value[0], 1);
  EXPECT_EQ(ImagePixelIsInk(value, 0, 0), 1);
  EXPECT_EQ(ImagePixelIsInk(value, 159, 99), 1);
  EXPECT_EQ(ImagePixelIsInk(value, 5, 5), 0);
  EXPECT_EQ(value[1], 0x80);  // leftmost pixel in the highest bit

  uint8_t blank[kImageValueSize];
  ImageFromControl(NewImageCanvas(), blank);
  EXPECT_EQ(blank[0], 0);
}

TEST(ImageControl, DrawsAndReadsBackThroughALabel) {
  uint8_t value[kImageValueSize] = {};
  SetImagePixel(value, 10, 20, true);
  SetImagePixel(value, 150, 90, true);
  QLabel label;
  DrawImageField(&label, value);
  uint8_t back[kImageValueSize];
  ImageFromControl(label, back);
  EXPECT_EQ(std::memcmp(value, back, kImageValueSize), 0);

  // Paper pixels are not painted: what the control had stays.
  QImage canvas = NewImageCanvas();
  canvas.setPixel(1, 1, qRgb(0, 0, 0));
  DrawImageField(&canvas, value);
  EXPECT_EQ(canvas.pixel(1, 1), qRgb(0, 0, 0));
  EXPECT_EQ(canvas.pixel(10, 20), qRgb(0, 0, 0));
  EXPECT_EQ(canvas.pixel(11, 20), qRgb(0xFF, 0xFF, 0xFF));
}

TEST(ImageControl, AnEmptyValueGivesAFramedWhiteRectangle) {
  uint8_t empty[kImageValueSize] = {};
  QImage canvas = NewImageCanvas();
  canvas.setPixel(50, 50, qRgb(0, 0, 0));
  DrawImageField(&canvas, empty);
  EXPECT_EQ(canvas.pixel(50, 50), qRgb(0xFF, 0xFF, 0xFF));
  EXPECT_EQ(canvas.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(canvas.pixel(159, 99), qRgb(0, 0, 0));

  // Read back without a stroke drawn, the frame is no picture: the value stays empty.
  QLabel label;
  DrawImageField(&label, empty);
  uint8_t back[kImageValueSize];
  std::memset(back, 0xAA, sizeof back);
  ImageFromControl(label, back);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(ImageHasInk(back), 0);
  // A stroke drawn inside it makes it a picture, frame and all.
  QImage drawn = label.pixmap().toImage();
  drawn.setPixel(40, 40, qRgb(0, 0, 0));
  ImageFromControl(drawn, back);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(ImagePixelIsInk(back, 40, 40), 1);
  EXPECT_EQ(ImagePixelIsInk(back, 0, 0), 1);
}

TEST(ListBox, FillReplacesTheItemsWithConvertedTexts) {
  QListWidget list;
  list.addItem("old");
  const char* texts[] = {"Caf\xE9", "", "\x80 5"};
  FillListBox(&list, texts, 3);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.item(0)->text(), QString::fromUtf8("Café"));
  EXPECT_EQ(list.item(1)->text(), QString());
  EXPECT_EQ(list.item(2)->text(), QString::fromUtf8("€ 5"));
  FillListBox(&list, texts, 0);
  EXPECT_EQ(list.count(), 0);
}

// Typing and pasting into a limited box: what passes the limit is cut off, and the cursor stays where the
// user left it, at the limit when it was beyond. Text set by the program is held to the limit too.
TEST(TextLimit, CutsTypedAndPastedTextAtTheLimit) {
  QPlainTextEdit edit;
  LimitPlainText(&edit, 5);
  QTest::keyClicks(&edit, "abcdefg");
  EXPECT_EQ(edit.toPlainText(), "abcde");
  EXPECT_EQ(edit.textCursor().position(), 5);

  QTextCursor cursor = edit.textCursor();  // paste into the middle
  cursor.setPosition(1);
  edit.setTextCursor(cursor);
  edit.insertPlainText("XY");
  EXPECT_EQ(edit.toPlainText(), "aXYbc");
  EXPECT_EQ(edit.textCursor().position(), 3);

  edit.setPlainText("0123456789");
  EXPECT_EQ(edit.toPlainText(), "01234");

  QPlainTextEdit unlimited;
  LimitPlainText(&unlimited, -1);
  unlimited.setPlainText(QString(400, 'x'));
  EXPECT_EQ(unlimited.toPlainText().size(), 400);
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
