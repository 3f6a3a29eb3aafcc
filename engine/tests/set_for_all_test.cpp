// Setting one field in all records or in the filtered ones, by field type; records holding the field
// enciphered keep it; and the Shell sorts of the editors' text lists.
#include "set_for_all.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_test_records.h"
#include "field_values.h"
#include "identity.h"
#include "layout_fixtures.h"
#include "record_image.h"
#include "kept_values.h"

using namespace corvalin;

namespace {

// Field indexes of the fixture's layout, in the same order as its table of types and lengths.
enum Fields { kName, kNumber, kReal, kNote, kDbPopup, kChoice, kFlag, kDay, kHour, kPicture, kSecret };

// Four records, "rec0" to "rec3" with numbers 1 to 4, in eleven fields whose last is flagged
// encrypted; the modified flag is cleared after setup so tests see only their own changes.
class SetForAllTest : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db = std::make_unique<CorvalinPDB>();
    const struct {
      int type, length;
    } layout[] = {{kFieldText, 20},    {kFieldInteger, 0}, {kFieldFloat, 2},    {kFieldNote, 0},
                  {kFieldDbPopup, 20}, {kFieldPopup, 0},   {kFieldCheckBox, 0}, {kFieldDate, 0},
                  {kFieldTime, 0},     {kFieldImage, 0},   {kFieldText, 20}};
    for (int j = 0; j < 11; ++j) {
      db->Layout().SetFieldType(j, layout[j].type);
      db->Layout().SetFieldLength(j, layout[j].length);
    }
    EditLayout(db, [&](auto& layout) { layout.fields[kSecret].encrypted = 1; });
    Engine().settings.timeFormat = 1;
    for (int r = 0; r < 4; ++r) AddRecord(("rec" + std::to_string(r)).c_str(), r + 1, false);
    db->SetModified(0);
  }

  // Appends a record; with `enciphered` its header says that its encrypted fields are enciphered.
  void AddRecord(const char* name, int number, bool enciphered) {
    uint32_t size = db->FullRecordSize();
    std::vector<uint8_t> buffer(size);
    // The buffer is first given the database's empty record form; then only name and number are
    // filled from text.
    InitRecordBuffer(buffer.data(), *db, size);
    SetFieldFromText(*db, kName, name, nullptr, buffer.data());
    SetFieldFromText(*db, kNumber, std::to_string(number).c_str(), nullptr, buffer.data());
    if (enciphered) {
      RecordSyncHeader header;
      header.flags = 0x20;
      EncodeRecordSyncHeader(header, buffer.data() + 1);
      const uint8_t cipher[] = {4, 0xAA, 0xBB, 0xCC, 0xDD, 0};
      // The raw bytes go straight into the encrypted field's slot; the test needs only that this
      // record's image stays unchanged.
      std::memcpy(buffer.data() + FieldSlotOffset(kSecret, db->GetInfo()), cipher, sizeof cipher);
    }
    // kAppendIndex asks for the record to be added at the end.
    uint32_t index = kAppendIndex;
    // An ASSERT in a helper returns from the helper only; the calling test goes on, but is marked
    // failed.
    ASSERT_EQ(PutRecordKeepingValues(*db, &index, buffer.data(), 0, 0), 1);
  }

  // Copies the record's bytes, so a later change to the database cannot alter an image kept for
  // comparison.
  std::vector<uint8_t> Image(uint32_t i) {
    uint32_t size = 0;
    const uint8_t* image = db->GetRecordImage(i, &size);
    return std::vector<uint8_t>(image, image + size);
  }

  std::unique_ptr<CorvalinPDB> db;
};

TEST_F(SetForAllTest, EachSettableTypeGetsTheValueInEveryRecord) {
  const struct {
    int field;
    std::string value;
    const char* shown;
  } cases[] = {
      {kName, "hello", "hello"},
      {kNumber, "123", "123"},
      {kReal, "2.50", "2.50"},
      {kNote, "a longer note", "a longer note"},
      {kDbPopup, "picked", "picked"},
      {kFlag, std::string(1, '\0'), "0"},  // first byte 0: FALSE
      {kFlag, "x", "1"},                   // any other first byte: TRUE
      {kDay, "07/04/1999", "07/04/1999"},
      {kHour, "13:45", "13:45"},
  };
  for (const auto& c : cases) {
    // The second argument 1 means all records; 0 is success, and each case must show the value in
    // every record and mark its field as changed.
    EXPECT_EQ(SetFieldForAll(*db, 1, c.field, c.value.c_str()), 0) << c.shown;
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(FieldText(*db, i, c.field), c.shown) << i;
    EXPECT_EQ(db->IsFieldChanged(c.field), 1);
  }
  EXPECT_EQ(db->IsModified(), 1);
  // Each later case changed only its own field, so the name and number set by the first two cases
  // are still there.
  EXPECT_EQ(FieldText(*db, 2, kName), "hello");  // other fields keep what they had
  EXPECT_EQ(FieldText(*db, 2, kNumber), "123");
}

// A number text the field cannot hold changes no record ("123abc", "abc" or 1e400 for a Float); a Float
// takes its field's form.
TEST_F(SetForAllTest, ANumberTheFieldCannotHoldChangesNothing) {
  // The field first holds 7 in every record, so each refused text can be seen to leave it alone.
  ASSERT_EQ(SetFieldForAll(*db, 1, kNumber, "7"), 0);
  // "1.5" is no integer and 2147483648 is one past the largest 32-bit signed value, so both are
  // refused like "123abc".
  for (const char* refused : {"123abc", "1.5", "2147483648"}) {
    EXPECT_EQ(SetFieldForAll(*db, 1, kNumber, refused), -1) << refused;
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(FieldText(*db, i, kNumber), "7") << refused;
  }
  // Negative zero is stored without its sign; the stored text is the baseline the refused texts
  // must leave.
  ASSERT_EQ(SetFieldForAll(*db, 1, kReal, "-0"), 0);
  const std::string zero = FieldText(*db, 0, kReal);
  EXPECT_EQ(zero.find('-'), std::string::npos) << zero;
  for (const char* refused : {"abc", "1e400", "123456789012345"}) {
    EXPECT_EQ(SetFieldForAll(*db, 1, kReal, refused), -1) << refused;
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(FieldText(*db, i, kReal), zero) << refused;
  }
}

// A pop-up is set with the encoded bytes of an item's key, not the item's text; "Green", added
// second, is item 1.
TEST_F(SetForAllTest, APopUpTakesTheItemKeyAsGiven) {
  ASSERT_GE(db->Popups().AddPopupItem("Red", kChoice), 0);
  ASSERT_GE(db->Popups().AddPopupItem("Green", kChoice), 0);
  RecordKey key;
  db->Popups().GetPopupItemKey(&key, kChoice, 1);
  uint8_t encoded[kRecordKeySize];
  EncodeRecordKey(key, encoded);
  EXPECT_EQ(SetFieldForAll(*db, 1, kChoice, reinterpret_cast<const char*>(encoded)), 0);
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) {
    EXPECT_EQ(FieldText(*db, i, kChoice), "Green");
    // The stored value must be exactly the kRecordKeySize encoded bytes that were passed.
    EXPECT_EQ(StoredValue(*db, i, kChoice), std::vector<uint8_t>(encoded, encoded + kRecordKeySize));
  }
}

// A text that is no date or no time of day in the user's format (letters, a part out of range or missing)
// is refused before any record changes; no text is no value.
TEST_F(SetForAllTest, ATextThatIsNoDateOrTimeChangesNothing) {
  // With dateFormat 0 the text is read month first, so "13/01/2003" fails on the month and
  // "01/32/2003" on the day.
  Engine().settings.dateFormat = 0;
  Engine().settings.timeFormat = 1;
  ASSERT_EQ(SetFieldForAll(*db, 1, kDay, "07/04/2003"), 0);
  ASSERT_EQ(SetFieldForAll(*db, 1, kHour, "10:20"), 0);
  const std::vector<uint8_t> day = StoredValue(*db, 0, kDay), hour = StoredValue(*db, 0, kHour);
  // A date is stored as its day number in 4 little-endian bytes.
  EXPECT_EQ(day, Le32(static_cast<uint32_t>(DayNumber(7, 4, 2003))));
  for (const char* refused : {"no such day", "13/01/2003", "01/32/2003", "1/2", "1/2/3/4", "1x/2/2003"}) {
    EXPECT_EQ(SetFieldForAll(*db, 1, kDay, refused), -1) << refused;
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(StoredValue(*db, i, kDay), day) << refused;
  }
  for (const char* refused : {"abc", "24:00", "10:60", "10", "13:20 pm"}) {
    EXPECT_EQ(SetFieldForAll(*db, 1, kHour, refused), -1) << refused;
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(StoredValue(*db, i, kHour), hour) << refused;
  }
  // The refusal names the field and the text as given.
  std::string refused;
  // The optional fourth argument receives the refusal text.
  EXPECT_EQ(SetFieldForAll(*db, 1, kHour, "25:10", &refused), -1);
  EXPECT_NE(refused.find("\"25:10\""), std::string::npos) << refused;
  EXPECT_NE(refused.find("Time field \"" + std::string(db->GetInfo().fields[kHour].name) + "\""), std::string::npos)
      << refused;
  // An empty text is accepted and stores 0, the value that means no date.
  EXPECT_EQ(SetFieldForAll(*db, 1, kDay, ""), 0);
  EXPECT_EQ(StoredValue(*db, 0, kDay), Le32(0));
}

// A time is read alike on the 12-hour and the 24-hour clock: without am or pm the hour it says, with one
// the 12-hour clock's hour; a text that is no time of day changes nothing.
TEST_F(SetForAllTest, ATimeReadsAsTheHourItSaysOnEitherClock) {
  const struct {
    const char* text;
    int hour, minute, second;  // hour -1: refused
  } cases[] = {
      {"12:30", 12, 30, 0},   {"12:45:10", 12, 45, 10}, {"00:30", 0, 30, 0},  {"13:45", 13, 45, 0},
      {"23:59:59", 23, 59, 59}, {"12:30 am", 0, 30, 0}, {"12:30 pm", 12, 30, 0}, {"1:45 pm", 13, 45, 0},
      {"24:00", -1, 0, 0},    {"12:60", -1, 0, 0},      {"13:45 pm", -1, 0, 0}, {"0:30 am", -1, 0, 0},
  };
  // Both time format settings must give the same results for every case.
  for (const int setting : {0, 1}) {
    Engine().settings.timeFormat = setting;
    // Each setting starts from 7:08:09, so a refused case has a known value to leave.
    ASSERT_EQ(SetFieldForAll(*db, 1, kHour, "7:08:09"), 0);
    for (const auto& c : cases) {
      // The value is taken before each case, since each accepted case changes it.
      const std::vector<uint8_t> before = StoredValue(*db, 0, kHour);
      const int result = SetFieldForAll(*db, 1, kHour, c.text);
      std::vector<uint8_t> expected = before;
      // A time is stored as seconds, minutes, hours and a zero byte; "1:45 pm" gives 0, 45, 13, 0.
      if (c.hour >= 0) expected = {static_cast<uint8_t>(c.second), static_cast<uint8_t>(c.minute), static_cast<uint8_t>(c.hour), 0};
      EXPECT_EQ(result, c.hour >= 0 ? 0 : -1) << c.text << " setting " << setting;
      for (uint32_t i = 0; i < db->GetRecordCount(); ++i)
        EXPECT_EQ(StoredValue(*db, i, kHour), expected) << c.text << " setting " << setting << " record " << i;
    }
  }
}

// A date the rule of a date refuses (a day the calendar has not, the day that means no date, a 31 December
// whose day number is the next 1 January's) changes no record; one before 1904 is stored.
TEST_F(SetForAllTest, ADateTheRuleRefusesChangesNothing) {
  // A date before 1904 is accepted; it becomes the value the refused dates must leave.
  ASSERT_EQ(SetFieldForAll(*db, 1, kDay, "06/15/1850"), 0);
  const std::vector<uint8_t> kept = StoredValue(*db, 0, kDay);
  EXPECT_EQ(kept, Le32(static_cast<uint32_t>(DayNumber(6, 15, 1850))));
  for (const char* refused : {"02/30/2023", "01/01/1904", "12/31/1896"}) {
    EXPECT_EQ(SetFieldForAll(*db, 1, kDay, refused), -1) << refused;
    for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(StoredValue(*db, i, kDay), kept) << refused;
  }
  // "NO DATE" is accepted and stores 0.
  EXPECT_EQ(SetFieldForAll(*db, 1, kDay, "NO DATE"), 0);
  EXPECT_EQ(StoredValue(*db, 0, kDay), Le32(0));
}

TEST_F(SetForAllTest, OtherTypesAndBadArgumentsLeaveTheRecordsAlone) {
  std::vector<std::vector<uint8_t>> before;
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) before.push_back(Image(i));
  // A picture field cannot take a value: the call returns 0 and nothing changes, as it does for
  // field 42, which is not used.
  EXPECT_EQ(SetFieldForAll(*db, 1, kPicture, "anything"), 0);
  EXPECT_EQ(SetFieldForAll(*db, 1, 42, "unused field"), 0);
  // Field numbers outside the layout and a null value return -1.
  EXPECT_EQ(SetFieldForAll(*db, 1, 100, "x"), -1);
  EXPECT_EQ(SetFieldForAll(*db, 1, -1, "x"), -1);
  EXPECT_EQ(SetFieldForAll(*db, 1, kName, nullptr), -1);
  for (uint32_t i = 0; i < db->GetRecordCount(); ++i) EXPECT_EQ(Image(i), before[i]);
  // None of these calls set the modified flag.
  EXPECT_EQ(db->IsModified(), 0);
}

// The filter keeps numbers 2 to 3, so only records 1 and 2 take the value when not all records are
// asked for.
TEST_F(SetForAllTest, WithoutAllRecordsOnlyTheFilteredRecordsChangeAndTheTableIsRebuilt) {
  auto table = std::make_unique<FilterTable>();
  db->BindFilterTable(table.get());
  FilterRow row = db->GetInfo().filterRows[0];
  row.enabled = 1;
  row.field = kNumber;
  row.low = 2;
  row.high = 3;
  db->Layout().SetFilterRow(0, row);
  EXPECT_EQ(SetFieldForAll(*db, 0, kName, "chosen"), 0);
  EXPECT_EQ(FieldText(*db, 0, kName), "rec0");
  EXPECT_EQ(FieldText(*db, 1, kName), "chosen");
  EXPECT_EQ(FieldText(*db, 2, kName), "chosen");
  EXPECT_EQ(FieldText(*db, 3, kName), "rec3");
  // The table is rebuilt after the change and lists the record indexes 1 and 2.
  ASSERT_EQ(table->Count(), 2u);
  EXPECT_EQ(table->entries[0], 1u);
  EXPECT_EQ(table->entries[1], 2u);
  // Unbound before the table is freed at the end of the test, so the database keeps no pointer to
  // it.
  db->BindFilterTable(nullptr);
}

TEST_F(SetForAllTest, ARecordHoldingTheFieldEncipheredKeepsIt) {
  AddRecord("locked", 9, true);
  const std::vector<uint8_t> locked = Image(4);
  // The header written by AddRecord must mark the field as enciphered, or the check below would
  // prove nothing.
  ASSERT_EQ(IsFieldEncrypted(locked.data(), static_cast<uint32_t>(locked.size()), kSecret, db->GetInfo()), 1);
  EXPECT_EQ(SetFieldForAll(*db, 1, kSecret, "plain"), 0);
  // The enciphered record stays byte for byte as it was, while the four plain records take the
  // value.
  EXPECT_EQ(Image(4), locked);
  for (uint32_t i = 0; i < 4; ++i)
    EXPECT_EQ(FieldText(*db, i, kSecret), "plain");  // these are not enciphered
}

TEST(ShellSort, SortsTextsAndNumbersAscending) {
  const char* fruit[] = {"pear", "apple", "fig"};
  ShellSortStrings(fruit, 3);
  EXPECT_STREQ(fruit[0], "apple");
  EXPECT_STREQ(fruit[1], "fig");
  EXPECT_STREQ(fruit[2], "pear");

  const char* numbers[] = {"10", "9", "100"};
  const char* asText[] = {"10", "9", "100"};
  // Numbers compare by value, so "9" comes before "10"; as text "100" comes before "9".
  ShellSortNumbers(numbers, 3);
  ShellSortStrings(asText, 3);
  EXPECT_STREQ(numbers[0], "9");
  EXPECT_STREQ(numbers[1], "10");
  EXPECT_STREQ(numbers[2], "100");
  EXPECT_STREQ(asText[0], "10");
  EXPECT_STREQ(asText[1], "100");
  EXPECT_STREQ(asText[2], "9");
}

TEST(ShellSort, LongListsCrossEveryGapAndShortOnesStay) {
  std::vector<std::string> storage;
  // 200 values in mixed order, each ending in ".5", which the number sort must read as part of the
  // value.
  for (int i = 0; i < 200; ++i) storage.push_back(std::to_string((i * 7919) % 211) + ".5");
  std::vector<char*> texts;
  for (std::string& s : storage) texts.push_back(s.data());
  ShellSortNumbers(texts.data(), static_cast<int>(texts.size()));
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_LE(std::stod(texts[i - 1]), std::stod(texts[i]));
  // The same array is sorted again as text, starting from the numeric order.
  ShellSortStrings(texts.data(), static_cast<int>(texts.size()));
  for (size_t i = 1; i < texts.size(); ++i) EXPECT_LE(std::strcmp(texts[i - 1], texts[i]), 0);

  const char* one[] = {"b"};
  ShellSortStrings(one, 1);
  EXPECT_STREQ(one[0], "b");
  // With a count of 0 the sort must not read the array at all, so a null array passes.
  ShellSortStrings(static_cast<const char**>(nullptr), 0);
}

}  // namespace
