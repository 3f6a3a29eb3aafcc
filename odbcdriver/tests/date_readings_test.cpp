// One stored date, one reading in every program: a Date field's day number read by the ODBC driver (a
// timestamp), by the data exchange tool's rows (the text form its exports and merges write, the SQL
// text form), by the desktop's display text (what its exports, the records as text and the grid write,
// in two date formats) and by CorvalinSP's locale date, held to a model of the day number written from
// the calendar rule: days from 1 January 1904 (day 0, which is no date); from 1904 on a year has 365
// days, 366 when its number is divisible by 4; each year before 1904 counts 365 days, a 29 February
// among them where the year is divisible by 4.
// - a table of cases: dates before 1904 (the one a user met, 1850-03-30), leap days, 1904's first days,
//   the ends of the range the engine stores;
// - generated cases: any date of the years 1 to 9999, stored as the model's day number (the file as a
//   writer leaves it), read by every reader as the date whose model day number it is.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "database_layout.h"
#include "dates.h"
#include "display_text.h"
#include "driver_engine.h"
#include "engine_context.h"
#include "layout_fixtures.h"
#include "record_image.h"
#include "result_test_support.h"
#include "row_texts.h"
#include "internal/field_bytes.h"

namespace {

using namespace corvalin;

// A fixed seed keeps the generated cases the same from run to run (RC_PARAMS chooses others).
const bool kGeneratedCasesFixed = [] {
  if (!std::getenv("RC_PARAMS")) setenv("RC_PARAMS", "max_success=150 seed=1142", 1);
  return true;
}();

struct Ymd {
  int year = 1904, month = 1, day = 1;
  bool operator==(const Ymd& o) const { return year == o.year && month == o.month && day == o.day; }
};

std::string Iso(const Ymd& d) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
  return text;
}

// ---- The model, from the calendar rule ----

bool ModelLeap(int year) { return year % 4 == 0; }

int ModelMonthDays(int year, int month) {
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && ModelLeap(year) ? 29 : days[month - 1];
}

int64_t ModelDayNumber(const Ymd& d) {
  int64_t n = 0;
  if (d.year >= 1904) {
    for (int y = 1904; y < d.year; ++y) n += ModelLeap(y) ? 366 : 365;
  } else {
    n = -365LL * (1904 - d.year);
  }
  for (int m = 1; m < d.month; ++m) n += ModelMonthDays(d.year, m);
  return n + d.day - 1;
}

Ymd ModelNextDay(Ymd d) {
  if (++d.day > ModelMonthDays(d.year, d.month)) {
    d.day = 1;
    if (++d.month > 12) d.month = 1, ++d.year;
  }
  return d;
}

// The date a reader gives for the day number stored for `d`: `d`, unless the next day has the same
// number (two dates that one day number names), where it is that later date.
Ymd ModelReading(const Ymd& d) {
  const Ymd next = ModelNextDay(d);
  return ModelDayNumber(next) == ModelDayNumber(d) ? next : d;
}

bool IsNoDate(const Ymd& d) { return d == Ymd{1904, 1, 1}; }

// ---- The readers ----

struct Readings {
  std::string driver;        // the timestamp the driver fetches ("" for no data)
  std::string exchange;      // the exchange tool's row text (SQL text form)
  std::string desktopIso;    // the display text in date format 6 (year-month-day)
  std::string desktopUs;     // the display text in date format 0 (month/day/year)
  std::string wholeText;     // the text the writers of whole values take (WholeFieldText), format 0
  std::string handheld;      // CorvalinSP's locale date of the stored value, pattern yyyy-MM-dd
};

constexpr int kDateField = 1;

class DateReadingsTest : public SampleFolderFixture {
 protected:
  // A database "Dates" of one record: Name "r" and the Date field D holding `days` as stored.
  void WriteDates(int64_t days) {
    EnsureDriverEngineForTests();
    auto db = std::make_unique<CorvalinPDB>();
    db->SetName("Dates");
    for (int j = 0; j < kFieldCount; ++j) db->Layout().SetFieldType(j, kFieldNotUsed);
    db->Layout().SetFieldType(0, kFieldText);
    db->Layout().SetFieldType(kDateField, kFieldDate);
    EditLayout(*db, [](DbInfoRecord& layout) {
      std::snprintf(layout.fields[0].name, sizeof layout.fields[0].name, "%s", "Name");
      std::snprintf(layout.fields[kDateField].name, sizeof layout.fields[kDateField].name, "%s", "D");
    });
    std::vector<uint8_t> buffer(db->FullRecordSize());
    InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
    SetFieldValue(0, "r", buffer.data(), *db);
    uint8_t value[4];
    EncodeLE32(value, static_cast<uint32_t>(static_cast<int32_t>(days)));
    SetFieldValue(kDateField, reinterpret_cast<const char*>(value), buffer.data(), *db);
    ASSERT_EQ(AddRecordAsStored(*db, buffer.data(), 1), 1);
    db->SetFilePath((folder_ / "Dates.pdb").c_str());
    ASSERT_TRUE(db->Save().ok);
  }

  static void EnsureDriverEngineForTests() { corvalin::odbc::EnsureDriverEngine(); }

  std::string DriverReading() {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    if (SQLExecDirect(stmt_, Text("SELECT D FROM Dates"), SQL_NTS) != SQL_SUCCESS) return "<query refused>";
    if (SQLFetch(stmt_) != SQL_SUCCESS) return "<no row>";
    SQL_TIMESTAMP_STRUCT stamp{};
    SQLLEN indicator = 0;
    if (SQLGetData(stmt_, 1, SQL_C_TYPE_TIMESTAMP, &stamp, sizeof stamp, &indicator) != SQL_SUCCESS)
      return "<not read>";
    SQLFreeStmt(stmt_, SQL_CLOSE);
    if (indicator == SQL_NULL_DATA) return "";
    return Iso({stamp.year, stamp.month, stamp.day});
  }

  Readings Read(int64_t days) {
    WriteDates(days);
    Readings r;
    r.driver = DriverReading();
    CorvalinPDB db;
    db.SetFilePath((folder_ / "Dates.pdb").c_str());
    if (!db.Open(0).ok) return r;
    const int format = Engine().settings.dateFormat;
    db.SetSqlTextForm(true);
    RowTexts row;
    row.Allocate(0, 40);
    row.Allocate(kDateField, 40);
    row.record = 0;
    GetRowTexts(db, row);
    r.exchange = row.Text(kDateField);
    db.SetSqlTextForm(false);
    char text[kDateTextSize] = {};
    Engine().settings.dateFormat = 6;
    GetFieldText(db, 0, kDateField, text, sizeof text, 0);
    r.desktopIso = text;
    Engine().settings.dateFormat = 0;
    GetFieldText(db, 0, kDateField, text, sizeof text, 0);
    r.desktopUs = text;
    r.wholeText = WholeFieldText(db, 0, kDateField, 1, 0);
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(0, &size);
    int length = 0;
    const int offset = FieldOffsetAndLength(kDateField, image, size, &length);
    if (offset >= 0 && length == 4) {
      int month = 0, day = 0, year = 0;
      DateFromField(image + offset, &month, &day, &year);
      FormatLocaleDate(month, day, year, text, "yyyy-MM-dd", '-');
      r.handheld = text;
    }
    Engine().settings.dateFormat = format;
    return r;
  }

  // Where the readings of the date stored for `d` differ from the model's: "" when every reader gives
  // the model's reading.
  std::string Breach(const Ymd& d) {
    const int64_t days = ModelDayNumber(d);
    uint8_t packed[4];
    PackDate(d.month, d.day, d.year, packed);
    if (static_cast<int32_t>(DecodeLE32(packed)) != days)
      return "the engine stores " + std::to_string(static_cast<int32_t>(DecodeLE32(packed))) + " for " + Iso(d) +
             ", the model " + std::to_string(days);
    const Readings r = Read(days);
    const Ymd m = ModelReading(d);
    const bool none = IsNoDate(m);
    char us[32];
    std::snprintf(us, sizeof us, "%02d/%02d/%04d", m.month, m.day, m.year);
    const std::string iso = none ? "NO DATE" : Iso(m);
    const std::string usText = none ? "NO DATE" : us;
    std::string breach;
    auto check = [&](const char* reader, const std::string& got, const std::string& expected) {
      if (got != expected && breach.empty())
        breach = std::string(reader) + " reads " + Iso(d) + " (day " + std::to_string(days) + ") as \"" + got +
                 "\", the model as \"" + expected + "\"";
    };
    check("the driver", r.driver, none ? "" : Iso(m));
    check("the exchange tool", r.exchange, iso);
    check("the desktop (format 6)", r.desktopIso, iso);
    check("the desktop (format 0)", r.desktopUs, usText);
    check("the writers of whole values", r.wholeText, usText);
    check("the handheld's locale date", r.handheld, iso);
    return breach;
  }
};

TEST_F(DateReadingsTest, DatesAroundTheEdgesReadAlikeInEveryProgram) {
  const Ymd cases[] = {
      {1850, 3, 30},   // the date a user stored and saw read three ways
      {1850, 1, 1},    {1903, 12, 31}, {1904, 1, 1},  {1904, 1, 2},   {1904, 2, 29}, {1900, 2, 29},
      {1900, 3, 1},    {1852, 2, 28},  {1852, 3, 1},  {1852, 12, 30}, {1852, 12, 31}, {1, 1, 1},
      {99, 7, 4},      {2000, 2, 29},  {2031, 12, 31}, {2032, 1, 1},  {2100, 3, 1},   {9999, 12, 31},
  };
  for (const Ymd& d : cases) {
    SCOPED_TRACE(Iso(d));
    EXPECT_EQ(Breach(d), "");
  }
  // The date the user met, by name, in each reader's own form.
  const Readings r = Read(ModelDayNumber({1850, 3, 30}));
  EXPECT_EQ(r.driver, "1850-03-30");
  EXPECT_EQ(r.exchange, "1850-03-30");
  EXPECT_EQ(r.desktopIso, "1850-03-30");
  EXPECT_EQ(r.desktopUs, "03/30/1850");
  // 31 December of a year before 1904 divisible by 4 has the day number of the next 1 January: both
  // read as that 1 January, in every program alike.
  EXPECT_EQ(ModelDayNumber({1852, 12, 31}), ModelDayNumber({1853, 1, 1}));
  EXPECT_EQ(Read(ModelDayNumber({1852, 12, 31})).driver, "1853-01-01");
}

RC_GTEST_FIXTURE_PROP(DateReadingsTest, EveryReaderGivesTheModelsDate, ()) {
  Ymd d;
  d.year = *rc::gen::inRange(1, 10000);
  d.month = *rc::gen::inRange(1, 13);
  d.day = *rc::gen::inRange(1, ModelMonthDays(d.year, d.month) + 1);
  const std::string breach = Breach(d);
  if (!breach.empty()) RC_FAIL(breach);
}

}  // namespace
