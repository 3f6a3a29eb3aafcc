// The record doors hold every value they store new to the rule of given values (value_judge.h): the
// routes a program has with the public headers alone (a buffer written at FieldSlotOffset, a packed
// image, a field list, a record image, the keeping writer) each refuse a form the rule does not store,
// the database as it was; a value that comes back with the bytes the record holds keeps them. The
// property draws layouts and stored bytes (the rule's forms, forms other programs leave, garbage) through
// every door and holds the outcome to a model written from the rule.
// A failure prints RapidCheck's seed (RC_PARAMS="seed=N" runs it again).
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_layout.h"
#include "dates.h"
#include "file_system.h"
#include "given_values.h"
#include "kept_values.h"
#include "record_image.h"
#include "value_judge.h"
#include "internal/field_bytes.h"  // the fixtures' raw writer: a record holding forms of other programs

using namespace corvalin;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes TextBytes(const std::string& text) {
  Bytes v(text.begin(), text.end());
  v.push_back(0);
  return v;
}

void Define(CorvalinPDB& db, int j, int type, int length, const char* name) {
  FieldDefinition d = db.GetInfo().fields[j];
  d.type = type;
  d.length = length;
  std::snprintf(d.name, sizeof d.name, "%s", name);
  db.Layout().SetFieldDefinition(j, d);
}

// A field list of the given values, field by field (the fields after them without a value).
Bytes Body(const std::vector<Bytes>& values) {
  Bytes body;
  for (int j = 0; j < kFieldCount; ++j) {
    const Bytes v = j < static_cast<int>(values.size()) ? values[static_cast<size_t>(j)] : Bytes();
    body.push_back(static_cast<uint8_t>(v.size()));
    body.push_back(static_cast<uint8_t>(v.size() >> 8));
    body.insert(body.end(), v.begin(), v.end());
  }
  return body;
}

// A record image without a sync header: the lead byte 0 and the field list.
Bytes Image(const std::vector<Bytes>& values) {
  Bytes image(1, 0);
  const Bytes body = Body(values);
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

Bytes Four(uint32_t n) {
  Bytes v(4);
  EncodeLE32(v.data(), n);
  return v;
}

Bytes TimeBytes(int hour, int minute, int second) {
  Bytes v(4);
  PackTime(hour, minute, second, v.data());
  return v;
}

Bytes Stored(const CorvalinPDB& db, uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  return image ? Bytes(image, image + size) : Bytes();
}

Bytes FieldBytes(const CorvalinPDB& db, uint32_t i, int j) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  int length = 0;
  const int offset = image ? FieldOffsetAndLength(j, image, size, &length) : -1;
  return offset < 0 ? Bytes() : Bytes(image + offset, image + offset + length);
}

// ---- The report's routes ----

// Fields: 0 Float of 2 "Price", 1 Time "At", 2 Check-Box "Done", 3 Integer "Count", 4 Date "Due", 5 Text
// of 20 "Name". Without record headers; one record of rule forms.
class ValueDoorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int j = 0; j < kFieldCount; ++j) db.Layout().SetFieldType(j, kFieldNotUsed);
    db.Layout().SetRecordHeadersOn(false);
    Define(db, 0, kFieldFloat, 2, "Price");
    Define(db, 1, kFieldTime, 0, "At");
    Define(db, 2, kFieldCheckBox, 0, "Done");
    Define(db, 3, kFieldInteger, 0, "Count");
    Define(db, 4, kFieldDate, 0, "Due");
    Define(db, 5, kFieldText, 20, "Name");
    ASSERT_GE(db.AppendRecordImage(Good().data(), static_cast<uint32_t>(Good().size()), 0, nullptr), 0);
  }
  // Rule forms of every field.
  static std::vector<Bytes> GoodValues() {
    return {TextBytes("12.50"), TimeBytes(9, 30, 0), Bytes{1}, Four(7), Four(static_cast<uint32_t>(DayNumber(2, 29, 2024))),
            TextBytes("Ann")};
  }
  static Bytes Good() { return Image(GoodValues()); }
  CorvalinPDB db;
};

struct Route {
  const char* what;
  int field;
  Bytes bytes;
  const char* named;  // the field the refusal names
};

std::vector<Route> ReportedValues() {
  return {
      {"\"1.005\" in a Float of 2", 0, TextBytes("1.005"), "\"Price\""},
      {"a Time of 24:00:00", 1, TimeBytes(24, 0, 0), "\"At\""},
      {"a Check-Box byte 2", 2, Bytes{2}, "\"Done\""},
      {"\"abc\" in a Float", 0, TextBytes("abc"), "\"Price\""},
      {"\"1e400\" in a Float", 0, TextBytes("1e400"), "\"Price\""},
      {"\"-0\" in a Float", 0, TextBytes("-0"), "\"Price\""},
      {"\"1,234.50\" in a Float", 0, TextBytes("1,234.50"), "\"Price\""},
      {"\"1.5\" in a Float of 2", 0, TextBytes("1.5"), "\"Price\""},
      {"a Time with its fourth byte set", 1, Bytes{0, 0, 9, 1}, "\"At\""},
      {"no time with a minute", 1, Bytes{0, 5, 255, 0}, "\"At\""},
      {"the day number of the year 10000", 4, Four(static_cast<uint32_t>(DayNumber(1, 1, 10000))), "\"Due\""},
  };
}

// Each door refuses each reported value: nothing stored, the database as it was, the rule's sentence
// naming the field given back.
TEST_F(ValueDoorsTest, EveryDoorRefusesTheReportedValues) {
  for (const Route& r : ReportedValues()) {
    SCOPED_TRACE(r.what);
    std::vector<Bytes> values = GoodValues();
    values[static_cast<size_t>(r.field)] = r.bytes;
    const Bytes image = Image(values);
    const Bytes body = Body(values);
    const Bytes before = Stored(db, 0);
    auto heldAsItWas = [&](const std::string& refusal, const char* door) {
      SCOPED_TRACE(door);
      EXPECT_EQ(db.GetRecordCount(), 1u);
      EXPECT_EQ(Stored(db, 0), before);
      EXPECT_NE(refusal.find(r.named), std::string::npos) << refusal;
    };
    std::string refusal;
    // A buffer written at FieldSlotOffset, then AddRecord.
    std::vector<uint8_t> buffer(db.FullRecordSize());
    InitAndExpandRecordImage(image.data(), static_cast<uint32_t>(image.size()), buffer.data(), db.GetInfo());
    const int slot = FieldSlotOffset(r.field, db.GetInfo());
    std::memcpy(buffer.data() + slot, r.bytes.data(), r.bytes.size());
    EXPECT_EQ(db.AddRecord(buffer.data(), &refusal), 0);
    heldAsItWas(refusal, "AddRecord");
    // PackRecordImage, then AppendRecordImage.
    std::vector<uint8_t> packed(PackedRecordSize(buffer.data(), db.GetInfo()));
    PackRecordImage(packed.data(), buffer.data(), db.GetInfo());
    EXPECT_EQ(db.AppendRecordImage(packed.data(), static_cast<uint32_t>(packed.size()), 0, nullptr, &refusal), -1);
    heldAsItWas(refusal, "AppendRecordImage");
    EXPECT_EQ(db.AppendRecordValues(body.data(), static_cast<uint32_t>(body.size()), &refusal), -1);
    heldAsItWas(refusal, "AppendRecordValues");
    EXPECT_FALSE(db.ReplaceRecordValues(0, body.data(), static_cast<uint32_t>(body.size()), &refusal));
    heldAsItWas(refusal, "ReplaceRecordValues");
    EXPECT_FALSE(db.TakeRecordImage(0, image.data(), static_cast<uint32_t>(image.size()), &refusal));
    heldAsItWas(refusal, "TakeRecordImage");
    uint32_t index = 0;
    EXPECT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, 1, {}, nullptr, 0, &refusal), 0);
    heldAsItWas(refusal, "PutRecordKeepingValues over record 1");
    index = kAppendIndex;
    EXPECT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, 1, {}, nullptr, 0, &refusal), 0);
    heldAsItWas(refusal, "PutRecordKeepingValues appending");
  }
}

// One wording for each cause: the rule's own sentence where the rule refuses the value the bytes read as.
TEST_F(ValueDoorsTest, ARefusalIsTheRuleSentence) {
  const struct {
    int field;
    Bytes bytes;
    GivenValue given;
  } cases[] = {
      {0, TextBytes("abc"), GivenValue::Text("abc")},
      {0, TextBytes("1e400"), GivenValue::Text("1e400")},
      {1, TimeBytes(24, 0, 0), GivenValue::Time(24, 0, 0)},
      {2, Bytes{2}, GivenValue::Whole(2)},
  };
  for (const auto& c : cases) {
    const std::string why = JudgeStoredValue(db.GetInfo(), c.field, c.bytes.data(), c.bytes.size());
    EXPECT_EQ(why, StoredFormOf(db.GetInfo(), c.field, c.given).message);
    EXPECT_FALSE(why.empty());
  }
  // A number not in the field's form names the form the field keeps of it.
  const Bytes minusZero = TextBytes("-0");
  EXPECT_NE(JudgeStoredValue(db.GetInfo(), 0, minusZero.data(), minusZero.size()).find("\"0.00\""), std::string::npos);
}

// The forms the rule gives pass every door: a caller's decimal mark, no value of each type, the first and
// last dates and times.
TEST_F(ValueDoorsTest, TheRuleFormsPass) {
  const struct {
    int field;
    Bytes bytes;
  } cases[] = {
      {0, TextBytes("1,50")},  {0, TextBytes("")},        {0, Bytes()},
      {0, TextBytes("-3.25")}, {0, TextBytes("0.00")},    {1, TimeBytes(255, 0, 0)},
      {1, TimeBytes(0, 0, 0)}, {1, TimeBytes(23, 59, 59)}, {2, Bytes{0}},
      {3, Four(0x80000000u)},  {4, Four(0)},              {4, Four(static_cast<uint32_t>(DayNumber(1, 1, 1)))},
      {4, Four(static_cast<uint32_t>(DayNumber(12, 31, 9999)))}, {5, TextBytes(std::string(60, 'x'))},
  };
  for (const auto& c : cases) {
    std::vector<Bytes> values = GoodValues();
    values[static_cast<size_t>(c.field)] = c.bytes;
    const Bytes image = Image(values);
    std::string refusal = "not emptied";
    EXPECT_GE(db.AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr, &refusal), 0)
        << "field " << c.field << ": " << refusal;
    EXPECT_EQ(refusal, "");
  }
}

// A form another program left ("3.14159" in a Float of 2, a Check-Box holding 2) stays where it comes back
// as the record holds it, while another value changes, through every replacing door; and a merge's copy
// of that record into another open database keeps it (AppendRecordFrom, TakeRecordFrom).
TEST_F(ValueDoorsTest, AFormHeldComesBackUnjudged) {
  std::vector<Bytes> odd = GoodValues();
  odd[0] = TextBytes("3.14159");
  odd[2] = Bytes{2};
  const Bytes oddImage = Image(odd);
  ASSERT_TRUE(TakeRecordImageAsStored(db, 0, oddImage.data(), static_cast<uint32_t>(oddImage.size())));
  std::vector<Bytes> edited = odd;
  edited[3] = Four(8);
  const Bytes image = Image(edited);
  const Bytes body = Body(edited);
  EXPECT_TRUE(db.TakeRecordImage(0, image.data(), static_cast<uint32_t>(image.size())));
  edited[3] = Four(9);
  const Bytes body9 = Body(edited);
  EXPECT_TRUE(db.ReplaceRecordValues(0, body9.data(), static_cast<uint32_t>(body9.size())));
  EXPECT_EQ(FieldBytes(db, 0, 3), Four(9));
  std::vector<uint8_t> buffer(db.FullRecordSize());
  ASSERT_EQ(db.ExpandRecord(0, buffer.data()), 1);
  StoreGivenValue(db.GetInfo(), 5, GivenValue::Text("Bob"), buffer.data());
  uint32_t index = 0;
  EXPECT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, 1), 1);
  EXPECT_EQ(FieldBytes(db, 0, 0), TextBytes("3.14159"));
  EXPECT_EQ(FieldBytes(db, 0, 2), Bytes{2});
  EXPECT_EQ(FieldBytes(db, 0, 5), TextBytes("Bob"));
  // The same bytes are no form of a new record.
  ASSERT_EQ(db.ExpandRecord(0, buffer.data()), 1);
  EXPECT_EQ(db.AddRecord(buffer.data()), 0);
  index = kAppendIndex;
  EXPECT_EQ(PutRecordKeepingValues(db, &index, buffer.data(), 0, 1), 0);
  EXPECT_EQ(db.GetRecordCount(), 1u);

  // Another open database of the same layout, and one whose Float keeps 3 decimals.
  for (const int decimals : {2, 3}) {
    SCOPED_TRACE(decimals);
    CorvalinPDB other;
    for (int j = 0; j < kFieldCount; ++j) other.Layout().SetFieldDefinition(j, db.GetInfo().fields[j]);
    other.Layout().SetRecordHeadersOn(false);
    Define(other, 0, kFieldFloat, decimals, "Price");
    ASSERT_GE(AppendRecordImageAsStored(other, Good().data(), static_cast<uint32_t>(Good().size()), 0, nullptr), 0);
    std::string refusal;
    const int k = other.AppendRecordFrom(db, 0, 0, &refusal);
    const bool alike = decimals == 2;
    EXPECT_EQ(k >= 0, alike) << refusal;
    EXPECT_EQ(other.TakeRecordFrom(0, db, 0, &refusal), alike) << refusal;
    EXPECT_EQ(FieldBytes(other, 0, 0), alike ? TextBytes("3.14159") : TextBytes("12.50"));
    if (!alike) {
      EXPECT_NE(refusal.find("\"Price\""), std::string::npos) << refusal;
    }
  }
}

// A record read from a database file as Open reads it keeps the forms the file holds, a form another
// program left included; the doors that take bytes from a program judge the same record.
TEST_F(ValueDoorsTest, ARecordReadFromAFileKeepsItsForms) {
  std::vector<Bytes> odd = GoodValues();
  odd[0] = TextBytes("3.14159");
  const Bytes oddImage = Image(odd);
  ASSERT_TRUE(TakeRecordImageAsStored(db, 0, oddImage.data(), static_cast<uint32_t>(oddImage.size())));
  const std::string path = ::testing::TempDir() + "value_doors_file.pdb";
  db.SetFilePath(path.c_str());
  db.SetModified(1);
  ASSERT_TRUE(db.Save().ok);
  std::unique_ptr<ReadableFile> file;
  ASSERT_EQ(EngineFiles().OpenForReading(path, &file), 0);
  std::vector<uint8_t> saved(static_cast<size_t>(std::filesystem::file_size(path)));
  ASSERT_EQ(ReadWholeAt(*file, 0, saved.data(), saved.size()), 0);
  const Bytes stored = Stored(db, 0);
  const auto at = std::search(saved.begin(), saved.end(), stored.begin(), stored.end());
  ASSERT_NE(at, saved.end());
  const uint64_t offset = static_cast<uint64_t>(at - saved.begin());

  CorvalinPDB other;
  ASSERT_EQ(other.CopyWithoutRecords(db), 1);
  EXPECT_EQ(other.AppendRecordImage(stored.data(), static_cast<uint32_t>(stored.size()), 0, nullptr), -1);
  ASSERT_EQ(other.AppendRecordFromFile(*file, offset, static_cast<uint32_t>(stored.size())), 0);
  EXPECT_EQ(FieldBytes(other, 0, 0), TextBytes("3.14159"));
  EXPECT_EQ(other.AppendRecordFromFile(*file, saved.size(), 4), -1);  // past the file's end
  std::filesystem::remove(path);
}

// ---- The property ----

// A value drawn for a field, with whether the rule stores it in that form (known from how it was drawn).
struct Drawn {
  Bytes bytes;
  bool form = false;
  // Whether what a full-size buffer holds of it is a form: the bytes a buffer cannot hold (a Float's
  // bytes after its NUL, or no bytes at all) come back from it as the text and its NUL.
  bool formInBuffer = false;
  Drawn(Bytes b, bool f) : bytes(std::move(b)), form(f), formInBuffer(f) {}
  Drawn(Bytes b, bool f, bool inBuffer) : bytes(std::move(b)), form(f), formInBuffer(inBuffer) {}
};

constexpr int kTypes[] = {kFieldFloat, kFieldInteger, kFieldCheckBox, kFieldDate, kFieldTime,
                          kFieldPopup, kFieldText, kFieldNote};

Drawn DrawFloat(const DbInfoRecord& info, int j) {
  const int decimals = FloatDecimalsOf(info.fields[j]);
  const char mark = *rc::gen::element('.', ',');
  // A number of the field's range, as the rule stores it.
  auto form = [&] {
    const double number = *rc::gen::element(0.0, -0.0, 1.005, -2.5, 1e6, 123456.789, 0.125, -7.0) +
                          *rc::gen::inRange(-1000, 1000);
    return StoredFormOf(info, j, GivenValue::Number(number), mark).text;
  };
  switch (*rc::gen::inRange(0, 12)) {
    case 0: return {TextBytes(""), true};
    case 1: return {Bytes(), true, true};  // no bytes at all: no value
    case 2: case 3: case 4: return {TextBytes(form()), true};
    case 5: {  // one decimal more than the field keeps (or one where it keeps none)
      const std::string t = form();
      return {TextBytes(decimals > 0 ? t + "7" : t + ".0"), false};
    }
    case 6: {  // one decimal fewer
      if (decimals == 0) return {TextBytes("+" + form()), false};
      std::string t = form();
      t.pop_back();
      return {TextBytes(t), false};
    }
    case 7: return {TextBytes("-" + StoredFormOf(info, j, GivenValue::Whole(0), mark).text), false};
    case 8: return {TextBytes(*rc::gen::element<std::string>("abc", "1e400", "1,234.50", "12 kg", " 1", "--1", "1.2.3")), false};
    case 9: {  // a form with bytes after its NUL
      Bytes v = TextBytes(form());
      v.push_back('x');
      v.push_back(0);
      return {v, false, true};
    }
    case 10: return {TextBytes(" " + form()), false};
    default: {  // garbage letters: no number
      const size_t n = *rc::gen::inRange<size_t>(1, 16);
      std::string t(n, 'q');
      for (char& c : t) c = static_cast<char>('g' + *rc::gen::inRange(0, 19));
      return {TextBytes(t), false};
    }
  }
}

Drawn DrawValue(const DbInfoRecord& info, int j) {
  switch (info.fields[j].type) {
    case kFieldFloat: return DrawFloat(info, j);
    case kFieldInteger: return {Four(*rc::gen::arbitrary<uint32_t>()), true};
    case kFieldCheckBox: {
      const int b = *rc::gen::element(0, 1, 2, 3, 255);
      return {Bytes{static_cast<uint8_t>(b)}, b <= 1};
    }
    case kFieldDate: {
      switch (*rc::gen::inRange(0, 5)) {
        case 0: return {Four(0), true};
        case 1: {
          const int y = *rc::gen::inRange(1, 10000), m = *rc::gen::inRange(1, 13), d = *rc::gen::inRange(1, 29);
          if (y == 1904 && m == 1 && d == 1) return {Four(0), true};
          return {Four(static_cast<uint32_t>(DayNumber(m, d, y))), true};
        }
        case 2: return {Four(static_cast<uint32_t>(DayNumber(1, 1, *rc::gen::inRange(10000, 100000)))), false};
        case 3: return {Four(static_cast<uint32_t>(DayNumber(1, 1, 1) - 1 - *rc::gen::inRange(0, 5000))), false};
        default: return {Four(static_cast<uint32_t>(DayNumber(6, 15, 2020))), true};
      }
    }
    case kFieldTime: {
      switch (*rc::gen::inRange(0, 6)) {
        case 0: return {TimeBytes(255, 0, 0), true};
        case 1:
        case 2: return {TimeBytes(*rc::gen::inRange(0, 24), *rc::gen::inRange(0, 60), *rc::gen::inRange(0, 60)), true};
        case 3: return {TimeBytes(*rc::gen::inRange(24, 255), 0, 0), false};
        case 4: return {TimeBytes(*rc::gen::inRange(0, 24), *rc::gen::inRange(60, 256), *rc::gen::inRange(0, 256)), false};
        default: {
          // No time with a minute or a second, or a time whose fourth byte is set.
          const bool none = *rc::gen::arbitrary<bool>();
          Bytes v = TimeBytes(none ? 255 : 3, 0, 0);
          v[static_cast<size_t>(none ? *rc::gen::element(0, 1, 3) : 3)] = static_cast<uint8_t>(*rc::gen::inRange(1, 256));
          return {v, false};
        }
      }
    }
    case kFieldPopup: {
      Bytes v(kPopupKeySlotSize);
      for (uint8_t& b : v) b = static_cast<uint8_t>(*rc::gen::inRange(0, 256));
      return {v, true};
    }
    default: {  // Text, Note: any text, a long one past a Text's length too
      const size_t n = *rc::gen::element<size_t>(0, 3, 30, 300);
      return {TextBytes(std::string(n, 'n')), true};
    }
  }
}

enum class Door { kAddRecord, kAppendImage, kAppendValues, kReplaceValues, kTakeImage, kKeepOver, kKeepAppend };

RC_GTEST_PROP(ValueDoorsProperty, AValueIsStoredExactlyWhenTheRuleGivesItsFormOrTheRecordHeldIt, ()) {
  CorvalinPDB db;
  for (int j = 0; j < kFieldCount; ++j) db.Layout().SetFieldType(j, kFieldNotUsed);
  const bool headers = *rc::gen::arbitrary<bool>();
  db.Layout().SetRecordHeadersOn(headers);
  const int count = *rc::gen::inRange(1, 7);
  for (int j = 0; j < count; ++j) {
    const int type = *rc::gen::elementOf(std::vector<int>(std::begin(kTypes), std::end(kTypes)));
    Define(db, j, type, type == kFieldFloat ? *rc::gen::inRange(0, 6) : type == kFieldText ? 20 : 0,
           ("F" + std::to_string(j)).c_str());
  }
  const DbInfoRecord& info = db.GetInfo();
  // The record the replacing doors write over: values drawn alike, stored as a file of another program
  // may hold them.
  std::vector<Drawn> held, given;
  for (int j = 0; j < count; ++j) held.push_back(DrawValue(info, j));
  std::vector<Bytes> heldBytes;
  for (const Drawn& d : held) heldBytes.push_back(d.bytes);
  const Bytes heldBody = Body(heldBytes);
  RC_ASSERT(AppendRecordValuesAsStored(db, heldBody.data(), static_cast<uint32_t>(heldBody.size())) == 0);
  // The values given: each a drawn one, or the one the record holds. Most are drawn among the rule's
  // forms, so that a record often holds one value that is none, which alone decides.
  for (int j = 0; j < count; ++j) {
    if (*rc::gen::element(0, 1, 2) == 0) {
      given.push_back(held[static_cast<size_t>(j)]);
      continue;
    }
    const bool wantForm = *rc::gen::element(0, 1, 2, 3) != 0;
    Drawn d = DrawValue(info, j);
    for (int tries = 0; tries < 30 && d.form != wantForm; ++tries) d = DrawValue(info, j);
    given.push_back(d);
  }
  std::vector<Bytes> givenBytes;
  for (const Drawn& d : given) givenBytes.push_back(d.bytes);
  const Bytes body = Body(givenBytes);
  Bytes image(1, 0);
  if (headers) {  // the record's own lead
    const Bytes stored = Stored(db, 0);
    image.assign(stored.begin(), stored.begin() + RecordBodyOffset(stored.data(), static_cast<uint32_t>(stored.size())));
  }
  image.insert(image.end(), body.begin(), body.end());
  std::vector<uint8_t> buffer(db.FullRecordSize());
  InitAndExpandRecordImage(image.data(), static_cast<uint32_t>(image.size()), buffer.data(), info);
  std::vector<uint8_t> packed(PackedRecordSize(buffer.data(), info));
  PackRecordImage(packed.data(), buffer.data(), info);

  const Door door = *rc::gen::element(Door::kAddRecord, Door::kAppendImage, Door::kAppendValues, Door::kReplaceValues,
                                      Door::kTakeImage, Door::kKeepOver, Door::kKeepAppend);
  const bool replaces = door == Door::kReplaceValues || door == Door::kTakeImage || door == Door::kKeepOver;
  const bool fromBuffer = door == Door::kAddRecord || door == Door::kKeepOver || door == Door::kKeepAppend;
  RC_TAG(static_cast<int>(door));
  // The model: a value is stored when the rule gives its form, or (a replacing door) when the record holds
  // those very bytes. The doors that take a buffer store what the buffer packs: a value read back from it.
  bool accepted = true;
  for (int j = 0; j < count; ++j) {
    int length = 0;
    const int at = FieldOffsetAndLength(j, packed.data(), static_cast<uint32_t>(packed.size()), &length);
    const Bytes bytes = fromBuffer ? (at < 0 ? Bytes() : Bytes(packed.data() + at, packed.data() + at + length))
                                   : givenBytes[static_cast<size_t>(j)];
    const Drawn& g = given[static_cast<size_t>(j)];
    const bool form = fromBuffer ? g.formInBuffer : g.form;
    const bool same = replaces && bytes == heldBytes[static_cast<size_t>(j)];
    if (!form && !same) accepted = false;
  }

  const Bytes before = Stored(db, 0);
  const uint32_t countBefore = db.GetRecordCount();
  std::string refusal;
  bool stored = false;
  uint32_t index = 0;
  switch (door) {
    case Door::kAddRecord: stored = db.AddRecord(buffer.data(), &refusal) == 1; break;
    case Door::kAppendImage:
      stored = db.AppendRecordImage(image.data(), static_cast<uint32_t>(image.size()), 0, nullptr, &refusal) >= 0;
      break;
    case Door::kAppendValues: stored = db.AppendRecordValues(body.data(), static_cast<uint32_t>(body.size()), &refusal) >= 0; break;
    case Door::kReplaceValues: stored = db.ReplaceRecordValues(0, body.data(), static_cast<uint32_t>(body.size()), &refusal); break;
    case Door::kTakeImage: stored = db.TakeRecordImage(0, image.data(), static_cast<uint32_t>(image.size()), &refusal); break;
    case Door::kKeepOver:
    case Door::kKeepAppend: {
      FieldMask all;
      all.set();
      index = door == Door::kKeepOver ? 0 : kAppendIndex;
      stored = PutRecordKeepingValues(db, &index, buffer.data(), 0, 0, all, nullptr, 0, &refusal) == 1;
      break;
    }
  }
  RC_CLASSIFY(accepted, "accepted");
  RC_ASSERT(stored == accepted);
  RC_ASSERT(refusal.empty() == stored);
  if (!stored) {
    RC_ASSERT(db.GetRecordCount() == countBefore);
    RC_ASSERT(Stored(db, 0) == before);
    RC_ASSERT(refusal.find("\"F") != std::string::npos);
  }
}

}  // namespace
