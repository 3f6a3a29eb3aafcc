// Recalculation: Calculated values by result type, values that cannot be written, previous-record
// operands on the first visible record, the Conditional rule by the type of its left field, whole-database
// recalculation with progress and resort, recalculation after a change, and the dependency walks.
#include <cstring>
#include <string>
#include <vector>

#include "internal/record_access.h"
#include "calc_test_support.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "engine_test_support.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "record_entry_access.h"
#include "internal/recalculation.h"
#include "record_image.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

// Field 0 Text name, 1 Text value, 2 Calculated (field 1 + 2.6), 3 Integer amount, 4 Calculated running
// total (previous record's amount + this amount, integer result).
class RecalcTest : public EngineTest {
 protected:
  // Field operands in these formulas are numbered from 1 and a negative number reads the previous
  // record. So 2 is field 1 and -4 is field 3 of the record before. The running total adds the
  // previous record's amount to this one. It does not add the previous total: amounts 5, 7, 11
  // give 5, 12, 18.
  void SetUp() override {
    EngineTest::SetUp();
    db.Layout().SetFieldType(0, kFieldText);
    db.Layout().SetFieldType(1, kFieldText);
    SetCalculated(db, 2, {Token(kTokenField, 2), Token(kTokenReal, 2.6), Token(kTokenOperator, 2)},
                  kResultNumber4);
    db.Layout().SetFieldType(3, kFieldInteger);
    SetCalculated(db, 4, {Token(kTokenField, -4), Token(kTokenField, 4), Token(kTokenOperator, 2)},
                  kResultInteger);
  }
  // Every record gets field 1 = "1", so its field 2 evaluates to 1 + 2.6 = 3.6. Names run r0, r1,
  // … in the order the amounts are given.
  void AddAmounts(const std::vector<int>& amounts) {
    for (size_t i = 0; i < amounts.size(); ++i)
      AddTextRecord(db, {{0, "r" + std::to_string(i)}, {1, "1"}, {3, std::to_string(amounts[i])}});
  }
  // Reads one field's display text from every record, in table order, so expectations can compare
  // a whole column at once.
  std::vector<std::string> Column(int field) {
    std::vector<std::string> texts;
    for (uint32_t i = 0; i < db.GetRecordCount(); ++i) texts.push_back(FieldText(db, i, field));
    return texts;
  }
  // Reads a field's slot straight out of a full-size record buffer. strnlen stops at the field's
  // data length, so a slot filled to its end without a terminator still yields a bounded string.
  std::string SlotText(const FullBuffer& b, int field) {
    int offset = FieldSlotOffset(field, db.GetInfo());
    return std::string(reinterpret_cast<const char*>(b.data.get() + offset),
                       strnlen(reinterpret_cast<const char*>(b.data.get() + offset),
                               static_cast<size_t>(FieldDataLength(field, db.GetInfo()))));
  }
  // Expands record i into a full buffer, rewrites only field 3 from text and stores the buffer
  // back. The calculated fields are left as they were until a recalculation runs.
  void SetAmount(uint32_t i, int amount) {
    FullBuffer b(db);
    ASSERT_EQ(db.ExpandRecord(i, b.data.get()), 1);
    SetFieldFromText(db, 3, std::to_string(amount).c_str(), &db, b.data.get());
    ASSERT_EQ(RecordAccess::Put(db, &i, b.data.get(), 0, 1), 1);
  }
  // The database every test builds its layout and records in; SetUp gives it the five fields
  // described above.
  CorvalinPDB db;
};

// Field 1 = "4" makes field 2 compute 4 + 2.6 = 6.6. Each result type formats that value
// differently: Number4 gives "6.6000", Number1 gives "6.6", and the Integer, Time and Date results
// round to "7".
TEST_F(RecalcTest, CalculatedTextByResultType) {
  struct Case {
    int resultType;
    const char* expected;
  } cases[] = {{kResultNumber4, "6.6000"}, {kResultInteger, "7"},   {kResultNumber2, "6.60"},
               {kResultNumber3, "6.600"},  {kResultNumber1, "6.6"}, {kResultTime, "7"},
               {kResultDate, "7"}};
  for (const Case& c : cases) {
    EditLayout(db, [&](auto& layout) { layout.fields[2].setResultType(c.resultType); });
    FullBuffer b(db);
    SetFieldFromText(db, 1, "4", &db, b.data.get());
    // Clears the changed mark first, so the check below sees only what this evaluation set.
    db.ClearFieldChanged(2);
    EXPECT_EQ(Recalculation::EvaluateCalculatedField(db, 2, &db, b.data.get(), 0), 0);
    EXPECT_EQ(SlotText(b, 2), c.expected) << c.resultType;
    EXPECT_EQ(db.IsFieldChanged(2), 1);
    db.ClearFieldChanged(2);
    Recalculation::EvaluateCalculatedField(db, 2, &db, b.data.get(), 0);
    EXPECT_EQ(db.IsFieldChanged(2), 0) << "the same text again is no change";
  }
  // Without a record buffer there is nothing to evaluate into, and the call fails with -1.
  EXPECT_EQ(Recalculation::EvaluateCalculatedField(db, 2, &db, nullptr, 0), -1);
}

// Each case writes into field 2 with a Number4 result. A NaN, an infinite value and division or
// remainder by zero all store 0.0000. The remainder is floored: -7 mod 3 = -7 - 3*floor(-7/3) = 2.
TEST_F(RecalcTest, ValuesThatCannotBeWrittenStoreZero) {
  struct Case {
    const char* what;
    std::vector<FormulaToken> tokens;
    const char* expected;
  } cases[] = {
      {"square root of a negative power base", {Token(3, -8), Token(4, 0.5), Token(1, 4)}, "0.0000"},
      {"overflow to infinity", {Token(3, 10), Token(3, 400), Token(1, 4)}, "0.0000"},
      {"division by zero", {Token(3, 1), Token(3, 0), Token(1, 0)}, "0.0000"},
      {"remainder by zero", {Token(3, 1), Token(3, 0), Token(1, 8)}, "0.0000"},
      {"floored remainder", {Token(3, -7), Token(3, 3), Token(1, 8)}, "2.0000"},
      {"only an operator", {Token(1, 2)}, "-1.0000"},
  };
  for (const Case& c : cases) {
    SetCalculated(db, 2, c.tokens, kResultNumber4);
    FullBuffer b(db);
    // Messages are cleared per case, so the count checked after the loop belongs to the last case
    // only, the lone operator.
    host.messages.clear();
    Recalculation::EvaluateCalculatedField(db, 2, &db, b.data.get(), 0);
    EXPECT_EQ(SlotText(b, 2), c.expected) << c.what;
  }
  // An operator with no operands on the stack evaluates to -1.0000 and reports one message.
  // Evaluation still returns, so the loop goes on.
  EXPECT_EQ(host.messages.size(), 1u);  // the invalid formula, once
}

TEST_F(RecalcTest, PreviousRecordOperandOnTheFirstVisibleRecord) {
  // Totals before filtering: 5, 5+7=12, 7+11=18, 11+13=24.
  AddAmounts({5, 7, 11, 13});
  EXPECT_EQ(db.Recalculate(0), 0);
  EXPECT_EQ(Column(4), (std::vector<std::string>{"5", "12", "18", "24"}));
  EXPECT_EQ(Column(2)[0], "3.6000");

  // With record 0 filtered out, record 1 is the first visible record: its previous value reads 0.
  db.Layout().EnableFilterRow(0, 1);
  // Rows whose amount lies outside 6..100 are hidden, which hides only record 0 (amount 5).
  EditLayout(db, [&](auto& layout) {
    layout.filterRows[0].field = 3;
    layout.filterRows[0].low = 6;
    layout.filterRows[0].high = 100;
  });
  EXPECT_EQ(db.Recalculate(0), 0);
  // Record 1 now adds a previous value of 0 and shows 7. Records 2 and 3 still read visible
  // predecessors, and hidden record 0 keeps its 5.
  EXPECT_EQ(Column(4), (std::vector<std::string>{"5", "7", "18", "24"}));
  EXPECT_DOUBLE_EQ(Recalculation::PreviousRecordValue(db, 3, 1), 0);
  // The value before record 3 is record 2's amount, 11.
  EXPECT_DOUBLE_EQ(Recalculation::PreviousRecordValue(db, 3, 3), 11);
  EXPECT_DOUBLE_EQ(Recalculation::PreviousRecordValue(db, 3, kAppendIndex), 13);  // a new record follows the last
  // A field number beyond the layout yields 0 rather than failing.
  EXPECT_DOUBLE_EQ(Recalculation::PreviousRecordValue(db, 150, 3), 0);
}

// Field 10 Text, 11 Integer, 12 Float, 13 Pop-Up, 14 Note, 15 Text; field 16 is the Conditional field.
class ConditionalTest : public RecalcTest {
 protected:
  // Adds six typed fields as left and right operands for the Conditional field 16. Field 13's
  // pop-up gets one item, "Open", so a pop-up operand can compare by item text.
  void SetUp() override {
    RecalcTest::SetUp();
    int types[] = {kFieldText, kFieldInteger, kFieldFloat, kFieldPopup, kFieldNote, kFieldText};
    for (int j = 0; j < 6; ++j) db.Layout().SetFieldType(10 + j, types[j]);
    db.Popups().AddPopupItem("Open", 13);
  }
};

// Operators by these cases: 0 equal, 1 not equal, 2 less, 3 less or equal, 4 greater. Number 9 is
// none of them and picks the false text. Text less compares "10" < "9" as numbers, which is false,
// so "n".
TEST_F(ConditionalTest, RuleByTheLeftFieldType) {
  struct Case {
    const char* what;
    int op, left, right;
    const char* constant;
    const char* leftValue;
    const char* rightValue;  // value of field 15 (Text) or 12 (Float) when the right field is one
    const char* expected;
  } cases[] = {
      {"text equal is exact", 0, 10, -1, "Open", "open", nullptr, "n"},
      {"text equal", 0, 10, -1, "Open", "Open", nullptr, "y"},
      {"text not equal", 1, 10, -1, "abd", "abc", nullptr, "y"},
      {"text less reads numbers", 2, 10, -1, "9", "10", nullptr, "n"},
      {"text greater reads numbers", 4, 10, -1, "9", "10", nullptr, "y"},
      {"note equal is exact", 1, 14, -1, "Open", "Open", nullptr, "n"},
      {"pop-up by its item text", 0, 13, -1, "Open", "Open", nullptr, "y"},
      {"pop-up without item", 0, 13, -1, "No Value", "", nullptr, "y"},
      {"float equal as numbers", 0, 12, -1, "2.5", "2.50", nullptr, "y"},
      {"float and a decimal-comma constant", 0, 12, -1, "2,5", "2.5", nullptr, "y"},
      {"integer equal", 0, 11, -1, "5", "5", nullptr, "y"},
      {"integer less or equal", 3, 11, -1, "4", "5", nullptr, "n"},
      {"integer against a float field", 5, 11, 12, nullptr, "5", "5.0", "y"},
      {"text against a text field", 0, 10, 15, nullptr, "same", "same", "y"},
      {"text against another text field", 0, 10, 15, nullptr, "same", "Same", "n"},
      {"no left field reads 0", 0, -1, -1, "0", nullptr, nullptr, "y"},
      {"unknown operator", 9, 11, -1, "5", "5", nullptr, "n"},
  };
  for (const Case& c : cases) {
    // -1 in a chosen-field position makes the Conditional write the given text, "y" or "n",
    // instead of copying a field.
    SetConditional(db, 16, c.op, c.left, c.right, c.constant, -1, "y", -1, "n");
    FullBuffer b(db);
    // Left and right values are written only when the case names a field. The "no left field" case
    // compares the constant "0" with an implicit 0.
    if (c.left >= 0 && c.leftValue) SetFieldFromText(db, c.left, c.leftValue, &db, b.data.get());
    if (c.right >= 0 && c.rightValue) SetFieldFromText(db, c.right, c.rightValue, &db, b.data.get());
    EXPECT_EQ(Recalculation::EvaluateConditionalField(db, 16, &db, b.data.get(), 0), 0) << c.what;
    EXPECT_EQ(SlotText(b, 16), c.expected) << c.what;
  }
}

TEST_F(ConditionalTest, ChosenTextsFromFields) {
  // With null texts, the result is copied from field 10 when true and from field 13 when false. A
  // pop-up field supplies its item's text.
  SetConditional(db, 16, 4, 11, -1, "10", 10, nullptr, 13, nullptr);  // amount > 10: field 10, else 13
  FullBuffer b(db);
  SetFieldFromText(db, 10, "big", &db, b.data.get());
  SetFieldFromText(db, 13, "Open", &db, b.data.get());
  SetFieldFromText(db, 11, "11", &db, b.data.get());
  // Amount 11 > 10 picks field 10, "big". After amount 3 the false branch copies the pop-up's
  // "Open".
  Recalculation::EvaluateConditionalField(db, 16, &db, b.data.get(), 0);
  EXPECT_EQ(SlotText(b, 16), "big");
  EXPECT_EQ(db.IsFieldChanged(16), 1);
  SetFieldFromText(db, 11, "3", &db, b.data.get());
  Recalculation::EvaluateConditionalField(db, 16, &db, b.data.get(), 0);
  EXPECT_EQ(SlotText(b, 16), "Open");
}

// Field 10 is an encrypted operand. With the record's sync header flags set to 0x20, evaluation
// refuses while the target field 16 is itself not encrypted.
TEST_F(ConditionalTest, EncryptedOperands) {
  SetConditional(db, 16, 0, 10, -1, "a", -1, "y", -1, "n");
  EditLayout(db, [&](auto& layout) { layout.fields[10].encrypted = 1; });
  FullBuffer b(db);
  RecordSyncHeader header;
  header.flags = 0x20;
  PutRecordSyncHeader(header, b.data.get());
  SetFieldValue(16, "old", b.data.get(), db);
  EXPECT_EQ(Recalculation::EvaluateConditionalField(db, 16, &db, b.data.get(), 0), -1);
  EditLayout(db, [&](auto& layout) { layout.fields[16].encrypted = 1; });
  // Once field 16 is encrypted too, the call succeeds but leaves the stored "old" untouched. Even
  // a null buffer then returns 0, unlike the -1 a Calculated field gives.
  EXPECT_EQ(Recalculation::EvaluateConditionalField(db, 16, &db, b.data.get(), 0), 0);
  EXPECT_EQ(SlotText(b, 16), "old");
  EXPECT_EQ(Recalculation::EvaluateConditionalField(db, 16, &db, nullptr, 0), 0);
}

// For 25 records the progress shows begin with the count, then steps at 0, 0, 10 and 20, and then
// end. A finished run clears pendingRecalc. The last total is 1 + 1 = 2.
TEST_F(RecalcTest, ProgressMovesEveryTenthRecord) {
  std::vector<int> amounts(25, 1);
  AddAmounts(amounts);
  EditLayout(db, [&](auto& layout) { layout.pendingRecalc = 102; });
  EXPECT_EQ(db.Recalculate(0), 0);
  EXPECT_EQ(host.progress, (std::vector<std::string>{"begin:Recalculating Fields...:25", "step:0", "step:0",
                                                     "step:10", "step:20", "end"}));
  EXPECT_EQ(db.GetInfo().pendingRecalc, 0u);
  EXPECT_EQ(Column(4).back(), "2");

  host.progress.clear();
  // In quiet mode a recalculation reports no progress at all.
  db.SetQuiet(1);
  EXPECT_EQ(db.Recalculate(12), 0);
  EXPECT_TRUE(host.progress.empty());
}

// Turning fields 2 and 4 into Text leaves no calculation. A run still reports begin and end and
// still clears the pending mark.
TEST_F(RecalcTest, LayoutWithoutCalculations) {
  db.Layout().SetFieldType(2, kFieldText);
  db.Layout().SetFieldType(4, kFieldText);
  AddAmounts({1, 2});
  EditLayout(db, [&](auto& layout) { layout.pendingRecalc = 104; });
  EXPECT_EQ(db.Recalculate(0), 0);
  EXPECT_EQ(db.GetInfo().pendingRecalc, 0u);
  EXPECT_EQ(host.progress, (std::vector<std::string>{"begin:Recalculating Fields...:2", "end"}));
}

TEST_F(RecalcTest, RecalculationAfterAChange) {
  AddAmounts({5, 7, 11, 13});
  db.Recalculate(0);
  // Drops the marks the full recalculation left, so only the marks set below decide what
  // RecalculateAfterChange does.
  Recalculation::ClearChangedFields(db);

  // A changed amount feeds the next record's running total: recalculate from the changed record on.
  SetAmount(1, 100);
  db.MarkFieldChanged(3);
  host.progress.clear();
  // Amounts become 5, 100, 11, 13. Record 1 gives 5+100=105 and record 2 gives 100+11=111. Record
  // 3 is unchanged at 11+13=24. The first step reports the starting record, 1.
  EXPECT_EQ(db.RecalculateAfterChange(1, 1), 0);
  EXPECT_EQ(Column(4), (std::vector<std::string>{"5", "105", "111", "24"}));
  ASSERT_FALSE(host.progress.empty());
  EXPECT_EQ(host.progress[1], "step:1");

  // A change that no previous-record operand reads recalculates nothing else.
  SetAmount(2, 1);
  Recalculation::ClearChangedFields(db);
  // Only field 0 is marked. No previous-record operand reads it, so nothing runs, and record 3's
  // total stays 24 although record 2's amount is now 1.
  db.MarkFieldChanged(0);
  host.progress.clear();
  EXPECT_EQ(db.RecalculateAfterChange(2), 0);
  EXPECT_TRUE(host.progress.empty());
  EXPECT_EQ(Column(4)[3], "24");

  // A record that moved: previous-record values are recalculated from the lower position.
  EXPECT_EQ(db.RecalculateAfterChange(3, 2), 0);
  // Recalculating from the lower position, 2: record 2 is 100+1=101 and record 3 is 1+13=14.
  EXPECT_EQ(Column(4), (std::vector<std::string>{"5", "105", "101", "14"}));
  EXPECT_EQ(host.progress[1], "step:2");
}

TEST_F(RecalcTest, DependencyThroughSameRecordOperands) {
  // Field 6 = field 4 x 2 follows the running total; field 7 Conditional on field 6 with the walk stopped.
  SetCalculated(db, 6, {Token(kTokenField, 5), Token(kTokenInteger, 2), Token(kTokenOperator, 1)},
                kResultInteger);
  SetConditional(db, 7, 4, 6, -1, "0", -1, "y", -1, "n");
  db.Layout().SetFieldType(4, kFieldText);  // field 6 now depends on nothing that changes
  db.MarkFieldChanged(3);
  // With field 4 made Text, no calculation reaches the changed field 3.
  EXPECT_EQ(Recalculation::CalculationsDependOnChanges(db), 0);
  SetCalculated(db, 4, {Token(kTokenField, -4), Token(kTokenField, 4), Token(kTokenOperator, 2)},
                kResultInteger);
  // Restoring field 4's formula links 7 → 6 → 4 → 3, and field 3 is marked changed.
  EXPECT_EQ(Recalculation::CalculationsDependOnChanges(db), 1);
  EXPECT_EQ(Recalculation::PreviousRecordOperandChanged(db, 4), 1);
  {
    Recalculation::DependencyWalk walk;
    EXPECT_EQ(Recalculation::FieldDependsOnChanges(db, 7, walk), 1);  // 7 -> 6 -> 4
    // A DependencyWalk remembers fields already visited, so each walk reports a field at most
    // once. A fresh query needs a fresh walk.
    EXPECT_EQ(Recalculation::FieldDependsOnChanges(db, 6, walk), 0);  // visited by that walk
  }
  EditLayout(db, [&](auto& layout) { layout.fields[7].formulaFlags = 0x01; });  // the left operand is not followed
  Recalculation::DependencyWalk walk;
  EXPECT_EQ(Recalculation::FieldDependsOnChanges(db, 7, walk), 0);
  db.ClearFieldChanged(3);
  // With field 3's mark cleared, no marked field remains for any calculation to depend on.
  EXPECT_EQ(Recalculation::CalculationsDependOnChanges(db), 0);
}

TEST_F(RecalcTest, PreviousRecordQuestions) {
  // Field 4 reads a previous record directly; field 2 reads only its own record.
  EXPECT_EQ(Recalculation::UsesPreviousRecord(db, 4), 1);
  EXPECT_EQ(Recalculation::UsesPreviousRecord(db, 2), 0);
  EXPECT_EQ(db.HasPreviousRecordCalculations(), 1);
  SetConditional(db, 8, 0, 4, -1, "1", -1, "a", -1, "b");
  // FieldUsesPreviousRecord follows other fields: a Conditional counts when its left operand or a
  // chosen field uses a previous record. UsesPreviousRecord looks only at the field's own formula.
  EXPECT_EQ(Recalculation::FieldUsesPreviousRecord(db, 8), 1);  // through its left operand
  SetConditional(db, 8, 0, 2, -1, "1", 4, nullptr, -1, "b");
  EXPECT_EQ(Recalculation::FieldUsesPreviousRecord(db, 8), 1);  // through its true field
  SetConditional(db, 8, 0, 2, -1, "1", -1, "a", -1, "b");
  EXPECT_EQ(Recalculation::FieldUsesPreviousRecord(db, 8), 0);
  SetCalculated(db, 9, {Token(kTokenField, 0)}, kResultNumber4);  // an operand byte of 0
  EXPECT_EQ(Recalculation::FieldUsesPreviousRecord(db, 9), 1);
  EXPECT_EQ(Recalculation::UsesPreviousRecord(db, 9), 0);
  SetCalculated(db, 9, {Token(kTokenField, -120)}, kResultNumber4);  // names no field
  EXPECT_EQ(Recalculation::UsesPreviousRecord(db, 9), 0);
  db.Layout().SetFieldType(4, kFieldInteger);
  // With field 4 no longer calculated, no remaining formula reads a previous record.
  EXPECT_EQ(db.HasPreviousRecordCalculations(), 0);
}

TEST_F(RecalcTest, FormulasThatReferToThemselvesEnd) {
  // Field 20 = field 21 + previous field 20; field 21 = field 20 + 1; field 22 Conditional on itself.
  SetCalculated(db, 20, {Token(kTokenField, 22), Token(kTokenField, -21), Token(kTokenOperator, 2)},
                kResultInteger);
  SetCalculated(db, 21, {Token(kTokenField, 21), Token(kTokenInteger, 1), Token(kTokenOperator, 2)},
                kResultInteger);
  SetConditional(db, 22, 0, 22, 22, nullptr, 22, nullptr, 22, nullptr);
  // Field 21 uses a previous record only through field 20. Field 22 refers only to itself, so it
  // reports none.
  EXPECT_EQ(Recalculation::FieldUsesPreviousRecord(db, 21), 1);
  EXPECT_EQ(Recalculation::FieldUsesPreviousRecord(db, 22), 0);
  db.MarkFieldChanged(20);
  EXPECT_EQ(Recalculation::CalculationsDependOnChanges(db), 1);
  AddAmounts({1, 2, 3});
  EXPECT_EQ(db.Recalculate(0), 0);
  // Sorting by field 21 is refused.
  EXPECT_EQ(CanSortByField(db, 21, 0), 0);
}

TEST_F(RecalcTest, SortingByACalculatedFieldResorts) {
  // Field 5 = 0 - amount sorts the records by descending amount; the running total follows the new order.
  SetCalculated(db, 5, {Token(kTokenInteger, 0), Token(kTokenField, 4), Token(kTokenOperator, 3)},
                kResultInteger);
  EditLayout(db, [&](auto& layout) { layout.sortKeys[0] = {5, 1}; });
  AddAmounts({5, 7, 11, 13});
  EXPECT_EQ(db.Recalculate(0), 0);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"13", "11", "7", "5"}));
  // Totals follow the sorted order: 13, 13+11=24, 11+7=18, 7+5=12.
  EXPECT_EQ(Column(4), (std::vector<std::string>{"13", "24", "18", "12"}));
  EXPECT_EQ(db.GetInfo().resortPending, 0);
  std::vector<std::string> texts;
  for (const std::string& p : host.progress)
    if (p.rfind("begin:", 0) == 0) texts.push_back(p);
  // Three passes: the calculations, a resort because the sort key is calculated, and then the
  // previous-record fields again in the new order.
  EXPECT_EQ(texts, (std::vector<std::string>{"begin:Recalculating Fields...:4", "begin:Resorting...:4",
                                             "begin:Recalculating Previous Record Calculations...:4"}));
}

TEST_F(RecalcTest, PendingResortSortsBeforeRecalculating) {
  // Sort direction 0 orders amounts descending here and 1 ascending, as the two columns below
  // show.
  EditLayout(db, [&](auto& layout) { layout.sortKeys[0] = {3, 0}; });
  AddAmounts({5, 13, 7});
  db.Layout().RequestResort();
  // Although the recalculation is asked from record 2, the pending resort runs first, and the
  // totals are rebuilt from record 0 in sorted order.
  EXPECT_EQ(db.Recalculate(2), 0);
  EXPECT_EQ(db.GetInfo().resortPending, 0);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"13", "7", "5"}));
  EXPECT_EQ(Column(4), (std::vector<std::string>{"13", "20", "12"}));  // from record 0 after the sort
  EXPECT_EQ(host.progress[1], "begin:Resorting...:3");

  EditLayout(db, [&](auto& layout) { layout.sortKeys[0] = {3, 1}; });
  db.Layout().RequestResort();
  // SortAndRecalculate does both in one call: ascending amounts 5, 7, 13 give totals 5, 12, 20.
  EXPECT_EQ(db.SortAndRecalculate(), 0);
  EXPECT_EQ(db.GetInfo().resortPending, 0);
  EXPECT_EQ(Column(3), (std::vector<std::string>{"5", "7", "13"}));
  EXPECT_EQ(Column(4), (std::vector<std::string>{"5", "12", "20"}));
}

TEST_F(RecalcTest, UnchangedRecordsKeepTheirStamp) {
  AddAmounts({5, 7});
  // Records built by AddTextRecord carry no sync header, and the stamp comparison below needs one
  // on each record.
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {  // give the records headers, as AddRecord does
    RecordSyncHeader h;
    db.NewRecordSyncHeader(&h);
    db.SetRecordHeader(i, h);
  }
  db.Recalculate(0);
  RecordSyncHeader before0, before1;
  db.GetRecordHeader(0, &before0);
  db.GetRecordHeader(1, &before1);
  clock.Advance(3600);
  db.SetModified(0);
  // Attributes are zeroed so the 0x40 checks below see only bits set by the next recalculation.
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) MutableEntry(db, i)->attributes = 0;

  // Nothing differs, so no record is written. The modified stamp, the 0x40 bit and the database's
  // modified flag all stay as they were.
  EXPECT_EQ(db.Recalculate(0), 0);
  RecordSyncHeader after;
  db.GetRecordHeader(0, &after);
  EXPECT_EQ(after.modified, before0.modified);
  EXPECT_EQ(db.GetRecordEntry(0)->attributes & 0x40, 0);
  EXPECT_EQ(db.IsModified(), 0);

  // Record 1's total becomes 6+7=13, so it is rewritten. It gets a new stamp under the advanced
  // clock and the 0x40 bit.
  SetAmount(0, 6);  // record 1's running total changes with it
  MutableEntry(db, 1)->attributes = 0;
  db.Recalculate(0);
  db.GetRecordHeader(1, &after);
  EXPECT_NE(after.modified, before1.modified);
  EXPECT_EQ(db.GetRecordEntry(1)->attributes & 0x40, 0x40);
  EXPECT_EQ(FieldText(db, 1, 4), "13");
}

TEST_F(RecalcTest, RecalculateRecordFailures) {
  AddAmounts({1});
  uint32_t p = 5;
  // Index 5 is past the single record. A previous-record pass from record 3 is out of range too.
  // Neither is clamped; both return -1.
  EXPECT_EQ(Recalculation::RecalculateRecord(db, &p, 0), -1);
  EXPECT_EQ(Recalculation::RecalculatePreviousRecordFields(db, 3), -1);
  EXPECT_EQ(db.RecalculateRecordFields(&db, nullptr, 0), -1);
}

// Under the data-exchange profile nothing is recalculated. The pending mark stays 102, every
// record image stays byte-identical and no progress is shown, yet both calls return 0.
TEST_F(RecalcTest, ToolBuildsDoNotRecalculate) {
  SetEngineProfile(DataExchangeProfile());
  AddAmounts({5, 7});
  std::vector<Bytes> before;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    const RecordEntry* e = db.GetRecordEntry(i);
    before.emplace_back(e->image.get(), e->image.get() + e->size);
  }
  EditLayout(db, [&](auto& layout) { layout.pendingRecalc = 102; });
  db.MarkFieldChanged(3);
  EXPECT_EQ(db.Recalculate(0), 0);
  EXPECT_EQ(db.RecalculateAfterChange(0, 1), 0);
  EXPECT_EQ(db.GetInfo().pendingRecalc, 102u);
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    const RecordEntry* e = db.GetRecordEntry(i);
    EXPECT_EQ(Bytes(e->image.get(), e->image.get() + e->size), before[i]);
  }
  EXPECT_TRUE(host.progress.empty());
}

}  // namespace
