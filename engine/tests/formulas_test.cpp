// Formulas of Calculated fields: the operator and function tables, the stored bytes of a formula inside
// its field definition, numbers that do not fit their slot, and the stack evaluator's error path.
#include "formulas.h"

#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "db_info.h"
#include "engine_test_support.h"
#include "formula_tokens.h"
#include "recalc.h"
#include "record_io.h"

using namespace corvalin;

namespace {

// Fixture over EngineTest, which supplies the Engine() settings and the host whose messages the
// evaluator test reads.
class FormulasTest : public EngineTest {};

// The 116 bytes of a field definition as the file stores them.
std::vector<uint8_t> DefinitionBytes(const FieldDefinition& f) {
  RecordIO io;
  // Reset puts the write position back at the start, so the 116 bytes copied below are this
  // definition alone.
  io.Reset();
  WriteFieldDefinition(f, io);
  // A definition that writes a different size fails here, but the copy below still takes 116 bytes
  // from the start of the buffer.
  EXPECT_EQ(io.position, 116);
  return std::vector<uint8_t>(io.Data(), io.Data() + 116);
}

// Reads a fixed-size text slot and cuts it at its first NUL. When the slot holds no NUL, find
// gives npos and substr keeps all `size` characters, as with a full nine-byte slot.
std::string TextAt(const std::vector<uint8_t>& bytes, size_t offset, size_t size) {
  std::string s(reinterpret_cast<const char*>(bytes.data() + offset), size);
  return s.substr(0, s.find('\0'));
}

// Each row gives an operator code, both operands and the expected result. Several rows pin edge
// cases. A zero second operand gives 0 for codes 0 and 8. Code 8's result takes the sign of b: -7,
// 3 gives 2 and 7, -3 gives -2. Codes from 18 up, such as 255, give 0.
TEST_F(FormulasTest, BinaryOperatorsFollowTheTable) {
  struct Case {
    int code;
    double a, b, expected;
  } cases[] = {
      {0, 7, 2, 3.5},   {0, 7, 0, 0},   {0, 0, 0, 0},    {1, 3, -4, -12},  {2, 2.5, 4, 6.5}, {3, 2, 5, -3},
      {4, 2, 10, 1024}, {4, 9, 0.5, 3}, {5, 3, -1, -1},  {6, 3, -1, 3},    {7, 3, 4, 3.5},   {8, 7, 3, 1},
      {8, -7, 3, 2},    {8, 7, -3, -2}, {8, -7, -3, -1}, {8, 5.5, 2, 1.5}, {8, 7, 0, 0},     {9, 1, 2, 1},
      {9, 2, 2, 0},     {10, 3, 2, 1},  {10, 2, 2, 0},   {11, 2, 2, 1},    {11, 3, 2, 0},    {12, 2, 2, 1},
      {12, 1, 2, 0},    {13, 1, 2, 1},  {13, 2, 2, 0},   {14, 2, 2, 1},    {14, 2, 3, 0},    {15, 2, -1, 1},
      {15, 2, 0, 0},    {16, 0, 5, 1},  {16, 0, 0, 0},   {17, 1, 0, 1},    {17, 3, 4, 0},    {17, 0, 0, 0},
      {18, 5, 5, 0},    {255, 5, 5, 0},
  };
  // The failure message names the code and operands, so a failing row can be found in the table.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(ApplyBinaryOperator(c.code, c.a, c.b), c.expected)
        << "operator " << c.code << " on " << c.a << ", " << c.b;
}

// Rows fix the results on bad input as 0 rather than NaN or infinity: code 0 of -4, codes 3 and 4
// of 0 and of negatives. Codes from 8 up give 0.
TEST_F(FormulasTest, FunctionsFollowTheTable) {
  struct Case {
    int code;
    double x, expected;
  } cases[] = {
      {0, 16, 4},
      {0, 0, 0},
      {0, -4, 0},
      {1, 0, 0},
      {1, std::numbers::pi / 2, 1},
      {2, 0, 1},
      {2, std::numbers::pi, -1},
      {3, std::numbers::e, 1},
      {3, 0, 0},
      {3, -1, 0},
      {4, 1000, 3},
      {4, 0, 0},
      {4, -10, 0},
      {5, -1.5, -2},
      {5, 2.7, 2},
      {6, -1.5, -1},
      {6, 2.1, 3},
      {7, 0, 1},
      {7, 2, 0},
      {7, -0.5, 0},
      {8, 5, 0},
      {200, 5, 0},
  };
  // A tolerance is used because pi/2, pi and e are not exact doubles, so sin, cos and log of them
  // land only near 1, -1 and 1.
  for (const Case& c : cases)
    EXPECT_NEAR(ApplyFunction(c.code, c.x), c.expected, 1e-12) << "function " << c.code << " of " << c.x;
}

// Ops 0 to 5 each return 1 or 0 for the compared pair. Op 6 and op -1 give 0 even for equal
// operands.
TEST_F(FormulasTest, ConditionalComparisons) {
  struct Case {
    int op;
    double a, b;
    int expected;
  } cases[] = {
      {0, 2, 2, 1}, {0, 2, 3, 0}, {1, 2, 3, 1}, {1, 2, 2, 0}, {2, 1, 2, 1}, {2, 2, 2, 0}, {3, 2, 2, 1},
      {3, 3, 2, 0}, {4, 3, 2, 1}, {4, 2, 2, 0}, {5, 2, 2, 1}, {5, 1, 2, 0}, {6, 1, 1, 0}, {-1, 1, 1, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(CompareNumbers(c.op, c.a, c.b), c.expected) << "op " << c.op;
}

// Field 4 becomes: field operand 2, real 2.6, operator +, integer -42, an ignored token, function NOT.
TEST_F(FormulasTest, StoredBytesOfAFormulaDefinition) {
  // A fresh record; only field 4 is filled in, and only its bytes are checked.
  DbInfoRecord info;
  FieldDefinition& f = info.fields[4];
  f.type = kFieldCalculated;
  // The 'z' fill shows which number-text bytes StoreFormula rewrites: the unused slots 3 to 6 must
  // come out as zeros.
  std::memset(f.numberTexts, 'z', sizeof f.numberTexts);
  std::memset(f.defaultValue, 'z', sizeof f.defaultValue);
  // The 0x77 fill marks value bytes StoreFormula leaves alone, such as those of the ignored token
  // and of tokens past the count.
  std::memset(f.tokenValues, 0x77, sizeof f.tokenValues);
  // Behavior starts at 0 and the stored byte reads 1, so StoreFormula sets it.
  f.behavior = 0;
  // Seven tokens, with header2 0x5A and flags 0x03. The last field operand -3 is stored as the
  // single byte 0xFD.
  Formula formula = FormulaOf(
      {Token(kTokenField, 2), Token(kTokenReal, 2.6), Token(kTokenOperator, 2), Token(kTokenInteger, -42),
       Token(kTokenIgnored, 0), Token(kTokenFunction, 7), Token(kTokenField, -3)},
      0x5A, 0x03);
  // StoreFormula returns 1 when the formula is stored.
  ASSERT_EQ(StoreFormula(formula, 4, &info), 1);
  f.setResultType(kResultNumber2);

  std::vector<uint8_t> b = DefinitionBytes(f);
  EXPECT_EQ(b[5], 1);      // behavior
  EXPECT_EQ(b[10], 0x03);  // formulaFlags
  EXPECT_EQ(b[64], 7);     // tokenCount
  EXPECT_EQ(b[65], 0x5A);  // formulaHeader2
  // Value bytes: operand 2, slot 1, operator 2, slot 2, (ignored: untouched), function 7, operand -3.
  std::vector<uint8_t> values(b.begin() + 12, b.begin() + 24);
  // Tokens 7-10 are kind 2 (the default) and keep their old value bytes too, as does the spare byte.
  EXPECT_EQ(values, (std::vector<uint8_t>{2, 1, 2, 2, 0x77, 7, 0xFD, 0x77, 0x77, 0x77, 0x77, 0x77}));
  // The real 2.6 is written with four decimals in the nine-byte slot 1. The integer -42 is written
  // without decimals in the ten-byte slot 2.
  EXPECT_EQ(TextAt(b, 24, 9), "2.6000");  // numberText1
  EXPECT_EQ(TextAt(b, 33, 10), "-42");    // numberText2
  EXPECT_EQ(b[43], kResultNumber2);       // resultType
  // Number slots 3 and 4 follow the result type byte and fill bytes 44 to 63.
  for (size_t i = 44; i < 64; ++i) EXPECT_EQ(b[i], 0) << "numberText3/4 byte " << i;
  // Slots 5 and 6 sit after the token count and header2, in bytes 86 to 104.
  for (size_t i = 86; i < 105; ++i) EXPECT_EQ(b[i], 0) << "numberText5/6 byte " << i;
  std::vector<uint8_t> kinds(b.begin() + 105, b.begin() + 116);
  // The kind bytes give the seven tokens' kinds in order, then kind 2 for the four unused token
  // positions.
  EXPECT_EQ(kinds, (std::vector<uint8_t>{5, 4, 1, 3, 2, 0, 5, 2, 2, 2, 2}));
}

// Six number tokens take slots 1 to 6 in order. Slots 1 and 5 are nine bytes wide and the others
// ten, so eight digits fill slot 1 and nine fill slot 2. Reals keep four decimals.
TEST_F(FormulasTest, SixNumbersFillTheSixSlots) {
  DbInfoRecord info;
  Formula formula =
      FormulaOf({Token(kTokenInteger, 12345678), Token(kTokenInteger, 123456789), Token(kTokenReal, 1234.5),
                 Token(kTokenReal, -999.125), Token(kTokenInteger, 7), Token(kTokenReal, 0.5)});
  ASSERT_EQ(StoreFormula(formula, 0, &info), 1);
  std::vector<uint8_t> b = DefinitionBytes(info.fields[0]);
  EXPECT_EQ(TextAt(b, 24, 9), "12345678");
  EXPECT_EQ(TextAt(b, 33, 10), "123456789");
  EXPECT_EQ(TextAt(b, 44, 10), "1234.5000");
  EXPECT_EQ(TextAt(b, 54, 10), "-999.1250");
  EXPECT_EQ(TextAt(b, 86, 9), "7");
  EXPECT_EQ(TextAt(b, 95, 10), "0.5000");
  // The value byte of each number token holds its slot number, 1 to 6.
  EXPECT_EQ(std::vector<uint8_t>(b.begin() + 12, b.begin() + 18), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

  Formula back;
  // LoadFormula parses each slot text back into the token's value.
  ASSERT_EQ(LoadFormula(&back, 0, info), 1);
  double expected[] = {12345678, 123456789, 1234.5, -999.125, 7, 0.5};
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(back.tokens[i].value, expected[i]);
}

// Each case must return 0 and leave field 0's definition byte for byte as it was. The 'q' fill
// shows that even a partial write did not happen.
TEST_F(FormulasTest, RefusesFormulasThatDoNotFit) {
  struct Case {
    const char* what;
    std::vector<FormulaToken> tokens;
    int field;
  } cases[] = {
      {"nine digits in slot 1", {Token(kTokenInteger, 123456789)}, 0},
      {"ten characters in slot 2", {Token(kTokenInteger, 1), Token(kTokenInteger, -123456789)}, 0},
      {"real too long for slot 1", {Token(kTokenReal, 1234.5)}, 0},
      {"seven numbers",
       {Token(kTokenInteger, 1), Token(kTokenInteger, 2), Token(kTokenInteger, 3), Token(kTokenInteger, 4),
        Token(kTokenInteger, 5), Token(kTokenInteger, 6), Token(kTokenInteger, 7)},
       0},
      {"field outside 0-99", {Token(kTokenInteger, 1)}, 100},
      {"negative field", {Token(kTokenInteger, 1)}, -1},
  };
  for (const Case& c : cases) {
    DbInfoRecord info;
    // Number texts are filled so that any write into them shows in the memcmp below.
    std::memset(info.fields[0].numberTexts, 'q', sizeof info.fields[0].numberTexts);
    FieldDefinition before = info.fields[0];
    EXPECT_EQ(StoreFormula(FormulaOf(c.tokens), c.field, &info), 0) << c.what;
    // The whole definition is compared, not only the number texts.
    EXPECT_EQ(std::memcmp(&before, &info.fields[0], sizeof before), 0) << c.what << ": definition changed";
  }
  DbInfoRecord info;
  Formula tooMany = FormulaOf({Token(kTokenInteger, 1)});
  // A count past the token positions a definition holds is refused, even though only one real
  // token is given.
  tooMany.count = 12;
  EXPECT_EQ(StoreFormula(tooMany, 0, &info), 0);
}

TEST_F(FormulasTest, RealNumbersReadBackUnderEitherDecimalMark) {
  DbInfoRecord info;
  // With the comma setting on, the stored text uses a comma as the decimal mark.
  Engine().settings.decimalComma = true;
  ASSERT_EQ(StoreFormula(FormulaOf({Token(kTokenReal, 2.6)}), 3, &info), 1);
  EXPECT_STREQ(FormulaTokenText(1, 3, &info), "2,6000");
  Formula back;
  LoadFormula(&back, 3, info);
  EXPECT_DOUBLE_EQ(back.tokens[0].value, 2.6);
  // Reading again with the point setting shows that the comma text still parses to 2.6.
  Engine().settings.decimalComma = false;
  LoadFormula(&back, 3, info);
  EXPECT_DOUBLE_EQ(back.tokens[0].value, 2.6);
}

// Field operands -100 and 100 and every token kind survive a store and load into field 99, the
// highest field accepted.
TEST_F(FormulasTest, LoadFormulaReadsEveryKind) {
  DbInfoRecord info;
  Formula formula = FormulaOf({Token(kTokenField, -100), Token(kTokenField, 100), Token(kTokenOperator, 17),
                               Token(kTokenFunction, 6), Token(kTokenInteger, -5)},
                              9, 1);
  ASSERT_EQ(StoreFormula(formula, 99, &info), 1);
  Formula back;
  ASSERT_EQ(LoadFormula(&back, 99, info), 1);
  EXPECT_EQ(back.count, 5);
  EXPECT_EQ(back.header2, 9);
  EXPECT_EQ(back.flags, 1);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(back.tokens[i].kind, formula.tokens[i].kind) << i;
    EXPECT_DOUBLE_EQ(back.tokens[i].value, formula.tokens[i].value) << i;
  }
  // A field outside 0 to 99 returns 0 and resets the count to 0.
  EXPECT_EQ(LoadFormula(&back, 100, info), 0);
  EXPECT_EQ(back.count, 0);
  // A number token whose slot byte names no slot reads 0.
  info.fields[99].tokenValues[4] = 9;
  LoadFormula(&back, 99, info);
  EXPECT_EQ(back.tokens[4].value, 0);
  // Token index 11 is the last one the kind accessor accepts.
  EXPECT_EQ(FormulaTokenKind(12, 99, &info), nullptr);
  EXPECT_EQ(FormulaTokenKind(11, 99, &info), &info.fields[99].tokenValues[11]);
  // A token has text only when it has a number slot. Token 0 is a field operand, and token 7 lies
  // past the five stored tokens.
  EXPECT_EQ(FormulaTokenText(0, 99, &info), nullptr);
  EXPECT_EQ(FormulaTokenText(7, 99, &info), nullptr);
}

// Kinds by number: 3 and 4 push a value, 1 pops two values and pushes the operator's result, 0
// applies a function to the top, and 2 is skipped. Leftovers give the bottom value (2 for "2 3").
// An empty formula gives 0. A stack underflow gives -1 with one error message.
TEST_F(FormulasTest, EvaluatorUsesAStackOfDoubles) {
  struct Case {
    const char* what;
    std::vector<FormulaToken> tokens;
    double expected;
    size_t messages;
  } cases[] = {
      {"(2 + 3) x 4", {Token(3, 2), Token(3, 3), Token(1, 2), Token(3, 4), Token(1, 1)}, 20, 0},
      {"7 - 10", {Token(3, 7), Token(3, 10), Token(1, 3)}, -3, 0},
      {"sqrt 2.25", {Token(4, 2.25), Token(0, 0)}, 1.5, 0},
      {"ignored tokens", {Token(2, 0), Token(3, 5), Token(2, 0)}, 5, 0},
      {"bottom of the stack", {Token(3, 2), Token(3, 3)}, 2, 0},
      {"no tokens", {}, 0, 0},
      {"only an operator", {Token(1, 2)}, -1, 1},
      {"function on an empty stack", {Token(0, 0)}, -1, 1},
      {"operator with one operand", {Token(3, 1), Token(1, 2), Token(1, 2)}, -1, 1},
  };
  for (const Case& c : cases) {
    // Messages are cleared per case, so the count checked is this case's own.
    host.messages.clear();
    EXPECT_DOUBLE_EQ(EvaluateFormula(FormulaOf(c.tokens), 0, nullptr, 0, nullptr), c.expected) << c.what;
    ASSERT_EQ(host.messages.size(), c.messages) << c.what;
    if (c.messages) {
      EXPECT_EQ(host.messages[0].caption, "Error");
      EXPECT_EQ(host.messages[0].text, "Formula is invalid or corrupt, please verify");
    }
  }
}

// Field 5's formula refers to field 2 through same-record operand 3, and to field 7 only through
// previous-record operand -8. Field 6 is a conditional whose left member is field 10.
TEST_F(FormulasTest, FieldUsedInCalculations) {
  DbInfoRecord info;
  info.fields[5].type = kFieldCalculated;
  StoreFormula(FormulaOf({Token(kTokenField, 3), Token(kTokenField, -8), Token(kTokenOperator, 2)}), 5,
               &info);
  info.fields[6].type = kFieldConditional;
  info.fields[6].setLeftField(10);
  info.fields[6].setRightField(-1);                 // right: constant
  info.fields[6].setTrueField(11);                  // not an operand
  // A positive operand n names field n-1 of the same record.
  EXPECT_EQ(FieldUsedInCalculations(2, info), 1);   // same-record operand 3 = field 2
  EXPECT_EQ(FieldUsedInCalculations(7, info), 0);   // previous-record operand only
  EXPECT_EQ(FieldUsedInCalculations(10, info), 1);  // conditional left
  EXPECT_EQ(FieldUsedInCalculations(11, info), 0);
  EXPECT_EQ(FieldUsedInCalculations(100, info), 0);
}

TEST_F(FormulasTest, NumberTextsAndConditionalMembers) {
  // Leading blanks are skipped, a comma serves as the decimal mark, and parsing stops at the first
  // other character. The length argument limits the text read, so "12.75" with 3 reads "12". An
  // overflowing exponent gives 0.
  EXPECT_DOUBLE_EQ(ReadNumberText("  -2,5xyz", 9), -2.5);
  EXPECT_DOUBLE_EQ(ReadNumberText("12.75", 3), 12);
  EXPECT_DOUBLE_EQ(ReadNumberText("abc", 3), 0);
  EXPECT_DOUBLE_EQ(ReadNumberText("1e999", 5), 0);
  // The fraction is cut off, and a value past 32 bits saturates at INT32_MAX.
  EXPECT_EQ(ReadLeadingInteger(" -37.9", 6), -37);
  EXPECT_EQ(ReadLeadingInteger("99999999999", 11), INT32_MAX);

  FieldDefinition f;
  // Slot 1 is full with no NUL of its own. The copied text must stop at the slot's nine bytes
  // rather than run on into slot 2's "Yes".
  std::memcpy(f.numberText(1), "123456789", 9);  // slot 1 full, no terminator of its own
  std::memcpy(f.numberText(2), "Yes", 4);
  char text[16];
  ConditionConstantText(f, 1, text, sizeof text);
  EXPECT_STREQ(text, "123456789");
  ConditionConstantText(f, 2, text, sizeof text);
  EXPECT_STREQ(text, "Yes");
  // Member field numbers outside 0 to 99, such as 120 and 0xFF, read back as -1. 99 is kept.
  f.setLeftField(120);  // outside 0-99: none
  f.setRightField(0xFF);
  f.setTrueField(99);
  EXPECT_EQ(f.leftField(), -1);
  EXPECT_EQ(f.rightField(), -1);
  EXPECT_EQ(f.trueField(), 99);
}

}  // namespace
