// Every program that writes a field's value stores the same form of the same value, or refuses it alike:
// the engine's rule itself (StoredFormOf), the ODBC driver's literals and parameters, the CSV import, the
// exchange tool's import from SQLite, a text typed into a record editor (SetFieldFromText in the user's
// formats) and a row of texts in the exchange form (AddRowFromTexts). A table of cases the issue named, and generated cases: a field
// type, a value and a writer, held to a model written from the fields' rules; the stored form read back
// and written again through every writer stays as it is.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "csv_import.h"
#include "dates.h"
#include "engine_context.h"
#include "exchange_odbc_support.h"
#include "field_values.h"
#include "given_values.h"
#include "record_image.h"
#include "row_texts.h"

namespace exchange_test {
namespace {

using corvalin::kFieldCheckBox;
using corvalin::kFieldDate;
using corvalin::kFieldFloat;
using corvalin::kFieldTime;
using corvalin::kFieldInteger;
using corvalin::kFieldText;

enum class Writer { kEngine, kDriverLiteral, kDriverParameter, kCsvImport, kSqliteImport, kEditorText, kExchangeRow };
constexpr Writer kWriters[] = {Writer::kEngine,       Writer::kDriverLiteral, Writer::kDriverParameter,
                               Writer::kCsvImport,    Writer::kSqliteImport,  Writer::kEditorText,
                               Writer::kExchangeRow};

const char* WriterName(Writer w) {
  switch (w) {
    case Writer::kEngine: return "engine";
    case Writer::kDriverLiteral: return "driver literal";
    case Writer::kDriverParameter: return "driver parameter";
    case Writer::kCsvImport: return "CSV import";
    case Writer::kSqliteImport: return "import from SQLite";
    case Writer::kEditorText: return "editor text";
    case Writer::kExchangeRow: return "exchange row";
  }
  return "?";
}

// The field a case writes: its type and length (a Float's decimals, a Text's characters).
struct FieldUnderTest {
  int type;
  int length;
};

std::string FieldName(const FieldUnderTest& f) {
  switch (f.type) {
    case kFieldFloat: return "Float of length " + std::to_string(f.length);
    case kFieldInteger: return "Integer";
    case kFieldCheckBox: return "Check-Box";
    case kFieldDate: return "Date";
    case kFieldTime: return "Time";
    default: return "Text of " + std::to_string(f.length);
  }
}

// What a write left: refused, or the field's stored form ("text" of a Text or Float, the number of an
// Integer, "0" or "1" of a Check-Box).
struct Written {
  bool refused = false;
  std::string stored;
  std::string said;  // the writer's words (a refusal's message)
  std::optional<std::string> source;  // the import from SQLite: the value as SQLite keeps it in its column
  bool operator==(const Written& o) const { return refused == o.refused && (refused || stored == o.stored); }
};

std::string Shown(const Written& w) { return w.refused ? "refused (" + w.said + ")" : "\"" + w.stored + "\""; }

// ---- The model, from the fields' rules ----

// A number text as a client writes one: blanks, a sign, digits with a "." and fraction, an exponent.
struct Decimal {
  bool negative = false;
  std::string digits;  // significant digits, no leading zeros (empty: zero)
  long exponent = 0;   // value = 0.<digits> x 10^exponent
};

std::optional<Decimal> ReadDecimal(const std::string& t) {
  size_t i = 0;
  auto blank = [&](size_t k) { return k < t.size() && (t[k] == ' ' || t[k] == '\t'); };
  while (blank(i)) ++i;
  Decimal d;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) d.negative = t[i++] == '-';
  std::string all;
  long whole = 0;
  while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) all += t[i++], ++whole;
  if (i < t.size() && t[i] == '.')
    for (++i; i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]));) all += t[i++];
  if (all.empty()) return std::nullopt;
  long exponent = 0;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    const bool down = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const size_t from = i;
    while (i < t.size() && std::isdigit(static_cast<unsigned char>(t[i]))) exponent = exponent * 10 + (t[i++] - '0');
    if (i == from) return std::nullopt;
    if (down) exponent = -exponent;
  }
  while (blank(i)) ++i;
  if (i != t.size()) return std::nullopt;
  const size_t lead = all.find_first_not_of('0');
  if (lead == std::string::npos) return Decimal{};
  d.digits = all.substr(lead);
  d.digits.erase(d.digits.find_last_not_of('0') + 1);
  d.exponent = whole - static_cast<long>(lead) + exponent;
  return d;
}

// The whole number a decimal is when it is whole and has at most 18 digits.
std::optional<long long> WholeOf(const Decimal& d) {
  if (d.digits.empty()) return 0;
  if (d.exponent < static_cast<long>(d.digits.size()) || d.exponent > 18) return std::nullopt;
  long long n = 0;
  for (long k = 0; k < d.exponent; ++k) n = n * 10 + (k < static_cast<long>(d.digits.size()) ? d.digits[k] - '0' : 0);
  return d.negative ? -n : n;
}

Written Refusal() {
  Written w;
  w.refused = true;
  return w;
}
Written StoredAs(std::string text) {
  Written w;
  w.stored = std::move(text);
  return w;
}

// A Float of length L keeps L decimals (0-3; any other length 4), the number printed with them, zero
// without a sign, at most 14 characters; an Integer a whole number of 32 bits; a Check-Box 0, 1, true or
// false; a Text its first L characters.
// Dates and times are given as "YYYY-MM-DD" and "HH:MM:SS" (every writer reads its own text form of them;
// the tests write each writer's). A date is one of the calendar (29 February when the year is divisible by
// 4, a century only when divisible by 400), of the years 1 to 9999; the stored day number cannot keep
// 1904-01-01 (the number of no date) nor 31 December of a year before 1904 divisible by 4 (its number is the
// next 1 January's). A time is 00:00:00 to 23:59:59. Stored as given.
bool ReadThree(const std::string& value, char separator, int* a, int* b, int* c) {
  char first = 0, second = 0, rest = 0;
  return std::sscanf(value.c_str(), "%d%c%d%c%d%c", a, &first, b, &second, c, &rest) == 5 && first == separator &&
         second == separator;
}

Written DateModel(const std::string& value) {
  int y = 0, m = 0, d = 0;
  if (!ReadThree(value, '-', &y, &m, &d)) return Refusal();
  const bool leap = y % 4 == 0 && (y % 100 != 0 || y % 400 == 0);
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m < 1 || m > 12 || d < 1 || d > days[m - 1] || y < 1 || y > 9999) return Refusal();
  if (y == 1904 && m == 1 && d == 1) return Refusal();
  if (y < 1904 && y % 4 == 0 && m == 12 && d == 31) return Refusal();
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return StoredAs(text);
}

Written TimeModel(const std::string& value) {
  int h = 0, m = 0, s = 0;
  if (!ReadThree(value, ':', &h, &m, &s) || h < 0 || h > 23 || m < 0 || m > 59 || s < 0 || s > 59) return Refusal();
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", h, m, s);
  return StoredAs(text);
}

Written Model(const FieldUnderTest& f, const std::string& value) {
  if (f.type == kFieldDate) return DateModel(value);
  if (f.type == kFieldTime) return TimeModel(value);
  if (f.type == kFieldText) return StoredAs(value.substr(0, static_cast<size_t>(f.length)));
  if (f.type == kFieldCheckBox) {
    std::string word;
    for (char c : value)
      if (c != ' ' && c != '\t') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (word == "true" || word == "false") return StoredAs(word == "true" ? "1" : "0");
  }
  const std::optional<Decimal> d = ReadDecimal(value);
  if (!d) return Refusal();
  if (f.type == kFieldFloat) {
    const double number = std::strtod(value.c_str(), nullptr);
    if (!std::isfinite(number)) return Refusal();
    char text[512];
    std::snprintf(text, sizeof text, "%.*f", f.length >= 0 && f.length <= 3 ? f.length : 4, number);
    std::string s = text;
    if (s[0] == '-' && s.find_first_not_of("0.", 1) == std::string::npos) s.erase(0, 1);
    return s.size() > 14 ? Refusal() : StoredAs(s);
  }
  const std::optional<long long> whole = WholeOf(*d);
  const long long low = f.type == kFieldInteger ? -2147483648LL : 0, high = f.type == kFieldInteger ? 2147483647LL : 1;
  if (!whole || *whole < low || *whole > high) return Refusal();
  return StoredAs(std::to_string(*whole));
}

// ---- The writers ----

// A stored Date as "YYYY-MM-DD" (empty for no date), a stored Time as "HH:MM:SS" (empty for no time).
std::string DateShown(const uint8_t* p) {
  const int32_t number = static_cast<int32_t>(corvalin::DecodeLE32(p));
  if (number == 0) return "";
  int y = 0, m = 0, d = 0;
  corvalin::DayNumberToDate(number, &y, &m, &d);
  char text[24];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
  return text;
}
std::string TimeShown(const uint8_t* p) {
  if (p[2] == 255) return "";
  char text[24];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", p[2], p[1], p[0]);
  return text;
}

// The stored form of field 1 of the last record of a database.
std::string StoredForm(const CorvalinPDB& db, const FieldUnderTest& f) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(db.GetRecordCount() - 1, &size);
  int length = 0;
  const int offset = corvalin::FieldOffsetAndLength(1, image, size, &length);
  if (!image || offset < 0) return "<no value>";
  const uint8_t* p = image + offset;
  switch (f.type) {
    case kFieldInteger: return std::to_string(static_cast<int32_t>(corvalin::DecodeLE32(p)));
    case kFieldCheckBox: return p[0] ? "1" : "0";
    case kFieldDate: return DateShown(p);
    case kFieldTime: return TimeShown(p);
    default: return std::string(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), length));
  }
}

std::string Quoted(const std::string& text, char quote) {
  std::string out(1, quote);
  for (char c : text) {
    if (c == quote) out += quote;
    out += c;
  }
  return out + quote;
}

// One database file of the case: "Name" and the field under test, in the driver's folder.
class WriterCase : public ExchangeOdbcCase {
 public:
  explicit WriterCase(const FieldUnderTest& field) : field_(field) {
    path_ = (OdbcTestSources::Get().CorvalinFolder() / "Writes.pdb").string();
  }

  Written Write(Writer writer, const std::string& value) {
    MakeDatabase(path_, {{kFieldText, 20, "Name"}, {field_.type, field_.length, "V"}});
    Written w;
    switch (writer) {
      case Writer::kEngine: {
        auto db = OpenDatabase(path_);
        corvalin::GivenValue given = corvalin::GivenValue::Text(value);
        int a = 0, b = 0, c = 0;
        // The engine is given a date or a time as its numbers (the text is each program's own reading).
        if (field_.type == kFieldDate && ReadThree(value, '-', &a, &b, &c)) given = corvalin::GivenValue::Date(a, b, c);
        if (field_.type == kFieldTime && ReadThree(value, ':', &a, &b, &c)) given = corvalin::GivenValue::Time(a, b, c);
        std::vector<uint8_t> buffer(db->FullRecordSize());
        corvalin::InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
        const corvalin::StoredForm form = corvalin::StoreGivenValue(db->GetInfo(), 1, given, buffer.data(), '.');
        w.refused = form.Refused();
        w.said = form.message;
        if (form.Refused()) return w;
        const int offset = corvalin::FieldSlotOffset(1, db->GetInfo());
        w.stored = field_.type == kFieldDate   ? DateShown(buffer.data() + offset)
                   : field_.type == kFieldTime ? TimeShown(buffer.data() + offset)
                   : field_.type == kFieldInteger || field_.type == kFieldCheckBox ? std::to_string(form.whole)
                                                                                 : form.text;
        return w;
      }
      case Writer::kDriverLiteral:
      case Writer::kDriverParameter: {
        const std::string error = DriverInsert(value, writer == Writer::kDriverParameter);
        w.refused = !error.empty();
        w.said = error;
        break;
      }
      case Writer::kCsvImport: {
        auto db = OpenDatabase(path_);
        db->SetSqlTextForm(false);
        // The user's formats: year-month-day and a 24-hour clock, in which the case's texts are written.
        const int dateFormat = corvalin::Engine().settings.dateFormat, timeFormat = corvalin::Engine().settings.timeFormat;
        corvalin::Engine().settings.dateFormat = 6;
        corvalin::Engine().settings.timeFormat = 1;
        const std::string line = Quoted("r", '"') + "," + Quoted(value, '"') + "\r\n";
        std::FILE* file = std::tmpfile();
        std::fwrite(line.data(), 1, line.size(), file);
        std::rewind(file);
        corvalin::CsvItemList items;
        corvalin::ReadCsvLine(file, ',', &items);
        std::fclose(file);
        std::string refused;
        const int result = corvalin::ImportCsvLine(*db, items, {.order = corvalin::kCsvPhysicalOrder, .refused = &refused}, 1);
        corvalin::Engine().settings.dateFormat = dateFormat;
        corvalin::Engine().settings.timeFormat = timeFormat;
        w.refused = result < 0;
        w.said = refused;
        if (!w.refused) w.stored = StoredForm(*db, field_);
        return w;
      }
      case Writer::kEditorText:
      case Writer::kExchangeRow: {
        // Typed into a record editor (the user's formats: year-month-day and a 24-hour clock), or a row of
        // texts in the form the exchange tool reads its tables' values.
        auto db = OpenDatabase(path_);
        if (!db) return Refusal();
        if (writer == Writer::kEditorText) {
          db->SetSqlTextForm(false);
          const int dateFormat = corvalin::Engine().settings.dateFormat, timeFormat = corvalin::Engine().settings.timeFormat;
          corvalin::Engine().settings.dateFormat = 6;
          corvalin::Engine().settings.timeFormat = 1;
          std::vector<uint8_t> buffer(db->FullRecordSize());
          corvalin::InitRecordBuffer(buffer.data(), *db, static_cast<uint32_t>(buffer.size()));
          const int set = corvalin::SetFieldFromText(*db, 1, value.c_str(), nullptr, buffer.data(), &w.said);
          corvalin::Engine().settings.dateFormat = dateFormat;
          corvalin::Engine().settings.timeFormat = timeFormat;
          w.refused = set != 1;
          if (w.refused) return w;
          if (db->AddRecord(buffer.data()) < 0) return Refusal();
        } else {
          corvalin::RowTexts row;
          row.Allocate(0, 20);
          row.Allocate(1, static_cast<int>(value.size()) + 1);
          row.SetText(0, "r");
          row.SetText(1, value.c_str());
          const int added = corvalin::AddRowFromTexts(*db, row, &w.said);
          w.refused = added != 1;
          if (w.refused) {
            if (db->GetRecordCount() != 0) w.said += " [but a record was stored]";
            return w;
          }
        }
        w.stored = StoredForm(*db, field_);
        return w;
      }
      case Writer::kSqliteImport: {
        // A column of the field's kind (SQLite keeps any value in any column); the import reads it as the
        // text SQLite keeps.
        const std::string type = field_.type == kFieldInteger    ? "integer"
                                  : field_.type == kFieldDate     ? "date"
                                  : field_.type == kFieldTime     ? "time"
                                  : field_.type == kFieldCheckBox ? "boolean"
                                  : field_.type == kFieldFloat    ? "double"
                                                                  : "varchar(200)";
        const std::string made = OdbcTestSources::Execute(
            OdbcTestSources::kSqlite, {"drop table if exists \"Writes\"",
                                       "create table \"Writes\" (\"Name\" varchar(20), \"V\" " + type + ")",
                                       "insert into \"Writes\" values ('r', " + Quoted(value, '\'') + ")"});
        if (!made.empty()) {
          w.refused = true;
          w.said = "SQLite: " + made;
          return w;
        }
        // SQLite keeps a value in a number column as the number it reads ("1.0000000000000000001" in an
        // integer column is 1): that is the value the import is given.
        const auto kept = OdbcTestSources::Query(OdbcTestSources::kSqlite, "select cast(\"V\" as text) from \"Writes\"");
        if (kept.size() == 1 && kept[0].size() == 1) w.source = kept[0][0];
        OdbcConverter converter;
        const int result = converter.ImportAllColumns("Writes", path_, OdbcTestSources::kSqlite, "Writes", "", 1);
        w.refused = result != kResultDone && result != kResultWarning;
        w.said = converter.LastError();
        break;
      }
    }
    auto db = OpenDatabase(path_);
    if (!db) return Refusal();
    if (w.refused) {
      if (db->GetRecordCount() != 0) w.said += " [but a record was stored]";
      return w;
    }
    if (db->GetRecordCount() != 1) {
      w.refused = true;
      w.said = "no record stored";
      return w;
    }
    w.stored = StoredForm(*db, field_);
    return w;
  }

  // What the rule stores of `value` given by `writer`: the model's form of the value the writer was
  // given (for the import from SQLite, the value as SQLite keeps it).
  static Written Expected(const FieldUnderTest& field, const std::string& value, const Written& got) {
    return Model(field, got.source && *got.source != "<NULL>" ? *got.source : value);
  }

 private:
  // INSERT through odbccvl, the value as a quoted literal or a bound text parameter; the error, or empty.
  std::string DriverInsert(const std::string& value, bool parameter) {
    SQLHENV env = nullptr;
    SQLHDBC dbc = nullptr;
    SQLHSTMT stmt = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::string error;
    SQLCHAR connect[] = "DSN=cvl;";
    if (!SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, connect, SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT))) {
      error = "no connection";
    } else {
      SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt);
      const std::string sql =
          "INSERT INTO Writes (Name, V) VALUES ('r', " + (parameter ? std::string("?") : Quoted(value, '\'')) + ")";
      SQLLEN length = static_cast<SQLLEN>(value.size());
      std::string buffer = value;
      SQLRETURN rc = SQLPrepare(stmt, reinterpret_cast<SQLCHAR*>(const_cast<char*>(sql.c_str())), SQL_NTS);
      if (SQL_SUCCEEDED(rc) && parameter)
        rc = SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 200, 0, buffer.data(),
                              static_cast<SQLLEN>(buffer.size()), &length);
      if (SQL_SUCCEEDED(rc)) rc = SQLExecute(stmt);
      if (!SQL_SUCCEEDED(rc)) {
        SQLCHAR state[6] = {}, message[512] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT got = 0;
        SQLGetDiagRec(SQL_HANDLE_STMT, stmt, 1, state, &native, message, sizeof message, &got);
        error = std::string(reinterpret_cast<char*>(state)) + " " + reinterpret_cast<char*>(message);
      }
      SQLFreeHandle(SQL_HANDLE_STMT, stmt);
      SQLDisconnect(dbc);
    }
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return error;
  }

  FieldUnderTest field_;
  std::string path_;
};

bool SourcesMissing() {
  return OdbcTestSources::SkipWithout(OdbcTestSources::kSqlite) || OdbcTestSources::SkipWithout(OdbcTestSources::kCorvalin);
}

// A boolean column of SQLite comes through its driver as SQL_C_BIT, which makes any value that is not 0
// a 1 before the import sees it ("2", "yes"): the import's reading of such columns (its type mapping)
// has yet to take them as their texts. Until then such a value is left out of the comparison.
// Likewise SQLite's driver hands a date or a time that does not exist ("2023-02-30", "24:00:00") as no
// value (NULL), which the import cannot tell from an empty cell: stored as no date or no time, such a value
// is left out too.
bool SourceDriverDecides(Writer writer, const FieldUnderTest& field, const Written& expected, const Written& got) {
  if (writer != Writer::kSqliteImport || !expected.refused) return false;
  if (field.type == kFieldCheckBox) return true;
  return (field.type == kFieldDate || field.type == kFieldTime) && !got.refused && got.stored.empty();
}

// Every writer against the model, then the stored form written again through every writer: the faults
// found, each naming the writer, the value and what it did.
std::vector<std::string> Faults(const FieldUnderTest& field, const std::string& value) {
  std::vector<std::string> faults;
  WriterCase writes(field);
  const Written expected = Model(field, value);
  for (Writer writer : kWriters) {
    const Written got = writes.Write(writer, value);
    const Written rule = WriterCase::Expected(field, value, got);
    if (!(got == rule) && !SourceDriverDecides(writer, field, rule, got))
      faults.push_back(std::string(WriterName(writer)) + ": " + FieldName(field) + " given \"" + value + "\"" +
                       (got.source ? " (SQLite keeps \"" + *got.source + "\")" : "") + " stored " + Shown(got) +
                       ", the rule " + Shown(rule));
    if (got.refused && writer != Writer::kEngine && got.said.empty())
      faults.push_back(std::string(WriterName(writer)) + ": a refusal without a word");
  }
  if (expected.refused) return faults;
  for (Writer writer : kWriters) {
    const Written again = writes.Write(writer, expected.stored);
    if (!(again == WriterCase::Expected(field, expected.stored, again)) || !(again == expected))
      faults.push_back(std::string(WriterName(writer)) + ": the stored \"" + expected.stored + "\" written again became " +
                       Shown(again));
  }
  return faults;
}

// ---- A table of the cases the issue named ----

TEST(GivenValueWriters, EveryWriterStoresTheIssuesValuesAlike) {
  if (SourcesMissing()) GTEST_SKIP();
  const FieldUnderTest float2{kFieldFloat, 2};
  const struct {
    FieldUnderTest field;
    const char* value;
  } cases[] = {
      {float2, "1.005"},          {float2, "1e20"},      {float2, "-0"},     {float2, "123456789012.345"},
      {float2, "abc"},            {float2, "1e400"},     {float2, "12.5"},   {float2, " -3 "},
      {{kFieldFloat, 0}, "2.5"},  {{kFieldFloat, 4}, "1234567890"},         {{kFieldFloat, 40}, "0.30000000000000004"},
      {{kFieldInteger, 0}, "1e3"}, {{kFieldInteger, 0}, "1.5"},             {{kFieldInteger, 0}, "2147483648"},
      {{kFieldInteger, 0}, "12 apples"}, {{kFieldCheckBox, 0}, "TRUE"},     {{kFieldCheckBox, 0}, "2"},
      {{kFieldCheckBox, 0}, "yes"}, {{kFieldText, 5}, "abcdefgh"},
      // Check-Box texts: the words in any case, 0 and 1 as numbers; any other text or number refused.
      {{kFieldCheckBox, 0}, "1"},  {{kFieldCheckBox, 0}, " False "},        {{kFieldCheckBox, 0}, "0.0"},
      {{kFieldCheckBox, 0}, "2.5"}, {{kFieldCheckBox, 0}, "-1"},            {{kFieldCheckBox, 0}, "checked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FieldName(c.field) + " given " + c.value);
    for (const std::string& fault : Faults(c.field, c.value)) ADD_FAILURE() << fault;
  }
}

TEST(GivenValueWriters, EveryWriterStoresDatesAndTimesAlike) {
  if (SourcesMissing()) GTEST_SKIP();
  const FieldUnderTest date{kFieldDate, 0}, time{kFieldTime, 0};
  const struct {
    FieldUnderTest field;
    const char* value;
  } cases[] = {
      {date, "2024-02-29"}, {date, "2023-02-29"}, {date, "2023-02-30"}, {date, "1904-01-01"}, {date, "1904-01-02"},
      {date, "1903-12-31"}, {date, "1900-12-31"}, {date, "1896-12-31"}, {date, "1896-02-29"}, {date, "1900-02-29"},
      {date, "1901-01-01"}, {date, "1850-06-15"}, {date, "2000-02-29"}, {date, "2100-02-29"}, {date, "9999-12-31"},
      {date, "2024-04-31"}, {time, "00:00:00"},   {time, "23:59:59"},   {time, "24:00:00"},   {time, "12:60:00"},
      {time, "12:00:60"},
      // Texts that are no date or no time: none may be stored as another value.
      {date, "2024-13-01"}, {date, "2024-00-10"}, {date, "2024-01-32"}, {date, "2024-01-00"}, {date, "abc"},
      {date, "2024-05"},    {date, "2024-1x-05"}, {date, "2024-05-06-07"}, {time, "25:10:00"}, {time, "ab:cd:ef"},
      {time, "10:2x:00"},   {time, "10:20:30:40"}, {date, "30.01.2007"}, {date, "2024-05-0.5"},
      // A month and a day of one digit: the date they name, by every writer.
      {date, "2024-5-6"},   {date, "1850-2-9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(FieldName(c.field) + " given " + c.value);
    for (const std::string& fault : Faults(c.field, c.value)) ADD_FAILURE() << fault;
  }
}

// ---- Generated cases ----

rc::Gen<std::string> NumberTexts() {
  using namespace rc;
  return gen::oneOf(
      gen::map(gen::arbitrary<int64_t>(), [](int64_t v) { return std::to_string(v); }),
      gen::map(gen::inRange(-3000000, 3000000), [](int v) { return std::to_string(v / 1000) + "." + std::to_string(std::abs(v % 1000)); }),
      gen::map(gen::pair(gen::inRange(-99999, 100000), gen::inRange(-30, 30)),
               [](std::pair<int, int> p) { return std::to_string(p.first) + "e" + std::to_string(p.second); }),
      gen::map(gen::inRange(1, 30), [](int n) { return std::string(static_cast<size_t>(n), '9') + "." + std::string(3, '5'); }),
      gen::element<std::string>("-0", "0.0", "+5", " 7 ", "1.005", "2.675", "1e20", "1e400", "-1e-400", "abc", "1,5",
                                "0x10", "12 kg", "true", "False", ".5", "5.", "1e", "99999999.995", "-0.004",
                                "2147483647", "-2147483648", "2147483647.0", "1.0000000000000000001"));
}

// A Check-Box's text: the words true and false in any letter case with blanks around, numbers (0 and 1
// among them, in several forms), and words no box holds.
rc::Gen<std::string> CheckBoxTexts() {
  using namespace rc;
  return gen::oneOf(
      gen::map(gen::tuple(gen::element<std::string>("true", "false"), gen::container<std::vector<bool>>(5, gen::arbitrary<bool>()),
                          gen::element<std::string>("", " ", "  ", "\t")),
               [](std::tuple<std::string, std::vector<bool>, std::string> t) {
                 std::string word = std::get<0>(t);
                 for (size_t k = 0; k < word.size() && k < std::get<1>(t).size(); ++k)
                   if (std::get<1>(t)[k]) word[k] = static_cast<char>(std::toupper(static_cast<unsigned char>(word[k])));
                 return std::get<2>(t) + word + std::get<2>(t);
               }),
      gen::element<std::string>("0", "1", "0.0", "1.0", "1e0", "+1", "-0", " 1 ", "00", "01", "0.5", "2", "-1",
                                "2.5", "10", "yes", "no", "on", "off", "t", "f", "x", "truee", "fals", "1 0",
                                "NO VALUE"),
      NumberTexts());
}

// A date: any day of the years (pre-1904 among them), a leap day of a year divisible by 4 (and of a
// century), 31 December of a year divisible by 4, the days around 1 January 1904, and days past a month's
// end. A time: any, with now and then an hour, a minute or a second no clock shows.
rc::Gen<std::string> DateTexts() {
  using namespace rc;
  auto text = [](int y, int m, int d) {
    char t[24];
    std::snprintf(t, sizeof t, "%04d-%02d-%02d", y, m, d);
    return std::string(t);
  };
  return gen::oneOf(
      gen::map(gen::tuple(gen::inRange(1000, 10000), gen::inRange(1, 13), gen::inRange(1, 32)),
               [text](std::tuple<int, int, int> t) { return text(std::get<0>(t), std::get<1>(t), std::get<2>(t)); }),
      gen::map(gen::tuple(gen::inRange(1000, 1904), gen::inRange(1, 13), gen::inRange(1, 32)),
               [text](std::tuple<int, int, int> t) { return text(std::get<0>(t), std::get<1>(t), std::get<2>(t)); }),
      gen::map(gen::inRange(250, 2500), [text](int q) { return text(q * 4, 2, 29); }),
      gen::map(gen::inRange(250, 2500), [text](int q) { return text(q * 4, 12, 31); }),
      gen::map(gen::inRange(250, 2500), [text](int q) { return text(q * 4 + 1, 1, 1); }),
      gen::element<std::string>("1904-01-01", "1904-01-02", "1903-12-31", "1904-02-29", "1900-02-29",
                                "2100-02-29", "2000-02-29", "2023-02-29", "2024-02-30", "2024-04-31", "9999-12-31"),
      // A month or a day no calendar has (0, 13 to 99; 0, 32 to 99), a part missing or with a letter.
      gen::map(gen::tuple(gen::inRange(1000, 10000), gen::element(0, 13, 20, 99), gen::inRange(1, 32)),
               [text](std::tuple<int, int, int> t) { return text(std::get<0>(t), std::get<1>(t), std::get<2>(t)); }),
      gen::map(gen::tuple(gen::inRange(1000, 10000), gen::inRange(1, 13), gen::element(0, 32, 40, 99)),
               [text](std::tuple<int, int, int> t) { return text(std::get<0>(t), std::get<1>(t), std::get<2>(t)); }),
      gen::map(gen::tuple(gen::inRange(1000, 10000), gen::inRange(1, 13), gen::inRange<char>('a', 'z' + 1)),
               [](std::tuple<int, int, char> t) {
                 return std::to_string(std::get<0>(t)) + "-" + std::to_string(std::get<1>(t)) + "-1" + std::get<2>(t);
               }),
      gen::element<std::string>("abc", "2024-05", "2024--05", "2024-05-06-07", "30.01.2007", "01/30/2007",
                                "2007.01.30", "20070130", "2024-05-06x", "x2024-05-06", "2024-5-6", "2024-05-0.5"));
}

rc::Gen<std::string> TimeTexts() {
  using namespace rc;
  return gen::oneOf(
      gen::map(gen::tuple(gen::inRange(0, 26), gen::inRange(0, 61), gen::inRange(0, 61)), [](std::tuple<int, int, int> t) {
        char text[24];
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", std::get<0>(t), std::get<1>(t), std::get<2>(t));
        return std::string(text);
      }),
      gen::map(gen::tuple(gen::inRange(24, 100), gen::inRange(0, 60)), [](std::tuple<int, int> t) {
        char text[24];
        std::snprintf(text, sizeof text, "%02d:%02d:00", std::get<0>(t), std::get<1>(t));
        return std::string(text);
      }),
      gen::element<std::string>("abc", "10:2x:00", "ab:cd:ef", "10::00", "10:20:30:40"));
}

RC_GTEST_PROP(GivenValueWriters, EveryWriterStoresADateOrTimeAsTheCalendarOrRefusesIt, ()) {
  if (SourcesMissing()) return;
  const int type = *rc::gen::element(kFieldDate, kFieldDate, kFieldTime);
  const std::string value = type == kFieldDate ? *DateTexts() : *TimeTexts();
  const std::vector<std::string> faults = Faults({type, 0}, value);
  for (const std::string& f : faults) RC_LOG() << f << "\n";
  RC_ASSERT(faults.empty());
}

RC_GTEST_PROP(GivenValueWriters, EveryWriterStoresAValueAsTheRuleOrRefusesIt, ()) {
  if (SourcesMissing()) return;
  const int type = *rc::gen::element(kFieldFloat, kFieldFloat, kFieldInteger, kFieldCheckBox, kFieldText);
  const int length = type == kFieldFloat ? *rc::gen::element(0, 1, 2, 3, 4, 40) : type == kFieldText ? *rc::gen::inRange(1, 30) : 0;
  const std::string value = type == kFieldText       ? *rc::gen::oneOf(NumberTexts(), rc::gen::container<std::string>(rc::gen::inRange('a', 'z')))
                            : type == kFieldCheckBox ? *CheckBoxTexts()
                                                     : *NumberTexts();
  RC_PRE(!value.empty());
  const std::vector<std::string> faults = Faults({type, length}, value);
  for (const std::string& f : faults) RC_LOG() << f << "\n";
  RC_ASSERT(faults.empty());
}

}  // namespace
}  // namespace exchange_test
