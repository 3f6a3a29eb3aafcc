// The Windows-1252 table: every byte survives UTF-8 and UTF-16, characters outside it are replaced, and
// the letters fold in pairs.
#include "codepage.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <vector>

using namespace corvalin;

TEST(CodepageTest, EveryByteRoundTripsThroughUtf8AndUtf16) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(Utf8ToCp1252(Cp1252ToUtf8(all)), all);
  EXPECT_EQ(Utf16ToCp1252(Cp1252ToUtf16(all)), all);
  for (int b = 0; b < 256; ++b) EXPECT_EQ(UnicodeToCp1252(Cp1252ToUnicode(static_cast<uint8_t>(b))), b);
}

// Texts of ASCII runs and other bytes mixed: the UTF-8 of a text is the UTF-8 of its bytes one after the
// other, appended after what the string held, and reads back as the text.
RC_GTEST_PROP(CodepageTest, AppendedUtf8IsTheUtf8OfEachByte, ()) {
  const auto pieces = *rc::gen::container<std::vector<std::string>>(rc::gen::oneOf(
      rc::gen::container<std::string>(rc::gen::inRange<char>(1, 127)),
      rc::gen::container<std::string>(rc::gen::map(rc::gen::inRange(128, 256), [](int b) { return static_cast<char>(b); }))));
  std::string text;
  for (const std::string& piece : pieces) text += piece;
  const std::string before = *rc::gen::container<std::string>(rc::gen::inRange<char>(1, 127));
  std::string out = before, expected = before;
  AppendCp1252AsUtf8(out, text);
  for (char ch : text) expected += Cp1252ToUtf8(std::string(1, ch));
  RC_ASSERT(out == expected);
  RC_ASSERT(Utf8ToCp1252(out.substr(before.size())) == text);
}

TEST(CodepageTest, KnownCharacters) {
  const struct {
    const char* cp1252;
    const char* utf8;
  } cases[] = {
      {"\x80", "\xE2\x82\xAC"},                    // euro sign
      {"\xE9", "\xC3\xA9"},                        // e acute
      {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},  // curly quotes
      {"\x8A\x9F", "\xC5\xA0\xC5\xB8"},            // S caron, Y diaeresis
      {"\x81", "\xC2\x81"},                        // an undefined byte keeps its control character
      {"abc", "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cp1252ToUtf8(c.cp1252), c.utf8);
    EXPECT_EQ(Utf8ToCp1252(c.utf8), c.cp1252);
  }
  EXPECT_EQ(Cp1252ToUtf16("\x80"), std::u16string(u"\u20AC"));
}

TEST(CodepageTest, CharactersOutsideTheSetAndMalformedInput) {
  const struct {
    std::string utf8;
    std::string expected;
  } cases[] = {
      {"\xE6\x97\xA5\xE6\x9C\xAC", "??"},  // two CJK characters
      {"a\xF0\x9F\x98\x80"
       "b",
       "a?b"},                  // a character outside the basic plane
      {"\xC3", "?"},            // cut short
      {"\xC0\xAF", "??"},       // overlong
      {"\xED\xA0\x80", "???"},  // a surrogate written as UTF-8
      {"\xFF"
       "x",
       "?x"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToCp1252(c.utf8), c.expected);
  EXPECT_EQ(Utf8ToCp1252("\xE6\x97\xA5", '_'), "_");
  EXPECT_EQ(Utf16ToCp1252(u"a\U0001F600b"), "a?b");
  const char16_t lone[] = {u'x', 0xD800, u'y', 0};
  EXPECT_EQ(Utf16ToCp1252(lone), "x?y");
}

TEST(CodepageTest, LettersFoldInPairs) {
  const struct {
    uint8_t upper, lower;
  } pairs[] = {{'A', 'a'},   {'Z', 'z'},   {0xC0, 0xE0}, {0xC9, 0xE9}, {0xDE, 0xFE},
               {0x8A, 0x9A}, {0x8C, 0x9C}, {0x8E, 0x9E}, {0x9F, 0xFF}};
  for (const auto& p : pairs) {
    EXPECT_EQ(ToLower1252(p.upper), p.lower);
    EXPECT_EQ(ToUpper1252(p.lower), p.upper);
  }
  for (uint8_t unchanged : {uint8_t('1'), uint8_t(0xD7), uint8_t(0xF7), uint8_t(0xDF), uint8_t(0xB5)}) {
    EXPECT_EQ(ToLower1252(unchanged), unchanged);
    EXPECT_EQ(ToUpper1252(unchanged), unchanged);
  }
  for (int b = 0; b < 256; ++b) {
    const uint8_t lower = ToLower1252(static_cast<uint8_t>(b));
    if (lower != b) {
      EXPECT_EQ(ToUpper1252(lower), b);
    }
  }
}

TEST(CodepageTest, LossesAreCountedAndUnicodeFormsRoundTrip) {
  const struct {
    std::u16string utf16;
    size_t lost;
    char32_t first;
    size_t firstIndex;
  } cases[] = {
      {u"caf\u00e9 \u20ac \u201c \u201d \u2122", 0, 0, 0},
      {u"a\u03a9b", 1, 0x03A9, 1},
      {u"\u65e5\u672c\u8a9e", 3, 0x65E5, 0},
      {u"x\U0001F600", 1, 0x1F600, 1},
      {u"", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const std::string utf8 = Utf16ToUtf8(c.utf16);
    EXPECT_TRUE(IsValidUtf8(utf8));
    EXPECT_EQ(Utf8ToUtf16(utf8), c.utf16);
    Cp1252Losses from8, from16;
    EXPECT_EQ(Utf8ToCp1252(utf8, '?', &from8), Utf16ToCp1252(c.utf16, '?', &from16));
    EXPECT_EQ(from8.count, c.lost);
    EXPECT_EQ(from16.count, c.lost);
    if (c.lost) {
      EXPECT_EQ(from8.first, c.first);
      EXPECT_EQ(from16.firstIndex, c.firstIndex);
    }
  }
  EXPECT_FALSE(IsValidUtf8("caf\xE9"));  // Windows-1252, not UTF-8
  EXPECT_TRUE(IsAscii("plain"));
  EXPECT_FALSE(IsAscii("caf\xE9"));
  EXPECT_EQ(CodePointName(0x20AC), "U+20AC");
  EXPECT_EQ(CodePointName(0x1F600), "U+1F600");
}

// A password reaches its bytes the same way from every program: the desktop's typed text (UTF-16), a
// UTF-8 client or command line, or a narrow text already in Windows-1252.
TEST(CodepageTest, PasswordsBecomeTheBytesTheDesktopStores) {
  const struct {
    const char* label;
    std::u16string typed;
    std::string bytes;
  } cases[] = {
      {"ascii", u"secret", "secret"},
      {"accents and euro", u"caf\u00e9\u20ac", "caf\xe9\x80"},
      {"curly quotes and trade mark", u"\u201cx\u201d\u2122", "\x93x\x94\x99"},
      {"omega", u"\u03a9", "?"},
      {"japanese", u"\u65e5\u672c\u8a9e", "???"},
      {"emoji", u"\U0001F600", "?"},
      {"empty", u"", ""},
      {"tab, quote and comma", u"a\tb\"c,d", "a\tb\"c,d"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(PasswordToCp1252(c.typed), c.bytes);
    EXPECT_EQ(PasswordToCp1252(Utf16ToUtf8(c.typed)), c.bytes);
  }
  // A narrow text that is not UTF-8 is Windows-1252 already.
  EXPECT_EQ(PasswordToCp1252(std::string("caf\xe9\x80")), "caf\xe9\x80");
}

// A text that is UTF-8 but for stray bytes: the sequences are converted, each stray byte is kept as the
// Windows-1252 character it is and counted.
TEST(CodepageTest, StrayBytesInUtf8AreKeptAndCounted) {
  const struct {
    const char* label;
    std::string text;
    size_t sequences;
    size_t strays;
    std::string cp1252;
    uint8_t firstStray;
    size_t firstStrayIndex;
    size_t replaced;
  } cases[] = {
      {"clean UTF-8", "caf\xc3\xa9 \xe2\x82\xac", 2, 0, "caf\xe9 \x80", 0, 0, 0},
      {"one stray byte", "caf\xc3\xa9 M\xfcller", 1, 1, "caf\xe9 M\xfcller", 0xFC, 6, 0},
      {"Windows-1252 text", "caf\xe9 \x80", 0, 2, "caf\xe9 \x80", 0xE9, 3, 0},
      {"a cut sequence", "\xe2\x82 x \xce\xa9", 1, 2, "\xe2\x82 x ?", 0xE2, 0, 1},
      {"ascii", "plain", 0, 0, "plain", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const Utf8Census census = CountUtf8(c.text);
    EXPECT_EQ(census.sequences, c.sequences);
    EXPECT_EQ(census.strayBytes, c.strays);
    Cp1252Losses losses, strays;
    EXPECT_EQ(Utf8WithStraysToCp1252(c.text, '?', &losses, &strays), c.cp1252);
    EXPECT_EQ(strays.count, c.strays);
    EXPECT_EQ(losses.count, c.replaced);
    if (c.strays) {
      EXPECT_EQ(strays.first, c.firstStray);
      EXPECT_EQ(strays.firstIndex, c.firstStrayIndex);
    }
  }
}
