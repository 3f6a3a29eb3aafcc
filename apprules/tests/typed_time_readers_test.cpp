// One time text, one stored time, in every program: the readers of a typed time (the CSV import, Set
// Value To, SetFieldFromText, the exchange text form where the text is in it) and the record editors'
// store of a picked time (the field codec) give the same bytes for the same text. The texts are drawn
// from a time of day and a time setting: as the desktop shows the time, as a 24-hour text without am or
// pm, as a 12-hour text with one; the time each stands for is known from how it was written. Texts that
// are no time of day (an hour past 23 without am or pm, past 12 or 0 with one, a minute or second past
// 59) are refused by every reader, and nothing changes. A failure prints RapidCheck's seed
// (RC_PARAMS="seed=N" runs it again).
#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "corvalin_pdb.h"
#include "csv_import.h"
#include "dates.h"
#include "engine_test_support.h"
#include "field_codec.h"
#include "field_values.h"
#include "pdb_format.h"
#include "record_image.h"
#include "set_for_all.h"

using namespace corvalin;

namespace {

// A fixed seed keeps the drawn cases the same from run to run (RC_PARAMS chooses others).
const bool kCasesFixed = [] {
  if (!std::getenv("RC_PARAMS")) setenv("RC_PARAMS", "max_success=300 seed=151", 1);
  return true;
}();

using Bytes = std::vector<uint8_t>;

constexpr int kTime = 0;
constexpr int kAfter = 1;

Bytes Packed(int hour, int minute, int second) {
  Bytes b(4);
  PackTime(hour, minute, second, b.data());
  return b;
}

std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

char SeparatorOf(int setting) {
  char separator = ':';
  TimeFormatKind(setting, &separator);
  return separator;
}

// A drawn time text and the time it stands for.
struct DrawnText {
  std::string text;
  int hour = 0, minute = 0, second = 0;
};

// The text as the user might type it or a spreadsheet write it, in the setting's separator.
DrawnText DrawText(int setting) {
  const char separator = SeparatorOf(setting);
  const int t = *rc::gen::inRange(0, 86400);
  DrawnText d{"", t / 3600, t / 60 % 60, t % 60};
  const bool withSeconds = *rc::gen::arbitrary<bool>();
  if (!withSeconds) d.second = 0;
  const std::string blank = *rc::gen::element<std::string>("", " ", "  ");
  const std::string rest = separator + Two(d.minute) + (withSeconds ? separator + Two(d.second) : "");
  switch (*rc::gen::inRange(0, 3)) {
    case 0: {  // as the desktop shows it: hour and minute
      uint8_t value[4];
      PackTime(d.hour, d.minute, d.second, value);
      char shown[kTimeTextSize] = {};
      FormatTimeField(value, shown);
      d.text = shown;
      d.second = 0;
      break;
    }
    case 1: {  // 24-hour, no designator
      const bool padded = *rc::gen::arbitrary<bool>();
      d.text = blank + (padded ? Two(d.hour) : std::to_string(d.hour)) + rest + blank;
      break;
    }
    default: {  // 12-hour with a designator
      const int shown = d.hour % 12 == 0 ? 12 : d.hour % 12;
      const bool pm = d.hour >= 12;
      const std::string word = *rc::gen::element<std::string>(pm ? "pm" : "am", pm ? "PM" : "AM", pm ? "Pm" : "aM");
      d.text = blank + std::to_string(shown) + rest + *rc::gen::element<std::string>("", " ") + word + blank;
      break;
    }
  }
  return d;
}

// A text that is no time of day, in the setting's separator.
std::string DrawNoTime(int setting) {
  const char separator = SeparatorOf(setting);
  int hour = *rc::gen::inRange(0, 24), minute = *rc::gen::inRange(0, 60), second = *rc::gen::inRange(0, 60);
  std::string word;
  switch (*rc::gen::inRange(0, 4)) {
    case 0: hour = *rc::gen::inRange(24, 100); break;
    case 1: minute = *rc::gen::inRange(60, 100); break;
    case 2: second = *rc::gen::inRange(60, 100); break;
    default:
      hour = *rc::gen::element(0, 13, 14, 20, 23, 24, 99);
      word = *rc::gen::element<std::string>(" am", " pm", "PM");
      break;
  }
  return std::to_string(hour) + separator + Two(minute) + separator + Two(second) + word;
}

class TypedTimeReaders : public EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    db.SetDefaultLayout();
    db.Layout().SetFieldType(kTime, kFieldTime);
    db.Layout().SetFieldType(kAfter, kFieldText);
    db.Layout().SetFieldLength(kAfter, 20);
  }

  Bytes NewBuffer() {
    Bytes buffer(db.FullRecordSize());
    InitRecordBuffer(buffer.data(), db, static_cast<uint32_t>(buffer.size()));
    return buffer;
  }
  Bytes Slot(const Bytes& buffer) {
    const int at = FieldValueOffset(db, kTime, buffer.data());
    return at < 0 ? Bytes() : Bytes(buffer.begin() + at, buffer.begin() + at + 4);
  }
  Bytes Stored(uint32_t record) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(record, &size);
    int length = 0;
    const int at = image ? FieldOffsetAndLength(kTime, image, size, &length) : -1;
    return at < 0 ? Bytes() : Bytes(image + at, image + at + length);
  }
  // The CSV import of one line holding the text: the record's stored time, or kCsvValueRefused.
  int ImportLine(const std::string& text) {
    std::string quoted;
    for (const char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    const std::string line = "\"" + quoted + "\",after\r\n";
    std::FILE* file = std::tmpfile();
    std::fwrite(line.data(), 1, line.size(), file);
    std::rewind(file);
    CsvItemList items;
    const bool read = ReadCsvLine(file, ',', &items);
    std::fclose(file);
    if (!read) return -1;
    return ImportCsvLine(db, items, {.order = kCsvPhysicalOrder}, 1);
  }

  CorvalinPDB db;
};

RC_GTEST_FIXTURE_PROP(TypedTimeReaders, EveryReaderStoresTheTimeTheTextSays, ()) {
  const int setting = *rc::gen::inRange(0, 5);
  Engine().settings.timeFormat = setting;
  const DrawnText d = DrawText(setting);
  RC_TAG(setting);
  const Bytes expected = Packed(d.hour, d.minute, d.second);
  RC_LOG() << '"' << d.text << "\" setting " << setting << " is " << d.hour << ":" << d.minute << ":" << d.second
           << "\n";

  // SetFieldFromText.
  Bytes buffer = NewBuffer();
  RC_ASSERT(SetFieldFromText(db, kTime, d.text.c_str(), nullptr, buffer.data()) == 1);
  RC_ASSERT(Slot(buffer) == expected);

  // The record editors: the picked time through the field codec.
  Bytes edited = NewBuffer();
  FieldControlValue picked;
  picked.checked = true;
  picked.hour = d.hour, picked.minute = d.minute, picked.second = d.second;
  std::string shown;
  const StoreResult result = StoreFieldControlValue(db, kTime, picked, edited.data(), 0, &shown);
  RC_ASSERT(result != kStoreRefused);
  RC_ASSERT(Slot(edited) == expected);

  // The CSV import.
  RC_ASSERT(ImportLine(d.text) > 0);
  RC_ASSERT(db.GetRecordCount() == 1u);
  RC_ASSERT(Stored(0) == expected);

  // Set Value To, over a record holding another time.
  RC_ASSERT(SetFieldForAll(db, 1, kTime, "No Time") == 0);
  RC_ASSERT(SetFieldForAll(db, 1, kTime, d.text.c_str()) == 0);
  RC_ASSERT(Stored(0) == expected);

  // The exchange text form (hour:minute:second, as the exchange tool and the driver write a time).
  const std::string exchange = Two(d.hour) + ":" + Two(d.minute) + ":" + Two(d.second);
  db.SetSqlTextForm(true);
  Bytes exchanged = NewBuffer();
  RC_ASSERT(SetFieldFromText(db, kTime, exchange.c_str(), nullptr, exchanged.data()) == 1);
  db.SetSqlTextForm(false);
  RC_ASSERT(Slot(exchanged) == expected);
  // And the same text typed, in a setting whose separator is ':'.
  if (setting <= 1) {
    Bytes typed = NewBuffer();
    RC_ASSERT(SetFieldFromText(db, kTime, exchange.c_str(), nullptr, typed.data()) == 1);
    RC_ASSERT(Slot(typed) == expected);
  }
}

RC_GTEST_FIXTURE_PROP(TypedTimeReaders, EveryReaderRefusesWhatIsNoTimeOfDay, ()) {
  const int setting = *rc::gen::inRange(0, 5);
  Engine().settings.timeFormat = setting;
  const std::string text = DrawNoTime(setting);
  RC_LOG() << '"' << text << "\" setting " << setting << "\n";

  Bytes buffer = NewBuffer();
  const Bytes before = buffer;
  RC_ASSERT(SetFieldFromText(db, kTime, text.c_str(), nullptr, buffer.data()) == 0);
  RC_ASSERT(buffer == before);

  RC_ASSERT(ImportLine(text) == kCsvValueRefused);
  RC_ASSERT(db.GetRecordCount() == 0u);

  RC_ASSERT(ImportLine("7" + std::string(1, SeparatorOf(setting)) + "08") > 0);
  const Bytes kept = Stored(0);
  RC_ASSERT(kept == Packed(7, 8, 0));
  RC_ASSERT(SetFieldForAll(db, 1, kTime, text.c_str()) == -1);
  RC_ASSERT(Stored(0) == kept);
}

}  // namespace
