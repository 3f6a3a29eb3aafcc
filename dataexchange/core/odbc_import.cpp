// Import of an ODBC table into a database file, the row-header preparation of a table, and the
// TerminateSync stop that another program (the device sync utility) requests through the registry.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cinttypes>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "save_options.h"
#include "dates.h"
#include "engine_context.h"
#include "exchange_settings.h"
#include "file_replace.h"
#include "given_values.h"
#include "merge_handler.h"
#include "odbc_converter.h"
#include "codepage.h"
#include "odbc_handles.h"
#include "record_image.h"
#include "registry_store.h"
#include "row_texts.h"
#include "table_merge.h"
#include "text_case.h"
#include "tidewell_list.h"
#include "where_clause.h"
#include "written_columns.h"

namespace corvalin::exchange {

namespace {

constexpr const char* kCorvalinKey = "Software\\Brevik Software\\Corvalin4";
constexpr const char* kTerminateSyncValue = "TerminateSync";
// A long text column: a Note's 2,000 characters with a carriage return before each line feed (as the
// export writes them), and the terminator.
constexpr size_t kNoteBuffer = 4001;
// The characters of a GUID's text.
constexpr int kGuidTextLength = 36;

// A GUID's text as PostgreSQL writes a uuid: "4b0c1e7e-3a4f-4c6b-9a4e-0d2f1c3b5a69", in small letters.
std::string GuidText(const SQLGUID& guid) {
  char text[kGuidTextLength + 1];
  std::snprintf(text, sizeof text, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", static_cast<unsigned>(guid.Data1),
                static_cast<unsigned>(guid.Data2), static_cast<unsigned>(guid.Data3), guid.Data4[0], guid.Data4[1],
                guid.Data4[2], guid.Data4[3], guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return std::string(text, kGuidTextLength);
}
// The decimals of a new Float field made for a column of numbers with fractions.
constexpr int kNewFloatDecimals = 4;

bool IsRowIdName(std::string_view name) { return EqualsIgnoringCase(name, kRowIdColumnName); }
bool IsRowInfoName(std::string_view name) { return EqualsIgnoringCase(name, kRowInfoColumnName); }

ColumnInfo RowHeaderColumn(const char* name, int32_t fieldIndex) {
  ColumnInfo c;
  c.name = name;
  c.typeName = "VARCHAR";
  c.sqlType = SQL_VARCHAR;
  c.size = kRowHeaderTextLength + 1;
  c.fieldIndex = fieldIndex;
  return c;
}

// The largest text a binding hands to its row slot.
int SlotLength(const ColumnBinding& binding) {
  if (binding.bufferType == SQL_C_CHAR) return static_cast<int>(binding.bufferLength);
  if (binding.bufferType == SQL_C_WCHAR) return static_cast<int>(binding.bufferLength / 2);
  return 64;
}

// The shortest text that reads back as `value` (as a float when `single`): an import and a merge keep
// a table's numbers as they are, never rounded to the field's decimals. Plain decimals where up to 20
// of them do (-0.00001, not -1e-05), else the exponent form.
void ExactNumberText(char* text, size_t size, double value, bool single, int decimals) {
  for (int digits = std::max(decimals, 0); digits <= 20; ++digits) {
    std::snprintf(text, size, "%.*f", digits, value);
    const double back = std::strtod(text, nullptr);
    if (single ? static_cast<float>(back) == static_cast<float>(value) : back == value) return;
  }
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, size, "%.*g", digits, value);
    const double back = std::strtod(text, nullptr);
    if (single ? static_cast<float>(back) == static_cast<float>(value) : back == value) return;
  }
}

// The "%.*f" text of `value` when it is the double nearest to a whole number of 10^-decimals units
// (most numbers of a table: 12.25, -3), made without the formatter; false for any other value. Such a
// text reads back as the very number: the division below rounds as strtod does.
bool UnitsText(char* text, size_t size, double value, int decimals) {
  static constexpr double kScale[] = {1, 10, 100, 1000, 10000};
  // Below 1e11 the units stay exact in a double and the value is far nearer to them than half a unit.
  if (decimals < 0 || decimals > 4 || !(std::fabs(value) < 1e11) || size < 32 || (value == 0 && std::signbit(value)))
    return false;
  const double scale = kScale[decimals];
  const long long units = std::llround(value * scale);
  if (static_cast<double>(units) / scale != value) return false;
  const unsigned long long magnitude = static_cast<unsigned long long>(units < 0 ? -units : units);
  const unsigned long long unit = static_cast<unsigned long long>(scale);
  char* p = text;
  if (units < 0) *p++ = '-';
  p = std::to_chars(p, text + size - 1, magnitude / unit).ptr;
  if (decimals > 0) {
    *p++ = '.';
    char digits[8];
    char* end = std::to_chars(digits, digits + sizeof digits, magnitude % unit).ptr;
    const int length = static_cast<int>(end - digits);
    for (int k = length; k < decimals; ++k) *p++ = '0';
    for (int k = 0; k < length; ++k) *p++ = digits[k];
  }
  *p = '\0';
  return true;
}

// A number as the field shows it, with 1-4 decimals as the field asks (else none). `exact` (a merge):
// the field's form only where it reads back as the same number, else the shortest exact text, so
// that a merge never rounds a value it carries.
std::string DecimalText(double value, int decimals, bool single = false, bool exact = false) {
  char text[400];
  const int shown = decimals >= 1 && decimals <= 4 ? decimals : 0;
  const bool units = !single && UnitsText(text, sizeof text, value, shown);
  if (!units) std::snprintf(text, sizeof text, "%1.*f", shown, value);
  if (exact && !units) {
    const double back = std::strtod(text, nullptr);
    if (single ? static_cast<float>(back) != static_cast<float>(value) : back != value)
      ExactNumberText(text, sizeof text, value, single, decimals);
  }
  LocaleFormats formats;
  if (Engine().host) Engine().host->GetLocaleFormats(formats);
  if (formats.decimalSeparator != '.' && formats.decimalSeparator != '\0')
    if (char* point = std::strchr(text, '.')) *point = formats.decimalSeparator;
  return text;
}

// A time of the table. No time (NULL) never comes here: midnight is a time, except for the time part
// of a timestamp whose date and time go to two fields (`pair`), where a date alone is written as its
// midnight.
std::string TimeText(unsigned hour, unsigned minute, unsigned second, bool pair = false) {
  if (pair && hour == 0 && minute == 0 && second == 0) return "No Time";
  char text[32];
  std::snprintf(text, sizeof text, "%2u:%2u:%2u", hour, minute, second);
  return text;
}

// The day a time alone stands on in the tables (30 December 1899), which is no date; and a year before the
// first, which no calendar has.
bool NoDateOfTable(int year, int month, int day) { return year < 1 || (year == 1899 && month == 12 && day == 30); }

std::string DateText(int year, int month, int day) {
  if (NoDateOfTable(year, month, day)) return {};
  char text[64] = {};
  FormatDateLocale(month, day, year, text, true);
  return text;
}

// The 4 bytes an Integer, Date or Time field stores for a fetched integer, date or time, where they are
// the bytes its text would give with the SQL text form on; false for any other value or field (its
// text then goes the common way): a date before 1904 or not on the calendar, a time outside the day.
bool StoredFieldValue(int fieldType, int16_t cType, const uint8_t* p, uint8_t out[4]) {
  switch (fieldType) {
    case kFieldInteger: {
      int32_t v = 0;
      switch (cType) {
        case SQL_C_LONG: case SQL_C_SLONG: std::memcpy(&v, p, 4); break;
        case SQL_C_SHORT: case SQL_C_SSHORT: { int16_t s; std::memcpy(&s, p, 2); v = s; break; }
        case SQL_C_USHORT: { uint16_t s; std::memcpy(&s, p, 2); v = s; break; }
        case SQL_C_TINYINT: case SQL_C_STINYINT: v = static_cast<int8_t>(p[0]); break;
        case SQL_C_UTINYINT: v = p[0]; break;
        default: return false;
      }
      EncodeLE32(out, static_cast<uint32_t>(v));
      return true;
    }
    case kFieldDate: {
      int year = 0, month = 0, day = 0;
      if (cType == SQL_C_DATE || cType == SQL_C_TYPE_DATE) {
        DATE_STRUCT d;
        std::memcpy(&d, p, sizeof d);
        year = d.year, month = d.month, day = d.day;
      } else if (cType == SQL_C_TIMESTAMP || cType == SQL_C_TYPE_TIMESTAMP) {
        TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, p, sizeof ts);
        year = ts.year, month = ts.month, day = ts.day;
      } else {
        return false;
      }
      if (year < 1904 || year > 9999) return false;
      PackDate(month, day, year, out);
      int y = 0, m = 0, d = 0;
      DateFromField(out, &m, &d, &y);  // a day the calendar has comes back as it went in
      return y == year && m == month && d == day;
    }
    case kFieldTime: {
      if (cType != SQL_C_TIME && cType != SQL_C_TYPE_TIME) return false;
      TIME_STRUCT t;
      std::memcpy(&t, p, sizeof t);
      if (t.hour > 23 || t.minute > 59 || t.second > 59) return false;
      PackTime(t.hour, t.minute, t.second, out);
      return true;
    }
    default:
      return false;
  }
}

// The number columns of a source (SQL types, and the C type codes some drivers give unsigned and 64-bit
// integers as).
bool IsNumberColumnType(int16_t type) {
  switch (type) {
    case SQL_NUMERIC: case SQL_DECIMAL: case SQL_FLOAT: case SQL_REAL: case SQL_DOUBLE: case SQL_INTEGER:
    case SQL_SMALLINT: case SQL_TINYINT: case SQL_BIGINT: case -15: case -16: case -17: case -18: case -25:
    case -26: case -27: case -28:
      return true;
    default:
      return false;
  }
}

// The buffer a number of a typeless source is read into as its text: room for any number a double holds
// in plain decimals; a longer text is none the import takes.
constexpr size_t kTypelessNumberBuffer = 400;
// The buffer a date or time of a typeless source is read into as its text; a longer text is no date.
constexpr size_t kTypelessDateBuffer = 64;

bool IsDateTimeColumnType(int16_t type) {
  switch (type) {
    case SQL_DATE: case SQL_TIME: case SQL_TIMESTAMP: case SQL_TYPE_DATE: case SQL_TYPE_TIME: case SQL_TYPE_TIMESTAMP:
      return true;
    default:
      return false;
  }
}

// Reads `count` digits at `text`[*at] as a number; false where they are not all digits.
bool ReadDigits(std::string_view text, size_t* at, size_t count, unsigned* value) {
  if (*at + count > text.size()) return false;
  *value = 0;
  for (size_t k = 0; k < count; ++k) {
    const char c = text[*at + k];
    if (c < '0' || c > '9') return false;
    *value = *value * 10 + static_cast<unsigned>(c - '0');
  }
  *at += count;
  return true;
}

// A date and time as SQLite's date functions and ODBC's texts write them: "YYYY-MM-DD" (a month or a day
// of one digit too), "HH:MM[:SS[.fff]]", or both with a
// blank or "T" between, with blanks around; a day the calendar has and a time of the day. `hasDate` and
// `hasTime` say which parts the text gave. False for any other text (a time zone, "2024-02-30", "abc").
bool ReadIsoDateTime(std::string_view text, TIMESTAMP_STRUCT* out, bool* hasDate, bool* hasTime) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  *out = TIMESTAMP_STRUCT{};
  *hasDate = *hasTime = false;
  size_t at = 0;
  unsigned year = 0, month = 0, day = 0;
  // A month or a day of one digit or two ("2024-5-6" is 6 May 2024, as every other writer reads it).
  const auto part = [&text, &at](unsigned* value) {
    const size_t count = at + 1 < text.size() && text[at + 1] >= '0' && text[at + 1] <= '9' ? 2 : 1;
    return ReadDigits(text, &at, count, value);
  };
  if (text.size() >= 8 && text[4] == '-') {
    if (!ReadDigits(text, &at, 4, &year) || text[at++] != '-' || !part(&month) || at >= text.size() ||
        text[at++] != '-' || !part(&day))
      return false;
    static constexpr unsigned kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    if (year < 1 || month < 1 || month > 12 || day < 1 || day > kDays[month - 1] || (month == 2 && day == 29 && !leap))
      return false;
    out->year = static_cast<SQLSMALLINT>(year);
    out->month = static_cast<SQLUSMALLINT>(month);
    out->day = static_cast<SQLUSMALLINT>(day);
    *hasDate = true;
    if (at == text.size()) return true;
    if (text[at] != ' ' && text[at] != 'T') return false;
    ++at;
  }
  unsigned hour = 0, minute = 0, second = 0;
  if (!ReadDigits(text, &at, 2, &hour) || at >= text.size() || text[at++] != ':' || !ReadDigits(text, &at, 2, &minute))
    return false;
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!ReadDigits(text, &at, 2, &second)) return false;
    if (at < text.size() && text[at] == '.') {
      ++at;
      unsigned long fraction = 0;
      size_t digits = 0;
      for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits)
        if (digits < 9) fraction = fraction * 10 + static_cast<unsigned long>(text[at] - '0');
      if (digits == 0) return false;
      for (size_t k = digits; k < 9; ++k) fraction *= 10;
      out->fraction = static_cast<SQLUINTEGER>(fraction);
    }
  }
  if (at != text.size() || hour > 23 || minute > 59 || second > 59) return false;
  out->hour = static_cast<SQLUSMALLINT>(hour);
  out->minute = static_cast<SQLUSMALLINT>(minute);
  out->second = static_cast<SQLUSMALLINT>(second);
  *hasTime = true;
  return true;
}

// A fetched value as a number: an integer exactly, or a double (a float's value when `single`); `shown`
// is the value as the source gave it, for a message.
struct FetchedNumber {
  bool whole = false;
  int64_t integer = 0;
  bool aboveInt64 = false;  // an unsigned 64-bit value past the signed range
  double real = 0;
  bool single = false;
  std::string shown;
  bool isText = false;  // fetched as a text: `text` is the whole of it (a text cut by its buffer is none)
  std::string text;
};

std::string ShortestText(double value) {
  char text[64];
  const auto made = std::to_chars(text, text + sizeof text, value);
  return std::string(text, made.ptr);
}

// The number a fetched value of a number, bit or character C type is; false for a value that is none (a
// text that is not wholly a number, one the buffer cut, a date, a time).
bool ReadFetchedNumber(const ColumnBinding& binding, const uint8_t* p, FetchedNumber* n) {
  auto whole = [n](int64_t v) {
    n->whole = true;
    n->integer = v;
    n->real = static_cast<double>(v);
    n->shown = std::to_string(v);
    return true;
  };
  switch (binding.bufferType) {
    case SQL_C_LONG: case SQL_C_SLONG: { int32_t v; std::memcpy(&v, p, 4); return whole(v); }
    case SQL_C_ULONG: { uint32_t v; std::memcpy(&v, p, 4); return whole(v); }
    case SQL_C_SHORT: case SQL_C_SSHORT: { int16_t v; std::memcpy(&v, p, 2); return whole(v); }
    case SQL_C_USHORT: { uint16_t v; std::memcpy(&v, p, 2); return whole(v); }
    case SQL_C_SBIGINT: { int64_t v; std::memcpy(&v, p, 8); return whole(v); }
    case SQL_C_UBIGINT: {
      uint64_t v;
      std::memcpy(&v, p, 8);
      if (v <= static_cast<uint64_t>(INT64_MAX)) return whole(static_cast<int64_t>(v));
      n->aboveInt64 = true;
      n->real = static_cast<double>(v);
      n->shown = std::to_string(v);
      return true;
    }
    case SQL_C_TINYINT: case SQL_C_STINYINT: return whole(static_cast<int8_t>(p[0]));
    case SQL_C_UTINYINT: return whole(p[0]);
    case SQL_C_BIT: return whole(p[0] ? 1 : 0);
    case SQL_C_FLOAT: {
      float v;
      std::memcpy(&v, p, 4);
      n->real = v;
      n->single = true;
      char text[64];
      n->shown = std::string(text, std::to_chars(text, text + sizeof text, v).ptr);
      return true;
    }
    case SQL_C_DOUBLE: { std::memcpy(&n->real, p, 8); n->shown = ShortestText(n->real); return true; }
    case SQL_C_WCHAR: {
      // A number is ASCII: a text of other characters is none.
      ColumnBinding narrow;
      std::string ascii;
      const size_t units = binding.length == SQL_NO_TOTAL || binding.length >= binding.bufferLength
                               ? static_cast<size_t>(binding.bufferLength) / 2
                               : static_cast<size_t>(binding.length) / 2;
      for (size_t k = 0; k < units; ++k) {
        char16_t c;
        std::memcpy(&c, p + 2 * k, 2);
        if (c == 0) break;
        ascii += c < 0x80 ? static_cast<char>(c) : '?';
      }
      narrow.bufferType = SQL_C_CHAR;
      narrow.bufferLength = static_cast<SQLLEN>(ascii.size() + 1);
      narrow.length = binding.length == SQL_NO_TOTAL || binding.length >= binding.bufferLength
                          ? narrow.bufferLength
                          : static_cast<SQLLEN>(ascii.size());
      return ReadFetchedNumber(narrow, reinterpret_cast<const uint8_t*>(ascii.c_str()), n);
    }
    case SQL_C_DATE: case SQL_C_TYPE_DATE: n->shown = "a date"; return false;
    case SQL_C_TIME: case SQL_C_TYPE_TIME: n->shown = "a time"; return false;
    case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: n->shown = "a date and time"; return false;
    case SQL_C_CHAR: {
      const char* text = reinterpret_cast<const char*>(p);
      const bool cut = binding.length == SQL_NO_TOTAL || binding.length >= binding.bufferLength;
      const size_t length = strnlen(text, static_cast<size_t>(binding.bufferLength));
      n->shown = "\"" + std::string(text, std::min<size_t>(length, 40)) + (length > 40 || cut ? "...\"" : "\"");
      n->isText = !cut;
      if (!cut) n->text.assign(text, length);
      if (cut || !ReadWholeNumber(text, length, &n->real)) return false;
      // A whole number of 64 bits is kept exactly (a double holds 53).
      size_t first = 0, last = length;
      while (first < last && text[first] == ' ') ++first;
      while (last > first && text[last - 1] == ' ') --last;
      int64_t v = 0;
      const char* from = text + first + (first < last && text[first] == '+' ? 1 : 0);
      const auto read = std::from_chars(from, text + last, v);
      if (read.ec == std::errc() && read.ptr == text + last) {
        n->whole = true;
        n->integer = v;
      }
      return true;
    }
    default:
      n->shown = "a value of C type " + std::to_string(binding.bufferType);
      return false;
  }
}

// The decimal mark numbers are read and stored with: the user's.
char ImportDecimalMark() {
  LocaleFormats formats;
  if (Engine().host) Engine().host->GetLocaleFormats(formats);
  return formats.decimalSeparator != '\0' ? formats.decimalSeparator : '.';
}

// A fetched value as a given value: a text as the source keeps it (a whole number of 64 bits exactly), a
// number as the number it is; none for a value that is no number (`number` false: a date, a time, a text
// cut by its buffer).
GivenValue GivenOfFetched(const FetchedNumber& n, bool number) {
  if (n.isText && !n.whole) return GivenValue::Text(n.text);
  if (number && n.whole) return GivenValue::Whole(n.integer);
  if (number) return GivenValue::Number(n.real);
  return GivenValue::None();
}

// The decimals a new Float field takes for a column of numbers of no declared places, judged by the field's own
// rule (StoredFormOf) on every value the column holds: as many as its values need to arrive as they are
// (4 at most), and no more than let each value's text keep its 14 characters. A value that no decimals
// fit (NaN, 1e20) is left to the import, which refuses it naming its row.
class FloatDecimalsJudge {
 public:
  FloatDecimalsJudge() { layout_.fields[0].type = kFieldFloat; }

  void Note(const GivenValue& given, bool single, char mark) {
    if (given.kind == GivenValue::Kind::kNone) return;
    double wanted = given.kind == GivenValue::Kind::kNumber ? given.number : static_cast<double>(given.whole);
    if (given.kind == GivenValue::Kind::kText &&
        !ReadWholeNumber(std::string(given.text).c_str(), given.text.size(), &wanted))
      return;
    int exactAt = -1, fitsUpTo = -1;
    for (int d = 0; d <= kMost; ++d) {
      layout_.fields[0].length = static_cast<int16_t>(d);
      const StoredForm form = StoredFormOf(layout_, 0, given, mark);
      if (form.Refused()) break;
      fitsUpTo = d;
      double kept = 0;
      if (exactAt < 0 && ReadWholeNumber(form.text.c_str(), form.text.size(), &kept) &&
          (single ? static_cast<float>(kept) == static_cast<float>(wanted) : kept == wanted))
        exactAt = d;
    }
    if (fitsUpTo < 0) return;
    needed_ = std::max(needed_, exactAt < 0 ? kMost : exactAt);
    room_ = std::min(room_, fitsUpTo);
  }

  // -1 where no value was judged.
  int Chosen() const { return needed_ < 0 ? -1 : std::min(needed_, room_); }

 private:
  static constexpr int kMost = 4;
  DbInfoRecord layout_;
  int needed_ = -1;
  int room_ = kMost;
};

// A field of a new database made as an export of this tool wrote it.
struct RestoredField {
  int field;
  const WrittenColumn* written;
};

// Gives field j of a new database what was written of it beyond its type, length and name: the two
// behaviour bytes, the default value and, for a Pop-Up, its items (with their levels) and default item.
void RestoreWrittenField(CorvalinPDB& db, int field, const WrittenColumn& written) {
  FieldDefinition f = db.GetInfo().fields[field];
  f.behavior = written.behavior;
  f.appendPopups = written.appendPopups;
  std::memset(f.defaultValue, 0, sizeof f.defaultValue);
  if (written.type == kFieldPopup) {
    for (size_t n = 0; n < written.items.size() && n < static_cast<size_t>(kMaxPopupItems); ++n) {
      db.Popups().SetPopupItem(written.items[n].text.c_str(), field, static_cast<int>(n), 0);
      PopupTable* t = db.Popups().GetPopupTable(field);
      if (t && t->items[n]) t->items[n]->level = static_cast<uint8_t>(written.items[n].level);
    }
    RecordKey key;
    CorvalinPDB::SetEmptyRecordKey(&key);
    if (written.defaultItem >= 0) db.Popups().GetPopupItemKey(&key, field, written.defaultItem);
    EncodeRecordKey(key, reinterpret_cast<uint8_t*>(f.defaultValue));
  } else {
    std::memcpy(f.defaultValue, written.defaultText.data(), std::min(written.defaultText.size(), sizeof f.defaultValue));
  }
  db.Layout().SetFieldDefinition(field, f);
}

// Whether a restored field keeps the text a row gives it as it is: a Text no longer than its length; a
// Pop-Up one of its items, no item ("No Value" or nothing), or a new item while the list has room (a
// text that speaks of "no value" would become no item).
bool RestoredFieldKeeps(const CorvalinPDB& db, int field, const WrittenColumn& written, const char* text) {
  const size_t length = std::strlen(text);
  if (written.type == kFieldText) return length <= static_cast<size_t>(written.length);
  if (written.type != kFieldPopup || length == 0 || std::strcmp(text, "No Value") == 0) return true;
  if (ContainsIgnoringCase(text, "no value")) return false;  // no item, even where the list has one of it
  const PopupTable* t = db.Popups().GetPopupTable(field);
  if (!t) return false;
  for (int i = 0; i < t->itemCount && i < kMaxPopupItems; ++i)
    if (t->items[i] && t->texts[i] && std::strcmp(t->texts[i].get(), text) == 0) return true;
  return t->itemCount < kMaxPopupItems && length <= 254;
}

}  // namespace

// ---- TerminateSync ----

void ResetTerminateSync() { UserRegistry().WriteString(kCorvalinKey, kTerminateSyncValue, "no"); }

bool IsTerminateRequested() {
  std::string value;
  if (!UserRegistry().ReadString(kCorvalinKey, kTerminateSyncValue, value)) return false;
  return !EqualsIgnoringCase(value, "no");
}

// ---- Field descriptions of a new database ----

void ColumnToFieldDescription(FieldDescriptionList& descriptions, const ColumnInfo& column, bool rowHeader) {
  const bool header = IsRowIdName(column.name) || IsRowInfoName(column.name);
  if (header) {
    // The table's layout names its row-header columns in places 0 and 1; the database made from it
    // hides them (row-header mode), so that its own fields start with the table's first other column.
    if (rowHeader && (column.fieldIndex == 0 || column.fieldIndex == 1)) {
      FieldDescription& d = descriptions.fields[column.fieldIndex];
      d.type = kFieldText;
      d.size = kRowHeaderTextLength;
      std::snprintf(d.name, sizeof d.name, "%s", column.fieldIndex == 0 ? kRowIdColumnName : kRowInfoColumnName);
    }
    return;
  }
  const int entry = column.fieldIndex;
  if (entry < 0 || entry >= kFieldCount) return;
  FieldDescription& d = descriptions.fields[entry];
  const bool timestamp = column.sqlType == SQL_TIMESTAMP || column.sqlType == SQL_TYPE_TIMESTAMP;
  // A timestamp's two fields carry "_Date" and "_Time" after at most 14 characters of the name, so
  // that both names fit the 19 characters of a field name.
  // (Counted in the database's Windows-1252: the tool's names are UTF-8.)
  const std::string base = Utf8ToCp1252(column.name).substr(0, timestamp ? 14 : 19);
  int type = kFieldNotUsed;
  int size = 0;
  switch (column.sqlType) {
    // (-95, -96 and -97: the wide text types of ODBC 2 drivers.)
    case SQL_CHAR: case SQL_WCHAR: case -95: type = kFieldText; size = column.size; break;
    case SQL_VARCHAR: case SQL_WVARCHAR: case -96:
      type = column.size < 255 ? kFieldText : kFieldNote;
      size = column.size;
      break;
    case SQL_LONGVARCHAR: case SQL_WLONGVARCHAR: case -97: type = kFieldNote; break;
    // A GUID is kept as its text, "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
    case SQL_GUID: type = kFieldText; size = kGuidTextLength; break;
    // A decimal column's places where it has up to 4 (numeric(19,0) gives whole numbers), else the
    // decimals its values were judged to need (ChooseFloatDecimals), else 4.
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      type = kFieldFloat;
      size = column.scale >= 0 && column.scale <= kNewFloatDecimals      ? column.scale
             : column.decimals >= 0 && column.decimals <= kNewFloatDecimals ? column.decimals
                                                                           : kNewFloatDecimals;
      break;
    // The decimals the column's values were judged to need (ChooseFloatDecimals), else 4.
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
      type = kFieldFloat;
      size = column.decimals >= 0 && column.decimals <= kNewFloatDecimals ? column.decimals : kNewFloatDecimals;
      break;
    // 64-bit integers: a Float without decimals keeps each whole number of up to 14 characters as it is
    // (an Integer field holds 32 bits).
    case SQL_BIGINT: case -25: case -27: type = kFieldFloat; size = 0; break;
    case SQL_INTEGER:
    case SQL_SMALLINT:
    case SQL_TINYINT:
    case -15: case -16: case -17: case -18: case -26: case -28: type = kFieldInteger; break;
    case SQL_BIT: type = kFieldCheckBox; break;
    case SQL_DATE:
    case SQL_TYPE_DATE: type = kFieldDate; break;
    case SQL_TIME:
    case SQL_TYPE_TIME: type = kFieldTime; break;
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP: type = kFieldDate; break;
    default: return;
  }
  d.type = type;
  d.size = size;
  std::snprintf(d.name, sizeof d.name, "%s%s", base.c_str(), timestamp ? "_Date" : "");
  if (timestamp) {
    const int second = column.secondFieldIndex;
    if (second >= 0 && second < kFieldCount) {
      FieldDescription& t = descriptions.fields[second];
      t.type = kFieldTime;
      std::snprintf(t.name, sizeof t.name, "%s_Time", base.c_str());
    }
  }
}

// ---- Column buffers and texts ----

int OdbcConverter::BindColumnBuffer(SQLHSTMT stmt, SQLUSMALLINT* columnNumber, ColumnBinding& binding) {
  const int16_t type = binding.column.sqlType;
  size_t bytes = 0;
  int16_t cType = type;
  // Binds the column to a buffer of `size` bytes read as `readAs`.
  const auto bind = [&](int16_t readAs, size_t size) {
    binding.bufferType = readAs;
    binding.buffer = std::make_unique<uint8_t[]>(size);
    binding.bufferLength = static_cast<SQLLEN>(size);
    binding.length = 0;
    binding.number = *columnNumber;
    if (!SQL_SUCCEEDED(SQLBindCol(stmt, *columnNumber, readAs, binding.buffer.get(), binding.bufferLength,
                                  &binding.length)))
      RecordDiagnostics(stmt, SQL_HANDLE_STMT);
    ++*columnNumber;
    return 0;
  };
  if (binding.column.holdsNul) {
    error_ = "The column \"" + binding.column.name + "\" holds a text with a NUL character, which ends a text in a " +
             "Corvalin database: the text after it would be lost. Nothing was saved.";
    return kResultNoColumn;
  }
  // The text the source keeps: the import reads the number from it (ColumnValueText).
  // (A bit too: such a source's driver makes 1 of "yes" and 2, and 0 of "abc".)
  if (typelessColumns_ && (IsNumberColumnType(type) || type == SQL_BIT)) return bind(SQL_C_CHAR, kTypelessNumberBuffer);
  // The text the source keeps, read as a date or time by the import (PutDateTimeText): a source that keeps
  // any value in any column hands a text that is no date to a date buffer as no date at all. A time comes
  // as its text everywhere (hh:mm:ss and a fraction, as ODBC writes it), which keeps the fraction of a
  // second a time buffer has no room for.
  if ((typelessColumns_ && IsDateTimeColumnType(type)) || type == SQL_TIME || type == SQL_TYPE_TIME)
    return bind(SQL_C_CHAR, kTypelessDateBuffer);
  switch (type) {
    // Decimal numbers and 64-bit integers come as their texts, read exactly (ReadFetchedNumber): a
    // driver converts any value to its text, also an unsigned one past the signed 64 bits. Room for
    // the sign, the point, a leading zero and the terminator besides the digits.
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      cType = SQL_C_CHAR;
      bytes = std::max(static_cast<size_t>(std::max<int32_t>(binding.column.size, 0)) + 3, kTypelessNumberBuffer);
      break;
    case SQL_BIGINT: cType = SQL_C_CHAR; bytes = 32; break;
    // A GUID as the driver's text, or as its bytes where the driver's text is not the server's
    // (guidsAsValues_), written as the server writes it (GuidText).
    case SQL_GUID:
      cType = guidsAsValues_ ? SQL_C_GUID : SQL_C_CHAR;
      bytes = guidsAsValues_ ? sizeof(SQLGUID) : kGuidTextLength + 1;
      break;
    // Texts come as wide characters where the source gives them, so that no source needs to be told
    // the database's character set; else as its narrow texts (UTF-8 takes up to 4 bytes a character).
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WLONGVARCHAR:
    case -95: case -96: case -97: {
      const bool note = type == SQL_LONGVARCHAR || type == SQL_WLONGVARCHAR || type == -97;
      const size_t characters = note ? static_cast<size_t>(kNoteBuffer)
                                     : static_cast<size_t>(std::max<int32_t>(binding.column.size, 2));
      const bool wide = wide_ && !readsStoredBytes_;
      cType = wide ? SQL_C_WCHAR : SQL_C_CHAR;
      bytes = wide ? 2 * characters : narrowUtf8_ ? 4 * characters : characters;
      break;
    }
    case SQL_INTEGER: case -16: case -18: bytes = 4; break;
    // FLOAT is a double in ODBC: fetched as one, so that no digits are lost; REAL as a 4-byte float.
    case SQL_FLOAT: cType = SQL_C_DOUBLE; bytes = 8; break;
    case SQL_REAL: cType = SQL_C_FLOAT; bytes = 4; break;
    case SQL_SMALLINT: case -15: case -17: bytes = 2; break;
    case SQL_DOUBLE: case -25: case -27: bytes = 8; break;
    case SQL_DATE: case SQL_TIME: case SQL_TYPE_DATE: case SQL_TYPE_TIME: bytes = 6; break;
    case SQL_TIMESTAMP: case SQL_TYPE_TIMESTAMP: bytes = 16; break;
    case SQL_TINYINT: case SQL_BIT: case -26: case -28: bytes = 1; break;
    case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY:
      error_ = "The column \"" + binding.column.name + "\" holds binary data (SQL type " + std::to_string(type) +
               "), which a Corvalin database cannot take.";
      return kResultNoColumn;
    default:
      // (-80 to -92: the intervals of ODBC 2 drivers.)
      if ((type >= 101 && type <= 113) || (type >= -92 && type <= -80)) {
        error_ = "The column \"" + binding.column.name + "\" holds an interval (SQL type " + std::to_string(type) +
                 "), which a Corvalin database cannot take.";
        return kResultNoColumn;
      }
      error_ = "The column \"" + binding.column.name + "\" has the SQL type " + std::to_string(type) +
               (binding.column.typeName.empty() ? std::string() : " (" + binding.column.typeName + ")") +
               ", which the import cannot read.";
      return kResultUnsupportedColumn;
  }
  return bind(cType, bytes);
}

SQLULEN OdbcConverter::BindRowBlocks(SQLHDBC dbc, SQLHSTMT stmt, ColumnBindingList& bindings) {
  // Rows are fetched in blocks from PostgreSQL, as many as fit in 4 MB of buffers and at most 256: its
  // driver's fetch of one row costs more than the row's values. Elsewhere, or when the driver takes fewer,
  // one by one (SQLite's driver holds the whole result already, and one row's buffers stay in the cache).
  constexpr size_t kBlockBytes = 4u << 20;
  constexpr SQLULEN kMostRows = 256;
  char dbms[64] = {};
  SQLSMALLINT dbmsLength = 0;
  if (!SQL_SUCCEEDED(SQLGetInfo(dbc, SQL_DBMS_NAME, dbms, sizeof dbms, &dbmsLength))) return 1;
  const std::string_view name(dbms, strnlen(dbms, sizeof dbms));
  if (!EqualsIgnoringCase(name, "PostgreSQL")) return 1;
  size_t rowBytes = 0;
  for (const ColumnBinding& b : bindings) {
    if (!b.buffer) return 1;
    rowBytes += static_cast<size_t>(b.bufferLength);
  }
  const SQLULEN rows = std::min<SQLULEN>(kMostRows, kBlockBytes / std::max<size_t>(rowBytes, 1));
  if (rows < 2) return 1;
  SQLULEN taken = 0;
  if (!SQL_SUCCEEDED(
          SQLSetStmtAttr(stmt, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0)) ||
      !SQL_SUCCEEDED(SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0)) ||
      !SQL_SUCCEEDED(SQLGetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, &taken, 0, nullptr)) || taken != rows) {
    SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
    return 1;
  }
  // Each column's buffer and lengths for the block, bound in place of the one row's.
  std::vector<std::unique_ptr<uint8_t[]>> buffers(bindings.size());
  std::vector<std::unique_ptr<SQLLEN[]>> lengths(bindings.size());
  for (size_t k = 0; k < bindings.size(); ++k) {
    buffers[k] = std::make_unique<uint8_t[]>(rows * static_cast<size_t>(bindings[k].bufferLength));
    lengths[k] = std::make_unique<SQLLEN[]>(rows);
  }
  for (size_t k = 0; k < bindings.size(); ++k) {
    ColumnBinding& b = bindings[k];
    if (!SQL_SUCCEEDED(SQLBindCol(stmt, static_cast<SQLUSMALLINT>(k + 1), b.bufferType, buffers[k].get(),
                                  b.bufferLength, lengths[k].get()))) {
      // Back to the one row's buffers, bound as they were.
      SQLSetStmtAttr(stmt, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
      for (size_t j = 0; j <= k; ++j)
        SQLBindCol(stmt, static_cast<SQLUSMALLINT>(j + 1), bindings[j].bufferType, bindings[j].buffer.get(),
                   bindings[j].bufferLength, &bindings[j].length);
      return 1;
    }
  }
  for (size_t k = 0; k < bindings.size(); ++k) {
    bindings[k].buffer = std::move(buffers[k]);
    bindings[k].lengths = std::move(lengths[k]);
  }
  return rows;
}

void OdbcConverter::ColumnValueText(const DbInfoRecord& layout, RowTexts& row, const ColumnBinding& binding,
                                    bool storeValues, ReadTextLosses* losses) {
  const int field = binding.column.fieldIndex;
  if (field < 0 || field >= kFieldCount) return;
  const int fieldType = layout.fields[field].type;
  if (binding.bufferType == SQL_C_CHAR && IsDateTimeColumnType(binding.column.sqlType)) {
    PutDateTimeText(layout, row, binding, storeValues, losses);
    return;
  }
  if (binding.length < 1 && binding.length != SQL_NO_TOTAL) {
    if (fieldType == kFieldTime) row.SetText(field, "No Time");
    // The Time field of a timestamp's pair: no time either (an empty text would read as midnight).
    const int second = binding.column.secondFieldIndex;
    if ((binding.bufferType == SQL_C_TIMESTAMP || binding.bufferType == SQL_C_TYPE_TIMESTAMP) && second >= 0 &&
        second < kFieldCount)
      row.SetText(second, "No Time");
    return;
  }
  const uint8_t* p = binding.value ? binding.value : binding.buffer.get();
  std::string text;
  std::string timePart;
  if (losses) losses->slot = field;
  if (fieldType == kFieldFloat || fieldType == kFieldInteger || fieldType == kFieldCheckBox) {
    PutNumberValue(layout, row, binding, p, storeValues, losses);
    return;
  }
  // A date or a time the source gives as one is held to the engine's rule of a date or a time (the years
  // 1 to 9999 of the calendar, not the day that means no date nor a 31 December whose stored day is the
  // next 1 January's; a time of the day): one it refuses refuses the row, naming it, as a number does.
  if ((fieldType == kFieldDate || fieldType == kFieldTime) && losses) {
    GivenValue given;
    switch (binding.bufferType) {
      case SQL_C_DATE:
      case SQL_C_TYPE_DATE: {
        DATE_STRUCT d;
        std::memcpy(&d, p, sizeof d);
        if (fieldType == kFieldDate && !NoDateOfTable(d.year, d.month, d.day)) given = GivenValue::Date(d.year, d.month, d.day);
        break;
      }
      case SQL_C_TIMESTAMP:
      case SQL_C_TYPE_TIMESTAMP: {
        TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, p, sizeof ts);
        if (fieldType == kFieldDate && !NoDateOfTable(ts.year, ts.month, ts.day))
          given = GivenValue::Date(ts.year, ts.month, ts.day);
        else if (fieldType == kFieldTime)
          given = GivenValue::Time(ts.hour, ts.minute, ts.second);
        break;
      }
      case SQL_C_TIME:
      case SQL_C_TYPE_TIME: {
        TIME_STRUCT t;
        std::memcpy(&t, p, sizeof t);
        if (fieldType == kFieldTime) given = GivenValue::Time(t.hour, t.minute, t.second);
        break;
      }
      default: break;
    }
    if (given.kind != GivenValue::Kind::kNone) {
      const StoredForm form = StoredFormOf(layout, field, given);
      if (form.Refused()) {
        if (losses->refused.empty())
          losses->refused = "Row " + std::to_string(losses->row) + ", column \"" + binding.column.name +
                            "\": " + Cp1252ToUtf8(form.message) + " Nothing was saved.";
        return;
      }
    }
  }
  uint8_t stored[4];
  const bool direct = storeValues && StoredFieldValue(fieldType, binding.bufferType, p, stored);
  if (direct && binding.bufferType != SQL_C_TIMESTAMP && binding.bufferType != SQL_C_TYPE_TIMESTAMP) {
    row.SetValue(field, stored);
    return;
  }
  switch (binding.bufferType) {
    case SQL_C_CHAR: {
      std::string_view bytes;
      if (binding.wholeRead) {
        bytes = binding.whole;
        bytes = bytes.substr(0, bytes.find('\0'));
      } else {
        const size_t got = binding.length == SQL_NO_TOTAL || binding.length >= binding.bufferLength
                               ? static_cast<size_t>(binding.bufferLength) - 1
                               : static_cast<size_t>(binding.length);
        bytes = std::string_view(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), got));
      }
      text = NarrowSourceText(bytes, binding.column.name, losses);
      break;
    }
    case SQL_C_GUID: {
      SQLGUID guid;
      std::memcpy(&guid, p, sizeof guid);
      text = GuidText(guid);
      break;
    }
    case SQL_C_WCHAR: {
      const size_t units = binding.wholeRead ? binding.whole.size() / 2
                           : binding.length == SQL_NO_TOTAL || binding.length >= binding.bufferLength
                               ? static_cast<size_t>(binding.bufferLength) / 2 - 1
                               : static_cast<size_t>(binding.length) / 2;
      std::u16string wide(units, u'\0');
      std::memcpy(wide.data(), binding.wholeRead ? reinterpret_cast<const uint8_t*>(binding.whole.data()) : p, units * 2);
      wide.resize(std::char_traits<char16_t>::length(wide.c_str()));
      text = WideSourceText(wide, binding.column.name, losses);
      break;
    }
    case SQL_C_LONG: case SQL_C_SLONG: { int32_t v; std::memcpy(&v, p, 4); text = std::to_string(v); break; }
    case SQL_C_ULONG: { uint32_t v; std::memcpy(&v, p, 4); text = std::to_string(v); break; }
    case SQL_C_SHORT: case SQL_C_SSHORT: { int16_t v; std::memcpy(&v, p, 2); text = std::to_string(v); break; }
    case SQL_C_USHORT: { uint16_t v; std::memcpy(&v, p, 2); text = std::to_string(v); break; }
    case SQL_C_SBIGINT: { int64_t v; std::memcpy(&v, p, 8); text = std::to_string(v); break; }
    case SQL_C_UBIGINT: { uint64_t v; std::memcpy(&v, p, 8); text = std::to_string(v); break; }
    case SQL_C_TINYINT: case SQL_C_STINYINT: text = std::to_string(static_cast<int8_t>(p[0])); break;
    case SQL_C_UTINYINT: text = std::to_string(p[0]); break;
    case SQL_C_BIT: text = p[0] ? "TRUE" : "FALSE"; break;
    case SQL_C_FLOAT: { float v; std::memcpy(&v, p, 4); text = DecimalText(v, binding.column.decimals, true, binding.exactNumbers); break; }
    case SQL_C_DOUBLE: { double v; std::memcpy(&v, p, 8); text = DecimalText(v, binding.column.decimals, false, binding.exactNumbers); break; }
    case SQL_C_DATE:
    case SQL_C_TYPE_DATE: {
      DATE_STRUCT d;
      std::memcpy(&d, p, sizeof d);
      text = DateText(d.year, d.month, d.day);
      break;
    }
    case SQL_C_TIME:
    case SQL_C_TYPE_TIME: {
      TIME_STRUCT t;
      std::memcpy(&t, p, sizeof t);
      text = TimeText(t.hour, t.minute, t.second);
      break;
    }
    case SQL_C_TIMESTAMP:
    case SQL_C_TYPE_TIMESTAMP: {
      TIMESTAMP_STRUCT ts;
      std::memcpy(&ts, p, sizeof ts);
      const int second = binding.column.secondFieldIndex;
      // A pair's timestamp with a date: its midnight is the date alone (as the export writes it); without
      // one (30 December 1899) it is the time alone.
      timePart = TimeText(ts.hour, ts.minute, ts.second,
                          second >= 0 && second < kFieldCount && !NoDateOfTable(ts.year, ts.month, ts.day));
      // A Time field keeps whole seconds: a fraction is left out with a word.
      if (ts.fraction != 0 && losses && (fieldType == kFieldTime || (second >= 0 && second < kFieldCount))) {
        ++losses->fractions;
        if (losses->fractionsListed.size() < kListedReplacements) {
          char shown[64];
          std::snprintf(shown, sizeof shown, "%02u:%02u:%02u.%09u", ts.hour, ts.minute, ts.second,
                        static_cast<unsigned>(ts.fraction));
          std::string exact(shown);
          while (exact.back() == '0') exact.pop_back();
          losses->fractionsListed.push_back("row " + std::to_string(losses->row) + ", column \"" + binding.column.name +
                                            "\" (" + exact + " as " + exact.substr(0, 8) + ")");
        }
      }
      if (direct)
        row.SetValue(field, stored);  // the date; the pair's time goes on as a text
      else if (fieldType == kFieldDate)
        text = DateText(ts.year, ts.month, ts.day);
      if (fieldType == kFieldTime) text = TimeText(ts.hour, ts.minute, ts.second);
      break;
    }
    default: break;
  }
  if (text.find('\r') != std::string::npos) {
    std::string plain;
    CopyWithoutCR(&plain, text, true);
    text = std::move(plain);
    row.SetText(field, text.c_str(), text.size());
  } else if (!text.empty()) {
    row.SetText(field, text.c_str(), text.size());
  }
  // A text longer than its Text or DB Popup field keeps is stored cut to it (the field's rule): said,
  // naming the row, the column and the field.
  if ((fieldType == kFieldText || fieldType == kFieldDbPopup) && losses) {
    const size_t room = TextRoomOf(layout.fields[field]);
    if (text.size() > room) {
      ++losses->cutTexts;
      if (losses->cutTextsListed.size() < kListedReplacements) {
        const FieldDefinition& definition = layout.fields[field];
        losses->cutTextsListed.push_back(
            "row " + std::to_string(losses->row) + ", column \"" + binding.column.name + "\" (" +
            std::to_string(text.size()) + " characters into the field \"" +
            Cp1252ToUtf8(std::string_view(definition.name, strnlen(definition.name, sizeof definition.name))) +
            "\", which keeps " + std::to_string(room) + ")");
      }
    }
  }
  const int second = binding.column.secondFieldIndex;
  if ((binding.bufferType == SQL_C_TIMESTAMP || binding.bufferType == SQL_C_TYPE_TIMESTAMP) && !timePart.empty() &&
      second >= 0 && second < kFieldCount)
    row.SetText(second, timePart.c_str());
}

// A date, time or timestamp column's value given as its text: read as the date and time ODBC writes and put
// as the source's own date or time would be; an empty text (what a CSV file's empty cell becomes) is no
// value, as NULL is; any other text is refused naming the row, the column and the text.
void OdbcConverter::PutDateTimeText(const DbInfoRecord& layout, RowTexts& row, const ColumnBinding& binding,
                                    bool storeValues, ReadTextLosses* losses) {
  const int16_t type = binding.column.sqlType;
  const bool date = type == SQL_DATE || type == SQL_TYPE_DATE;
  const bool time = type == SQL_TIME || type == SQL_TYPE_TIME;
  ColumnBinding typed;
  typed.column = binding.column;
  typed.bufferType = date ? SQL_C_TYPE_DATE : time ? SQL_C_TYPE_TIME : SQL_C_TYPE_TIMESTAMP;
  typed.exactNumbers = binding.exactNumbers;
  typed.length = SQL_NULL_DATA;
  uint8_t bytes[sizeof(TIMESTAMP_STRUCT)] = {};
  typed.value = bytes;
  const uint8_t* p = binding.value ? binding.value : binding.buffer.get();
  const bool cut = binding.length == SQL_NO_TOTAL || binding.length >= binding.bufferLength;
  const std::string_view text =
      binding.length < 1 && !cut
          ? std::string_view()
          : std::string_view(reinterpret_cast<const char*>(p),
                             strnlen(reinterpret_cast<const char*>(p), static_cast<size_t>(binding.bufferLength)));
  if (text.find_first_not_of(' ') != std::string_view::npos) {
    TIMESTAMP_STRUCT ts;
    bool hasDate = false, hasTime = false;
    const bool read = !cut && ReadIsoDateTime(text, &ts, &hasDate, &hasTime) && (time ? hasTime : hasDate);
    if (!read) {
      if (!losses || !losses->refused.empty()) return;
      const FieldDefinition& definition = layout.fields[binding.column.fieldIndex];
      const std::string name = Cp1252ToUtf8(std::string_view(definition.name, strnlen(definition.name, sizeof definition.name)));
      const char* kind = date ? "date" : time ? "time" : "date and time";
      losses->refused = "Row " + std::to_string(losses->row) + ", column \"" + binding.column.name + "\": \"" +
                        std::string(text.substr(0, 40)) + (text.size() > 40 || cut ? "..." : "") + "\" is no " + kind +
                        " (as \"" + (date ? "YYYY-MM-DD" : time ? "HH:MM:SS" : "YYYY-MM-DD HH:MM:SS") +
                        "\"), and the field \"" + name + "\" holds " + (time ? "times" : "dates") + ". Nothing was saved.";
      return;
    }
    if (date) {
      DATE_STRUCT d{ts.year, ts.month, ts.day};
      std::memcpy(bytes, &d, sizeof d);
      typed.length = sizeof d;
    } else if (time && ts.fraction != 0) {
      // Read as a timestamp, whose fraction of a second the Time field leaves out with a word.
      typed.bufferType = SQL_C_TYPE_TIMESTAMP;
      std::memcpy(bytes, &ts, sizeof ts);
      typed.length = sizeof ts;
    } else if (time) {
      TIME_STRUCT t{ts.hour, ts.minute, ts.second};
      std::memcpy(bytes, &t, sizeof t);
      typed.length = sizeof t;
    } else {
      std::memcpy(bytes, &ts, sizeof ts);
      typed.length = sizeof ts;
    }
    typed.bufferLength = typed.length;
  }
  ColumnValueText(layout, row, typed, storeValues, losses);
}

// A value into a Float, Integer or Check-Box field: the stored form the engine's rule gives it (StoredFormOf: a Float
// keeps its field's decimals, with a word where that rounded the number given), or refused naming the
// row, the column and the field when the field cannot hold it: no number, not finite, too long for the
// field, or not whole or outside 32 bits for an Integer.
void OdbcConverter::PutNumberValue(const DbInfoRecord& layout, RowTexts& row, const ColumnBinding& binding,
                                   const uint8_t* p, bool storeValues, ReadTextLosses* losses) {
  const int field = binding.column.fieldIndex;
  const FieldDefinition& definition = layout.fields[field];
  const bool floating = definition.type == kFieldFloat;
  FetchedNumber n;
  const bool number = ReadFetchedNumber(binding, p, &n);
  // An empty text (what a CSV file's empty cell becomes in SQLite) is no value, as NULL is.
  if (!number && (binding.bufferType == SQL_C_CHAR || binding.bufferType == SQL_C_WCHAR) &&
      n.shown.find_first_not_of(" \t\"") == std::string::npos)
    return;
  const char mark = ImportDecimalMark();
  const GivenValue given = GivenOfFetched(n, number);
  StoredForm form;
  if (given.kind == GivenValue::Kind::kNone)
    form.refusal = ValueRefusal::kNotANumber;  // a date, a time, a text cut by its buffer
  else
    form = StoredFormOf(layout, field, given, mark);
  if (form.Refused()) {
    if (!losses || !losses->refused.empty()) return;
    const std::string name = Cp1252ToUtf8(std::string_view(definition.name, strnlen(definition.name, sizeof definition.name)));
    const std::string why = !form.message.empty()
                                ? Cp1252ToUtf8(form.message)
                                : n.shown + " is no number, and the " +
                                      (floating ? "Float" : definition.type == kFieldInteger ? "Integer" : "Check-Box") +
                                      " field \"" + name + "\" holds numbers.";
    losses->refused = "Row " + std::to_string(losses->row) + ", column \"" + binding.column.name + "\": " + why +
                      " Nothing was saved.";
    return;
  }
  if (definition.type == kFieldCheckBox) {
    row.SetText(field, form.whole != 0 ? "TRUE" : "FALSE");
    return;
  }
  if (!floating) {
    if (storeValues) {
      uint8_t stored[4];
      EncodeLE32(stored, static_cast<uint32_t>(form.whole));
      row.SetValue(field, stored);
    } else {
      const std::string text = std::to_string(form.whole);
      row.SetText(field, text.c_str(), text.size());
    }
    return;
  }
  if (binding.exactNumbers) {
    // A merge's table image keeps the table's number as it is (the shortest text of it, 14 characters at
    // most), so that a number equal to the database's is no change; the merge stores a changed one in the
    // field's form (CopyRecordFields), which the check above has shown it has.
    char text[kFloatTextLength + 1];
    if (n.real != 0 && FloatFieldText(n.real, definition.length, n.single, text) == FloatFit::kExact) {
      if (mark != '.')
        if (char* point = std::strchr(text, '.')) *point = mark;
      row.SetText(field, text);
      return;
    }
  }
  row.SetText(field, form.text.c_str(), form.text.size());
  // Said where the field's decimals are not the number given (1.005 kept as 1.00).
  double kept = 0, wanted = n.real;
  const bool keptRead = ReadWholeNumber(form.text.c_str(), form.text.size(), &kept);
  if (given.kind == GivenValue::Kind::kText) ReadWholeNumber(n.text.c_str(), n.text.size(), &wanted);
  const bool same = n.single ? static_cast<float>(kept) == static_cast<float>(wanted) : kept == wanted;
  if (keptRead && !same && losses) {
    ++losses->rounded;
    if (losses->roundedListed.size() < kListedReplacements)
      losses->roundedListed.push_back("row " + std::to_string(losses->row) + ", column \"" + binding.column.name +
                                      "\" (" + n.shown + " as " + form.text + ")");
  }
}

bool OdbcConverter::ReadTextLosses::ReportRounded(std::string& warning) {
  const bool cutTimes = fractions > 0;
  if (cutTimes) {
    if (!warning.empty()) warning += "\n";
    warning += std::to_string(fractions) + (fractions == 1 ? " time has a fraction of a second" : " times have fractions of a second") +
               ", which a Time field does not keep, and " + (fractions == 1 ? "was" : "were") + " stored without " +
               (fractions == 1 ? "it: " : "them: ");
    for (size_t k = 0; k < fractionsListed.size(); ++k) warning += (k ? "; " : "") + fractionsListed[k];
    if (fractionsListed.size() == kListedReplacements && fractions > kListedReplacements) warning += "; ...";
    warning += ".";
    fractionsListed.clear();
    fractions = 0;
  }
  const bool cut = cutTexts > 0;
  if (cut) {
    if (!warning.empty()) warning += "\n";
    warning += std::to_string(cutTexts) +
               (cutTexts == 1 ? " text is longer than its field keeps and was stored cut to it: "
                              : " texts are longer than their fields keep and were stored cut to them: ");
    for (size_t k = 0; k < cutTextsListed.size(); ++k) warning += (k ? "; " : "") + cutTextsListed[k];
    if (cutTextsListed.size() == kListedReplacements && cutTexts > kListedReplacements) warning += "; ...";
    warning += ".";
    cutTextsListed.clear();
    cutTexts = 0;
  }
  if (rounded == 0) return cutTimes || cut;
  if (!warning.empty()) warning += "\n";
  warning += std::to_string(rounded) + (rounded == 1 ? " number has" : " numbers have") + " more decimals than its Float field keeps and " +
             (rounded == 1 ? "was" : "were") + " stored rounded to them: ";
  for (size_t k = 0; k < roundedListed.size(); ++k) warning += (k ? "; " : "") + roundedListed[k];
  if (roundedListed.size() == kListedReplacements && rounded > kListedReplacements) warning += "; ...";
  warning += ". The other rows and values were saved as they are.";
  roundedListed.clear();
  rounded = 0;
  return true;
}

void OdbcConverter::FreeRowTexts(RowTexts& row) { row.ClearTexts(); }

// ---- Row-header preparation ----

bool OdbcConverter::HasRowIdColumn(const ColumnList& columns) {
  for (const ColumnInfo& c : columns)
    if (IsRowIdName(c.name)) return true;
  return false;
}

bool OdbcConverter::HasRowInfoColumn(const ColumnList& columns) {
  for (const ColumnInfo& c : columns)
    if (IsRowInfoName(c.name)) return true;
  return false;
}

namespace {

// "alter table <table> add <column> varchar(150)"; false with the diagnostics recorded.
bool AddHeaderColumn(OdbcConverter& converter, SQLHDBC dbc, const std::string& table, const char* column) {
  std::string sql = "alter table ";
  converter.AppendQuoted(sql, table);
  sql += " add ";
  converter.AppendQuoted(sql, column);
  sql += " varchar(150)";
  Statement stmt(dbc);
  if (!stmt) return false;
  if (!SQL_SUCCEEDED(converter.ExecDirectText(stmt.get(), sql))) {
    converter.RecordDiagnostics(stmt.get(), SQL_HANDLE_STMT);
    // Why the merge stops, before the source's own words (a bare "syntax error" where it has no ALTER TABLE).
    converter.SetLastError("The table \"" + table + "\" has no column " + column + ", which a merge keeps each row's " +
                           "header in, and the data source \"" + converter.Source() + "\" could not add it" +
                           (converter.LastError().empty() ? std::string(".") : ": " + converter.LastError()) +
                           "\nThe merge stopped before any row or record changed. Merge with a table of a source that can add columns, or give the table "
                           "the columns " + kRowIdColumnName + " and " + kRowInfoColumnName + " (text of 150 characters).");
    return false;
  }
  return true;
}

}  // namespace

int OdbcConverter::AddRowInfoColumn(SQLHENV env, SQLHDBC dbc, const std::string& table) {
  (void)env;
  return AddHeaderColumn(*this, dbc, table, kRowInfoColumnName) ? 0 : kResultAddRowInfo;
}

int OdbcConverter::AddRowIdColumn(SQLHENV env, SQLHDBC dbc, const std::string& table) {
  if (!AddHeaderColumn(*this, dbc, table, kRowIdColumnName)) return kResultAddRowId;
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  SQLTransact(env, dbc, SQL_COMMIT);
  return 0;
}

namespace {

std::string MissingRowHeaderSelect(const OdbcConverter& converter, const std::string& table, bool withRowId) {
  std::string sql = "SELECT ";
  if (withRowId) sql += "\"ROWID\", ";
  converter.AppendQuoted(sql, kRowIdColumnName);
  sql += ", ";
  converter.AppendQuoted(sql, kRowInfoColumnName);
  sql += " FROM ";
  converter.AppendQuoted(sql, table);
  sql += " WHERE ";
  converter.AppendQuoted(sql, kRowIdColumnName);
  sql += " = '' or ";
  converter.AppendQuoted(sql, kRowIdColumnName);
  sql += " is null";
  return sql;
}

// The texts of a new row header, made by the database object (which uses up one of its serials).
void NewHeaderTexts(CorvalinPDB& db, char* id, char* info, size_t size) {
  NewRowHeaderTexts(db, id, size, info, size);
}

}  // namespace

void OdbcConverter::FillRowHeadersBySetPos(SQLHENV env, SQLHDBC dbc, const std::string& table,
                                           const std::string& databasePath) {
  CorvalinPDB db(databasePath.c_str());
  db.SetRowHeaderMode(true);
  db.SetQuiet(1);
  bool filled = false;
  {
    Statement select(dbc);
    Statement spare(dbc);
    if (!select) return;
    constexpr SQLULEN kRows = 5;
    constexpr SQLLEN kWidth = 2001;
    SQLUSMALLINT status[kRows] = {};
    SQLSetStmtAttr(select.get(), SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_ROWVER), 0);
    SQLSetStmtAttr(select.get(), SQL_ATTR_CURSOR_TYPE, reinterpret_cast<SQLPOINTER>(SQL_CURSOR_KEYSET_DRIVEN), 0);
    SQLSetStmtAttr(select.get(), SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
    SQLSetStmtAttr(select.get(), SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0);
    SQLSetStmtAttr(select.get(), SQL_ATTR_ROW_STATUS_PTR, status, 0);
    SQLSetCursorName(select.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("C1")), SQL_NTS);
    std::vector<char> ids(kRows * kWidth), infos(kRows * kWidth);
    SQLLEN idLengths[kRows] = {}, infoLengths[kRows] = {};
    SQLBindCol(select.get(), 1, SQL_C_CHAR, ids.data(), kWidth, idLengths);
    SQLBindCol(select.get(), 2, SQL_C_CHAR, infos.data(), kWidth, infoLengths);
    std::string sql = MissingRowHeaderSelect(*this, table, false);
    if (!SQL_SUCCEEDED(ExecDirectText(select.get(), sql)))
      RecordDiagnostics(select.get(), SQL_HANDLE_STMT);
    while (SQL_SUCCEEDED(SQLFetchScroll(select.get(), SQL_FETCH_NEXT, 0))) {
      for (SQLULEN r = 0; r < kRows; ++r) {
        if (status[r] != SQL_ROW_SUCCESS && status[r] != SQL_ROW_SUCCESS_WITH_INFO) continue;
        NewHeaderTexts(db, &ids[r * kWidth], &infos[r * kWidth], kWidth);
        idLengths[r] = SQL_NTS;
        infoLengths[r] = SQL_NTS;
      }
      if (!SQL_SUCCEEDED(SQLSetPos(select.get(), 0, SQL_UPDATE, SQL_LOCK_NO_CHANGE)))
        RecordDiagnostics(select.get(), SQL_HANDLE_STMT);
      filled = true;
    }
  }
  if (!filled) return;  // every row had its header: nothing to commit
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  SQLTransact(env, dbc, SQL_COMMIT);
}

namespace {

// The named-cursor and ROWID variants: each fetched row is updated by a second statement.
void FillByUpdates(OdbcConverter& converter, SQLHENV env, SQLHDBC dbc, const std::string& table,
                   const std::string& databasePath, bool byRowId) {
  CorvalinPDB db(databasePath.c_str());
  db.SetRowHeaderMode(true);
  db.SetQuiet(1);
  bool filled = false;
  {
    Statement select(dbc);
    Statement update(dbc);
    if (!select || !update) return;
    SQLSetStmtAttr(select.get(), SQL_ATTR_CONCURRENCY, reinterpret_cast<SQLPOINTER>(SQL_CONCUR_LOCK), 0);
    SQLSetCursorName(select.get(), reinterpret_cast<SQLCHAR*>(const_cast<char*>("C1")), SQL_NTS);
    constexpr SQLLEN kWidth = 2001;
    std::vector<char> rowId(kWidth), id(kWidth), info(kWidth);
    SQLLEN rowIdLength = 0, idLength = 0, infoLength = 0;
    SQLUSMALLINT column = 1;
    if (byRowId) SQLBindCol(select.get(), column++, SQL_C_CHAR, rowId.data(), kWidth, &rowIdLength);
    SQLBindCol(select.get(), column++, SQL_C_CHAR, id.data(), kWidth, &idLength);
    SQLBindCol(select.get(), column++, SQL_C_CHAR, info.data(), kWidth, &infoLength);
    std::string sql = MissingRowHeaderSelect(converter, table, byRowId);
    if (!SQL_SUCCEEDED(converter.ExecDirectText(select.get(), sql)))
      converter.RecordDiagnostics(select.get(), SQL_HANDLE_STMT);
    char cursor[128] = {};
    SQLSMALLINT cursorLength = 0;
    SQLGetCursorName(select.get(), reinterpret_cast<SQLCHAR*>(cursor), sizeof cursor, &cursorLength);
    SQLRETURN rc;
    while (SQL_SUCCEEDED(rc = SQLFetch(select.get()))) {
      filled = true;
      NewHeaderTexts(db, id.data(), info.data(), kWidth);
      std::string change = "UPDATE ";
      converter.AppendQuoted(change, table);
      change += " SET ";
      converter.AppendQuoted(change, kRowIdColumnName);
      change += std::string(" = '") + id.data() + "', ";
      converter.AppendQuoted(change, kRowInfoColumnName);
      change += std::string(" = '") + info.data() + "'";
      if (byRowId) {
        std::string fetched(rowId.data(), strnlen(rowId.data(), rowId.size()));
        std::string escaped;
        for (char c : fetched) {
          escaped += c;
          if (c == '\'') escaped += '\'';
        }
        change += " WHERE \"ROWID\" = '" + escaped + "'";
      } else {
        change += std::string(" WHERE CURRENT OF ") + cursor;
      }
      if (!SQL_SUCCEEDED(converter.ExecDirectText(update.get(), change)))
        converter.RecordDiagnostics(update.get(), SQL_HANDLE_STMT);
      SQLFreeStmt(update.get(), SQL_CLOSE);
    }
    if (rc != SQL_NO_DATA) converter.RecordDiagnostics(select.get(), SQL_HANDLE_STMT);
  }
  if (!filled) return;  // every row had its header: nothing to commit
  std::this_thread::sleep_for(std::chrono::milliseconds(250));
  SQLTransact(env, dbc, SQL_COMMIT);
}

}  // namespace

void OdbcConverter::FillRowHeadersByCursorName(SQLHENV env, SQLHDBC dbc, const std::string& table,
                                               const std::string& databasePath) {
  FillByUpdates(*this, env, dbc, table, databasePath, false);
}

void OdbcConverter::FillRowHeadersByRowId(SQLHENV env, SQLHDBC dbc, const std::string& table,
                                          const std::string& databasePath) {
  FillByUpdates(*this, env, dbc, table, databasePath, true);
}

// ---- The run ----

int OdbcConverter::ImportAllColumns(const std::string& databaseName, const std::string& databasePath,
                                    const std::string& source, const std::string& table,
                                    const std::string& whereClause, int mode) {
  ColumnList columns, fields;
  TableRequest request{databaseName, databasePath, source, table, whereClause, mode};
  request.fetchColumns = true;
  return ImportTable(request, columns, fields);
}

int OdbcConverter::ImportSelectedColumns(const std::string& databaseName, const std::string& databasePath,
                                         const std::string& source, const std::string& table,
                                         const ColumnList& selected, const std::string& whereClause, int mode) {
  ColumnList columns = selected, fields;
  return ImportTable({databaseName, databasePath, source, table, whereClause, mode}, columns, fields);
}

int OdbcConverter::ImportMappedColumns(const std::string& databaseName, const std::string& databasePath,
                                       const std::string& source, const std::string& table,
                                       const ColumnPairList& pairs, const std::string& whereClause, int mode) {
  ColumnList columns, fields;
  for (const auto& [column, field] : pairs) {
    columns.push_back(column);
    fields.push_back(field);
  }
  return ImportTable({databaseName, databasePath, source, table, whereClause, mode}, columns, fields);
}

int OdbcConverter::ImportTable(const TableRequest& request, ColumnList& columns, ColumnList& fields) {
  const ColumnList givenColumns = columns, givenFields = fields;
  ImportReadings readings;
  for (;;) {
    const int result = ImportTableOnce(request, columns, fields, readings);
    if (result != kReadAgain) return result;
    // Nothing was written: the table is read again, the column that did not fit under the import's rules.
    columns = givenColumns;
    fields = givenFields;
    readings.again = true;  // a stop asked for meanwhile stays asked for
  }
}

// ---- The run of an import or a merge ----

// One reading of a table into a database: each step a method that returns kGoOn to let the next one
// run, or the run's result. What a step makes for the later ones is a member, declared in the order
// the run makes it, so that it is let go in the reverse order (the reading statement before its
// connection, the database before the hold on its file).
class OdbcConverter::TableRun {
 public:
  TableRun(OdbcConverter& converter, const TableRequest& request, ColumnList& columns, ColumnList& fields,
           ImportReadings& readings)
      : c_(converter), q_(request), columns_(columns), fields_(fields), readings_(readings), connection_(converter),
        merge_(request.mode >= 3 && request.mode <= 5) {}
  TableRun(const TableRun&) = delete;
  TableRun& operator=(const TableRun&) = delete;

  int Run() {
    using Step = int (TableRun::*)();
    static constexpr Step kSteps[] = {&TableRun::Check,        &TableRun::Connect,       &TableRun::AddRowHeaders,
                                      &TableRun::OpenDatabase, &TableRun::NumberFields, &TableRun::RecallWritten,
                                      &TableRun::PrepareSelect, &TableRun::MakeTargets, &TableRun::Execute,
                                      &TableRun::ReadRows};
    for (Step step : kSteps)
      if (const int result = (this->*step)(); result != kGoOn) return result;
    return image_ ? MergeIntoTable() : Save();
  }

 private:
  static constexpr int kGoOn = INT32_MIN;

  // The mode, the where clause; a fresh stop request; the connection and the table's columns.
  int Check() {
    c_.warning_.clear();
    if (q_.mode < 0 || q_.mode > 5 || (merge_ && !q_.rowHeader)) {
      c_.error_ = "This kind of import is not available.";
      return kResultFailed;
    }
    if (std::string why = WhereClauseProblem(q_.whereClause); !why.empty()) {
      c_.error_ = std::move(why);
      return Failed();
    }
    return kGoOn;
  }

  int Connect() {
    if (!readings_.again) ResetTerminateSync();
    if (c_.Connect(&connection_.env, &connection_.dbc, q_.source) != kResultDone) return kResultNoConnection;
    if (q_.fetchColumns) c_.ReadColumns(&columns_, q_.table, connection_.env, connection_.dbc);
    if (q_.fetchColumns && columns_.empty()) {
      // A table listed earlier that has gone since (or one the source shows without columns).
      c_.error_ = "The table \"" + q_.table + "\" is not in the data source \"" + q_.source +
                  "\" (any more): it may have been deleted or renamed. Nothing was changed.";
      return Failed();
    }
    return kGoOn;
  }

  // The row-header columns and a row header for every row that has none. A source that cannot add them
  // (no ALTER TABLE) ends the run before anything is written. Then at most 100 columns.
  int AddRowHeaders() {
    const SQLHENV env = connection_.env;
    const SQLHDBC dbc = connection_.dbc;
    if (q_.rowHeader) {
      if (!HasRowInfoColumn(columns_)) {
        if (const int added = c_.AddRowInfoColumn(env, dbc, q_.table); added != 0) return merge_ ? kResultMergeFailed : added;
        columns_.insert(columns_.begin(), RowHeaderColumn(kRowInfoColumnName, -1));
      }
      if (!HasRowIdColumn(columns_)) {
        if (const int added = c_.AddRowIdColumn(env, dbc, q_.table); added != 0) return merge_ ? kResultMergeFailed : added;
        c_.IndexRowIds(env, dbc, q_.table);
        columns_.insert(columns_.begin(), RowHeaderColumn(kRowIdColumnName, -1));
      } else if (merge_) {
        c_.IndexRowIds(env, dbc, q_.table, true);
      }
      if (c_.kind_ == kDbmsSqlServer)
        c_.FillRowHeadersByCursorName(env, dbc, q_.table, q_.databasePath);
      else if (c_.kind_ == kDbmsOracle)
        c_.FillRowHeadersByRowId(env, dbc, q_.table, q_.databasePath);
      else
        c_.FillRowHeadersBySetPos(env, dbc, q_.table, q_.databasePath);
    }
    if (columns_.size() > static_cast<size_t>(kFieldCount)) {
      c_.error_ = kTooManyColumnsText;
      return kResultTooManyColumns;
    }
    return kGoOn;
  }

  // The existing database, unless a new one is made. The file is held from here to the save, so that no
  // other program writes it in between (a new file cannot be held before it exists).
  int OpenDatabase() {
    struct stat facts {};
    // A merge holds its file already (MergeTable).
    if (!(merge_ && c_.mergeHold_) && ::stat(q_.databasePath.c_str(), &facts) == 0 &&
        HoldFileForChange(EngineFiles(), q_.databasePath, kDefaultHoldWaitMs, &hold_) == ETIMEDOUT) {
      c_.error_ = "The Corvalin database \"" + q_.databasePath +
                  "\" is being written by another program; nothing was changed. Try again later.";
      return merge_ ? kResultMergeFailed : kResultDatabaseNotOpened;
    }
    newDatabase_ = q_.mode == 0;
    if (newDatabase_) return kGoOn;
    // A file that does not exist yet is made as in mode 0 (a merge then fills it).
    if (::stat(q_.databasePath.c_str(), &facts) != 0) {
      newDatabase_ = true;
      return kGoOn;
    }
    // An existing file that does not open, or refuses the decryption password, is never replaced.
    const size_t warned = c_.warning_.size();
    db_ = c_.OpenTransferDatabase(q_.databasePath, q_.rowHeader, " It was left as it is.");
    if (!db_) return kResultDatabaseNotOpened;
    if (c_.warning_.size() != warned) warning_ = true;  // what Open read otherwise than stored
    if (FormatVersion(db_->GetInfo()) < 3) {
      c_.error_ = kOldVersionText;
      return kResultOldVersion;
    }
    if (merge_ && db_->RowHeadersRefused()) {
      c_.error_ = kNoRecordHeadersMessage;
      return kResultMergeFailed;
    }
    if (merge_ && c_.WarnOfUnmergedFields(db_->GetInfo())) warning_ = true;
    ColumnList fieldColumns;
    const DbInfoRecord& layout = db_->LayoutImage(false);
    const std::vector<std::string> names = FieldColumnNamesOf(layout);
    for (int j = 0; j < kFieldCount; ++j) c_.FieldToColumn(&fieldColumns, layout.fields[j], j, q_.rowHeader, &names);
    if (q_.fetchColumns || fields_.empty()) {
      // (A merge writes the fields' values into the table as well.)
      const int compared = c_.CompareSchema(columns_, fieldColumns, true, !merge_);
      if (compared == kResultSchemaMismatch) return kResultSchemaMismatch;
      if (compared == kResultWarning) warning_ = true;
    } else {
      for (size_t k = 0; k < columns_.size(); ++k)
        columns_[k].fieldIndex = k < fields_.size() ? fields_[k].fieldIndex : -1;
    }
    // Mode 2 empties the database in memory only: the file changes once, when the run has succeeded.
    if (q_.mode == 2) db_->DeleteRecordsByFilter(2, 0, 0);
    return kGoOn;
  }

  // The field numbers of a new database.
  int NumberFields() {
    if (!newDatabase_) return kGoOn;
    int next = q_.rowHeader ? kRowHeaderColumns : 0;
    bool tooMany = false;
    for (ColumnInfo& c : columns_) {
      c.secondFieldIndex = -1;
      if (IsRowIdName(c.name) || IsRowInfoName(c.name)) {
        // Without the row-header flag the row-header columns of a table are read into no field: they
        // would share a number with the table's first columns.
        c.fieldIndex = q_.rowHeader ? (IsRowIdName(c.name) ? 0 : 1) : -1;
        continue;
      }
      c.fieldIndex = next++;
      if (c.sqlType == SQL_TIMESTAMP || c.sqlType == SQL_TYPE_TIMESTAMP) c.secondFieldIndex = next++;
      if (next > kFieldCount) tooMany = true;
    }
    if (tooMany) {
      c_.error_ = kTooManyTimestampColumnsText;
      return kResultTooManyColumns;
    }
    return kGoOn;
  }

  // A new database (not a merge's) from a table this tool exported: the fields it wrote, for the columns
  // whose names and type families are still as written. A damaged record of them is not used.
  int RecallWritten() {
    if (!newDatabase_ || q_.rowHeader) return kGoOn;
    std::string damaged;
    if (RecallWrittenColumns(MergeKeyOf(q_.source, q_.table), &exported_, &damaged, UserRegistry(),
                             EngineFiles()) == WrittenRecall::kDamaged) {
      if (!c_.warning_.empty()) c_.warning_ += "\n";
      c_.warning_ += damaged;
      warning_ = true;
    }
    const std::vector<std::string>& plain = readings_.plainColumns;
    for (const ColumnInfo& c : columns_) {
      if (c.fieldIndex < 0 || c.fieldIndex >= kFieldCount || c.secondFieldIndex >= 0) continue;
      if (std::find(plain.begin(), plain.end(), c.name) != plain.end()) continue;
      for (const WrittenColumn& w : exported_.columns)
        if (w.column == c.name && w.family == ColumnFamilyOf(c.sqlType)) {
          restored_.push_back({c.fieldIndex, &w});
          break;
        }
    }
    return kGoOn;
  }

  const WrittenColumn* RestoredAt(int field) const {
    for (const RestoredField& r : restored_)
      if (r.field == field) return r.written;
    return nullptr;
  }

  // SQLite's driver holds a statement's whole result in memory (a wide table's several times over): the
  // table is read there in pages of rows in the order of their row ids, each page from where the last
  // ended, all in one read transaction. The name the row id goes by in this table (one no column
  // takes), or empty where the table has none (WITHOUT ROWID, a view) or the source is another.
  std::string PagingRowIdName() {
    if (!EqualsIgnoringCase(DbmsName(connection_.dbc), "SQLite")) return {};
    for (const char* name : {"rowid", "_rowid_", "oid"}) {
      bool taken = false;
      for (const ColumnInfo& c : columns_) taken = taken || EqualsIgnoringCase(c.name, name);
      if (taken) continue;
      std::string probe = std::string("select ") + name + " from ";
      c_.AppendQuoted(probe, q_.table);
      // A view gives rows without row ids (null ones): it is read whole.
      probe += " limit 1";
      Statement stmt(connection_.dbc);
      if (!stmt || !SQL_SUCCEEDED(c_.ExecDirectText(stmt.get(), probe))) return {};
      const SQLRETURN fetched = SQLFetch(stmt.get());
      SQLBIGINT id = 0;
      SQLLEN length = SQL_NULL_DATA;
      if (fetched == SQL_NO_DATA ||
          (SQL_SUCCEEDED(fetched) && SQL_SUCCEEDED(SQLGetData(stmt.get(), 1, SQL_C_SBIGINT, &id, 0, &length)) &&
           length != SQL_NULL_DATA))
        return name;
      return {};
    }
    return {};
  }

  // The decimals of each Float field a new database makes for a column of floating-point numbers, or of
  // decimal numbers with no places declared or more than a field keeps, from every value the column holds,
  // read as the rows will be (FloatDecimalsJudge). Where the values cannot be read so, the field keeps 4
  // decimals and the rows are judged one by one as ever.
  void ChooseFloatDecimals() {
    std::vector<size_t> judged;
    for (size_t k = 0; k < columns_.size(); ++k) {
      const ColumnInfo& c = columns_[k];
      const bool floating = c.sqlType == SQL_FLOAT || c.sqlType == SQL_REAL || c.sqlType == SQL_DOUBLE;
      const bool decimal = (c.sqlType == SQL_NUMERIC || c.sqlType == SQL_DECIMAL) && (c.scale < 0 || c.scale > kNewFloatDecimals);
      if (c.fieldIndex >= 0 && (floating || decimal)) judged.push_back(k);
    }
    if (judged.empty()) return;
    std::string select = "select ";
    for (size_t n = 0; n < judged.size(); ++n) {
      if (n) select += ", ";
      c_.AppendQuoted(select, columns_[judged[n]].name);
    }
    select += " from ";
    c_.AppendQuoted(select, q_.table);
    // What this reading meets is no fault of the run's: the rows' own reading says it.
    const std::string error = c_.error_;
    struct KeepError {
      std::string& now;
      const std::string& before;
      ~KeepError() { now = before; }
    } keep{c_.error_, error};
    Statement stmt(connection_.dbc);
    if (!stmt) return;
    std::vector<ColumnBinding> bindings(judged.size());
    SQLUSMALLINT number = 1;
    for (size_t n = 0; n < judged.size(); ++n) {
      bindings[n].column = columns_[judged[n]];
      if (c_.BindColumnBuffer(stmt.get(), &number, bindings[n]) != 0) return;
    }
    if (!SQL_SUCCEEDED(c_.ExecDirectText(stmt.get(), select))) return;
    const char mark = ImportDecimalMark();
    std::vector<FloatDecimalsJudge> judges(judged.size());
    // Rows past a database's most are refused by the run itself.
    for (uint32_t rows = 0; rows < kMaxRecords && SQL_SUCCEEDED(SQLFetch(stmt.get())); ++rows)
      for (size_t n = 0; n < judged.size(); ++n) {
        const ColumnBinding& b = bindings[n];
        if (b.length < 1 && b.length != SQL_NO_TOTAL) continue;
        FetchedNumber fetched;
        const bool read = ReadFetchedNumber(b, b.buffer.get(), &fetched);
        judges[n].Note(GivenOfFetched(fetched, read), fetched.single, mark);
      }
    for (size_t n = 0; n < judged.size(); ++n) columns_[judged[n]].decimals = static_cast<int16_t>(judges[n].Chosen());
  }

  // The SELECT, its statement and column buffers, and the field descriptions of a new database.
  int PrepareSelect() {
    std::string select = "select ";
    for (size_t k = 0; k < columns_.size(); ++k) {
      if (k) select += ", ";
      c_.AppendQuoted(select, columns_[k].name);
    }
    select += " from ";
    c_.AppendQuoted(select, q_.table);
    // The where clause as the tool writes it for this source, its texts bound as parameters.
    if (!c_.WriteWhereClause(connection_.env, connection_.dbc, q_.table, q_.whereClause, &where_)) return Failed();
    rowIdName_ = PagingRowIdName();
    if (!rowIdName_.empty()) {
      select.insert(select.find(" from "), ", " + rowIdName_);
      select += " where ";
      if (!where_.text.empty()) select += "(" + where_.text + ") and ";
      select += rowIdName_ + " >= ? order by " + rowIdName_ + " limit " + std::to_string(kPageRows);
    } else if (!where_.text.empty()) {
      select += " where " + where_.text;
    }
    stmt_ = std::make_unique<Statement>(connection_.dbc);
    if (!*stmt_) {
      c_.RecordDiagnostics(connection_.dbc, SQL_HANDLE_DBC);
      return kResultFailed;
    }
    if (!SQL_SUCCEEDED(c_.PrepareText(stmt_->get(), select))) {
      c_.RecordDiagnostics(stmt_->get(), SQL_HANDLE_STMT);
      return kResultFailed;
    }
    bindings_.resize(columns_.size());
    if (newDatabase_) {
      ChooseFloatDecimals();
      std::snprintf(descriptions_->databaseName, sizeof descriptions_->databaseName, "%s", q_.databaseName.c_str());
      for (int k = 0; k < kFieldCount; ++k)
        std::snprintf(descriptions_->fields[k].name, sizeof descriptions_->fields[k].name, "Field %d", k + 1);
    }
    SQLUSMALLINT columnNumber = 1;
    for (size_t k = 0; k < columns_.size(); ++k) {
      bindings_[k].column = columns_[k];
      if (c_.BindColumnBuffer(stmt_->get(), &columnNumber, bindings_[k]) != 0) return kResultFailed;
      if (newDatabase_) ColumnToFieldDescription(*descriptions_, columns_[k], q_.rowHeader);
    }
    if (!c_.BindWhereTexts(stmt_->get(), 1, where_)) return kResultFailed;
    c_.LimitReadTime(stmt_->get());
    const auto pageParameter = static_cast<SQLUSMALLINT>(1 + where_.texts.size());
    if (!rowIdName_.empty() &&
        (!SQL_SUCCEEDED(SQLBindParameter(stmt_->get(), pageParameter, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0,
                                         &pageStart_, 0, nullptr)) ||
         !SQL_SUCCEEDED(SQLBindCol(stmt_->get(), columnNumber, SQL_C_SBIGINT, &rowId_, 0, &rowIdLength_)))) {
      c_.RecordDiagnostics(stmt_->get(), SQL_HANDLE_STMT);
      return kResultFailed;
    }
    for (const RestoredField& r : restored_) {
      FieldDescription& d = descriptions_->fields[r.field];
      d.type = r.written->type;
      d.size = r.written->length;
      const std::string& name = r.written->fieldName;
      if (!name.empty() && !IsRowIdName(name) && !IsRowInfoName(name))
        std::snprintf(d.name, sizeof d.name, "%s", name.c_str());
    }
    blockRows_ = c_.BindRowBlocks(connection_.dbc, stmt_->get(), bindings_);
    if (blockRows_ > 1) {
      rowStatus_.assign(blockRows_, SQL_ROW_NOROW);
      SQLSetStmtAttr(stmt_->get(), SQL_ATTR_ROW_STATUS_PTR, rowStatus_.data(), 0);
      SQLSetStmtAttr(stmt_->get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched_, 0);
    }
    return kGoOn;
  }

  // A new database of the table's columns (in row-header mode when the layout names the row-header
  // columns).
  std::unique_ptr<CorvalinPDB> NewDatabaseObject() {
    std::unique_ptr<CorvalinPDB> made = NewDatabaseFromColumns(descriptions_.get());
    if (!made) return made;
    made->SetQuiet(1);
    made->SetSqlTextForm(true);
    for (const RestoredField& r : restored_) RestoreWrittenField(*made, r.field, *r.written);
    made->HandleRowHeader(false);  // the table's view of the layout, with those lengths
    return made;
  }

  // The new database; a merge's table image; every bound field's row slot.
  int MakeTargets() {
    if (newDatabase_) {
      db_ = NewDatabaseObject();
      if (!db_) {
        c_.error_ = kNoMemoryText;
        return kResultFailed;
      }
      db_->SetFilePath(q_.databasePath.c_str());
    }
    // An Access autonumber column cannot take the values of records.
    if (merge_ && c_.kind_ == kDbmsAccess)
      for (const ColumnBinding& b : bindings_)
        if (b.column.fieldIndex >= 0 && (b.column.typeName == "COUNTER" || b.column.typeName == "counter")) {
          c_.error_ = kAutonumberText;
          return kResultNoColumn;
        }
    // A merge reads the rows into the table image, an empty copy of the database. A database the merge
    // builds starts empty with the table's layout and takes every row as a new one (rows without a row
    // header get theirs), so that records and rows carry the same headers from the start.
    if (merge_ && newDatabase_) {
      image_ = NewDatabaseObject();
      if (!image_) {
        c_.error_ = kNoMemoryText;
        return kResultFailed;
      }
    } else if (merge_) {
      image_ = std::make_unique<CorvalinPDB>();
      image_->SetSqlTextForm(true);
      image_->SetRowHeaderMode(true);
      if (!MakeEmptyCopy(*db_, *image_)) {
        c_.error_ = kNoMemoryText;
        return kResultMergeFailed;
      }
    }
    target_ = image_ ? image_.get() : db_.get();
    // Integers, dates and times go into their fields as the values they store (see ColumnValueText).
    storeValues_ = target_->SqlTextForm();
    // Float fields give their decimals to the texts; every bound field gets a row slot.
    layout_ = &db_->LayoutImage(false);
    const DbInfoRecord& layout = *layout_;
    for (ColumnBinding& b : bindings_) {
      const int field = b.column.fieldIndex;
      if (field >= 0 && field < kFieldCount && layout.fields[field].type == kFieldFloat)
        b.column.decimals = static_cast<int16_t>(layout.fields[field].length);
      b.exactNumbers = merge_;  // a merge compares the table's numbers as they are
      if (field >= 0 && field < kFieldCount) row_.Allocate(field, std::max(SlotLength(b), row_.Largest(field)));
      const int second = b.column.secondFieldIndex;
      if (second >= 0 && second < kFieldCount) row_.Allocate(second, 64);
    }
    return kGoOn;
  }

  // A stop requested already, then the SELECT. A where clause is the user's text: it is read where it can
  // change nothing. A merge reads the database's side (its keys, the last merge's snapshot) while the
  // driver runs the SELECT on another thread, which makes no other call meanwhile; the SELECT's outcome
  // comes first.
  int Execute() {
    if (IsTerminateRequested()) return Stopped();
    if ((!q_.whereClause.empty() || !rowIdName_.empty()) && !c_.BeginReadOnlyRead(connection_.dbc, &readOnly_))
      return Failed();
    SQLRETURN executed = SQL_ERROR;
    const auto started = std::chrono::steady_clock::now();
    {
      std::jthread executing;
      if (image_) {
        try {
          executing = std::jthread([&executed, reading = stmt_->get()] { executed = SQLExecute(reading); });
        } catch (const std::system_error&) {
        }
      }
      if (executing.joinable()) {
        ReadMergeBase(*db_, MergeKeyOf(q_.source, q_.table), UserRegistry(), EngineFiles(), &base_);
        baseRead_ = true;
      } else {
        executed = SQLExecute(stmt_->get());
      }
    }
    if (!SQL_SUCCEEDED(executed)) {
      c_.RecordDiagnostics(stmt_->get(), SQL_HANDLE_STMT);
      if (std::chrono::steady_clock::now() - started >= std::chrono::seconds(c_.readTimeLimit_))
        c_.error_ = c_.ReadTimeLimitText(q_.table) + (c_.error_.empty() ? "" : "\n" + c_.error_);
      return kResultFailed;
    }
    return kGoOn;
  }

  // The rows. An error ends the run (nothing saved); only SQL_NO_DATA is the end of the table. A merge
  // keeps its replaced characters by row and field: only those it puts into the database are reported,
  // and their table values are never written back.
  int ReadRows() {
    texts_.merge = image_ ? &losses_ : nullptr;
    texts_.byPlace.clear();
    SQLRETURN rc;
    // The rows change no field definition of the target: its slot layout is worked out once for them all.
    LayoutPin pin(target_->GetInfo());
    for (;;) {
      size_t pageRows = 0;
      while (SQL_SUCCEEDED(rc = SQLFetch(stmt_->get()))) {
        ++pageRows;
        const SQLULEN blockEnd = blockRows_ > 1 ? std::min(fetched_, blockRows_) : 1;
        for (SQLULEN r = 0; r < blockEnd; ++r)
          if (const int result = ReadRow(r); result != kGoOn) return result;
      }
      if (rc != SQL_NO_DATA || rowIdName_.empty() || pageRows < kPageRows) break;
      // The next page, from the row id after the last one read.
      if (rowIdLength_ == SQL_NULL_DATA || rowId_ == INT64_MAX) break;
      pageStart_ = rowId_ + 1;
      SQLFreeStmt(stmt_->get(), SQL_CLOSE);
      if (!SQL_SUCCEEDED(SQLExecute(stmt_->get()))) return ReadFailed();
    }
    if (rc != SQL_NO_DATA) return ReadFailed();
    row_.FreeAll();
    if (readOnly_) {
      SQLFreeStmt(stmt_->get(), SQL_CLOSE);
      OdbcConverter::EndReadOnlyRead(connection_.dbc);
      readOnly_ = false;
    }
    return kGoOn;
  }

  // Row r of the block just fetched, into the target.
  int ReadRow(SQLULEN r) {
    if (blockRows_ > 1) {
      // A row the driver could not read fails the run as a failed fetch of one row does.
      if (rowStatus_[r] == SQL_ROW_ERROR) return ReadFailed();
      if (rowStatus_[r] == SQL_ROW_NOROW) return kGoOn;
      for (ColumnBinding& b : bindings_) {
        b.value = b.buffer.get() + r * static_cast<size_t>(b.bufferLength);
        b.length = b.lengths[r];
      }
    }
    // A text the driver cut to its buffer (a column described shorter than the texts it holds: three
    // characters beyond U+FFFF in a PostgreSQL varchar(3), read as wide characters) is read again whole,
    // in pieces; where the driver does not read a bound column so, it stays cut and the run says so.
    for (ColumnBinding& b : bindings_) {
      b.wholeRead = false;
      if ((b.bufferType == SQL_C_CHAR || b.bufferType == SQL_C_WCHAR) &&
          (b.length == SQL_NO_TOTAL || b.length >= b.bufferLength) && !ReadWhole(b, r) && cutColumn_.empty()) {
        cutColumn_ = b.column.name;
        cutRow_ = static_cast<int>(added_) + 1;
      }
    }
    if ((image_ ? added_ : target_->GetRecordCount()) >= kMaxRecords) {
      c_.error_ = "The table has more rows than a Corvalin database holds (64,999); nothing was saved.";
      return kResultTooManyRows;
    }
    c_.FreeRowTexts(row_);
    texts_.row = static_cast<int>(added_) + 1;
    texts_.imageRow = target_->GetRecordCount();
    for (const ColumnBinding& b : bindings_) c_.ColumnValueText(*layout_, row_, b, storeValues_, &texts_);
    if (!texts_.refused.empty()) {
      c_.error_ = std::move(texts_.refused);
      return Failed();
    }
    // A value that a field made as written would not keep: that column takes the import's rules.
    for (const RestoredField& f : restored_)
      if ((f.written->type == kFieldText || f.written->type == kFieldPopup) &&
          !RestoredFieldKeeps(*target_, f.field, *f.written, row_.Text(f.field))) {
        readings_.plainColumns.push_back(f.written->column);
        return kReadAgain;
      }
    std::string refusedValue;
    const int added = AddRowFromTexts(*target_, row_, &refusedValue);
    if (added == kRowValueRefused) {
      c_.error_ = "Row " + std::to_string(texts_.row) + ": " + Cp1252ToUtf8(refusedValue) + " Nothing was saved.";
      return Failed();
    }
    if (added != 1) {
      c_.error_ = "A row could not be added to the Corvalin database (out of memory); nothing was saved.";
      return kResultFailed;
    }
    // A merge keeps in its image only the rows it must look at again.
    if (image_ && baseRead_ && !newDatabase_) {
      const uint32_t row = target_->GetRecordCount() - 1;
      const std::vector<int>& fields = MergedFieldList();
      if (SettleRow(*db_, *image_, row, fields.data(), static_cast<int>(fields.size()), &base_))
        ForgetLosses(row);
    }
    ++added_;
    if (added_ % 10 == 0 && IsTerminateRequested()) return Stopped();
    return kGoOn;
  }

  // Reads the text of binding `b` in row r of the block whole into b.whole, in pieces: false where the
  // driver does not read a bound column (or a row of a block) with SQLGetData, or the reading fails.
  bool ReadWhole(ColumnBinding& b, SQLULEN r) {
    if (!getDataAsked_) {
      getDataAsked_ = true;
      if (!SQL_SUCCEEDED(SQLGetInfo(connection_.dbc, SQL_GETDATA_EXTENSIONS, &getData_, sizeof getData_, nullptr)))
        getData_ = 0;
    }
    if (b.number == 0 || !(getData_ & SQL_GD_BOUND)) return false;
    if (blockRows_ > 1 && (!(getData_ & SQL_GD_BLOCK) ||
                           !SQL_SUCCEEDED(SQLSetPos(stmt_->get(), static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION,
                                                    SQL_LOCK_NO_CHANGE))))
      return false;
    const size_t unit = b.bufferType == SQL_C_WCHAR ? 2 : 1;
    std::vector<char> piece(std::max<size_t>(static_cast<size_t>(b.bufferLength), 8192));
    b.whole.clear();
    for (;;) {
      SQLLEN length = 0;
      const SQLRETURN got = SQLGetData(stmt_->get(), b.number, b.bufferType, piece.data(),
                                       static_cast<SQLLEN>(piece.size()), &length);
      if (got == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(got) || length == SQL_NULL_DATA) return false;
      // A piece that filled the buffer leaves room for the terminator; the last one says its length.
      const bool more = length == SQL_NO_TOTAL || length >= static_cast<SQLLEN>(piece.size());
      b.whole.append(piece.data(), more ? piece.size() - unit : static_cast<size_t>(length));
      if (!more) break;
    }
    b.wholeRead = true;
    return true;
  }

  // The database fields the merge compares and copies: those of the bound columns.
  const std::vector<int>& MergedFieldList() {
    if (!fieldListMade_) {
      for (const ColumnBinding& b : bindings_) {
        if (b.column.fieldIndex >= kRowHeaderColumns) fieldList_.push_back(b.column.fieldIndex - kRowHeaderColumns);
        if (b.column.secondFieldIndex >= kRowHeaderColumns)
          fieldList_.push_back(b.column.secondFieldIndex - kRowHeaderColumns);
      }
      fieldListMade_ = true;
    }
    return fieldList_;
  }

  // The replacements noted for image record `row`, which a settled row left: the next row takes its place.
  void ForgetLosses(uint32_t row) {
    auto from = losses_.read.lower_bound({row, -1});
    auto to = from;
    while (to != losses_.read.end() && to->first == row) texts_.byPlace.erase(*to++);
    losses_.read.erase(from, to);
  }

  // The merge, which saves the database and its snapshot itself. The table is written on a connection
  // of its own, while the reading one gives back its result (the whole table, which a driver may hold in
  // memory) on another thread. A source that takes no second connection is written on the reading one,
  // its reading statement closed first.
  int MergeIntoTable() {
    const std::vector<int>& fieldList = MergedFieldList();
    if (IsTerminateRequested()) return Stopped();
    std::string message, paired;
    bool merged = false;
    {
      RunConnection writing(c_);
      std::jthread closing;  // joined after the handler below has ended its work
      const std::string errorBefore = c_.error_;
      if (c_.Connect(&writing.env, &writing.dbc, q_.source) == kResultDone) {
        try {
          closing = std::jthread([reading = stmt_->get(), env = connection_.env, dbc = connection_.dbc] {
            SQLFreeStmt(reading, SQL_DROP);
            SQLDisconnect(dbc);
            SQLFreeConnect(dbc);
            SQLFreeEnv(env);
          });
          stmt_->release();
          connection_.env = nullptr;
          connection_.dbc = nullptr;
        } catch (const std::system_error&) {
          c_.Disconnect(&writing.env, &writing.dbc);
        }
      }
      c_.error_ = errorBefore;
      if (!writing.dbc) {
        SQLFreeStmt(stmt_->release(), SQL_DROP);
        writing.env = std::exchange(connection_.env, nullptr);
        writing.dbc = std::exchange(connection_.dbc, nullptr);
      }
      OdbcMergeHandler handler(c_, writing.env, writing.dbc, q_.table, bindings_, q_.whereClause);
      c_.error_.clear();
      const MergeOptions options{.key = MergeKeyOf(q_.source, q_.table),
                                 .fields = fieldList.data(),
                                 .n = static_cast<int>(fieldList.size()),
                                 .useFilters = q_.useFilter,
                                 .losses = &losses_,
                                 .base = baseRead_ ? &base_ : nullptr,
                                 .paired = &paired};
      merged = MergeWithTable(*db_, *image_, handler, options, UserRegistry(), EngineFiles(), &message);
    }
    texts_.merge = nullptr;
    if (!merged) {
      if (!message.empty()) c_.error_ = message + (c_.error_.empty() ? "" : "\n" + c_.error_);
      if (c_.error_.empty()) c_.error_ = kMergeFailedText;
      return kResultMergeFailed;
    }
    // Records and rows paired otherwise than by their own keys (a record without its header, a key two
    // of them shared): said, as the sync says it.
    if (!paired.empty()) Warn(paired + ".");
    // A damaged snapshot was taken as none: rows missing from the table were not taken as deleted there.
    if (!base_.snapshotProblem.empty())
      Warn(base_.snapshotProblem + " Records the table did not show were written to it again, none was deleted; "
           "this merge's snapshot replaces it.");
    // The replaced characters that went into the database, counted and named as an import names them.
    std::sort(losses_.stored.begin(), losses_.stored.end());
    losses_.stored.erase(std::unique(losses_.stored.begin(), losses_.stored.end()), losses_.stored.end());
    for (const auto& at : losses_.stored) {
      const auto& [count, place] = texts_.byPlace[at];
      texts_.count += count;
      if (texts_.listed.size() < kListedReplacements) texts_.listed.push_back(place);
    }
    texts_.byPlace.clear();
    if (texts_.Report(c_.warning_)) warning_ = true;
    if (texts_.ReportRounded(c_.warning_)) warning_ = true;
    return warning_ ? kResultWarning : kResultDone;
  }

  // Recalculation on the desktop's next open, and the one save of the run. A database built with row
  // headers starts the pair's snapshot with it (the very file saved); without one the next merge deletes
  // nothing, which is safe, and is told.
  int Save() {
    db_->RequestFullRecalculation();
    if (IsTerminateRequested()) return Stopped();
    SaveOptions keep;
    keep.keepSavedFile = q_.rowHeader;
    SaveResult saved = db_->Save(keep);
    const std::unique_ptr<ReadableFile> written = std::move(saved.savedFile);
    if (!saved) {
      // The engine's sentence (the file and the system's cause), and that the file is whole.
      c_.error_ = saved.message + "; the file was left as it was.";
      return kResultFailed;
    }
    std::string why = "the saved file could not be read again";
    if (q_.rowHeader && (!written || !SaveMergeSnapshot(*written, q_.databasePath, MergeKeyOf(q_.source, q_.table),
                                                        UserRegistry(), EngineFiles(), &why)))
      Warn("The snapshot of this merge could not be kept: " + why);
    if (!cutColumn_.empty())
      Warn("Values of the column \"" + cutColumn_ + "\" were longer than the import reads and were cut, the first in row " +
           std::to_string(cutRow_) + ". The other rows and values were saved.");
    if (texts_.Report(c_.warning_)) warning_ = true;
    if (texts_.ReportRounded(c_.warning_)) warning_ = true;
    return warning_ ? kResultWarning : kResultDone;
  }

  void Warn(const std::string& text) {
    if (!c_.warning_.empty()) c_.warning_ += "\n";
    c_.warning_ += text;
    warning_ = true;
  }
  int Failed() const { return merge_ ? kResultMergeFailed : kResultFailed; }
  int Stopped() {
    c_.error_ = kStoppedText;
    return kResultStopped;
  }
  int ReadFailed() {
    c_.RecordDiagnostics(stmt_->get(), SQL_HANDLE_STMT);
    if (c_.error_.empty()) c_.error_ = "Reading the table failed.";
    c_.error_ += " Nothing was saved.";
    return kResultFailed;
  }

  static constexpr const char* kNoMemoryText = "There was not enough memory for a new Corvalin database.";

  OdbcConverter& c_;
  const TableRequest& q_;
  ColumnList& columns_;
  ColumnList& fields_;
  ImportReadings& readings_;
  RunConnection connection_;
  const bool merge_;
  bool warning_ = false;
  bool newDatabase_ = false;
  std::unique_ptr<FileLock> hold_;
  std::unique_ptr<CorvalinPDB> db_;
  WrittenTable exported_;
  std::vector<RestoredField> restored_;
  std::vector<SQLUSMALLINT> rowStatus_;
  SQLULEN fetched_ = 0;
  SQLULEN blockRows_ = 1;
  // The driver's SQL_GETDATA_EXTENSIONS (ReadWhole), asked once.
  SQLUINTEGER getData_ = 0;
  bool getDataAsked_ = false;
  std::unique_ptr<Statement> stmt_;
  ColumnBindingList bindings_;
  std::unique_ptr<FieldDescriptionList> descriptions_ = std::make_unique<FieldDescriptionList>();
  std::unique_ptr<CorvalinPDB> image_;
  CorvalinPDB* target_ = nullptr;
  const DbInfoRecord* layout_ = nullptr;
  bool storeValues_ = false;
  RowTexts row_;
  bool readOnly_ = false;
  struct ReadOnlyEnd {
    SQLHDBC& dbc;
    bool& begun;
    ~ReadOnlyEnd() {
      if (begun) OdbcConverter::EndReadOnlyRead(dbc);
    }
  } readOnlyEnd_{connection_.dbc, readOnly_};
  MergeBase base_;
  std::vector<int> fieldList_;
  bool fieldListMade_ = false;
  bool baseRead_ = false;
  MergeTextLosses losses_;
  ReadTextLosses texts_;  // what the texts read lost (a merge's by place, into losses_)
  // A read in pages: the row id's name, where the page starts, the row id of the row fetched.
  static constexpr size_t kPageRows = 4096;
  std::string rowIdName_;
  WrittenCondition where_;  // the where clause as written for the source, and its bound texts
  SQLBIGINT pageStart_ = INT64_MIN;
  SQLBIGINT rowId_ = 0;
  SQLLEN rowIdLength_ = 0;
  std::string cutColumn_;
  int cutRow_ = 0;  // the row of the first value of cutColumn_ that was cut
  uint32_t added_ = 0;
};

int OdbcConverter::ImportTableOnce(const TableRequest& request, ColumnList& columns, ColumnList& fields,
                                   ImportReadings& readings) {
  return TableRun(*this, request, columns, fields, readings).Run();
}

void OdbcConverter::ReadTextLosses::Note(const std::string& column, const Cp1252Losses& losses) {
  const std::string place = "row " + std::to_string(row) + ", column \"" + column + "\" (" +
                            CodePointName(losses.first) + (losses.count > 1 ? " and others" : "") + ")";
  if (merge && row > 0 && slot >= 0) {
    const std::pair<uint32_t, int> at{imageRow, slot};
    merge->read.insert(at);
    auto& kept = byPlace[at];
    kept.first += losses.count;
    if (kept.second.empty()) kept.second = place;
    return;
  }
  count += losses.count;
  if (listed.size() < kListedReplacements) listed.push_back(place);
}

bool OdbcConverter::ReadTextLosses::Report(std::string& warning) {
  if (count == 0) return false;
  if (!warning.empty()) warning += "\n";
  warning += std::to_string(count) + (count == 1 ? " character has" : " characters have") +
             " no Windows-1252 form and became \"" + std::string(1, kReplacementCharacter) + "\" in the database: ";
  for (size_t k = 0; k < listed.size(); ++k) warning += (k ? "; " : "") + listed[k];
  if (listed.size() == kListedReplacements) warning += "; ...";
  warning += ". The other rows and values were saved.";
  listed.clear();
  count = 0;
  return true;
}

}  // namespace corvalin::exchange
