// The formula editor's logic without its window: infix to postfix with the precedences and the checks
// that keep unevaluable formulas out, postfix back to the parenthesised infix, the keys at the cursor
// with their budgets and number limits, the display texts of every token kind, the dependency check of
// field references, and the bytes StoreFormula writes for an edited formula.
#include <QTest>
#include <cstring>

#include "formula_editing.h"

using namespace corvalin;

namespace {

// Tokens from a text of display words separated by blanks: numbers ("2", "2.5"), "F3", "P3", "(", ")",
// operator names and function names.
std::vector<EditToken> Tokens(const QString& text) {
  const QStringList functions = {"Sqrt", "Sin", "Cos", "Ln", "Log", "Floor", "Ceil", "NOT"};
  const QStringList operators = {"/", "*", "+", "-", "^", "Min", "Max", "Avg", "Mod",
                                 "<", ">", "<=", ">=", "!=", "==", "AND", "OR", "XOR"};
  std::vector<EditToken> out;
  for (const QString& w : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
    if (w == QLatin1String("(")) out.push_back(EditToken::Open());
    else if (w == QLatin1String(")")) out.push_back(EditToken::Close());
    else if (functions.contains(w)) out.push_back(EditToken::Function(int(functions.indexOf(w))));
    else if (operators.contains(w)) out.push_back(EditToken::Operator(int(operators.indexOf(w))));
    else if (w.startsWith(QLatin1Char('F'))) out.push_back(EditToken::Field(w.mid(1).toInt()));
    else if (w.startsWith(QLatin1Char('P'))) out.push_back(EditToken::Field(-w.mid(1).toInt()));
    else if (w.contains(QLatin1Char('.'))) out.push_back(EditToken::Real(w.toDouble()));
    else out.push_back(EditToken::Integer(w.toInt()));
  }
  return out;
}

QString Words(const std::vector<EditToken>& tokens) {
  QStringList words;
  for (const EditToken& t : tokens) words << QString::fromStdString(TokenDisplayText(t));
  return words.join(QLatin1Char(' '));
}

QString Shown(const FormulaEditor& e) { return QString::fromStdString(e.DisplayText()); }

}  // namespace

class FormulaEditingTest : public QObject {
  Q_OBJECT

 private slots:
  void infixToPostfix_data();
  void infixToPostfix();
  void postfixToInfix_data();
  void postfixToInfix();
  void displayTexts();
  void budgets();
  void typingNumbers();
  void cursorAndDelete();
  void loadingStoredFormulas();
  void referenceCycles();
  void storedBytes();
};

void FormulaEditingTest::infixToPostfix_data() {
  QTest::addColumn<QString>("infix");
  QTest::addColumn<QString>("postfix");  // empty: refused
  QTest::newRow("times before plus") << "1 + 2 * 3" << "1 2 3 * +";
  QTest::newRow("times first, then plus") << "2 * 3 + 1" << "2 3 * 1 +";
  QTest::newRow("comparison binds tighter than plus") << "1 + 2 < 3" << "1 2 3 < +";
  QTest::newRow("equal precedence from the left") << "F1 - F2 - F3" << "F1 F2 - F3 -";
  QTest::newRow("parentheses") << "( 1 + 2 ) * 3" << "1 2 + 3 *";
  QTest::newRow("function") << "Sqrt ( F1 )" << "F1 Sqrt";
  QTest::newRow("function of a sum") << "Ln ( F1 + P2 )" << "F1 P2 + Ln";
  QTest::newRow("min of two") << "F1 Min 2.5" << "F1 2.5 Min";
  QTest::newRow("one number") << "1" << "";
  QTest::newRow("one field") << "F1" << "";
  QTest::newRow("operator without left operand") << "+ 1" << "";
  QTest::newRow("function without operand") << "Sqrt ( )" << "";
  QTest::newRow("dangling operator") << "1 +" << "";
  QTest::newRow("open parenthesis left") << "( 1 + 2" << "";
  QTest::newRow("close without open") << "1 + 2 )" << "";
  QTest::newRow("two values left") << "Sqrt ( 1 ) 2" << "";
  QTest::newRow("empty") << "" << "";
}

void FormulaEditingTest::infixToPostfix() {
  QFETCH(QString, infix);
  QFETCH(QString, postfix);
  std::vector<EditToken> out;
  const bool ok = InfixToPostfix(Tokens(infix), &out);
  QCOMPARE(ok, !postfix.isEmpty());
  if (ok) QCOMPARE(Words(out), postfix);
}

void FormulaEditingTest::postfixToInfix_data() {
  QTest::addColumn<QString>("postfix");
  QTest::addColumn<QString>("infix");  // "corrupt" when refused
  QTest::newRow("square root") << "F1 Sqrt" << "Sqrt ( F1 )";
  QTest::newRow("sum") << "F1 F2 +" << "( F1 + F2 )";
  QTest::newRow("mixed") << "1 2 3 * +" << "( 1 + ( 2 * 3 ) )";
  QTest::newRow("previous record") << "P2 1 - Floor" << "Floor ( ( P2 - 1 ) )";
  QTest::newRow("empty") << "" << "";
  QTest::newRow("operator alone") << "+" << "corrupt";
  QTest::newRow("function alone") << "Sqrt" << "corrupt";
  QTest::newRow("operator with one operand") << "F1 +" << "corrupt";
  QTest::newRow("two values left") << "F1 F2" << "corrupt";
}

void FormulaEditingTest::postfixToInfix() {
  QFETCH(QString, postfix);
  QFETCH(QString, infix);
  std::vector<EditToken> out;
  const bool ok = PostfixToInfix(Tokens(postfix), &out);
  QCOMPARE(ok, infix != QLatin1String("corrupt"));
  if (ok) QCOMPARE(Words(out), infix);
}

void FormulaEditingTest::displayTexts() {
  const char* functions[] = {"Sqrt", "Sin", "Cos", "Ln", "Log", "Floor", "Ceil", "NOT"};
  for (int c = 0; c < 8; ++c) QCOMPARE(TokenDisplayText(EditToken::Function(c)), std::string(functions[c]));
  const char* operators[] = {"/", "*", "+", "-", "^", "Min", "Max", "Avg", "Mod",
                             "<", ">", "<=", ">=", "!=", "==", "AND", "OR", "XOR"};
  for (int c = 0; c < 18; ++c) QCOMPARE(TokenDisplayText(EditToken::Operator(c)), std::string(operators[c]));
  QCOMPARE(TokenDisplayText(EditToken::Function(8)), std::string("?"));
  QCOMPARE(TokenDisplayText(EditToken::Operator(18)), std::string("?"));
  QCOMPARE(TokenDisplayText(EditToken::Open()), std::string("("));
  QCOMPARE(TokenDisplayText(EditToken::Close()), std::string(")"));
  QCOMPARE(TokenDisplayText(EditToken::Integer(-42)), std::string("-42"));
  QCOMPARE(TokenDisplayText(EditToken::Real(2)), std::string("2."));
  QCOMPARE(TokenDisplayText(EditToken::Real(0.525)), std::string("0.525"));
  QCOMPARE(TokenDisplayText(EditToken::Real(-1.25)), std::string("-1.25"));
  QCOMPARE(TokenDisplayText(EditToken::Field(3)), std::string("F3"));
  QCOMPARE(TokenDisplayText(EditToken::Field(-3)), std::string("P3"));
  QCOMPARE(TokenDisplayText(EditToken::Field(0)), std::string("F?"));
}

void FormulaEditingTest::budgets() {
  FormulaEditor e;
  // Six operands fit, the seventh does not.
  for (int i = 1; i <= 6; ++i) QCOMPARE(e.InsertToken(EditToken::Field(i)), FormulaEditor::kDone);
  QCOMPARE(e.InsertToken(EditToken::Field(7)), FormulaEditor::kBudgetUsedUp);
  QCOMPARE(e.TypeDigit(1), FormulaEditor::kBudgetUsedUp);  // a new number needs an operand too
  QCOMPARE(int(e.Tokens().size()), 6);
  e.DeleteTokenAtCursor();
  QCOMPARE(e.OperandsLeft(), 1);
  QCOMPARE(e.TypeDigit(4), FormulaEditor::kDone);  // the freed slot takes a number
  QCOMPARE(e.OperandsLeft(), 0);
  QCOMPARE(e.TypeDigit(-1), FormulaEditor::kDone);  // the point joins the number
  QCOMPARE(Shown(e), QStringLiteral("F1F2F3F4F54.|"));

  // Five operators fit, the sixth does not; parentheses cost nothing.
  FormulaEditor ops;
  for (int i = 0; i < 5; ++i) QCOMPARE(ops.InsertOperatorToken(kTokenOperator, kOpPlus), FormulaEditor::kDone);
  QCOMPARE(ops.InsertOperatorToken(kTokenFunction, kFnSqrt), FormulaEditor::kBudgetUsedUp);
  QCOMPARE(ops.InsertToken(EditToken::Open()), FormulaEditor::kDone);
  QCOMPARE(ops.InsertToken(EditToken::Close()), FormulaEditor::kDone);
  QCOMPARE(ops.OperatorsLeft(), 0);
  QCOMPARE(ops.OperandsLeft(), 6);
  ops.DeleteTokenAtCursor();  // a parenthesis gives nothing back
  QCOMPARE(ops.OperatorsLeft(), 0);
  ops.CursorLeft();
  ops.DeleteTokenAtCursor();  // an operator gives one back
  QCOMPARE(ops.OperatorsLeft(), 1);

  // A function brings its parentheses with the cursor between them.
  FormulaEditor f;
  QCOMPARE(f.InsertOperatorToken(kTokenFunction, kFnSqrt), FormulaEditor::kDone);
  QCOMPARE(Shown(f), QStringLiteral("Sqrt(|)"));
  QCOMPARE(f.OperatorsLeft(), 4);
  f.Reset();
  QCOMPARE(Shown(f), QStringLiteral("|"));
  QCOMPARE(f.OperatorsLeft(), 5);
  QCOMPARE(f.OperandsLeft(), 6);
}

void FormulaEditingTest::typingNumbers() {
  struct Case {
    const char* keys;  // digits, '.' the point, '~' the sign key
    const char* shown;
  } cases[] = {
      {".52519", "0.5251|"},         // the fifth decimal is ignored
      {"2.", "2.|"},                 // the point makes 2 real
      {"2..5", "2.5|"},              // a second point does nothing
      {"123456789", "12345678|"},    // a ninth digit would not fit a number slot
      {"12345.", "12345|"},          // 12345.0000 would not fit: the point is ignored
      {"123.4567", "123.4567|"},     // exactly eight characters
      {"5~3", "-53|"},               // digits after the sign key keep the sign
      {"1.5~2", "-1.52|"},
      {"12345678~", "12345678|"},    // the sign would not fit
      {"007", "7|"},
  };
  for (const Case& c : cases) {
    FormulaEditor e;
    for (const char* k = c.keys; *k; ++k) {
      if (*k == '.') e.TypeDigit(-1);
      else if (*k == '~') e.NegateNumberAtCursor();
      else e.TypeDigit(*k - '0');
    }
    QVERIFY2(Shown(e) == QLatin1String(c.shown), c.keys);
    QCOMPARE(e.OperandsLeft(), 5);
  }
  // The digit goes to the number at the cursor, even when another number was typed since.
  FormulaEditor e;
  e.TypeDigit(-1);
  e.TypeDigit(5);
  e.InsertOperatorToken(kTokenOperator, kOpPlus);
  e.TypeDigit(-1);
  e.TypeDigit(2);
  e.TypeDigit(5);
  e.CursorLeft();
  e.CursorLeft();
  e.TypeDigit(1);
  QCOMPARE(Shown(e), QStringLiteral("0.51|+0.25"));
}

void FormulaEditingTest::cursorAndDelete() {
  FormulaEditor e;
  for (int i = 1; i <= 3; ++i) e.InsertToken(EditToken::Field(i));
  QCOMPARE(Shown(e), QStringLiteral("F1F2F3|"));
  for (int i = 0; i < 5; ++i) e.CursorLeft();
  QCOMPARE(Shown(e), QStringLiteral("|F1F2F3"));
  e.DeleteTokenAtCursor();  // nothing at 0
  QCOMPARE(int(e.Tokens().size()), 3);
  e.InsertToken(EditToken::Field(9));  // inserted at the front
  QCOMPARE(Shown(e), QStringLiteral("F9|F1F2F3"));
  e.CursorRight();
  e.DeleteTokenAtCursor();  // F1 goes; the cursor stays at 2, now after F2
  QCOMPARE(Shown(e), QStringLiteral("F9F2|F3"));
  for (int i = 0; i < 5; ++i) e.CursorRight();
  QCOMPARE(e.Cursor(), 3);
  e.DeleteTokenAtCursor();  // the last token: the cursor follows
  QCOMPARE(Shown(e), QStringLiteral("F9F2|"));
  QCOMPARE(e.OperandsLeft(), 4);
}

void FormulaEditingTest::loadingStoredFormulas() {
  FormulaEditor e;
  Formula f = FormulaFromPostfix(Tokens("F1 F2 +"), 4, 4);
  QVERIFY(e.Load(f));
  QCOMPARE(Shown(e), QStringLiteral("(F1+F2)|"));
  QCOMPARE(e.OperandsLeft(), 4);
  QCOMPARE(e.OperatorsLeft(), 4);
  // Budgets that disagree with the tokens are counted again.
  f = FormulaFromPostfix(Tokens("F1 Sqrt"), 6, 5);
  QVERIFY(e.Load(f));
  QCOMPARE(Shown(e), QStringLiteral("Sqrt(F1)|"));
  QCOMPARE(e.OperandsLeft(), 5);
  QCOMPARE(e.OperatorsLeft(), 4);
  // A loaded real keeps taking decimals where it stopped.
  QVERIFY(e.Load(FormulaFromPostfix(Tokens("2.5 F1 *"), 4, 4)));
  e.CursorLeft();
  e.CursorLeft();
  e.CursorLeft();
  e.TypeDigit(3);
  QCOMPARE(Shown(e), QStringLiteral("(2.53|*F1)"));
  // Corrupt: an operator without operands; the editor starts empty with the whole budget.
  f = FormulaFromPostfix(Tokens("F1 +"), 5, 4);
  QVERIFY(!e.Load(f));
  QCOMPARE(Shown(e), QStringLiteral("|"));
  QCOMPARE(e.OperandsLeft(), 6);
  QCOMPARE(e.OperatorsLeft(), 5);
  // More than eleven tokens are never read.
  f.count = 200;
  QVERIFY(!e.Load(f) || e.Tokens().size() <= 11);
}

void FormulaEditingTest::referenceCycles() {
  auto info = std::make_unique<DbInfoRecord>();
  // Field 2 (Calculated) = F1 + F4; field 3 (Conditional) looks at field 2; field 5 = P6 (previous).
  info->fields[2].type = kFieldCalculated;
  StoreFormula(FormulaFromPostfix(Tokens("F1 F4 +"), 4, 4), 2, info.get());
  info->fields[3].type = kFieldConditional;
  info->fields[3].setLeftField(2);
  info->fields[3].setRightField(-1);
  info->fields[3].setTrueField(-1);
  info->fields[3].setFalseField(-1);
  info->fields[5].type = kFieldCalculated;
  StoreFormula(FormulaFromPostfix(Tokens("P6 1 +"), 4, 4), 5, info.get());
  QVERIFY(ReferenceMakesCycle(*info, 0, 0));   // itself
  QVERIFY(ReferenceMakesCycle(*info, 0, 2));   // field 2 uses field 0
  QVERIFY(ReferenceMakesCycle(*info, 0, 3));   // through the Conditional field 3 and field 2
  QVERIFY(!ReferenceMakesCycle(*info, 1, 2));  // field 2 does not use field 1
  QVERIFY(!ReferenceMakesCycle(*info, 5, 3));
  QVERIFY(!ReferenceMakesCycle(*info, 7, 5));  // only a previous-record reference to field 5
}

void FormulaEditingTest::storedBytes() {
  // 1.5 + F2 * 3 - Sqrt(P1): postfix 1.5 F2 3 * + P1 Sqrt -.
  FormulaEditor e;
  for (int k : {1, -1, 5}) e.TypeDigit(k);
  e.InsertOperatorToken(kTokenOperator, kOpPlus);
  e.InsertToken(EditToken::Field(2));
  e.InsertOperatorToken(kTokenOperator, kOpTimes);
  e.TypeDigit(3);
  e.InsertOperatorToken(kTokenOperator, kOpMinus);
  e.InsertOperatorToken(kTokenFunction, kFnSqrt);
  e.InsertToken(EditToken::Field(-1));
  QCOMPARE(Shown(e), QStringLiteral("1.5+F2*3-Sqrt(P1|)"));
  std::vector<EditToken> postfix;
  QVERIFY(InfixToPostfix(e.Tokens(), &postfix));
  QCOMPARE(Words(postfix), QStringLiteral("1.5 F2 3 * + P1 Sqrt -"));
  auto info = std::make_unique<DbInfoRecord>();
  QCOMPARE(StoreFormula(FormulaFromPostfix(postfix, e.OperandsLeft(), e.OperatorsLeft()), 4, info.get()), 1);
  const FieldDefinition& f = info->fields[4];
  QCOMPARE(int(f.tokenCount), 8);
  QCOMPARE(int(f.formulaHeader2), 2);  // operands left
  QCOMPARE(int(f.formulaFlags), 1);    // operators left
  const uint8_t kinds[] = {4, 5, 3, 1, 1, 5, 0, 1};
  const uint8_t values[] = {1, 2, 2, kOpTimes, kOpPlus, 0xFF, kFnSqrt, kOpMinus};
  for (int i = 0; i < 8; ++i) {
    QCOMPARE(int(f.tokenKinds()[i]), int(kinds[i]));
    QCOMPARE(int(f.tokenValues[i]), int(values[i]));
  }
  QCOMPARE(QByteArray(f.numberText(1)), QByteArray("1.5000"));
  QCOMPARE(QByteArray(f.numberText(2)), QByteArray("3"));
  // And back: the loaded formula shows fully parenthesised.
  Formula loaded;
  QCOMPARE(LoadFormula(&loaded, 4, *info), 1);
  FormulaEditor back;
  QVERIFY(back.Load(loaded));
  QCOMPARE(Shown(back), QStringLiteral("((1.5+(F2*3))-Sqrt(P1))|"));
  QCOMPARE(back.OperandsLeft(), 2);
  QCOMPARE(back.OperatorsLeft(), 1);
}

QTEST_GUILESS_MAIN(FormulaEditingTest)
#include "formula_editing_test.moc"
