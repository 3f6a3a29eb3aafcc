// Filters: one table of (filter row, record value) -> passes for every field type, the grouping rules
// (NOT, OR, parentheses) over rows whose results are known, the filter table, the steps through it, the
// link filters and the linked-record helpers.
#include "filters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "formulas.h"
#include "identity.h"
#include "window_links.h"
#include "layout_fixtures.h"

using namespace corvalin;

namespace {

// Fills a 40-byte filter-row bound with raw bytes, such as a little-endian day number or a popup
// key. The bound is zeroed first, so every byte past the copied ones reads as zero. Callers pass
// at most 40 bytes, since the copy length is the vector's size.
void SetBound(char (&member)[40], const std::vector<uint8_t>& bytes) {
  std::memset(member, 0, sizeof member);
  std::memcpy(member, bytes.data(), bytes.size());
}
// The text overload goes through snprintf, so a longer text is cut to 39 characters and the bound
// always ends in a zero byte.
void SetBound(char (&member)[40], const char* text) { std::snprintf(member, sizeof member, "%s", text); }

// 15 March 2004, a Monday, at 10:00.
constexpr std::time_t kMarch15 = 1079344800;

// One case of the type table: the type given to field 1, a lambda that writes only the bounds that
// type reads, the bytes stored for field 1 and whether the single row should pass.
struct RowCase {
  const char* name;
  int type;
  std::function<void(FilterRow&)> row;
  std::vector<uint8_t> value;  // empty with missing = true: the record lacks the field
  bool passes;
  // Read only when type is kFieldCalculated, where it is handed to setResultType; an unknown value
  // such as 9 makes the row fail.
  int resultType = 0;
  // When true the image ends after field 0, so field 1 is absent and value is not stored at all.
  bool missing = false;
};

class FilterRowTable : public EngineTest, public ::testing::WithParamInterface<RowCase> {};

// Each case builds a two-field database (text at 0, the tested type at 1), enables filter row 0 on
// field 1 and evaluates that one row against a built record image.
TEST_P(FilterRowTable, EvaluatesRow) {
  // Date presets are measured from this fixed clock, so today, last month and last X days give the
  // same results on any day the test runs.
  clock.Set(kMarch15);
  const RowCase& c = GetParam();
  CorvalinPDB db;
  SetField(db, 0, kFieldText);
  if (c.type == kFieldCalculated) SetField(db, 1, c.type).setResultType(c.resultType);
  else SetField(db, 1, c.type);
  // The row is copied out of the layout; enabled, field 1 and the bounds 0 to 65000 are set before
  // the case's lambda, so integer cases override only low and high.
  FilterRow row = db.GetInfo().filterRows[0];
  row.enabled = 1;
  row.field = 1;
  row.low = 0;
  row.high = 65000;
  c.row(row);
  // The edited copy must be written back through the layout; the evaluation reads the database's
  // row, not this local copy.
  db.Layout().SetFilterRow(0, row);
  ImageBuilder b;
  // Field 0 always carries a text so that the tested value sits at field 1 of the image, matching
  // row.field.
  b.Text("other");
  if (!c.missing) b.Bytes(c.value);
  std::vector<uint8_t> image = b.End();
  // EvaluateFilterRow returns an int; the case's bool is compared as 1 for pass and 0 for fail.
  EXPECT_EQ(c.passes ? 1 : 0, EvaluateFilterRow(db, 0, image.data(), static_cast<uint32_t>(image.size())));
}

// One fixed sync header serves as the parent whose key the linked values and the link filters
// below carry.
const RecordSyncHeader kParent = TestHeader();
// The day number of the clock's day; DateLastXDays with high 3 passes a date exactly three days
// back, so that span includes its far end.
const int32_t kTodayNumber = DayNumber(3, 15, 2004);

// Worked cases: Le32(0xFFFFFFFD) is -3 as a signed 32-bit value, inside -5 to 5. UniqueUnsigned
// passes 0xFFFFFFF0 with high -1, so unique values are compared unsigned. The text "3725" passes
// between 1:00 and 2:00, as it does when read as seconds (1:02:05). An hour of 255 lies above
// every bound, and an unknown date preset (40) falls back to the text bounds. Image, link,
// external and relationship rows pass any value, but still fail when the field is absent.
INSTANTIATE_TEST_SUITE_P(
    ByType, FilterRowTable,
    ::testing::Values(
        RowCase{"TextContains", kFieldText, [](FilterRow& r) { SetBound(r.text1, "ELL"); }, TextValue("Hello"), true},
        RowCase{"TextMissingPart", kFieldText, [](FilterRow& r) { SetBound(r.text1, "xyz"); }, TextValue("Hello"), false},
        RowCase{"TextAccentsFold", kFieldText, [](FilterRow& r) { SetBound(r.text1, "\xC9T\xC9"); },
                TextValue("l'\xE9t\xE9"), true},
        RowCase{"TextEmptySearchEmptyValue", kFieldText, [](FilterRow&) {}, TextValue(""), true},
        RowCase{"TextEmptySearchZeroLength", kFieldText, [](FilterRow&) {}, {}, true},
        RowCase{"TextEmptySearchFilledValue", kFieldText, [](FilterRow&) {}, TextValue("x"), false},
        RowCase{"TextFieldMissing", kFieldText, [](FilterRow&) {}, {}, false, 0, true},
        RowCase{"NoteContains", kFieldNote, [](FilterRow& r) { SetBound(r.text1, "b"); }, TextValue("abc"), true},
        RowCase{"DbPopupContains", kFieldDbPopup, [](FilterRow& r) { SetBound(r.text1, "c"); }, TextValue("abc"), true},
        RowCase{"ConditionalContains", kFieldConditional, [](FilterRow& r) { SetBound(r.text1, "q"); }, TextValue("abc"),
                false},
        RowCase{"IntegerInRange", kFieldInteger, [](FilterRow& r) { r.low = -5; r.high = 5; }, Le32(0xFFFFFFFD), true},
        RowCase{"IntegerAboveRange", kFieldInteger, [](FilterRow& r) { r.low = -5; r.high = 5; }, Le32(6), false},
        RowCase{"UniqueUnsigned", kFieldUnique, [](FilterRow& r) { r.low = 1; r.high = -1; }, Le32(0xFFFFFFF0), true},
        RowCase{"UniqueBelow", kFieldUnique, [](FilterRow& r) { r.low = 10; r.high = 20; }, Le32(9), false},
        RowCase{"FloatInRange", kFieldFloat, [](FilterRow& r) { SetBound(r.text1, "1.5"); SetBound(r.text2, "2.5"); },
                TextValue("2.25"), true},
        RowCase{"FloatCommaValue", kFieldFloat, [](FilterRow& r) { SetBound(r.text1, "1.5"); SetBound(r.text2, "2.5"); },
                TextValue("2,25"), true},
        RowCase{"FloatCommaBounds", kFieldFloat, [](FilterRow& r) { SetBound(r.text1, "2,3"); SetBound(r.text2, "9"); },
                TextValue("2.25"), false},
        RowCase{"FloatEmptyReadsZero", kFieldFloat, [](FilterRow& r) { SetBound(r.text1, "0"); SetBound(r.text2, "1"); },
                {}, true},
        RowCase{"PopupSameKey", kFieldPopup, [](FilterRow& r) { SetBound(r.text1, std::vector<uint8_t>(14, 7)); },
                std::vector<uint8_t>(14, 7), true},
        RowCase{"PopupOtherKey", kFieldPopup, [](FilterRow& r) { SetBound(r.text1, std::vector<uint8_t>(14, 7)); },
                std::vector<uint8_t>(14, 8), false},
        RowCase{"CheckBoxSet", kFieldCheckBox, [](FilterRow& r) { r.low = 1; }, {1}, true},
        RowCase{"CheckBoxClear", kFieldCheckBox, [](FilterRow& r) { r.low = 1; }, {0}, false},
        RowCase{"DateCustomRange", kFieldDate,
                [](FilterRow& r) { r.low = 0; SetBound(r.text1, Le32(100)); SetBound(r.text2, Le32(200)); }, Le32(150),
                true},
        RowCase{"DateCustomOutside", kFieldDate,
                [](FilterRow& r) { r.low = 0; SetBound(r.text1, Le32(100)); SetBound(r.text2, Le32(200)); }, Le32(201),
                false},
        RowCase{"DateUnknownPresetUsesTexts", kFieldDate,
                [](FilterRow& r) { r.low = 40; SetBound(r.text1, Le32(100)); SetBound(r.text2, Le32(200)); },
                Le32(100), true},
        RowCase{"DateNoDatePreset", kFieldDate, [](FilterRow& r) { r.low = kNoDate; }, Le32(0), true},
        RowCase{"DateNoDatePresetFails", kFieldDate, [](FilterRow& r) { r.low = kNoDate; }, Le32(5), false},
        RowCase{"DateToday", kFieldDate, [](FilterRow& r) { r.low = ::kToday; }, Le32(static_cast<uint32_t>(kTodayNumber)),
                true},
        RowCase{"DateLastMonth", kFieldDate, [](FilterRow& r) { r.low = kLastMonth; },
                Le32(static_cast<uint32_t>(DayNumber(2, 29, 2004))), true},
        RowCase{"DateLastMonthNotThisMonth", kFieldDate, [](FilterRow& r) { r.low = kLastMonth; },
                Le32(static_cast<uint32_t>(DayNumber(3, 1, 2004))), false},
        RowCase{"DateLastXDays", kFieldDate, [](FilterRow& r) { r.low = kLastXDays; r.high = 3; },
                Le32(static_cast<uint32_t>(kTodayNumber - 3)), true},
        RowCase{"TimeInRange", kFieldTime,
                [](FilterRow& r) { SetBound(r.text1, TimeValue(8, 0, 0)); SetBound(r.text2, TimeValue(17, 0, 0)); },
                TimeValue(12, 30, 0), true},
        RowCase{"TimeUpperBoundInclusive", kFieldTime,
                [](FilterRow& r) { SetBound(r.text1, TimeValue(8, 0, 0)); SetBound(r.text2, TimeValue(17, 0, 0)); },
                TimeValue(17, 0, 0), true},
        RowCase{"TimeNoTimeAboveAll", kFieldTime,
                [](FilterRow& r) { SetBound(r.text1, TimeValue(8, 0, 0)); SetBound(r.text2, TimeValue(17, 0, 0)); },
                TimeValue(255, 0, 0), false},
        RowCase{"LinkedTextContains", kFieldLinked, [](FilterRow& r) { SetBound(r.text1, "par"); },
                LinkedValue(3, kParent, "Parent"), true},
        RowCase{"LinkedKeyOnlyFails", kFieldLinked, [](FilterRow&) {}, std::vector<uint8_t>(24, 0), false},
        RowCase{"CalculatedNumber", kFieldCalculated,
                [](FilterRow& r) { SetBound(r.text1, "1"); SetBound(r.text2, "2"); }, TextValue("1.5000"), true,
                kResultNumber4},
        RowCase{"CalculatedInteger", kFieldCalculated, [](FilterRow& r) { r.low = -3; r.high = 3; }, TextValue("-2.9"),
                true, kResultInteger},
        RowCase{"CalculatedIntegerOutside", kFieldCalculated, [](FilterRow& r) { r.low = -3; r.high = 3; },
                TextValue("4"), false, kResultInteger},
        RowCase{"CalculatedTime", kFieldCalculated,
                [](FilterRow& r) { SetBound(r.text1, TimeValue(1, 0, 0)); SetBound(r.text2, TimeValue(2, 0, 0)); },
                TextValue("3725"), true, kResultTime},
        RowCase{"CalculatedDate", kFieldCalculated,
                [](FilterRow& r) { SetBound(r.text1, Le32(100)); SetBound(r.text2, Le32(200)); }, TextValue("201"), false,
                kResultDate},
        RowCase{"CalculatedUnknownResultNever", kFieldCalculated, [](FilterRow&) {}, TextValue("1"), false, 9},
        RowCase{"ImageAlways", kFieldImage, [](FilterRow&) {}, {0}, true},
        RowCase{"LinkAlways", kFieldLink, [](FilterRow&) {}, Le32(1), true},
        RowCase{"ExternalAlways", kFieldExternal, [](FilterRow&) {}, TextValue("x"), true},
        RowCase{"RelationshipAlways", kFieldRelationship, [](FilterRow&) {}, {}, true},
        RowCase{"AlwaysTypeStillNeedsField", kFieldImage, [](FilterRow&) {}, {}, false, 0, true},
        RowCase{"UnknownTypeFails", 19, [](FilterRow&) {}, TextValue("x"), false}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// ---- Grouping: six Check-Box fields, row r passes exactly when bit r of the record is set ----

struct GroupRow {
  // A disabled row takes no part at all; its NOT, OR and group marks are ignored with it.
  bool enabled;
  uint8_t flags;  // 0x01 NOT, 0x02 OR
  uint8_t group;  // 0x01 "(", 0x02 ")"
};

// One grouping scenario. Rows past the listed ones keep the layout's stored settings. Each pair
// gives a bit pattern and the EvaluateFilters result expected for it.
struct GroupCase {
  const char* name;
  std::vector<GroupRow> rows;
  std::vector<std::pair<unsigned, int>> bitsToResult;  // bit r = value of row r
};

class FilterGroupTable : public EngineTest, public ::testing::WithParamInterface<GroupCase> {};

// Every one of the kFilterRowCount rows gets a check-box field of its own with low 1, so row r
// passes exactly when byte r of the image is 1.
TEST_P(FilterGroupTable, EvaluatesLeftToRight) {
  const GroupCase& c = GetParam();
  CorvalinPDB db;
  for (int r = 0; r < kFilterRowCount; ++r) {
    SetField(db, r, kFieldCheckBox);
    FilterRow row = db.GetInfo().filterRows[r];
    // NoRowEnabled gives -1 for both 0 and 63, which shows the stored rows start disabled and that
    // -1 is the result when no row takes part.
    if (r < static_cast<int>(c.rows.size())) {
      row.enabled = c.rows[r].enabled;
      row.flags = c.rows[r].flags;
      row.group = c.rows[r].group;
    }
    row.field = r;
    row.low = 1;
    db.Layout().SetFilterRow(r, row);
  }
  for (const auto& [bits, expected] : c.bitsToResult) {
    ImageBuilder b;
    // One byte per field, with bit r of bits going to field r: 0b101 stores 1, 0, 1, 0, 0, 0.
    for (int r = 0; r < kFilterRowCount; ++r) b.Bytes({static_cast<uint8_t>((bits >> r) & 1)});
    std::vector<uint8_t> image = b.End();
    // The result is 1 for pass, 0 for fail and -1 when no row is enabled; the message names the
    // case and the bits so a failing pattern can be traced.
    EXPECT_EQ(expected, EvaluateFilters(db, image.data(), static_cast<uint32_t>(image.size())))
        << c.name << " bits " << bits;
  }
}

// NOT shares its value with OPEN, and OR with CLOSE, because they go into different members: flags
// and group.
constexpr uint8_t NOT = 0x01, OR = 0x02, OPEN = 0x01, CLOSE = 0x02;

// Traces of StrictlyLeftToRight: 0b101 gives r0=1, r1=0, r2=1, so (1 OR 0) AND 1 = 1; 0b011 gives
// (1 OR 1) AND 0 = 0. In SixRows, 0b001000 sets only row 3, its NOT makes it 0, and everything
// else is 0, so the result is 0. With all bits clear, the NOT row alone gives 1.
INSTANTIATE_TEST_SUITE_P(
    Rules, FilterGroupTable,
    ::testing::Values(
        GroupCase{"NoRowEnabled", {}, {{0u, -1}, {63u, -1}}},
        GroupCase{"SingleRow", {{true, 0, 0}}, {{0u, 0}, {1u, 1}}},
        GroupCase{"Not", {{true, NOT, 0}}, {{0u, 1}, {1u, 0}}},
        // r0 OR r1 AND r2 is ((r0 OR r1) AND r2).
        GroupCase{"StrictlyLeftToRight",
                  {{true, 0, 0}, {true, OR, 0}, {true, 0, 0}},
                  {{0b001u, 0}, {0b110u, 1}, {0b101u, 1}, {0b100u, 0}, {0b011u, 0}}},
        // r0 OR (r1 AND r2).
        GroupCase{"GroupAfterOr",
                  {{true, 0, 0}, {true, OR, OPEN}, {true, 0, CLOSE}},
                  {{0b001u, 1}, {0b110u, 1}, {0b010u, 0}, {0b000u, 0}}},
        // r0 AND (NOT r1 OR r2): the NOT of a group's first row inverts that row alone.
        GroupCase{"NotOnFirstRowOfGroup",
                  {{true, 0, 0}, {true, NOT, OPEN}, {true, OR, CLOSE}},
                  {{0b011u, 0}, {0b001u, 1}, {0b111u, 1}, {0b000u, 0}}},
        // (r0 OR r1) AND r2: a group at the first row.
        GroupCase{"GroupAtFirstRow",
                  {{true, 0, OPEN}, {true, OR, CLOSE}, {true, 0, 0}},
                  {{0b001u, 0}, {0b110u, 1}, {0b101u, 1}, {0b011u, 0}}},
        // r0 AND (r1 OR (r2 AND r3)) OR r4: one ")" closes both groups.
        GroupCase{"NestedGroupsClosedTogether",
                  {{true, 0, 0}, {true, 0, OPEN}, {true, OR, OPEN}, {true, 0, CLOSE}, {true, OR, 0}},
                  {{0b10000u, 1}, {0b01101u, 1}, {0b00101u, 0}, {0b00011u, 1}, {0b01100u, 0}}},
        // Disabled rows take no part, also when they carry the group marks.
        GroupCase{"DisabledRowsSkipped",
                  {{true, 0, 0}, {false, OR, OPEN}, {true, OR, 0}},
                  {{0b001u, 1}, {0b010u, 0}, {0b100u, 1}}},
        // A ")" without an open group does not end the top level.
        GroupCase{"StrayCloseIgnored", {{true, 0, CLOSE}, {true, 0, 0}}, {{0b01u, 0}, {0b11u, 1}}},
        // All six rows joined by OR with a NOT in the middle.
        GroupCase{
            "SixRows",
            {{true, 0, 0}, {true, OR, 0}, {true, OR, 0}, {true, OR | NOT, 0}, {true, OR, 0}, {true, OR, 0}},
            {{0b001000u, 0}, {0b000000u, 1}, {0b101000u, 1}}}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// ---- Records, the filter table and steps ----

class FilterRecordsTest : public EngineTest {
 protected:
  // Ten records with a check box at field 0, set only on records 2, 5 and 7, and the text "recN"
  // at field 1. The filter table is created and bound after the records exist.
  void SetUp() override {
    EngineTest::SetUp();
    SetField(db, 0, kFieldCheckBox);
    SetField(db, 1, kFieldText);
    for (int i = 0; i < 10; ++i) {
      const bool on = i == 2 || i == 5 || i == 7;
      AddImage(db, ImageBuilder().Bytes({static_cast<uint8_t>(on)}).Text("rec" + std::to_string(i)).End());
    }
    // The fixture owns the table, so it outlives every call that fills it through the database.
    table = std::make_unique<FilterTable>();
    db.BindFilterTable(table.get());
  }
  // Enables row 0 on check-box field 0 with low 1; after this only records 2, 5 and 7 pass.
  void FilterOnCheckBox() {
    FilterRow row = db.GetInfo().filterRows[0];
    row.enabled = 1;
    row.field = 0;
    row.low = 1;
    db.Layout().SetFilterRow(0, row);
  }
  CorvalinPDB db;
  std::unique_ptr<FilterTable> table;
};

// With no enabled row, CreateFilterTable returns 1 and lists every record index 0 to 9 in order.
TEST_F(FilterRecordsTest, NoFilterListsEveryRecord) {
  EXPECT_EQ(1, db.CreateFilterTable());
  ASSERT_EQ(10u, table->Count());
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(i, table->entries[i]);
  EXPECT_EQ(0, HasActiveFilter(db));
  // A null link argument means no link filter, so any existing record counts as in the filter.
  EXPECT_NE(0, IsRecordInFilter(db, 9, nullptr));
  EXPECT_EQ(0, IsRecordInFilter(db, 10, nullptr));  // no such record
}

TEST_F(FilterRecordsTest, FilterTableAndPositions) {
  FilterOnCheckBox();
  EXPECT_EQ(1, HasActiveFilter(db));
  db.CreateFilterTable();
  ASSERT_EQ(3u, table->Count());
  EXPECT_EQ(2u, table->entries[0]);
  EXPECT_EQ(5u, table->entries[1]);
  EXPECT_EQ(7u, table->entries[2]);
  // FilterTablePosition gives the index into the table (record 5 is entry 1), or -1 for a record
  // that did not pass.
  EXPECT_EQ(1, FilterTablePosition(db, 5));
  EXPECT_EQ(-1, FilterTablePosition(db, 3));
  // Once the table is unbound, CreateFilterTable returns 0 and every position is -1.
  db.BindFilterTable(nullptr);
  EXPECT_EQ(0, db.CreateFilterTable());
  EXPECT_EQ(-1, FilterTablePosition(db, 5));
}

TEST_F(FilterRecordsTest, StepsForwardAndBack) {
  FilterOnCheckBox();
  struct Step {
    int32_t start;
    int n;
    int backwards;
    int32_t result;
  };
  // Each step starts at a record number and moves n passing records. Starts of -1 and -2 lie
  // before record 0, and stepping back from past the end (10 or 100) lands on 7. An n of 0 or -5
  // behaves like one step here: from -1 to 2, and from 3 to 5.
  const Step steps[] = {
      {-1, 1, 0, 2},   {-2, 1, 0, 2},  {-1, 2, 0, 5}, {-1, 3, 0, 7}, {-1, 4, 0, -1}, {-1, 0, 0, 2},
      {2, 1, 0, 5},    {7, 1, 0, -1},  {7, 1, 1, 5},  {7, 2, 1, 2},  {2, 1, 1, -1},  {-1, 1, 1, -1},
      {100, 1, 0, -1}, {100, 1, 1, 7}, {10, 1, 1, 7}, {9, 1, 0, -1}, {3, -5, 0, 5},
  };
  for (const Step& s : steps) {
    int32_t p = s.start;
    EXPECT_EQ(s.result, StepInFilter(db, &p, s.n, s.backwards, nullptr))
        << "from " << s.start << " n " << s.n << " back " << s.backwards;
    // On failure the position keeps its start value; on success it holds the record found.
    EXPECT_EQ(s.result < 0 ? s.start : s.result, p);
    p = s.start;
    // FindNextInFilter takes the same steps without a link argument and must give the same
    // results.
    EXPECT_EQ(s.result, FindNextInFilter(db, &p, s.n, s.backwards));
  }
  EXPECT_EQ(2, FirstInFilter(db));
  EXPECT_EQ(7, LastInFilter(db));
  EditLayout(db, [&](auto& layout) { layout.filterRows[0].low = 5; });  // nothing passes
  // With nothing passing, FirstInFilter and LastInFilter return 0, not -1 as StepInFilter does.
  EXPECT_EQ(0, FirstInFilter(db));
  EXPECT_EQ(0, LastInFilter(db));
  CorvalinPDB empty;
  int32_t p = -1;
  // A database without records gives -1 from any start.
  EXPECT_EQ(-1, StepInFilter(empty, &p, 1, 0, nullptr));
}

// ---- Link filters ----

class LinkFilterTest : public EngineTest {
 protected:
  // Five child records: 0 and 4 carry link number 42 and the parent's key; 1 has another parent
  // serial, 2 has number 43, and 3 lacks the linked field. Slot 3's entry becomes a link filter
  // for number 42 on field 0 with that parent's key.
  void SetUp() override {
    EngineTest::SetUp();
    SetField(child, 0, kFieldLinked);
    SetField(child, 1, kFieldText);
    RecordSyncHeader other = kParent;
    // Only the serial differs, which is enough for record 1's key to differ from kParent's.
    other.serial = 8;
    AddImage(child, ImageBuilder().Bytes(LinkedValue(42, kParent, "P")).Text("mine 1").End());
    AddImage(child, ImageBuilder().Bytes(LinkedValue(42, other, "P")).Text("other parent").End());
    AddImage(child, ImageBuilder().Bytes(LinkedValue(43, kParent, "P")).Text("other number").End());
    AddImage(child, ImageBuilder().End());  // without the Linked field
    AddImage(child, ImageBuilder().Bytes(LinkedValue(42, kParent, "P")).Text("mine 2").End());
    LinkFilter& entry = *links.Entry(3);
    entry.linkCode = 42;
    entry.linkField = 0;
    RecordKeyOfHeader(kParent, &entry.parentKey);
  }
  // Binds the child database to a window of slot `slot` that links to `linking`.
  void ShowChild(int slot, int linking) {
    window = WindowBinding{&links, slot, linking};
    child.BindWindow(&window);
  }
  // The binding keeps a pointer to links, and the child keeps a pointer to window. With members
  // declared in this order, child is destroyed first, then window, then links.
  WindowLinks links;
  WindowBinding window;
  CorvalinPDB child;
};

TEST_F(LinkFilterTest, MatchesTheParentsChildren) {
  const LinkFilter* link = links.Entry(3);
  EXPECT_NE(0, IsRecordInFilter(child, 0, link));
  EXPECT_EQ(0, IsRecordInFilter(child, 1, link));  // another parent's key
  EXPECT_EQ(0, IsRecordInFilter(child, 2, link));  // another link number
  EXPECT_EQ(0, IsRecordInFilter(child, 3, link));
  EXPECT_NE(0, IsRecordInFilter(child, 4, link));
  // A link filter without a field restricts nothing.
  LinkFilter none = *link;
  // With linkField -1 the entry restricts nothing, so even record 1 with another parent passes.
  none.linkField = -1;
  EXPECT_NE(0, IsRecordInFilter(child, 1, &none));
  // Filter rows apply on top of the link.
  SetField(child, 1, kFieldText);
  // A text row searching field 1 for "2" is added; of the two linked records, only "mine 2" keeps
  // passing.
  child.Layout().EnableFilterRow(0, 1);
  EditLayout(child, [&](auto& layout) {
    layout.filterRows[0].field = 1;
    SetBound(layout.filterRows[0].text1, "2");
  });
  EXPECT_EQ(0, IsRecordInFilter(child, 0, link));
  EXPECT_NE(0, IsRecordInFilter(child, 4, link));
}

TEST_F(LinkFilterTest, WindowFilterTableUsesTheLinkOfItsSlot) {
  FilterTable table;
  child.BindFilterTable(&table);
  EXPECT_EQ(0, HasActiveFilter(child));  // bound to no window: no link filter
  ShowChild(5, 3);
  // The window in slot 5 that links to slot 3 gets slot 3's entry, not its own.
  EXPECT_EQ(links.Entry(3), links.FilterFor(5, &child));
  EXPECT_EQ(1, HasActiveFilter(child));
  child.CreateFilterTable();
  ASSERT_EQ(2u, table.Count());
  EXPECT_EQ(0u, table.entries[0]);
  EXPECT_EQ(4u, table.entries[1]);
  EXPECT_EQ(4, LastInFilter(child));
  // Record 2 carries link number 43, so the window does not show it.
  EXPECT_EQ(0, IsRecordShown(child, 2));
  // Another window's unbinding leaves the binding; the window's own ends it.
  const WindowBinding other;
  child.UnbindWindow(&other);
  EXPECT_EQ(&window, child.BoundWindow());
  child.UnbindWindow(&window);
  // Once unbound there is no link filter, and with no rows enabled nothing is active.
  EXPECT_EQ(nullptr, WindowLinkFilter(child));
  EXPECT_EQ(0, HasActiveFilter(child));
}

TEST_F(LinkFilterTest, FilterForRules) {
  ShowChild(5, 3);
  LinkFilter& parent = *links.Entry(3);
  LinkFilter& own = *links.Entry(5);
  EXPECT_EQ(&parent, links.FilterFor(5, &child));
  EXPECT_EQ(nullptr, links.FilterFor(-1, &child));
  EXPECT_EQ(nullptr, links.FilterFor(20, &child));
  EXPECT_EQ(nullptr, links.FilterFor(6, nullptr));  // no database in that slot
  CorvalinPDB unbound;
  EXPECT_EQ(nullptr, links.FilterFor(5, &unbound));
  // These codes make FilterFor return null even with a field set; kLinkRelationship filters.
  for (int32_t code : {kLinkDbPopupPick, kLinkLinkedPick, kLinkModeOther}) {
    parent.linkCode = code;
    EXPECT_EQ(nullptr, links.FilterFor(5, &child)) << code;
  }
  parent.linkCode = kLinkRelationship;
  EXPECT_EQ(&parent, links.FilterFor(5, &child));
  parent.linkField = -1;
  // A parent entry without a link field gives no filter.
  EXPECT_EQ(nullptr, links.FilterFor(5, &child));
  parent.linkField = 0;
  // The showing slot's own entry set to kLinkModeNoFilter turns the filter off even when the
  // parent's entry qualifies; it is reset to kLinkNone so the later checks start from no mode.
  own.linkCode = kLinkModeNoFilter;
  EXPECT_EQ(nullptr, links.FilterFor(5, &child));
  own.linkCode = kLinkNone;
  // Slot 0 and linking slots outside 0-19 read nothing outside the table.
  ShowChild(0, -1);
  EXPECT_EQ(nullptr, links.FilterFor(0, &child));
  ShowChild(0, 20);
  EXPECT_EQ(nullptr, links.FilterFor(0, &child));
  ShowChild(0, 3);
  EXPECT_EQ(&parent, links.FilterFor(0, &child));
  EXPECT_EQ(&parent, WindowLinkFilter(child));
  // The context of a window number a is the entry of slot a - 1.
  EXPECT_EQ(nullptr, links.Context(0));
  EXPECT_EQ(nullptr, links.Context(-1));
  // Context(1) is Entry(0) and Context(20) is Entry(19); 0, -1 and 21 fall outside the 20 entries,
  // and Entry(20) is null too.
  EXPECT_EQ(links.Entry(0), links.Context(1));
  EXPECT_EQ(links.Entry(19), links.Context(20));
  EXPECT_EQ(nullptr, links.Context(21));
  EXPECT_EQ(nullptr, links.Entry(20));
  // Two programs' link states are apart: another WindowLinks has its own entries.
  WindowLinks second;
  EXPECT_EQ(nullptr, second.FilterFor(0, 3));
}

// ---- Linked-record helpers ----

class LinkedRecordTest : public EngineTest {};

// The key layout traced from the checks below: byte 0 is 'A'; bytes 1-4 are the link number
// little-endian (0x01020304 stored as 04 03 02 01); bytes 5-24 are the 20-byte encoded sync
// header; and from byte 25 comes the display field's text, ending in a zero byte.
TEST_F(LinkedRecordTest, GetLinkKey) {
  CorvalinPDB parent;
  SetField(parent, 0, kFieldLink).setDisplayField(1);  // shows field 1 in the selection
  SetField(parent, 1, kFieldText);
  AddImage(parent, ImageBuilder().U32(0x01020304).Text("Alpha").End());
  // ImageBuilder(false) builds a record without a sync header, so key bytes 5-24 come out as
  // zeros.
  AddImage(parent, ImageBuilder(false).U32(9).Text("NoHeader").End());
  AddImage(parent, ImageBuilder().End());  // without field 0

  char key[300];
  std::memset(key, '#', sizeof key);
  ASSERT_EQ(0, GetLinkKey(parent, 0, 0, key, sizeof key));
  EXPECT_EQ('A', key[0]);
  EXPECT_EQ(0, std::memcmp(key + 1, "\x04\x03\x02\x01", 4));
  uint8_t header[kSyncHeaderSize];
  EncodeRecordSyncHeader(TestHeader(), header);
  EXPECT_EQ(0, std::memcmp(key + 5, header, 20));
  EXPECT_STREQ("Alpha", key + 25);

  ASSERT_EQ(0, GetLinkKey(parent, 1, 0, key, sizeof key));
  EXPECT_EQ(std::string(20, '\0'), std::string(key + 5, 20));
  EXPECT_STREQ("NoHeader", key + 25);

  std::strcpy(key, "junk");
  // Without field 0 the call still returns 0 and leaves an empty string in the buffer.
  EXPECT_EQ(0, GetLinkKey(parent, 2, 0, key, sizeof key));
  EXPECT_STREQ("", key);
  EXPECT_EQ(-1, GetLinkKey(parent, 3, 0, key, sizeof key));  // empty slot

  // The display text is cut to the buffer; a buffer without room for the key is refused.
  std::memset(key, '#', sizeof key);
  // With 28 bytes, 25 go to the key, leaving room for two characters and the zero end: "Al" at
  // 25-26, zero at 27, byte 28 untouched. With 20 bytes there is no room for the key, so the call
  // gives -1.
  ASSERT_EQ(0, GetLinkKey(parent, 0, 0, key, 28));
  EXPECT_STREQ("Al", key + 25);
  EXPECT_EQ('#', key[28]);
  EXPECT_EQ(-1, GetLinkKey(parent, 0, 0, key, 20));

  // displayField outside 0-99: no text after the key.
  EditLayout(parent, [&](auto& layout) { layout.fields[0].setDisplayField(255); });
  ASSERT_EQ(0, GetLinkKey(parent, 0, 0, key, sizeof key));
  EXPECT_STREQ("", key + 25);
}

// Records: 0 has number 5 with the default header, 1 has number 6 with serial 99, 2 lacks field 0,
// and 3 has number 5 with serial 99.
TEST_F(LinkedRecordTest, FindRecordByLinkNumber) {
  CorvalinPDB db;
  SetField(db, 0, kFieldLink);
  RecordSyncHeader second = TestHeader();
  second.serial = 99;
  AddImage(db, ImageBuilder().U32(5).End());
  AddImage(db, ImageBuilder(true, second).U32(6).End());
  AddImage(db, ImageBuilder().End());  // reads as link number 0
  AddImage(db, ImageBuilder(true, second).U32(5).End());

  // The start value 77 is overwritten: a hit writes the found record's position, and a miss writes
  // 0.
  uint32_t position = 77;
  RecordKey key;
  // With the last argument 0 the key is written out from the found record, here the one of serial
  // 99.
  EXPECT_EQ(1, FindRecordByLinkNumber(db, &position, 6, 0, &key, 0));
  EXPECT_EQ(1u, position);
  EXPECT_EQ(99, key.serial);
  // With the key to match, the first record of number 5 (serial 7) is passed over.
  EXPECT_EQ(1, FindRecordByLinkNumber(db, &position, 5, 0, &key, 1));
  EXPECT_EQ(3u, position);
  // A record without field 0 reads as link number 0, so record 2 matches number 0.
  EXPECT_EQ(1, FindRecordByLinkNumber(db, &position, 0, 0, nullptr, 0));
  EXPECT_EQ(2u, position);
  EXPECT_EQ(0, FindRecordByLinkNumber(db, &position, 12345, 0, nullptr, 0));
  EXPECT_EQ(0u, position);
  EXPECT_EQ(0, FindRecordByLinkNumber(db, &position, 5, 100, nullptr, 0));
}

// Searches only the first len bytes, ignoring case; an empty needle is always found, and a needle
// longer than the text never is.
TEST(TextContainsNoCaseTest, Cases) {
  EXPECT_EQ(1, TextContainsNoCase("Hello World", 11, "o w"));
  EXPECT_EQ(0, TextContainsNoCase("Hello World", 5, "World"));  // bounded by the length
  EXPECT_EQ(1, TextContainsNoCase("abc", 3, ""));
  EXPECT_EQ(0, TextContainsNoCase("ab", 2, "abc"));
  EXPECT_EQ(1, TextContainsNoCase("\xC4PFEL", 5, "\xE4pf"));
}

}  // namespace
