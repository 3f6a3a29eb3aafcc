// The Image control helpers against the stored one-bit picture, list box filling, and the item controls
// both form windows make alike (Label, List rows), on the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTest>
#include <cstring>

#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "corvalin_pdb.h"
#include "form_item_controls.h"
#include "image_bits.h"
#include "pdb_format.h"
#include "popups.h"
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

namespace {

// The rows of a List in pre-order as "depth:text=tag".
std::vector<std::string> RowsOf(QTreeWidget& tree) {
  std::vector<std::string> rows;
  for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
    int depth = 0;
    for (QTreeWidgetItem* p = (*it)->parent(); p; p = p->parent()) ++depth;
    rows.push_back(std::to_string(depth) + ":" + (*it)->text(0).toStdString() + "=" +
                   std::to_string((*it)->data(0, kFormListTagRole).toInt()));
  }
  return rows;
}

}  // namespace

// The List rows: values nested by level (a jump of two levels goes one below, a drop of two climbs two:
// Shop, two levels above Desk, is back at the top),
// an empty slot of the popup list has no row and the rows after it keep their own index as tag, then the
// extra entries by type; Date and Time lists their entries; other types and a field past 99 nothing.
TEST(FormItemControls, ListRowsByFieldType) {
  CorvalinPDB db;
  const struct {
    const char* text;
    int level;
  } values[] = {{"Home", 0}, {"Work", 2}, {"Desk", 3}, {"Gone", 0}, {"Shop", 1}, {"Away", 0}, {"Caf\xE9", 0}};
  for (const int field : {0, 1}) {
    db.Layout().SetFieldType(field, field == 0 ? kFieldPopup : kFieldText);
    for (const auto& v : values) {
      const int n = db.Popups().AddPopupItem(v.text, field);
      ASSERT_GE(n, 0);
      db.Popups().GetPopupTable(field)->items[n]->level = static_cast<uint8_t>(v.level);
    }
  }
  db.Popups().DeletePopupItem(3, 0, 1);  // "Gone" leaves an empty slot in field 0
  ASSERT_FALSE(db.Popups().GetPopupTable(0)->items[3]);
  db.Layout().SetFieldType(2, kFieldDate);
  db.Layout().SetFieldType(3, kFieldTime);
  db.Layout().SetFieldType(4, kFieldCheckBox);

  QTreeWidget tree;
  EXPECT_EQ(FillFormListRows(tree, db.GetInfo(), db.Popups(), 0), FormListRows::kValues);
  EXPECT_EQ(RowsOf(tree), (std::vector<std::string>{"0:Home=0", "1:Work=1", "2:Desk=2", "0:Shop=4", "0:Away=5",
                                                      "0:Caf\xC3\xA9=6", "0:No Value=-1", "0:Edit Popup List=-2"}));
  EXPECT_EQ(FormListRowOfTag(tree, 4)->text(0), "Shop");
  EXPECT_EQ(FormListRowOfTag(tree, kFormListNoValueTag)->text(0), "No Value");
  EXPECT_EQ(FormListRowOfTag(tree, 3), nullptr);

  EXPECT_EQ(FillFormListRows(tree, db.GetInfo(), db.Popups(), 1), FormListRows::kValues);
  EXPECT_EQ(RowsOf(tree).size(), 8u);  // seven values and "Edit Popup List"
  EXPECT_EQ(RowsOf(tree).back(), "0:Edit Popup List=-2");
  EXPECT_EQ(RowsOf(tree)[3], "0:Gone=3");  // back at the top: two levels up from Desk

  EXPECT_EQ(FillFormListRows(tree, db.GetInfo(), db.Popups(), 2), FormListRows::kEntries);
  EXPECT_EQ(RowsOf(tree), (std::vector<std::string>{"0:Today=0", "0:Tomorrow=1", "0:One Week=2", "0:No Date=3",
                                                      "0:Choose Date..=4"}));
  EXPECT_EQ(FillFormListRows(tree, db.GetInfo(), db.Popups(), 3), FormListRows::kEntries);
  EXPECT_EQ(tree.topLevelItemCount(), 3);
  for (const int field : {4, -1, 100}) {
    EXPECT_EQ(FillFormListRows(tree, db.GetInfo(), db.Popups(), field), FormListRows::kNone);
    EXPECT_EQ(tree.topLevelItemCount(), 0);
  }
}

// A Label's caption is shown as it stands, never read as markup.
TEST(FormItemControls, LabelShowsItsCaptionAsPlainText) {
  QWidget parent;
  QLabel* label = NewFormLabel("<b>Total</b> & more", &parent);
  EXPECT_EQ(label->parent(), &parent);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_TRUE(label->wordWrap());
  EXPECT_EQ(label->alignment(), Qt::AlignLeft | Qt::AlignTop);
  EXPECT_EQ(label->text(), "<b>Total</b> & more");
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
