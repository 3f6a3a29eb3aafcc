// Tokens, brace groups, string lists, bounded copies, replacement, case-blind search, line breaks and XML
// names, each by a table of inputs and expected texts.
#include "text_utils.h"

#include <cstring>
#include <string>

#include "engine_test_support.h"

using namespace corvalin;

namespace {

// Adds no members of its own, so each test below runs with EngineTest's setup and teardown.
class TextUtilsTest : public EngineTest {};

}  // namespace

// The cases show that a run of separators, leading ones included, counts as a single break, that a
// trailing separator yields an empty last token with result 0, and that asking past the last token
// or with a negative index gives -1.
TEST_F(TextUtilsTest, DelimitedTokens) {
  const struct {
    const char* text;
    char separator;
    int n;
    int result;
    const char* token;
  } cases[] = {
      {"HISTORY#3", '#', 1, 0, "3"}, {"  a b", ' ', 0, 0, "a"}, {"  a b", ' ', 1, 0, "b"},
      {"  a b", ' ', 2, -1, ""},     {"a,,,b", ',', 1, 0, "b"}, {"a ", ' ', 1, 0, ""},
      {"a", ' ', 1, -1, ""},         {"", ',', 0, 0, ""},       {"7//4", '/', 2, -1, ""},
      {"x", ',', -1, -1, ""},
  };
  for (const auto& c : cases) {
    // Preset to "junk" so that a failing call is seen to leave an empty string rather than the old
    // contents.
    char token[16] = "junk";
    EXPECT_EQ(ExtractDelimitedToken(c.text, token, c.n, c.separator, sizeof token), c.result)
        << c.text << " #" << c.n;
    EXPECT_STREQ(token, c.token) << c.text << " #" << c.n;
  }
  char small[4];
  // A buffer of 4 holds three characters and the terminator; the cut still counts as success.
  EXPECT_EQ(ExtractDelimitedToken("abcdefgh,x", small, 0, ',', sizeof small), 0);
  EXPECT_STREQ(small, "abc");  // cut to the buffer

  // Tokens up to an end character: the settings file's values in braces.
  const struct {
    // With '{' and '}', token 0 runs from the start to the first '}' and keeps the opening brace
    // ("x{12"), while later tokens lie between a '{' and the next '}'.
    int n, result;
    const char* token;
  } braced[] = {{1, 0, "12"}, {2, 0, "34"}, {3, -1, ""}, {0, 0, "x{12"}};
  for (const auto& c : braced) {
    char token[16];
    EXPECT_EQ(ExtractToken("x{12}{34}", token, c.n, '{', '}', sizeof token), c.result) << c.n;
    EXPECT_STREQ(token, c.token) << c.n;
  }
  char token[16];
  // Spaces inside a brace pair stay in the token.
  EXPECT_EQ(ExtractToken("MAIN FORM {a b}{c}", token, 1, '{', '}', sizeof token), 0);
  EXPECT_STREQ(token, "a b");
}

// Nested pairs are counted by depth, so index n means the n-th outermost group; a group that is
// never closed runs to the end of the text and still counts.
TEST_F(TextUtilsTest, BracketedGroupsKeepInnerBrackets) {
  const struct {
    const char* text;
    int n, result;
    const char* group;
  } cases[] = {
      {"RUN {a{b}x} {d}", 0, 0, "a{b}x"},
      {"RUN {a{b}x} {d}", 1, 0, "d"},
      {"RUN {a{b}x} {d}", 2, -1, ""},
      {"{a}{b}", 0, 0, "a"},
      {"{a}{b}", 1, 0, "b"},
      {"{open", 0, 0, "open"},
      {"{un{closed}", 1, -1, ""},
      {"none", 0, -1, ""},
  };
  for (const auto& c : cases) {
    // The "junk" preset shows that a failure leaves an empty string.
    char group[16] = "junk";
    EXPECT_EQ(ExtractQuotedToken(c.text, group, c.n, '{', '}', sizeof group), c.result)
        << c.text << " #" << c.n;
    EXPECT_STREQ(group, c.group) << c.text << " #" << c.n;
  }
}

// A list is a run of NUL-terminated strings closed by an empty one; index 0 returns the list
// pointer itself, and any index past that closing empty string gives nullptr.
TEST_F(TextUtilsTest, StringLists) {
  static const char list[] = "a\0bc\0\0";
  EXPECT_EQ(NthStringInList(list, 0), list);
  EXPECT_STREQ(NthStringInList(list, 1), "bc");
  EXPECT_STREQ(NthStringInList(list, 2), "");  // the list's end
  EXPECT_EQ(NthStringInList(list, 3), nullptr);
  const char* empty = "";
  EXPECT_EQ(NthStringInList(empty, 0), empty);
  // The leading empty string already ends the list, so "x" is never reached.
  EXPECT_EQ(NthStringInList("\0x", 1), nullptr);
}

TEST_F(TextUtilsTest, BoundedCopiesAndSmallHelpers) {
  char buffer[8];
  std::memset(buffer, 'z', sizeof buffer);
  // Three characters and a terminator are written, so index 3 becomes NUL.
  CopyBounded(buffer, "abcdef", 3);
  EXPECT_STREQ(buffer, "abc");
  std::memset(buffer, 'z', sizeof buffer);
  // A shorter source is padded with NULs up to index n, so five bytes change and index 5 keeps its
  // 'z'.
  CopyBounded(buffer, "ab", 4);
  EXPECT_EQ(std::memcmp(buffer, "ab\0\0\0", 5), 0);
  EXPECT_EQ(buffer[5], 'z');

  char text[] = "   lead";
  TrimLeadingSpaces(text, text);
  EXPECT_STREQ(text, "lead");

  // The literal is split because B and C are hex digits and would otherwise extend the \xC0
  // escape.
  char mixed[] =
      "\xC0"
      "BC d\xC9";  // ÀBC dÉ
  CopyLowerCase(mixed, mixed);
  EXPECT_STREQ(mixed,
               "\xE0"
               "bc d\xE9");

  uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
  // Start 2 and count 3 cover indices 2 to 4.
  FillBytes(bytes, 2, 3, 0xEE);
  const uint8_t expected[6] = {1, 2, 0xEE, 0xEE, 0xEE, 6};
  EXPECT_EQ(std::memcmp(bytes, expected, 6), 0);

  char number[12];
  // -2147483648 is written as an expression because 2147483648 does not fit in an int literal; the
  // 12-byte buffer holds its 11 characters and the NUL.
  EXPECT_STREQ(IntToText(number, -2147483647 - 1), "-2147483648");

  char name[] = "My/Db x\\y";
  SpacesAndSlashesToUnderscore(name);
  EXPECT_STREQ(name, "My_Db_x_y");

  char formula[] = "=1+2";
  BlankLeadingEquals(formula);
  EXPECT_STREQ(formula, " 1+2");
  char plain[] = "a=b";
  BlankLeadingEquals(plain);
  EXPECT_STREQ(plain, "a=b");

  char value[16];
  // The split happens at the first '='; a text without '=' gives an empty value.
  ValueAfterEquals("KEY=va=l", value);
  EXPECT_STREQ(value, "va=l");
  ValueAfterEquals("KEY", value);
  EXPECT_STREQ(value, "");
}

// The limit is the longest result length without the terminator: "aPLUSb" has 6 characters, so 6
// succeeds and 5 fails with the text unchanged. A text already longer than the limit fails even
// when nothing matches.
TEST_F(TextUtilsTest, ReplaceTextWithinItsLimit) {
  const struct {
    const char* text;
    int limit;
    const char* find;
    const char* replacement;
    int caseSensitive;
    int result;
    const char* expected;
  } cases[] = {
      {"a+b", 10, "+", "PLUS", 1, 0, "aPLUSb"},
      {"a+b", 5, "+", "PLUS", 1, -1, "a+b"},
      {"a+b", 6, "+", "PLUS", 1, 0, "aPLUSb"},
      {"Hello hello HELLO", 40, "hello", "x", 0, 0, "x x x"},
      {"Hello hello HELLO", 40, "hello", "x", 1, 0, "Hello x HELLO"},
      {"aa", 10, "a", "aa", 1, 0, "aaaa"},  // replacements are not scanned again
      {"abc", 10, "", "x", 1, 0, "abc"},
      {"abc", 2, "x", "y", 1, -1, "abc"},
      {"\xC9t\xE9", 10, "\xE9", "e", 0, 0, "ete"},  // Été, letters of Windows-1252 fold too
  };
  for (const auto& c : cases) {
    char buffer[64];
    std::strcpy(buffer, c.text);
    // Source and destination are the same buffer here.
    EXPECT_EQ(ReplaceText(buffer, buffer, c.limit, c.find, c.replacement, c.caseSensitive), c.result)
        << c.text;
    EXPECT_STREQ(buffer, c.expected) << c.text;
  }
  // "aPLUSbPLUSc" would need 11 characters against a limit of 8, and the separate output is left
  // unwritten.
  char out[16] = "untouched";
  EXPECT_EQ(ReplaceText("a+b+c", out, 8, "+", "PLUS", 1), -1);
  EXPECT_STREQ(out, "untouched");
}

TEST_F(TextUtilsTest, FindAndCompareWithoutRegardToCase) {
  const char* text = "Hello World";
  EXPECT_EQ(FindTextNoCase(text, "WORLD"), text + 6);
  EXPECT_EQ(FindTextNoCase(text, "o w"), text + 4);
  EXPECT_EQ(FindTextNoCase(text, "xyz"), nullptr);
  // An empty needle matches at the start of a non-empty text, yet gives nullptr in an empty one.
  EXPECT_EQ(FindTextNoCase(text, ""), text);
  EXPECT_EQ(FindTextNoCase("", ""), nullptr);
  EXPECT_EQ(FindTextNoCase("abc", "abcd"), nullptr);
  // Split because C is a hex digit.
  const char* french =
      "L'\xC9"
      "COLE";
  EXPECT_EQ(FindTextNoCase(french,
                           "\xE9"
                           "cole"),
            french + 2);
  EXPECT_EQ(CompareTextNoCase("Sales", "SALES"), 0);
  EXPECT_LT(CompareTextNoCase("abc", "ABD"), 0);
  // When the shared prefix is equal, the longer text sorts after.
  EXPECT_GT(CompareTextNoCase("abcd", "ABC"), 0);
}

// The result is the index of the first space in the last run of spaces: in "hello big   world" the
// spaces lie at 9, 10 and 11, so the answer is 9.
TEST_F(TextUtilsTest, LastWordBreak) {
  const struct {
    const char* text;
    int expected;
  } cases[] = {
      {"hello big world", 9},
      {"hello big   world", 9},
      {"abc  ", 3},
      {" abc", 0},
      {"abcdefghijklmnop", 6},
      {"abc", 0},
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(LastWordBreak(c.text), c.expected) << c.text;
  // Over a start of a longer text: only the first `length` characters count.
  EXPECT_EQ(LastWordBreak("hello big world and more", 15), 9);
  EXPECT_EQ(LastWordBreak("abcdefghijklmnop qr", 16), 6);
  // The space at index 3 lies outside a length of 3, so the result is 0.
  EXPECT_EQ(LastWordBreak("abc def", 3), 0);
}

// Each of \n, \r\n, \n\r and a lone \r counts as one break, while \r\r and \n\n count as two, so
// blank lines survive. The limit bounds how much input is read: with 4, "ab\ncd" gives three input
// characters, which become four in the CR LF form.
TEST_F(TextUtilsTest, LineBreaksKeepBlankLines) {
  const struct {
    const char* text;
    int limit;
    const char* crlf;
    const char* lf;
  } cases[] = {
      {"a\n\nb", 20, "a\r\n\r\nb", "a\n\nb"},
      {"a\r\n\r\nb", 20, "a\r\n\r\nb", "a\n\nb"},
      {"a\r\nb", 20, "a\r\nb", "a\nb"},
      {"a\n\rb", 20, "a\r\nb", "a\nb"},
      {"a\rb", 20, "a\r\nb", "a\nb"},
      {"a\r\rb", 20, "a\r\n\r\nb", "a\n\nb"},
      {"\n", 20, "\r\n", "\n"},
      {"abcdef", 4, "abc", "abc"},
      {"ab\ncd", 4, "ab\r\n", "ab\n"},
      {"", 1, "", ""},
  };
  for (const auto& c : cases) {
    char out[64];
    ToCrLf(c.text, out, c.limit);
    EXPECT_STREQ(out, c.crlf) << "[" << c.text << "]";
    NormalizeLineBreaks(c.text, out, c.limit);
    EXPECT_STREQ(out, c.lf) << "[" << c.text << "]";
  }
}

// The size counts the terminator, and the return value is the length of the input whether or not
// it was cut. In "xy\nz" with size 4, a CR LF pair would not fit whole after "xy", so neither half
// is written.
TEST_F(TextUtilsTest, LineBreakCopiesNeverExceedTheirSize) {
  const struct {
    const char* text;
    size_t size;
    const char* crlf;
    const char* lf;
  } cases[] = {
      {"x\ny", 10, "x\r\ny", "x\ny"},
      {"x\r\ny", 10, "x\r\ny", "x\ny"},
      {"xy\nz", 4, "xy", "xy\n"},
      {"x\n\ny", 10, "x\r\n\r\ny", "x\n\ny"},
      {"abc", 1, "", ""},
      {"abcdef", 4, "abc", "abc"},
  };
  for (const auto& c : cases) {
    char out[32];
    // Filling with '#' shows that the byte at out[size] is never written.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(ConvertLineBreaksToCRLF(c.text, out, c.size), std::strlen(c.text));
    EXPECT_STREQ(out, c.crlf) << "[" << c.text << "] " << c.size;
    EXPECT_EQ(out[c.size], '#');
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(ConvertLineBreaksToLF(c.text, out, c.size), std::strlen(c.text));
    EXPECT_STREQ(out, c.lf) << "[" << c.text << "] " << c.size;
    EXPECT_EQ(out[c.size], '#');
  }
  char untouched = '#';
  // A size of 0 writes nothing, not even a terminator.
  EXPECT_EQ(ConvertLineBreaksToLF("abc", &untouched, 0), 3u);
  EXPECT_EQ(untouched, '#');
}

// Spaces become '_' and '+' becomes "PLUS"; characters such as ( ) < > ? # / ; % - ! ^ ' [ ] * |
// are dropped, while & and $ stay.
TEST_F(TextUtilsTest, XmlNamesAndEscapes) {
  const struct {
    const char* name;
    const char* expected;
  } names[] = {
      {"Price (US$) + Tax", "Price_US$_PLUS_Tax"},
      {"a<b>?c", "abc"},
      {"Item #1 / 2", "Item_1__2"},
      {"Q&A; 50%", "Q&A_50"},
      {"x-y!z^w", "xyzw"},
      {"it's [a] *|*", "its_a_"},
  };
  for (const auto& c : names) {
    char buffer[64];
    std::strcpy(buffer, c.name);
    // A limit of 63 leaves room for the terminator in the 64-byte buffer.
    EXPECT_EQ(MakeXmlName(buffer, 63), 0) << c.name;
    EXPECT_STREQ(buffer, c.expected) << c.name;
  }
  char tight[8] = "a+b";
  EXPECT_EQ(MakeXmlName(tight, 5), 0);  // the last replacement fits
  EXPECT_STREQ(tight, "a+b");           // but "+" to "PLUS" did not

  char text[32] = "a<b & c>";
  EXPECT_EQ(EscapeXmlText(text, 31), 0);
  EXPECT_STREQ(text, "a&lt;b &amp; c&gt;");
  char small[12] = "<&>";
  // The escaped form "&lt;&amp;&gt;" needs 13 characters, which is over 11.
  EXPECT_EQ(EscapeXmlText(small, 11), -1);
  EXPECT_STREQ(small, "<&>");  // left whole, never half escaped
}

// The text follows the engine profile most recently set through SetEngineProfile.
TEST_F(TextUtilsTest, DefaultAuthorTextByProgram) {
  char author[40];
  DefaultAuthorText(author);
  EXPECT_STREQ(author, "Corvalin Desktop");
  SetEngineProfile(HandheldProfile());
  DefaultAuthorText(author);
  EXPECT_STREQ(author, "Pocket PC Corvalin");
  SetEngineProfile(DataExchangeProfile());
  DefaultAuthorText(author);
  EXPECT_STREQ(author, "Other Corvalin");
}
