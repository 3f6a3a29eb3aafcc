// Searching: the match rules per field type (case, begins-with, exact texts), the walk over visible
// records with all fields tried in physical order, the reported column, and "find again".
#include <cstring>
#include <string>
#include <vector>

#include "calc_test_support.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "engine_test_support.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "search.h"

using namespace corvalin;

namespace {

enum : int {
  kName = 0,
  kText = 1,
  kNote = 2,
  kInt = 3,
  kFloat = 4,
  kPopup = 5,
  kCheck = 6,
  kDate = 7,
  kTime = 8,
  kLinked = 9,
  kCalcTime = 10,
  kCalcDate = 11,
  kCalcNumber = 12,
  kImage = 13,
  kUnique = 14,
  kDbPopup = 15,
  kCond = 16,
  kCalcOther = 17,
  kFieldsUsed = 18,
};

class SearchTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    int types[kFieldsUsed] = {
        kFieldText,       kFieldText,  kFieldNote,   kFieldInteger, kFieldFloat,       kFieldPopup,
        kFieldCheckBox,   kFieldDate,  kFieldTime,   kFieldLinked,  kFieldCalculated,  kFieldCalculated,
        kFieldCalculated, kFieldImage, kFieldUnique, kFieldDbPopup, kFieldConditional, kFieldCalculated};
    for (int j = 0; j < kFieldsUsed; ++j) db.Layout().SetFieldType(j, types[j]);
    EditLayout(db, [&](auto& layout) {
      layout.fields[kCalcTime].setResultType(kResultTime);
      layout.fields[kCalcDate].setResultType(kResultDate);
      layout.fields[kCalcNumber].setResultType(kResultNumber4);
      layout.fields[kCalcOther].setResultType(7);
    });
    alpha = db.Popups().AddPopupItem("Alpha", kPopup);
  }
  // An image whose field j holds the value and every other field an empty value.
  Bytes ImageWith(int field, const Bytes& value) {
    std::vector<Bytes> fields(kFieldsUsed);
    fields[field] = value;
    return PackedImage(fields);
  }
  Bytes PopupValue(int n) {
    RecordKey key;
    db.Popups().GetPopupItemKey(&key, kPopup, n);
    Bytes b(14);
    EncodeRecordKey(key, b.data());
    return b;
  }
  int Matches(int field, const Bytes& value, const char* text, int caseSensitive, int beginsWith) {
    Bytes image = ImageWith(field, value);
    return FieldMatchesText(db, image.data(), static_cast<uint32_t>(image.size()), field, text, caseSensitive,
                            beginsWith);
  }
  CorvalinPDB db;
  int alpha = -1;
};

TEST_F(SearchTest, MatchRulesByFieldType) {
  struct Case {
    const char* what;
    int field;
    Bytes value;
    const char* text;
    int caseSensitive, beginsWith, expected;
  } cases[] = {
      {"contains without case", kText, TextValue("SMITHSON"), "smith", 0, 0, 1},
      {"case-sensitive misses", kText, TextValue("SMITHSON"), "smith", 1, 0, 0},
      {"case-sensitive hits", kText, TextValue("xSMITH"), "SMITH", 1, 0, 1},
      {"contains in the middle", kText, TextValue("Goldsmith"), "smith", 0, 0, 1},
      {"begins-with misses the middle", kText, TextValue("Goldsmith"), "smith", 0, 1, 0},
      {"begins-with at the start", kText, TextValue("Smithson"), "smith", 0, 1, 1},
      {"accented letters fold", kText, TextValue("\xC9T\xC9"), "\xE9t\xE9", 0, 0, 1},
      {"empty value never matches", kText, Bytes{}, "", 0, 0, 0},
      {"note", kNote, TextValue("Line One"), "one", 0, 0, 1},
      {"db popup", kDbPopup, TextValue("Blue"), "bl", 0, 1, 1},
      {"conditional", kCond, TextValue("Yes"), "ye", 0, 0, 1},
      {"integer as digits", kInt, Le32(123), "12", 0, 0, 1},
      {"integer begins-with", kInt, Le32(123), "23", 0, 1, 0},
      {"negative integer", kInt, Le32(-12), "12", 0, 0, 1},
      {"integer needs a digits-only text", kInt, Le32(123), "1a", 0, 0, 0},
      {"integer and a sign", kInt, Le32(-12), "-12", 0, 0, 0},
      {"unique", kUnique, Le32(42), "42", 0, 0, 1},
      {"float stored text", kFloat, TextValue("3.50"), "3.5", 0, 0, 1},
      {"float exact text", kFloat, TextValue("3,50"), "3.5", 0, 0, 0},
      {"pop-up item text", kPopup, PopupValue(0), "alp", 0, 1, 1},
      {"pop-up case-sensitive", kPopup, PopupValue(0), "alp", 1, 0, 0},
      {"pop-up without item", kPopup, Bytes(14, 0xFF), "no value", 0, 0, 1},
      {"check-box set", kCheck, Bytes{1}, "1", 0, 0, 1},
      {"check-box clear", kCheck, Bytes{0}, "0", 0, 0, 1},
      {"check-box other text", kCheck, Bytes{1}, "0", 0, 0, 0},
      {"check-box empty text", kCheck, Bytes{1}, "", 0, 0, 0},
      {"no date", kDate, Le32(0), "No Date", 0, 0, 1},
      {"no date is exact", kDate, Le32(0), "no date", 0, 0, 0},
      {"date text", kDate, Le32(35064), "01/01/2000", 0, 0, 1},
      {"no time", kTime, TimeValue(255, 0, 0), "No Time", 0, 0, 1},
      {"time text", kTime, TimeValue(13, 5, 0), "01:05 pm", 0, 0, 1},
      {"linked text", kLinked, LinkedValue(4, "Parent Rec"), "parent", 0, 1, 1},
      {"linked without text", kLinked, LinkedValue(4, nullptr), "", 0, 0, 0},
      {"calculated duration", kCalcTime, TextValue("3725"), "1:02:05", 0, 0, 1},
      {"calculated date", kCalcDate, TextValue("35064"), "01/01/2000", 0, 0, 1},
      {"calculated number", kCalcNumber, TextValue("6.6000"), "6.6", 0, 1, 1},
      {"calculated unknown result type", kCalcOther, TextValue("1"), "1", 0, 0, 0},
      {"image", kImage, Bytes{0}, "", 0, 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Matches(c.field, c.value, c.text, c.caseSensitive, c.beginsWith), c.expected) << c.what;
}

TEST_F(SearchTest, EncryptedValuesNeverMatch) {
  EditLayout(db, [&](auto& layout) { layout.fields[kText].encrypted = 1; });
  RecordSyncHeader header;
  header.flags = 0x20;
  Bytes image(23);
  PutRecordSyncHeader(header, image.data());
  Bytes fields = ImageWith(kText, TextValue("secret"));
  image.insert(image.end(), fields.begin() + 1, fields.end());
  EXPECT_EQ(FieldMatchesText(db, image.data(), (uint32_t)image.size(), kText, "secret", 0, 0), 0);
  header.flags = 0;  // the same record without encrypted values
  PutRecordSyncHeader(header, image.data());
  EXPECT_EQ(FieldMatchesText(db, image.data(), (uint32_t)image.size(), kText, "secret", 0, 0), 1);
}

class FindTest : public SearchTest {
 protected:
  void SetUp() override {
    SearchTest::SetUp();
    AddImage(db, PackedImage({TextValue("first"), TextValue("Goldsmith"), Bytes{}, Le32(7)}));
    AddImage(db, PackedImage({TextValue("second"), TextValue("x12"), Bytes{}, Le32(123)}));
    AddImage(db, PackedImage({TextValue("third"), TextValue("SMITHSON"), Bytes{}, Le32(12)}));
    AddImage(db, PackedImage({TextValue("12 fourth"), TextValue("none"), Bytes{}, Le32(9)}));
    db.Layout().SetSearchField(255);
  }
  int Find(int first, int firstField, const char* text) {
    position = -7;
    column = -7;
    return FindText(db, first, firstField, &position, &column, nullptr, text, StoredSearch(db));
  }
  int position = -7, column = -7;
};

TEST_F(FindTest, AllFieldsAreTriedByPhysicalNumber) {
  // Record 1: Text field 1 holds "x12", Integer field 3 holds 123; field 1 comes first.
  EXPECT_EQ(Find(1, 0, "12"), 1);
  EXPECT_EQ(position, 1);
  EXPECT_EQ(column, 1);
  // The column is the field-order position of the field.
  EditLayout(db, [&](auto& layout) { std::swap(layout.fieldOrder[1], layout.fieldOrder[40]); });
  EXPECT_EQ(Find(1, 0, "12"), 1);
  EXPECT_EQ(column, 40);
  // From field 2 of the first record on, field 3 matches there; the next record starts at field 0.
  EXPECT_EQ(Find(1, 2, "12"), 1);
  EXPECT_EQ(column, 3);
  EXPECT_EQ(Find(1, 4, "12"), 2);
  EXPECT_EQ(column, 3);
  // A match in the field at field-order position 0 leaves the column alone.
  EXPECT_EQ(Find(3, 0, "12"), 3);
  EXPECT_EQ(column, -7);
  EXPECT_EQ(Find(-5, 0, "first"), 0);
}

// A search given its options looks as they say, whatever the Find dialog last stored, and changes
// nothing: record 0 and the changed mark stay as they were (following a value into another database
// searches its field there, not wherever that database's last Find searched).
TEST_F(FindTest, GivenOptionsAreTheOnlyOnesLookedAt) {
  EditLayout(db, [&](auto& layout) {
    layout.searchField = kText;  // a Find stored for field 1, case-sensitive, begins-with
    layout.caseSensitive = 1;
    layout.beginsWith = 1;
  });
  db.SetModified(0);
  const DbInfoRecord before = db.GetInfo();
  const struct {
    SearchOptions options;
    const char* text;
    int found;
  } cases[] = {
      {{0, false, false}, "third", 2},     // field 0, though the stored search is field 1
      {{kText, false, false}, "smith", 0},  // contains, any case: Goldsmith
      {{kText, false, true}, "smith", 2},   // begins with: SMITHSON
      {{kText, true, true}, "smith", -1},
      {{-1, false, false}, "none", 3},      // every field
      {{150, false, false}, "none", 3},     // a number outside 0-99: every field
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindText(db, 0, 0, &position, &column, nullptr, c.text, c.options), c.found);
  }
  EXPECT_EQ(db.GetInfo().searchField, kText);
  EXPECT_EQ(db.GetInfo().caseSensitive, 1);
  EXPECT_EQ(db.GetInfo().beginsWith, 1);
  EXPECT_STREQ(db.GetInfo().searchText, before.searchText);
  EXPECT_EQ(db.IsModified(), 0);
}

TEST_F(FindTest, SearchSettingsOfRecordZero) {
  db.Layout().SetSearchField(kText);
  EXPECT_EQ(Find(0, 0, "smith"), 0);  // contains, without regard to case
  EXPECT_EQ(column, kText);
  EditLayout(db, [&](auto& layout) { layout.beginsWith = 1; });
  EXPECT_EQ(Find(0, 0, "smith"), 2);  // not Goldsmith
  EditLayout(db, [&](auto& layout) { layout.caseSensitive = 1; });
  EXPECT_EQ(Find(0, 0, "smith"), -1);
  db.Layout().SetSearchField(0);
  EditLayout(db, [&](auto& layout) {
    layout.caseSensitive = 0;
    layout.beginsWith = 0;
  });
  EXPECT_EQ(Find(0, 0, "third"), 2);
  EXPECT_EQ(column, -7);      // search field 0 leaves the column alone
  db.Layout().SetSearchField(130);  // outside 0-99: every field
  EXPECT_EQ(Find(0, 0, "none"), 3);
}

TEST_F(FindTest, NotFound) {
  // The object only reports; the showing form tells the host.
  EXPECT_EQ(Find(0, 0, "zebra"), -1);
  EXPECT_EQ(position, -7);
  EXPECT_TRUE(host.messages.empty());
  db.Layout().SetSearchText("zebra");
  EXPECT_EQ(FindAgainShowing(db, 0, 0, &position, &column, nullptr, host), -1);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "NOT FOUND");
  EXPECT_EQ(host.messages[0].text, "Not Found in Database!");
  host.messages.clear();
  db.Layout().SetSearchText("first");
  EXPECT_EQ(FindAgainShowing(db, 4, 0, &position, &column, nullptr, host), -1);  // past the last record
  EXPECT_EQ(host.messages.size(), 1u);
  host.messages.clear();
  EXPECT_EQ(FindAgainShowing(db, 0, 0, &position, &column, nullptr, host), 0);
  EXPECT_TRUE(host.messages.empty());
}

TEST_F(FindTest, OnlyRecordsThatPassTheFilter) {
  db.Layout().EnableFilterRow(0, 1);
  EditLayout(db, [&](auto& layout) {
    layout.filterRows[0].field = kInt;
    layout.filterRows[0].low = 10;
    layout.filterRows[0].high = 200;
  });
  EXPECT_EQ(Find(0, 0, "smith"), 2);  // Goldsmith's record (7) does not pass
  EXPECT_EQ(Find(0, 0, "12"), 1);
  EXPECT_EQ(Find(0, 0, "fourth"), -1);
}

TEST_F(FindTest, FindAgainAndFindInField) {
  EditLayout(db, [&](auto& layout) { std::strcpy(layout.searchText, "SMITH"); });
  db.Layout().SetSearchField(kText);
  EXPECT_EQ(FindAgain(db, 0, 0, &position, &column, nullptr), 0);  // lower-cased: Goldsmith
  EditLayout(db, [&](auto& layout) { layout.caseSensitive = 1; });
  EXPECT_EQ(FindAgain(db, 0, 0, &position, &column, nullptr), 2);
  EXPECT_EQ(position, 2);

  EXPECT_EQ(FindInField(db, kText, "smi", 0, nullptr, &position), 2);
  EXPECT_EQ(FindInField(db, kName, "se", 0, nullptr, &position), 1);
  EXPECT_EQ(FindInField(db, kName, "se", 2, nullptr, &position), -1);
  EXPECT_EQ(FindInField(db, 120, "se", 0, nullptr, &position), -1);
}

}  // namespace
