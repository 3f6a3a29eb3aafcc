// The Windows-1252 conversion of QString texts: the bytes 0x80-0x9F, where Windows-1252 and Latin-1
// part ways, both directions, characters the code page lacks, and fixed-size engine fields.
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QString>
#include <string>

#include "cp1252_text.h"
#include "list_box.h"

using namespace corvalin;

namespace {

struct Mapping {
  unsigned char byte;
  char16_t character;
};

// Letters of the 0x80-0x9F row and beyond; 0x81 is undefined and stands for itself.
constexpr Mapping kMappings[] = {
    {0x80, u'\u20AC'},  // euro sign
    {0x81, u'\u0081'},  // undefined: kept as the control character of that number
    {0x82, u'\u201A'},  // single low quotation mark
    {0x85, u'\u2026'},  // ellipsis
    {0x8A, u'\u0160'},  // S caron
    {0x8C, u'\u0152'},  // OE
    {0x93, u'\u201C'},  // left double quotation mark
    {0x94, u'\u201D'},  // right double quotation mark
    {0x96, u'\u2013'},  // en dash
    {0x99, u'\u2122'},  // trade mark
    {0x9F, u'\u0178'},  // Y diaeresis
    {0xA0, u'\u00A0'},
    {0xE9, u'\u00E9'},
    {0xFF, u'\u00FF'},
    {'A', u'A'},
};

}  // namespace

TEST(Cp1252Text, ConvertsEveryByteOfTheTableBothWays) {
  for (const Mapping& m : kMappings) {
    const std::string byte(1, static_cast<char>(m.byte));
    const QString text = FromCp1252(byte);
    ASSERT_EQ(text.size(), 1) << int(m.byte);
    EXPECT_EQ(text.at(0).unicode(), m.character) << int(m.byte);
    EXPECT_EQ(ToCp1252(QString(QChar(m.character))), byte) << int(m.byte);
  }
  // A whole text keeps its order and its plain letters.
  const std::string bytes = "\x93" "Caf\xE9\x94 \x80" "5\x99";
  EXPECT_EQ(FromCp1252(bytes), QString::fromUtf8("\u201CCaf\u00E9\u201D \u20AC5\u2122"));
  EXPECT_EQ(ToCp1252(FromCp1252(bytes)), bytes);
}

TEST(Cp1252Text, ReplacesWhatTheCodePageLacks) {
  // The Latin-1 reading of 0x80 (a C1 control), a Greek letter and a character outside the BMP.
  EXPECT_EQ(ToCp1252(QString::fromUtf8("a\u0080b\u03A9c\U0001F600d")), "a?b?c?d");
  EXPECT_EQ(ToCp1252(QString()), "");
  EXPECT_TRUE(FromCp1252("").isEmpty());
}

// Every byte stands for one character whatever its neighbours: a text of any bytes (plain ASCII, the
// 0x80-0x9F row, Latin-1 letters, mixed at any place) reads as its bytes read one by one, and writes
// back as the same bytes.
RC_GTEST_PROP(Cp1252Text, ReadsATextAsItsBytesOneByOne, ()) {
  const auto bytes = *rc::gen::oneOf(rc::gen::container<std::string>(rc::gen::inRange<char>(1, 0x7F)),
                                     rc::gen::container<std::string>(rc::gen::arbitrary<char>()));
  const QString text = FromCp1252(bytes);
  RC_ASSERT(text.size() == static_cast<qsizetype>(bytes.size()));
  for (size_t i = 0; i < bytes.size(); ++i) RC_ASSERT(text.at(i) == FromCp1252(bytes.substr(i, 1)).at(0));
  if (bytes.find('\0') == std::string::npos) RC_ASSERT(ToCp1252(text) == bytes);
}

TEST(Cp1252Text, ReadsFixedSizeFieldsUpToTheirEnd) {
  const char field[6] = {'\x80', 'a', 'b', '\0', 'x', 'y'};
  EXPECT_EQ(FromCp1252Field(field), QString::fromUtf8("\u20ACab"));
  const char full[4] = {'w', 'x', 'y', 'z'};  // no NUL: ends at the size
  EXPECT_EQ(FromCp1252Field(full), QStringLiteral("wxyz"));
  EXPECT_EQ(FromCp1252Bounded("\x99long", 2), QString::fromUtf8("\u2122l"));
}

TEST(Cp1252Text, ListBoxesShowEngineTexts) {
  QListWidget list;
  const char* texts[] = {"\x80" "10", "\x93quoted\x94", nullptr};
  FillListBox(&list, texts, 3);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.item(0)->text(), QString::fromUtf8("\u20AC10"));
  EXPECT_EQ(list.item(1)->text(), QString::fromUtf8("\u201Cquoted\u201D"));
  EXPECT_TRUE(list.item(2)->text().isEmpty());
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
