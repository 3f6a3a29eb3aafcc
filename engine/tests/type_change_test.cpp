// A change of a field's type or of a Float's decimals: each value read as the value it is by the old
// type and given to the rule of a given value of the new definition (given_values.h). The table of cases
// (old value -> new definition -> the stored form, or the value refused and left empty), the plan and its
// question, the Unique counter, records without the field, what the change leaves alone, and a generated
// property over every type the format has, held to a small model of the rule. A failure of the property
// prints RapidCheck's seed (RC_PARAMS="seed=N" runs it again).
#include "type_change.h"

#include <rapidcheck.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_messages.h"
#include "dates.h"
#include "drawn_records.h"
#include "engine_test_files.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "field_values.h"
#include "long_texts.h"
#include "popups.h"
#include "record_image.h"
#include "internal/field_bytes.h"

using namespace corvalin;

namespace {

constexpr int kBefore = 0;  // a Text field before the changed one
constexpr int kField = 1;   // the changed field
constexpr int kAfter = 2;   // an Integer field after it

Bytes DateBytes(int year, int month, int day) { return Le32(static_cast<uint32_t>(DayNumber(month, day, year))); }
Bytes NoTime() { return TimeValue(255, 0, 0); }
Bytes EmptyKey() {
  RecordKey key;
  SetEmptyRecordKey(&key);
  Bytes b(kRecordKeySize);
  EncodeRecordKey(key, b.data());
  return b;
}

// Appends a record of field values as given, byte for byte, as a file of another program may hold them (a
// value past its field's length, "1.1" in a Float of 4).
void AppendValues(CorvalinPDB& db, const std::vector<Bytes>& values) {
  Bytes body;
  for (const Bytes& v : values) {
    body.push_back(static_cast<uint8_t>(v.size()));
    body.push_back(static_cast<uint8_t>(v.size() >> 8));
    body.insert(body.end(), v.begin(), v.end());
  }
  ASSERT_GE(AppendRecordValuesAsStored(db, body.data(), static_cast<uint32_t>(body.size())), 0);
}

// What a save writes of a database: its layout and every record's image.
std::vector<Bytes> Contents(const CorvalinPDB& db) {
  const DbInfoRecord& info = db.GetInfo();
  std::vector<Bytes> all{Bytes(reinterpret_cast<const uint8_t*>(&info), reinterpret_cast<const uint8_t*>(&info + 1))};
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    all.emplace_back(image, image + size);
  }
  return all;
}

class TypeChangeTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    folder = NewScratchFolder("type_change");
  }
  void TearDown() override {
    RemoveScratchFolder(folder);
    EngineTest::TearDown();
  }
  void Layout(CorvalinPDB& db, int type, int length) {
    db.Layout().SetFieldType(kBefore, kFieldText);
    db.Layout().SetFieldLength(kBefore, 20);
    FieldDefinition f = db.GetInfo().fields[kField];
    f.type = type;
    f.length = length;
    std::snprintf(f.name, sizeof f.name, "%s", "Price");
    db.Layout().SetFieldDefinition(kField, f);
    db.Layout().SetFieldType(kAfter, kFieldInteger);
  }
  // Appends a record holding `value` as the changed field's stored bytes, whole.
  void AddRecord(CorvalinPDB& db, const Bytes& value, int n) {
    AppendValues(db, {TextValue("keep " + std::to_string(n)), value, Le32(static_cast<uint32_t>(1000 + n))});
  }
  // The stored bytes of field j of record i.
  Bytes Stored(const CorvalinPDB& db, uint32_t i, int field) {
    bool found = false;
    Bytes value = StoredValue(db, i, field, &found);
    return found ? value : Bytes{0xEE};
  }
  FieldDefinition Changed(const CorvalinPDB& db, int type, int length) {
    FieldDefinition f = db.GetInfo().fields[kField];
    f.type = type;
    f.length = length;
    return f;
  }
  std::string Save(CorvalinPDB& db, const std::string& name) {
    const std::string path = (folder / name).string();
    db.SetFilePath(path.c_str());
    EXPECT_TRUE(db.Save().ok) << path;
    return path;
  }

  std::filesystem::path folder;
};

// ---- The table ----

// Each case: a stored value of the old type, the new definition, and what the rule says the field then
// stores, or that the value is refused (the new type's empty value, named in the plan).
TEST_F(TypeChangeTest, EveryValueIsCarriedByTheRule) {
  enum Outcome { kExact, kChanged, kRefused };
  char dateText[kDateTextSize] = {};
  FormatDate(3, 4, 2021, dateText);
  char timeText[kTimeTextSize] = {};
  const Bytes time = TimeValue(14, 30, 0);
  FormatTimeField(time.data(), timeText);
  const Bytes picture(kImageSlotSize, 0x5a);
  const std::string longDigits = "12345678901234567890123.45";  // 26 characters: no Float text holds it

  struct Case {
    const char* name;
    int oldType, oldLength;
    Bytes stored;
    int newType, newLength;
    Bytes expected;
    Outcome outcome;
  };
  const std::vector<Case> cases = {
      // Text to Float (issue 151, 1): a text that is a whole number is one; anything else is no number.
      {"Text 1.5 to Float of 2", kFieldText, 30, TextValue("1.5"), kFieldFloat, 2, TextValue("1.50"), kExact},
      {"Text with blanks and a sign", kFieldText, 30, TextValue(" -7.25 "), kFieldFloat, 2, TextValue("-7.25"),
       kExact},
      {"Text -0 is zero without a sign", kFieldText, 30, TextValue("-0"), kFieldFloat, 2, TextValue("0.00"), kExact},
      {"Text 1.234 rounds to 2 decimals", kFieldText, 30, TextValue("1.234"), kFieldFloat, 2, TextValue("1.23"),
       kChanged},
      {"Text 1,234.50 is no number", kFieldText, 30, TextValue("1,234.50"), kFieldFloat, 2, TextValue(""), kRefused},
      {"Text abc is no number", kFieldText, 30, TextValue("abc"), kFieldFloat, 2, TextValue(""), kRefused},
      {"Text too long for a Float is out of range, never cut", kFieldText, 30, TextValue(longDigits), kFieldFloat,
       2, TextValue(""), kRefused},
      {"Text 1e20 has too many characters with 2 decimals", kFieldText, 30, TextValue("1e20"), kFieldFloat, 2,
       TextValue(""), kRefused},
      {"empty Text to Float", kFieldText, 30, TextValue(""), kFieldFloat, 2, TextValue(""), kExact},
      // Text to Date and Time (issue 151, 2): the user's typed format or the exchange form, else no date.
      {"Text in the typed date format", kFieldText, 30, TextValue("3/4/2021"), kFieldDate, 0,
       DateBytes(2021, 3, 4), kExact},
      {"Text in the exchange form", kFieldText, 30, TextValue("2024-02-29"), kFieldDate, 0,
       DateBytes(2024, 2, 29), kExact},
      {"Text abc is no date", kFieldText, 30, TextValue("abc"), kFieldDate, 0, Le32(0), kRefused},
      {"Text 2024-02-30 is no date", kFieldText, 30, TextValue("2024-02-30"), kFieldDate, 0, Le32(0), kRefused},
      {"Text 02/30/2024 is no date", kFieldText, 30, TextValue("02/30/2024"), kFieldDate, 0, Le32(0), kRefused},
      {"Text 1900-02-29 is no date", kFieldText, 30, TextValue("1900-02-29"), kFieldDate, 0, Le32(0), kRefused},
      {"Text NO DATE is no value", kFieldText, 30, TextValue("NO DATE"), kFieldDate, 0, Le32(0), kExact},
      {"Text 2:30 pm to Time", kFieldText, 30, TextValue("2:30 pm"), kFieldTime, 0, time, kExact},
      {"Text 14:30:00 to Time", kFieldText, 30, TextValue("14:30:00"), kFieldTime, 0, time, kExact},
      {"Text 25:00 is no time", kFieldText, 30, TextValue("25:00"), kFieldTime, 0, NoTime(), kRefused},
      // Text to Integer and Check-Box (issue 151, 2).
      {"Text 1e3 is 1000", kFieldText, 30, TextValue("1e3"), kFieldInteger, 0, Le32(1000), kExact},
      {"Text 3000000000 is out of range", kFieldText, 30, TextValue("3000000000"), kFieldInteger, 0, Le32(0),
       kRefused},
      {"Text 42abc is no number", kFieldText, 30, TextValue("42abc"), kFieldInteger, 0, Le32(0), kRefused},
      {"Float 7.5 is not whole", kFieldFloat, 2, TextValue("7.50"), kFieldInteger, 0, Le32(0), kRefused},
      {"Float -7.00 is -7", kFieldFloat, 2, TextValue("-7.00"), kFieldInteger, 0,
       Le32(static_cast<uint32_t>(-7)), kExact},
      {"blank Text is no value, 0", kFieldText, 30, TextValue("   "), kFieldInteger, 0, Le32(0), kExact},
      {"Text true ticks", kFieldText, 30, TextValue("true"), kFieldCheckBox, 0, Bytes{1}, kExact},
      {"Text FALSE unticks", kFieldText, 30, TextValue("FALSE"), kFieldCheckBox, 0, Bytes{0}, kExact},
      {"Text 1 ticks", kFieldDbPopup, 30, TextValue("1"), kFieldCheckBox, 0, Bytes{1}, kExact},
      {"Text yes is no check box value", kFieldText, 30, TextValue("yes"), kFieldCheckBox, 0, Bytes{0}, kRefused},
      {"Text 2 is out of range for a check box", kFieldText, 30, TextValue("2"), kFieldCheckBox, 0, Bytes{0},
       kRefused},
      // Numbers to Float, and a Float's decimals (issue 151, 2 and 3).
      {"Integer 5 to Float is 5.00", kFieldInteger, 0, Le32(5), kFieldFloat, 2, TextValue("5.00"), kExact},
      {"Integer 2147483647 to Float of 4 is too long", kFieldInteger, 0, Le32(2147483647), kFieldFloat, 4,
       TextValue(""), kRefused},
      {"Check-Box to Float", kFieldCheckBox, 0, Bytes{1}, kFieldFloat, 1, TextValue("1.0"), kExact},
      {"Float 1.50 to no decimals is 2", kFieldFloat, 2, TextValue("1.50"), kFieldFloat, 0, TextValue("2"),
       kChanged},
      {"Float 1.01 to no decimals is 1", kFieldFloat, 2, TextValue("1.01"), kFieldFloat, 0, TextValue("1"),
       kChanged},
      {"Float 1.2345 to 2 decimals", kFieldFloat, 4, TextValue("1.2345"), kFieldFloat, 2, TextValue("1.23"),
       kChanged},
      {"Float 1.1 left in a Float of 4 to 2 decimals", kFieldFloat, 4, TextValue("1.1"), kFieldFloat, 2,
       TextValue("1.10"), kExact},
      {"Float 2.50 to 4 decimals", kFieldFloat, 2, TextValue("2.50"), kFieldFloat, 4, TextValue("2.5000"), kExact},
      {"Float holding abc to other decimals", kFieldFloat, 2, TextValue("abc"), kFieldFloat, 3, TextValue(""),
       kRefused},
      {"Float -0 to 1 decimal", kFieldFloat, 4, TextValue("-0"), kFieldFloat, 1, TextValue("0.0"), kExact},
      // Values to texts.
      {"Integer to Text", kFieldInteger, 0, Le32(static_cast<uint32_t>(-15)), kFieldText, 30, TextValue("-15"),
       kExact},
      {"Unique to Text (the record's number, which the new record took)", kFieldUnique, 0, Le32(100000003),
       kFieldText, 30, Bytes{}, kExact},
      {"Linked to Text takes its number", kFieldLinked, 0, LinkedValue(77, "x"), kFieldText, 30, TextValue("77"),
       kExact},
      {"Check-Box to Text", kFieldCheckBox, 0, Bytes{1}, kFieldText, 30, TextValue("1"), kExact},
      {"unticked Check-Box to Text", kFieldCheckBox, 0, Bytes{0}, kFieldText, 30, TextValue("0"), kExact},
      {"Date to Text shows it", kFieldDate, 0, DateBytes(2021, 3, 4), kFieldText, 30, TextValue(dateText), kExact},
      {"Time to Text shows it", kFieldTime, 0, time, kFieldText, 30, TextValue(timeText), kExact},
      {"no date to Text", kFieldDate, 0, Le32(0), kFieldText, 30, TextValue(""), kExact},
      {"Float to Text keeps its text", kFieldFloat, 2, TextValue("1.50"), kFieldText, 30, TextValue("1.50"), kExact},
      {"Note line breaks to Text", kFieldNote, 0, TextValue("a\r\nb"), kFieldText, 30, TextValue("a\nb"), kChanged},
      {"Note cut to the Text's length", kFieldNote, 0, TextValue("abcdefghijkl"), kFieldText, 5, TextValue("abcde"),
       kChanged},
      {"Text past its length to Note, whole", kFieldText, 3, TextValue("abcdefghijkl"), kFieldNote, 0,
       TextValue("abcdefghijkl"), kExact},
      // Values a type takes none of.
      {"Date to Integer is no number", kFieldDate, 0, DateBytes(2021, 3, 4), kFieldInteger, 0, Le32(0), kRefused},
      {"Time to Date", kFieldTime, 0, time, kFieldDate, 0, Le32(0), kRefused},
      {"Image to Text", kFieldImage, 0, picture, kFieldText, 30, TextValue(""), kRefused},
      {"empty Image to Text", kFieldImage, 0, Bytes{0}, kFieldText, 30, TextValue(""), kExact},
      {"Text to Pop-Up", kFieldText, 30, TextValue("Red"), kFieldPopup, 0, EmptyKey(), kRefused},
      {"Integer 0 to Date is no value", kFieldInteger, 0, Le32(0), kFieldDate, 0, Le32(0), kExact},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CorvalinPDB db;
    Layout(db, c.oldType, c.oldLength);
    AddRecord(db, c.stored, 0);
    RecordSyncHeader before;
    ASSERT_EQ(db.GetRecordHeader(0, &before), 1);
    const Bytes expected = c.oldType == kFieldUnique
                               ? TextValue(std::to_string(DecodeLE32(Stored(db, 0, kField).data())))
                               : c.expected;

    const FieldDefinition changed = Changed(db, c.newType, c.newLength);
    const FieldChangePlan plan = PlanFieldChange(db, kField, changed);
    EXPECT_TRUE(plan.rewrites);
    EXPECT_EQ(plan.exact, c.outcome == kExact ? 1u : 0u);
    EXPECT_EQ(plan.changed, c.outcome == kChanged ? 1u : 0u);
    EXPECT_EQ(plan.refused, c.outcome == kRefused ? 1u : 0u);
    if (c.outcome == kRefused) {
      ASSERT_EQ(plan.refusals.size(), 1u);
      EXPECT_NE(plan.refusals[0].reason.find("\"Price\""), std::string::npos) << plan.refusals[0].reason;
    }
    bool asked = false;
    EXPECT_EQ(ChangeField(&db, kField, changed, [&](const FieldChangePlan&) { return asked = true; }), 1);
    EXPECT_EQ(asked, c.outcome != kExact);
    EXPECT_EQ(db.GetInfo().fields[kField].type, c.newType);
    EXPECT_EQ(Stored(db, 0, kField), expected);
    EXPECT_EQ(Stored(db, 0, kBefore), TextValue("keep 0"));
    EXPECT_EQ(Stored(db, 0, kAfter), Le32(1000));
    RecordSyncHeader after;
    ASSERT_EQ(db.GetRecordHeader(0, &after), 1);
    EXPECT_EQ(std::memcmp(before.id, after.id, 8), 0);

    // The file saved afterwards opens, holding the same value.
    const std::string path = Save(db, "case" + std::to_string(n++) + ".pdb");
    CorvalinPDB back;
    ASSERT_TRUE(OpenPath(back, path.c_str(), 1).ok);
    EXPECT_EQ(Stored(back, 0, kField), expected);
  }
}

// A Pop-Up item's text is the value a text takes; a key the list no longer has is no value.
TEST_F(TypeChangeTest, PopupItemsBecomeTheirTexts) {
  CorvalinPDB db;
  Layout(db, kFieldPopup, 20);
  db.Popups().SetPopupItem("Red", kField, 0, 0);
  RecordKey red;
  db.Popups().GetPopupItemKey(&red, kField, 0);
  Bytes key(kRecordKeySize);
  EncodeRecordKey(red, key.data());
  AddRecord(db, key, 0);
  RecordKey other = red;
  other.serial += 100;
  EncodeRecordKey(other, key.data());
  AddRecord(db, key, 1);

  ChangeFieldType(&db, kField, kFieldText, 10);
  EXPECT_EQ(Stored(db, 0, kField), TextValue("Red"));
  EXPECT_EQ(Stored(db, 1, kField), TextValue(""));
  EXPECT_EQ(db.GetInfo().fields[kField].length, 10);
}

// ---- The plan and its question ----

// The report's Price field: the plan counts what arrives, what changes and what cannot be carried, and
// its one question names the field, the changes with examples and the refusals with the rule's reasons.
TEST_F(TypeChangeTest, ThePlanNamesWhatChangesAndWhatIsRefused) {
  CorvalinPDB db;
  Layout(db, kFieldText, 40);
  const char* values[] = {"1.5", "1,234.50", "abc", "2.346", "12345678901234567890123.45", "7"};
  for (int i = 0; i < 6; ++i) AddRecord(db, TextValue(values[i]), i);
  const FieldChangePlan plan = PlanFieldChange(db, kField, Changed(db, kFieldFloat, 2));
  EXPECT_EQ(plan.exact, 2u);
  EXPECT_EQ(plan.changed, 1u);
  EXPECT_EQ(plan.refused, 3u);
  EXPECT_TRUE(plan.Asks());
  EXPECT_EQ(FieldChangeQuestion(plan),
            "Changing the field \"Price\" from Text to Float with 2 decimals: 1 value changes. Record 4: \"2.346\" "
            "becomes \"2.35\". 3 values cannot be carried and will become empty. Record 2: \"1,234.50\" is no "
            "number, and the Float field \"Price\" holds numbers. Record 3: \"abc\" is no number, and the Float "
            "field \"Price\" holds numbers. Record 5: 12345678901234567890123.45 is no number the Float field "
            "\"Price\" can hold (a finite number whose text with 2 decimals has at most 14 characters).  Continue?");

  // Every value arriving as it was asks nothing.
  CorvalinPDB plain;
  Layout(plain, kFieldText, 40);
  AddRecord(plain, TextValue("1.5"), 0);
  AddRecord(plain, TextValue(""), 1);
  const FieldChangePlan quiet = PlanFieldChange(plain, kField, Changed(plain, kFieldFloat, 2));
  EXPECT_FALSE(quiet.Asks());
  EXPECT_EQ(FieldChangeQuestion(quiet), "");
  EXPECT_EQ(ChangeField(&plain, kField, Changed(plain, kFieldFloat, 2), nullptr), 1);
  EXPECT_EQ(Stored(plain, 0, kField), TextValue("1.50"));

  // A name or a Text's length alone rewrites nothing; Not Used rewrites nothing and names the values.
  FieldDefinition renamed = db.GetInfo().fields[kField];
  std::snprintf(renamed.name, sizeof renamed.name, "%s", "Cost");
  renamed.length = 3;
  EXPECT_FALSE(PlanFieldChange(db, kField, renamed).rewrites);
  EXPECT_FALSE(PlanFieldChange(db, kField, renamed).Asks());
  const FieldChangePlan unused = PlanFieldChange(db, kField, Changed(db, kFieldNotUsed, 40));
  EXPECT_FALSE(unused.rewrites);
  EXPECT_EQ(unused.refused, 6u);
}

// A plan declined, or one asked with no one to ask, changes nothing: the file saved stays byte for byte,
// the database holds what it held and is not changed. A plan made from another definition is not applied.
TEST_F(TypeChangeTest, ADeclinedChangeLeavesTheFileByteForByte) {
  CorvalinPDB db;
  Layout(db, kFieldText, 40);
  AddRecord(db, TextValue("abc"), 0);
  AddRecord(db, TextValue("1.5"), 1);
  const std::string path = Save(db, "declined.pdb");
  const std::vector<uint8_t> saved = ReadFileBytes(path);
  const std::vector<Bytes> held = Contents(db);
  int asked = 0;
  EXPECT_EQ(ChangeField(&db, kField, Changed(db, kFieldFloat, 2), [&](const FieldChangePlan& plan) {
              ++asked;
              EXPECT_EQ(plan.refused, 1u);
              return false;
            }),
            0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(ChangeField(&db, kField, Changed(db, kFieldFloat, 2), nullptr), 0);
  EXPECT_EQ(db.GetInfo().fields[kField].type, kFieldText);
  EXPECT_FALSE(db.IsModified());
  EXPECT_EQ(Contents(db), held);
  EXPECT_EQ(ReadFileBytes(path), saved);

  const FieldChangePlan plan = PlanFieldChange(db, kField, Changed(db, kFieldFloat, 2));
  db.Layout().SetFieldLength(kField, 39);
  EXPECT_EQ(ApplyFieldChange(&db, plan), 0);
  EXPECT_EQ(db.GetInfo().fields[kField].type, kFieldText);
  EXPECT_EQ(Stored(db, 1, kField), TextValue("1.5"));
}

// ---- Unique numbers ----

// The question for Unique: its exact text, and what each answer does to the values and the counter.
TEST_F(TypeChangeTest, UniqueNumbersAndTheSharedCounter) {
  struct Case {
    const char* name;
    std::vector<std::string> texts;
    bool yes;
    uint32_t counterBefore;
    std::vector<uint32_t> values;
    uint32_t counterAfter;
    uint32_t refused;
  };
  const std::vector<Case> cases = {
      {"existing numbers, the largest sets the counter", {"100000007", "5"}, true, 3, {100000007, 5}, 8, 0},
      {"existing numbers never lower the counter", {"100000007", "5"}, true, 50, {100000007, 5}, 50, 0},
      {"a text that is no whole number is refused, 0", {"12", "abc"}, true, 1, {12, 0}, 13, 1},
      {"fresh numbers in record order", {"7", "7"}, false, 20, {100000020, 100000021}, 22, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    host.questions.clear();
    host.yesNoAnswers = {c.yes};
    CorvalinPDB db;
    Layout(db, kFieldText, 20);
    db.Layout().SetNextUniqueValue(c.counterBefore);
    for (size_t i = 0; i < c.texts.size(); ++i) AddRecord(db, TextValue(c.texts[i]), static_cast<int>(i));
    EXPECT_TRUE(AsksForExistingNumbers(db, kField, kFieldUnique));
    EXPECT_EQ(PlanFieldChange(db, kField, Changed(db, kFieldUnique, 0), c.yes).refused, c.refused);
    ChangeFieldType(&db, kField, kFieldUnique, 0);
    ASSERT_EQ(host.questions.size(), 1u);
    EXPECT_EQ(host.questions[0],
              "QUESTION|Use the existing data in this field for the unique values? (Note: The values must be "
              "unique numbers for this to convert properly.) ");
    for (size_t i = 0; i < c.values.size(); ++i) EXPECT_EQ(Stored(db, i, kField), Le32(c.values[i]));
    EXPECT_EQ(db.GetInfo().nextUniqueValue, c.counterAfter);
  }

  // Link asks its own question; Linked has its own note. An Integer's numbers are carried without one.
  host.questions.clear();
  host.yesNoAnswers = {true, true};
  CorvalinPDB db;
  Layout(db, kFieldText, 20);
  AddRecord(db, TextValue("4"), 0);
  ChangeFieldType(&db, kField, kFieldLink, 0);
  db.Layout().SetFieldType(kField, kFieldText);
  ChangeFieldType(&db, kField, kFieldLinked, 0);
  ASSERT_EQ(host.questions.size(), 2u);
  EXPECT_EQ(
      host.questions[0].find("QUESTION|Use the existing data in this field for the link values? (Note: The "
                             "values must be unique numbers"),
      0u);
  EXPECT_EQ(
      host.questions[1],
      "QUESTION|Use the existing data in this field for the linked values? (Note: The values must be numbers "
      "that relate to the link field for this to convert properly.) ");
  CorvalinPDB numbers;
  Layout(numbers, kFieldInteger, 0);
  numbers.Layout().SetNextUniqueValue(2);
  AddRecord(numbers, Le32(9), 0);
  EXPECT_FALSE(AsksForExistingNumbers(numbers, kField, kFieldUnique));
  ChangeFieldType(&numbers, kField, kFieldUnique, 0);
  EXPECT_EQ(Stored(numbers, 0, kField), Le32(9));
  EXPECT_EQ(numbers.GetInfo().nextUniqueValue, 10u);
}

// A record that ends before the changed field holds no value: it takes the new type's empty value.
TEST_F(TypeChangeTest, RecordsWithoutTheField) {
  struct Case {
    int newType;
    Bytes expected;
  };
  for (const Case& c : std::vector<Case>{{kFieldInteger, Le32(0)}, {kFieldDate, Le32(0)}, {kFieldTime, NoTime()}}) {
    SCOPED_TRACE(c.newType);
    CorvalinPDB db;
    db.Layout().SetFieldType(0, kFieldText);
    RecordBuffer buffer = NewRecordBuffer(db);
    Bytes v = TextValue("only");
    StoreGivenValue(db.GetInfo(), 0, GivenValue::Text("only"), buffer.get());
    ASSERT_EQ(db.AddRecord(buffer.get()), 1);
    db.Layout().SetFieldType(5, kFieldText);  // the stored record ends before field 5
    ASSERT_EQ(Stored(db, 0, 5), Bytes{0xEE});
    EXPECT_FALSE(PlanFieldChange(db, 5, [&] {
                   FieldDefinition f = db.GetInfo().fields[5];
                   f.type = c.newType;
                   return f;
                 }()).Asks());
    ChangeFieldType(&db, 5, c.newType, 0);
    EXPECT_EQ(Stored(db, 0, 5), c.expected);
    EXPECT_EQ(Stored(db, 0, 0), v);
  }
}

// Changing one field's type rewrites every record: the other fields' long values (a 5,000-character
// Title of a Text of 30, a 10,000-character Body) stay whole, for every conversion.
TEST_F(TypeChangeTest, OtherFieldsKeepTheirLongValues) {
  namespace L = long_texts;
  for (const int type : {kFieldText, kFieldFloat, kFieldCheckBox, kFieldDate, kFieldTime, kFieldNote, kFieldNotUsed}) {
    SCOPED_TRACE(type);
    std::unique_ptr<CorvalinPDB> db = L::LongTextsDatabase();
    ASSERT_TRUE(db);
    const Bytes title = Stored(*db, 0, L::kTitle), body = Stored(*db, 0, L::kBody);
    ASSERT_EQ(title.size(), L::kTitleLength + 1);
    ChangeFieldType(db.get(), L::kCount, type, 10);
    EXPECT_EQ(db->GetInfo().fields[L::kCount].type, type);
    EXPECT_EQ(Stored(*db, 0, L::kTitle), title);
    EXPECT_EQ(Stored(*db, 0, L::kBody), body);
  }
  // The Title itself made a Note: the Body stays whole.
  std::unique_ptr<CorvalinPDB> db = L::LongTextsDatabase();
  const Bytes body = Stored(*db, 0, L::kBody);
  ChangeFieldType(db.get(), L::kTitle, kFieldInteger, 0);
  EXPECT_EQ(Stored(*db, 0, L::kBody), body);
}

// A record of 65,535 bytes whose converted value would need more room (a date of 4 bytes becoming a text
// of 11): the field starts empty in that record, and every other value stays whole.
TEST_F(TypeChangeTest, AConvertedValueWithoutRoomLeavesTheFieldEmpty) {
  namespace L = long_texts;
  std::unique_ptr<CorvalinPDB> db = L::LongTextsDatabase();
  ASSERT_TRUE(db);
  db->FreeRecords();
  db->Layout().SetFieldType(L::kCount, kFieldDate);
  for (int j = L::kCount + 1; j < kFieldCount; ++j) db->Layout().SetFieldType(j, kFieldInteger);
  Bytes body;
  auto put = [&body](const Bytes& value) {
    body.push_back(static_cast<uint8_t>(value.size()));
    body.push_back(static_cast<uint8_t>(value.size() >> 8));
    body.insert(body.end(), value.begin(), value.end());
  };
  put(TextValue(L::Title()));
  put(TextValue(L::MarkedText("body", 59918)));
  uint8_t date[4];
  PackDate(3, 30, 1999, date);
  put(Bytes(date, date + 4));
  for (int j = L::kCount + 1; j < kFieldCount; ++j) put(Le32(static_cast<uint32_t>(j)));
  ASSERT_GE(db->AppendRecordValues(body.data(), static_cast<uint32_t>(body.size())), 0);
  uint32_t size = 0;
  ASSERT_NE(db->GetRecordImage(0, &size), nullptr);
  ASSERT_EQ(size, 65535u);
  const Bytes title = Stored(*db, 0, L::kTitle), note = Stored(*db, 0, L::kBody);

  ChangeFieldType(db.get(), L::kCount, kFieldText, 20);
  EXPECT_EQ(Stored(*db, 0, L::kCount), TextValue(""));
  EXPECT_EQ(Stored(*db, 0, L::kTitle), title);
  EXPECT_EQ(Stored(*db, 0, L::kBody), note);
  EXPECT_EQ(Stored(*db, 0, 99), Le32(99));
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].text,
            "The converted value of field \"Count\" did not fit in 1 record (a record holds at most 65,535 bytes): "
            "the field was left empty there, every other value whole.");
}

TEST_F(TypeChangeTest, ProgressAndBufferHelpers) {
  CorvalinPDB db;
  Layout(db, kFieldText, 20);
  for (int i = 0; i < 12; ++i) AddRecord(db, TextValue(std::to_string(i)), i);
  ChangeFieldType(&db, kField, kFieldInteger, 0);
  EXPECT_EQ(db.GetInfo().fields[kField].type, kFieldInteger);
  EXPECT_EQ(host.progress,
            (std::vector<std::string>{"begin:Converting Field Values...:12", "step:0", "step:10", "end"}));
  EXPECT_EQ(Stored(db, 11, kField), Le32(11));

  EXPECT_EQ(HasLinkField(db), 0);
  db.Layout().SetFieldType(40, kFieldLink);
  EXPECT_EQ(HasLinkField(db), 1);

  // LoadRecordBuffer expands by the layout database's layout; leaveEmpty gives the empty buffer.
  CorvalinPDB wide;
  Layout(wide, kFieldInteger, 50);
  RecordBuffer buffer = LoadRecordBuffer(db, 3, &wide, 0);
  ASSERT_NE(buffer, nullptr);
  int length = 0;
  int at = FieldOffsetAndLength(kAfter, buffer.get(), FullRecordSizeOf(wide.GetInfo()), &length);
  ASSERT_GE(at, 0);
  EXPECT_EQ(DecodeLE32(buffer.get() + at), 1003u);
  buffer = LoadRecordBuffer(db, 3, &wide, 1);
  at = FieldOffsetAndLength(kAfter, buffer.get(), FullRecordSizeOf(wide.GetInfo()), &length);
  EXPECT_EQ(DecodeLE32(buffer.get() + at), 0u);

  EXPECT_EQ(AskQuestion(0, "a", "b", "c"), 0);
  ASSERT_EQ(host.messages.size(), 1u);
  EXPECT_EQ(host.messages[0].caption, "UPDATE");
  EXPECT_EQ(host.messages[0].text, "abc");
  host.yesNoAnswers = {true};
  EXPECT_EQ(AskQuestion(1, "x", "", ""), 0);
  EXPECT_EQ(AskQuestion(1, "x", "", ""), 1);
}

}  // namespace

// ---- Generated: every type the format has ----

namespace model {

// An exact decimal number: sign, whole digits, fraction digits.
struct Number {
  bool negative = false;
  std::string whole = "0", fraction;
};

// What a drawn value is, as the rule reads it (written from the rule's text, not from the code).
struct Value {
  enum Kind { kNone, kText, kNumber, kDate, kTime, kBox, kPicture } kind = kNone;
  // kText: what the text is, as it was drawn.
  enum TextIs { kNoNumber, kNumberText, kBlank, kTruth, kDateText, kTimeText, kAnyText } is = kNoNumber;
  std::string text;  // kText; kDate, kTime: the text the value shows
  Number number;     // kNumber, kNumberText
  int a = 0, b = 0, c = 0;  // kDate, kDateText: year, month, day; kTime, kTimeText: hour, minute, second
  bool ticked = false;      // kBox; kTruth: true or false

  // A value the field holds (no text, a blank text, 0 and an unticked box hold none).
  bool Holds() const {
    switch (kind) {
      case kNone: return false;
      case kText: return is != kBlank;
      case kNumber: return number.whole.find_first_not_of('0') != std::string::npos ||
                           number.fraction.find_first_not_of('0') != std::string::npos;
      case kBox: return ticked;
      default: return true;
    }
  }
};

bool IsZero(const Number& n) {
  return n.whole.find_first_not_of('0') == std::string::npos && n.fraction.find_first_not_of('0') == std::string::npos;
}

// The text of a number with `decimals` places, its digits kept (no rounding): no leading zeros, zero
// without a sign.
std::string Fixed(Number n, int decimals) {
  n.fraction.resize(static_cast<size_t>(decimals), '0');
  const size_t first = n.whole.find_first_not_of('0');
  n.whole = first == std::string::npos ? "0" : n.whole.substr(first);
  std::string text = (n.negative && !IsZero(n) ? "-" : "") + n.whole;
  if (decimals > 0) text += "." + n.fraction;
  return text;
}

// One unit more in the last of `decimals` places, away from zero.
Number Up(Number n, int decimals) {
  n.fraction.resize(static_cast<size_t>(decimals), '0');
  std::string digits = n.whole + n.fraction;
  int k = static_cast<int>(digits.size()) - 1;
  while (k >= 0 && digits[static_cast<size_t>(k)] == '9') digits[static_cast<size_t>(k--)] = '0';
  if (k < 0) digits.insert(digits.begin(), '1');
  else ++digits[static_cast<size_t>(k)];
  n.whole = digits.substr(0, digits.size() - static_cast<size_t>(decimals));
  n.fraction = digits.substr(digits.size() - static_cast<size_t>(decimals));
  return n;
}

// A Float of `decimals` takes a number rounded to them (a number halfway between two may go either way);
// a text of more than 14 characters is out of range. Empty: refused. Also whether the value changed.
std::vector<std::string> FloatTexts(const Number& n, int decimals, bool* changed) {
  const size_t d = static_cast<size_t>(decimals);
  std::vector<std::string> texts;
  *changed = n.fraction.size() > d && n.fraction.find_first_not_of('0', d) != std::string::npos;
  if (!*changed) {
    texts.push_back(Fixed(n, decimals));
  } else {
    const std::string rest = n.fraction.substr(d);
    const bool half = rest[0] == '5' && rest.find_first_not_of('0', 1) == std::string::npos;
    const bool above = rest[0] > '5' || (rest[0] == '5' && !half);
    if (!above) texts.push_back(Fixed(n, decimals));
    if (above || half) texts.push_back(Fixed(Up(n, decimals), decimals));
  }
  for (const std::string& t : texts)
    if (t.size() > 14) return {};
  return texts;
}

// A whole number within [low, high], or nothing.
std::optional<int64_t> WholeIn(const Number& n, int64_t low, int64_t high) {
  if (n.fraction.find_first_not_of('0') != std::string::npos) return std::nullopt;
  const size_t first = n.whole.find_first_not_of('0');
  if (first == std::string::npos) return 0;
  if (n.whole.size() - first > 12) return std::nullopt;
  const int64_t v = (n.negative ? -1 : 1) * std::stoll(n.whole.substr(first));
  if (v < low || v > high) return std::nullopt;
  return v;
}

int DaysOf(int year, int month) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && year % 4 == 0 && (year % 100 != 0 || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

// A date of the calendar the Date field keeps: years 1 to 9999, not the day of no date, not a 31
// December its day number cannot tell from the next 1 January.
bool DateKept(int y, int m, int d) {
  if (m < 1 || m > 12 || d < 1 || d > DaysOf(y, m) || y < 1 || y > 9999) return false;
  if (y == 1904 && m == 1 && d == 1) return false;
  return !(y < 1904 && y % 4 == 0 && m == 12 && d == 31);
}

// Line breaks as LF alone (CR LF and a CR alone become LF).
std::string WithLf(const std::string& t) {
  std::string out;
  for (size_t i = 0; i < t.size(); ++i) {
    if (t[i] != '\r') out += t[i];
    else if (i + 1 == t.size() || t[i + 1] != '\n') out += '\n';
  }
  return out;
}

Number NumberOf(int64_t v) {
  Number n;
  n.negative = v < 0;
  n.whole = std::to_string(v < 0 ? -static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
  return n;
}

// What a field of `after` holds of the value: the stored bytes it may take (several for a number halfway
// between two), none when refused; `changed` when it is another value.
struct Expected {
  std::vector<Bytes> forms;  // empty: refused, the field's empty value
  bool changed = false;
};

Bytes Text(const std::string& t) { return TextValue(t); }

Expected Of(const Value& v, const FieldDefinition& after) {
  Expected e;
  const int type = after.type;
  auto number = [&](const Number& n) {
    if (type == kFieldFloat) {
      for (const std::string& t : FloatTexts(n, FloatDecimalsOf(after), &e.changed)) e.forms.push_back(Text(t));
      if (e.forms.empty()) e.changed = false;
    } else if (type == kFieldInteger) {
      if (auto w = WholeIn(n, INT32_MIN, INT32_MAX)) e.forms.push_back(Le32(static_cast<uint32_t>(*w)));
    } else if (auto w = WholeIn(n, 0, 1)) {
      e.forms.push_back(Bytes{static_cast<uint8_t>(*w)});
    }
  };
  const Bytes none = type == kFieldFloat ? Text("") : type == kFieldInteger ? Le32(0) : Bytes{0};
  if (type == kFieldFloat || type == kFieldInteger || type == kFieldCheckBox) {
    switch (v.kind) {
      case Value::kNone: e.forms.push_back(none); break;
      case Value::kNumber: number(v.number); break;
      case Value::kBox: number(NumberOf(v.ticked ? 1 : 0)); break;
      case Value::kText:
        if (v.is == Value::kBlank) e.forms.push_back(none);
        else if (v.is == Value::kNumberText) number(v.number);
        else if (v.is == Value::kTruth && type == kFieldCheckBox) e.forms.push_back(Bytes{uint8_t(v.ticked)});
        break;
      default: break;  // a date, a time, a picture: no number
    }
    return e;
  }
  if (type == kFieldText || type == kFieldDbPopup || type == kFieldNote) {
    std::string text;
    switch (v.kind) {
      case Value::kText:
      case Value::kDate:
      case Value::kTime: text = v.text; break;
      case Value::kNumber: text = Fixed(v.number, 0); break;
      case Value::kBox: text = v.ticked ? "1" : "0"; break;
      case Value::kPicture: return e;
      default: break;
    }
    const size_t room = type == kFieldNote ? 2000 : after.length > 0 ? std::min(after.length, 253) : 253;
    std::string stored = WithLf(text);
    if (stored.size() > room) stored.resize(room);
    e.changed = stored != text;
    e.forms.push_back(Text(stored));
    return e;
  }
  if (type == kFieldDate || type == kFieldTime) {
    const bool date = type == kFieldDate;
    const Bytes empty = date ? Le32(0) : TimeValue(255, 0, 0);
    if (!v.Holds()) {
      e.forms.push_back(empty);
    } else if (v.kind == Value::kText && v.is == (date ? Value::kDateText : Value::kTimeText)) {
      if (date && DateKept(v.a, v.b, v.c)) e.forms.push_back(Le32(static_cast<uint32_t>(DayNumber(v.b, v.c, v.a))));
      if (!date && v.a < 24 && v.b < 60 && v.c < 60) e.forms.push_back(TimeValue(v.a, v.b, v.c));
    }
    return e;
  }
  if (type == kFieldPopup || type == kFieldImage) {
    if (!v.Holds()) e.forms.push_back(type == kFieldPopup ? EmptyKey() : Bytes{});
    return e;
  }
  return e;  // the other types: not judged here
}

}  // namespace model

namespace {

using model::Value;

// A drawn text of one of the kinds the rule tells apart; half of the time the kind the new type reads
// (a date for a Date, a number for a number).
Value DrawTextValue(int newType, size_t most) {
  const bool anyText = newType == kFieldText || newType == kFieldNote || newType == kFieldDbPopup;
  Value v;
  v.kind = Value::kText;
  int kind = *rc::gen::inRange(0, anyText ? 8 : 7);
  if (*rc::gen::arbitrary<bool>()) {
    if (newType == kFieldDate) kind = 4;
    if (newType == kFieldTime) kind = 5;
    if (newType == kFieldFloat || newType == kFieldInteger || newType == kFieldCheckBox) kind = 0;
  }
  switch (kind) {
    case 0: {  // a number, written plainly or with an exponent, with blanks and a sign at times
      v.is = Value::kNumberText;
      v.number.negative = *rc::gen::arbitrary<bool>();
      v.number.whole = std::to_string(*rc::gen::element(0, 1, 5, 12, 1234, 99999, *rc::gen::inRange(0, 100000000)));
      const int places = *rc::gen::inRange(0, 7);
      for (int k = 0; k < places; ++k) v.number.fraction += static_cast<char>('0' + *rc::gen::element(0, 1, 4, 5, 9, *rc::gen::inRange(0, 10)));
      if (*rc::gen::inRange(0, 4) == 0 && !v.number.fraction.empty()) {
        v.text = (v.number.negative ? "-" : "") + v.number.whole + v.number.fraction + "e-" +
                 std::to_string(v.number.fraction.size());
      } else {
        v.text = (v.number.negative ? "-" : *rc::gen::inRange(0, 5) == 0 ? "+" : "") + v.number.whole;
        if (!v.number.fraction.empty()) v.text += "." + v.number.fraction;
      }
      if (*rc::gen::inRange(0, 5) == 0) v.text = " " + v.text + "  ";
      break;
    }
    case 1:
      v.text = *rc::gen::element<std::string>("abc", "1,234.50", "12 kg", "42abc", "--1", "1e", "yes", "0x10", "1.2.3");
      break;
    case 2:
      v.is = Value::kBlank;
      v.text = *rc::gen::element<std::string>("", "  ");
      break;
    case 3:
      v.is = Value::kTruth;
      v.ticked = *rc::gen::arbitrary<bool>();
      v.text = v.ticked ? *rc::gen::element<std::string>("true", "TRUE", " True ") : *rc::gen::element<std::string>("false", "False");
      break;
    case 4: {  // a date, the calendar's or not, in the exchange form or the typed one
      v.is = Value::kDateText;
      v.a = *rc::gen::element(1, 1900, 1903, 1904, 2000, 2023, 2024, 9999, *rc::gen::inRange(0, 10000));
      v.b = *rc::gen::element(1, 2, 12, *rc::gen::inRange(0, 14));
      v.c = *rc::gen::element(1, 28, 29, 30, 31, *rc::gen::inRange(0, 33));
      char t[40];
      if (*rc::gen::arbitrary<bool>()) std::snprintf(t, sizeof t, "%04d-%02d-%02d", v.a, v.b, v.c);
      else std::snprintf(t, sizeof t, "%d/%d/%04d", v.b, v.c, v.a);
      v.text = t;
      break;
    }
    case 5: {
      v.is = Value::kTimeText;
      v.a = *rc::gen::inRange(0, 26);
      v.b = *rc::gen::inRange(0, 62);
      v.c = *rc::gen::inRange(0, 62);
      char t[40];
      std::snprintf(t, sizeof t, "%02d:%02d:%02d", v.a, v.b, v.c);
      v.text = t;
      break;
    }
    case 6: {  // a number too long for any Float
      v.is = Value::kNumberText;
      v.number.whole = "1" + std::string(static_cast<size_t>(*rc::gen::inRange(16, 30)), '7');
      v.text = v.number.whole;
      break;
    }
    default:
      v.is = Value::kAnyText;
      v.text = drawn_records::DrawText(*rc::gen::element<size_t>(0, 5, 40, 300, 2100));
      break;
  }
  if (v.text.size() > most) {
    v.is = Value::kNoNumber;
    v.text = "abc";
  }
  return v;
}

// A stored value of a field of `def` and the value it is.
std::pair<Bytes, Value> DrawStored(const FieldDefinition& def, const std::vector<RecordKey>& keys, int newType) {
  Value v;
  switch (def.type) {
    case kFieldText:
    case kFieldDbPopup:
    case kFieldNote:
    case kFieldRelationship:
    case kFieldConditional:
    case kFieldFloat:
    case kFieldCalculated: {
      // Float and Calculated texts fit their 17-byte slot; Relationship and Conditional their 254.
      const size_t most = def.type == kFieldFloat || def.type == kFieldCalculated ? 16
                          : def.type == kFieldRelationship || def.type == kFieldConditional ? 253
                                                                                             : 5000;
      v = DrawTextValue(newType, most);
      return {TextValue(v.text), v};
    }
    case kFieldInteger:
    case kFieldUnique:
    case kFieldLink:
    case kFieldLinked: {
      const int32_t n = *rc::gen::oneOf(rc::gen::inRange(-1000, 1000), rc::gen::arbitrary<int32_t>(),
                                        rc::gen::element(0, 1, 100000007));
      v.kind = Value::kNumber;  // the number is read from the record once stored (Unique takes its own)
      return {def.type == kFieldLinked ? LinkedValue(static_cast<uint32_t>(n), "x") : Le32(static_cast<uint32_t>(n)), v};
    }
    case kFieldCheckBox: {
      const uint8_t b = static_cast<uint8_t>(*rc::gen::inRange(0, 3));  // 2: a tick other programs leave
      v.kind = Value::kBox;
      v.ticked = b != 0;
      return {Bytes{b}, v};
    }
    case kFieldDate: {
      const int32_t day = *rc::gen::oneOf(rc::gen::just(int32_t{0}),
                                          rc::gen::inRange(DayNumber(1, 1, 1), DayNumber(12, 31, 9999) + 1));
      const Bytes b = Le32(static_cast<uint32_t>(day));
      if (day != 0) {
        v.kind = Value::kDate;
        char t[kDateTextSize] = {};
        FormatDateField(b.data(), t);
        v.text = t;
      }
      return {b, v};
    }
    case kFieldTime: {
      Bytes b = TimeValue(255, 0, 0);
      if (*rc::gen::arbitrary<bool>()) {
        b = TimeValue(*rc::gen::inRange(0, 24), *rc::gen::inRange(0, 60), *rc::gen::inRange(0, 60));
        v.kind = Value::kTime;
        char t[kTimeTextSize] = {};
        FormatTimeField(b.data(), t);
        v.text = t;
      } else if (*rc::gen::arbitrary<bool>()) {
        b[0] = static_cast<uint8_t>(*rc::gen::inRange(1, 60));  // no time, with a second another program left
      }
      return {b, v};
    }
    case kFieldPopup: {
      RecordKey key;
      SetEmptyRecordKey(&key);
      const int pick = *rc::gen::inRange(0, 4);  // none, Red, Green, a key the list has not
      if (pick > 0) key = keys[static_cast<size_t>(std::min(pick, 2) - 1)];
      if (pick == 3) key.serial += 1000;
      if (pick == 1 || pick == 2) {
        v.kind = Value::kText;
        v.is = Value::kNoNumber;
        v.text = pick == 1 ? "Red" : "Green";
      }
      Bytes b(kRecordKeySize);
      EncodeRecordKey(key, b.data());
      return {b, v};
    }
    case kFieldImage:
    case kFieldExternal: {
      const size_t size = def.type == kFieldImage ? kImageSlotSize : static_cast<size_t>(def.length);
      if (*rc::gen::arbitrary<bool>() || size == 0) return {def.type == kFieldImage ? Bytes{0} : Bytes(size, 0), v};
      v.kind = Value::kPicture;
      Bytes b(size, 0x5a);
      b[0] = 1;
      return {b, v};
    }
    case kFieldNotUsed:  // bytes another program left in a field it does not use: no value
      return {*rc::gen::arbitrary<bool>() ? TextValue("left") : Bytes{}, v};
    default:
      return {Bytes{}, v};
  }
}

bool TakesNumbers(int type) { return type == kFieldInteger || type == kFieldUnique || type == kFieldLink || type == kFieldLinked; }

}  // namespace

// Generated: a field of each of the 19 types, holding drawn values (forms other programs leave among
// them: "1.1" in a Float of 4, "-0", "1,234.50", texts past their length, check boxes holding 2, empty
// times with a second set), changes to a drawn type or to other decimals. Planned and declined, nothing
// changes; applied and saved, the file opens and every value is what the model of the rule says, the
// plan's counts with them, every other field whole. A failure prints the seed (RC_PARAMS="seed=N").
TEST_F(TypeChangeTest, EveryTypeChangeStoresWhatTheRuleSaysAndTheFileOpens) {
  int run = 0;
  const bool held = rc::check("a type change stores what the rule says", [&] {
    CorvalinPDB db;
    for (int j = 0; j < kFieldCount; ++j) db.Layout().SetFieldType(j, kFieldNotUsed);
    FieldDefinition before = db.GetInfo().fields[kField];
    // Every type; the types that hold texts more often, as most changes start from one.
    before.type = *rc::gen::oneOf(rc::gen::inRange(0, 19), rc::gen::element<int>(kFieldText, kFieldFloat, kFieldNote, kFieldDbPopup));
    before.length = before.type == kFieldText || before.type == kFieldDbPopup ? *rc::gen::inRange(1, 41)
                    : before.type == kFieldFloat                            ? *rc::gen::inRange(0, 8)
                    : before.type == kFieldExternal                         ? 8
                                                                            : 0;
    std::snprintf(before.name, sizeof before.name, "%s", "Value");
    FieldDefinition after = before;
    after.type = *rc::gen::oneOf(rc::gen::inRange(0, 19),
                                 rc::gen::element<int>(kFieldFloat, kFieldInteger, kFieldCheckBox, kFieldDate, kFieldTime, kFieldText));
    RC_PRE(after.type != before.type || before.type == kFieldFloat);
    after.length = after.type == kFieldText || after.type == kFieldDbPopup ? *rc::gen::inRange(1, 41)
                   : after.type == kFieldFloat                            ? *rc::gen::inRange(0, 5)
                   : after.type == kFieldExternal                         ? 8
                                                                          : 0;
    RC_PRE(after.type != kFieldFloat || before.type != kFieldFloat || FloatDecimalsOf(after) != FloatDecimalsOf(before));
    Layout(db, kFieldText, 20);
    db.Layout().SetFieldDefinition(kField, before);
    // A Float after them holding what other programs leave: it keeps its bytes too.
    constexpr int kOtherFloat = kAfter + 1;
    db.Layout().SetFieldType(kOtherFloat, kFieldFloat);
    db.Layout().SetFieldLength(kOtherFloat, 4);
    std::vector<RecordKey> keys;
    if (before.type == kFieldPopup) {
      for (const char* t : {"Red", "Green"}) db.Popups().AddPopupItem(t, kField);
      for (int n = 0; n < 2; ++n) {
        RecordKey key;
        db.Popups().GetPopupItemKey(&key, kField, n);
        keys.push_back(key);
      }
    }
    const int records = *rc::gen::inRange(1, 5);
    std::vector<Value> values;
    for (int i = 0; i < records; ++i) {
      auto [bytes, value] = DrawStored(before, keys, after.type);
      const std::string keep = "keep " + std::to_string(i) + std::string(static_cast<size_t>(*rc::gen::element(0, 30)), 'k');
      AppendValues(db, {TextValue(keep), bytes, Le32(static_cast<uint32_t>(1000 + i)),
                        TextValue(*rc::gen::element<std::string>("1.1", "-0", "1,234.50", "abc", "2.5000"))});
      RC_ASSERT(!::testing::Test::HasFatalFailure());
      if (TakesNumbers(before.type)) value.number = model::NumberOf(static_cast<int32_t>(DecodeLE32(Stored(db, static_cast<uint32_t>(i), kField).data())));
      values.push_back(value);
    }
    const std::string path = Save(db, "drawn" + std::to_string(run++) + ".pdb");
    {
      CorvalinPDB opened;
      RC_ASSERT(OpenPath(opened, path.c_str(), 1).ok);
    }
    const std::vector<uint8_t> savedFile = ReadFileBytes(path);
    const std::vector<Bytes> held = Contents(db);
    std::vector<Bytes> others;
    for (int i = 0; i < records; ++i) {
      others.push_back(Stored(db, static_cast<uint32_t>(i), kBefore));
      others.push_back(Stored(db, static_cast<uint32_t>(i), kAfter));
      others.push_back(Stored(db, static_cast<uint32_t>(i), kOtherFloat));
    }

    const FieldChangePlan plan = PlanFieldChange(db, kField, after, false);
    if (plan.Asks() && *rc::gen::arbitrary<bool>()) {
      RC_TAG("declined");
      RC_ASSERT(ChangeField(&db, kField, after, [](const FieldChangePlan&) { return false; }, false) == 0);
      RC_ASSERT(Contents(db) == held);
      RC_ASSERT(!db.IsModified());
      RC_ASSERT(ReadFileBytes(path) == savedFile);
      return;
    }
    RC_TAG(std::string("to ") + std::to_string(after.type));
    uint32_t counter = db.GetInfo().nextUniqueValue;
    RC_ASSERT(ApplyFieldChange(&db, plan) == 1);
    RC_ASSERT(db.Save().ok);
    CorvalinPDB back;
    RC_ASSERT(OpenPath(back, path.c_str(), 1).ok);
    RC_ASSERT(back.GetRecordCount() == static_cast<uint32_t>(records));
    RC_ASSERT(back.GetInfo().fields[kField].type == after.type);

    uint32_t exact = 0, changed = 0, refused = 0;
    for (int i = 0; i < records; ++i) {
      const uint32_t r = static_cast<uint32_t>(i);
      RC_ASSERT(Stored(back, r, kBefore) == others[3 * r]);
      RC_ASSERT(Stored(back, r, kAfter) == others[3 * r + 1]);
      RC_ASSERT(Stored(back, r, kOtherFloat) == others[3 * r + 2]);
      const Bytes now = Stored(back, r, kField);
      const Value& v = values[r];
      const std::string shown = "record " + std::to_string(i) + " held \"" + v.text + "\" (" + std::to_string(v.kind) +
                                "), now " + std::to_string(now.size()) + " bytes";
      const int type = after.type;
      if (type == kFieldNotUsed) continue;
      if (type == kFieldUnique || type == kFieldLink || type == kFieldLinked) {
        RC_ASSERT(now.size() >= 4);
        const uint32_t n = DecodeLE32(now.data());
        if (TakesNumbers(before.type)) RC_ASSERT(static_cast<int32_t>(n) == std::stoll(model::Fixed(v.number, 0)));
        else if (type == kFieldLinked) RC_ASSERT(n == 0u);
        else RC_ASSERT(n == 100000000u + counter++);
        continue;
      }
      const model::Expected e = model::Of(v, after);
      if (type == kFieldPopup || type == kFieldImage || type == kFieldCalculated || type == kFieldConditional ||
          type == kFieldRelationship || type == kFieldHeading || type == kFieldExternal) {
        // No value the type works out or holds is carried: the slot is empty.
        const bool empty = type == kFieldPopup ? now == EmptyKey()
                                               : std::all_of(now.begin(), now.end(), [](uint8_t b) { return b == 0; });
        if (!empty) RC_FAIL(shown + ": not empty");
        if (type == kFieldPopup || type == kFieldImage) (e.forms.empty() ? refused : exact) += 1;
        continue;
      }
      if (e.forms.empty()) {
        ++refused;
        const model::Expected empty = model::Of(Value(), after);
        if (now != empty.forms[0]) RC_FAIL(shown + ": a refused value is not the empty value");
      } else {
        (e.changed ? changed : exact) += 1;
        if (std::find(e.forms.begin(), e.forms.end(), now) == e.forms.end())
          RC_FAIL(shown + ": expected \"" + std::string(e.forms[0].begin(), e.forms[0].end()) + "\"");
      }
    }
    if (after.type != kFieldNotUsed && after.type != kFieldUnique && after.type != kFieldLink &&
        after.type != kFieldLinked && after.type != kFieldCalculated && after.type != kFieldConditional &&
        after.type != kFieldRelationship && after.type != kFieldHeading && after.type != kFieldExternal) {
      RC_ASSERT(plan.exact == exact);
      RC_ASSERT(plan.changed == changed);
      RC_ASSERT(plan.refused == refused);
    }
  });
  EXPECT_TRUE(held);
}
