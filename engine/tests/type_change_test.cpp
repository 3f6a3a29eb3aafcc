// A change of a field's type or of a Float's decimals: each value read as the value it is by the old
// type and given to the rule of a given value of the new definition (given_values.h). The table of cases
// (old value -> new definition -> the stored form, or the value refused and left empty), the plan and its
// question, the Unique counter, records without the field, what the change leaves alone, and a generated
// property over every type the format has, held to a small model of the rule. A failure of the property
// prints RapidCheck's seed (RC_PARAMS="seed=N" runs it again).
#include "type_change.h"

#include <rapidcheck.h>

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
