// Every way a value enters the driver and every C type it leaves by, held to one model of what each
// field keeps:
// - the inventory: the entry paths (a literal in SET, VALUES and WHERE, a parameter of each C type the
//   driver takes, a field an INSERT does not name) and the C types a value is fetched as, each a row of
//   one table; a C type the driver takes or hands out without a row fails the inventory test;
// - tables of cases: a field without a value, a number given as text, WHERE reading its constants as
//   a store reads them, stores that would change a value without a word;
// - generated cases: a field type, a value (no value, boundaries, texts of numbers with signs, blanks
//   and exponents, dates around 1904-01-01 and leap days, times with fractions, booleans as words) and a
//   path, the outcome held to a small model: stored as the model's value or refused with the field named
//   and the file unchanged; read back through every C type as the value, no data for no value, or an
//   error for that value alone; `F op c` selecting exactly the records whose model value satisfies it,
//   in ORDER BY's order.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "corvalin_pdb.h"
#include "db_info.h"
#include "driver_engine.h"
#include "layout_fixtures.h"
#include "pdb_format.h"
#include "result_test_support.h"
#include "sql_value.h"

namespace {

using corvalin::CorvalinPDB;

// A fixed seed keeps the generated cases the same from run to run (RC_PARAMS chooses others).
const bool kGeneratedCasesFixed = [] {
  if (!std::getenv("RC_PARAMS")) setenv("RC_PARAMS", "max_success=60 seed=131", 1);
  return true;
}();

// ---- The fields ----

enum class Kind { kInteger, kFloat, kCheckBox, kDate, kTime, kText, kPopup };

struct FieldOfKind {
  Kind kind;
  int index;
  int type;
  const char* name;
};

// "Vals": field 0 "Name" names each record; one field of every kind of value after it. F keeps two
// decimals unless asked otherwise (its length word: 0 to 3 decimals, any other length 4).
const FieldOfKind kFields[] = {
    {Kind::kInteger, 1, corvalin::kFieldInteger, "I"}, {Kind::kFloat, 2, corvalin::kFieldFloat, "F"},
    {Kind::kCheckBox, 3, corvalin::kFieldCheckBox, "C"}, {Kind::kDate, 4, corvalin::kFieldDate, "D"},
    {Kind::kTime, 5, corvalin::kFieldTime, "T"},       {Kind::kText, 6, corvalin::kFieldText, "X"},
    {Kind::kPopup, 7, corvalin::kFieldPopup, "P"},
};

const FieldOfKind& FieldFor(Kind kind) {
  for (const FieldOfKind& f : kFields)
    if (f.kind == kind) return f;
  return kFields[0];
}

bool WriteValsDatabase(const std::filesystem::path& path, int floatLength = 2) {
  corvalin::odbc::EnsureDriverEngine();
  auto db = std::make_unique<CorvalinPDB>();
  db->SetName("Vals");
  for (int j = 0; j < corvalin::kFieldCount; ++j) db->Layout().SetFieldType(j, corvalin::kFieldNotUsed);
  db->Layout().SetFieldType(0, corvalin::kFieldText);
  for (const FieldOfKind& f : kFields) db->Layout().SetFieldType(f.index, f.type);
  corvalin::EditLayout(db, [floatLength](corvalin::DbInfoRecord& layout) {
    std::snprintf(layout.fields[0].name, sizeof layout.fields[0].name, "%s", "Name");
    for (const FieldOfKind& f : kFields)
      std::snprintf(layout.fields[f.index].name, sizeof layout.fields[f.index].name, "%s", f.name);
    layout.fields[FieldFor(Kind::kFloat).index].length = floatLength;
  });
  db->SetFilePath(path.c_str());
  return db->Save().ok;
}

// ---- The inventory: how a value enters, and the C types it leaves by ----

// How a value reaches a field.
enum class Path {
  kValuesLiteral,             // INSERT ... VALUES (<literal>)
  kSetLiteral,                // UPDATE ... SET F = <literal>
  kCharParameter,             // SQL_C_CHAR bound as SQL_VARCHAR
  kWideParameter,             // SQL_C_WCHAR bound as SQL_WVARCHAR
  kLongParameter,             // SQL_C_SLONG bound as SQL_INTEGER
  kBigIntParameter,           // SQL_C_SBIGINT bound as SQL_BIGINT
  kDoubleParameter,           // SQL_C_DOUBLE bound as SQL_DOUBLE
  kBitParameter,              // SQL_C_BIT bound as SQL_BIT
  kDateParameter,             // SQL_C_TYPE_DATE bound as SQL_TYPE_DATE
  kTimeParameter,             // SQL_C_TYPE_TIME bound as SQL_TYPE_TIME
  kTimestampParameter,        // SQL_C_TYPE_TIMESTAMP bound as SQL_TYPE_TIMESTAMP
  kTimestampAsTimeParameter,  // SQL_C_TYPE_TIMESTAMP bound as SQL_TYPE_TIME
  kNullParameter,             // any C type with SQL_NULL_DATA
  kOmitted,                   // an INSERT that does not name the field
};

struct EntryPath {
  Path path;
  const char* name;
  SQLSMALLINT cType;  // 0 for the literals and the omitted field
  SQLSMALLINT sqlType;
};

// One row per path a value enters by. The parameter C types the driver takes all appear here
// (EntryPathsCoverEveryParameterCType).
const EntryPath kEntryPaths[] = {
    {Path::kValuesLiteral, "literal in VALUES", 0, 0},
    {Path::kSetLiteral, "literal in SET", 0, 0},
    {Path::kCharParameter, "SQL_C_CHAR", SQL_C_CHAR, SQL_VARCHAR},
    {Path::kWideParameter, "SQL_C_WCHAR", SQL_C_WCHAR, SQL_WVARCHAR},
    {Path::kLongParameter, "SQL_C_SLONG", SQL_C_SLONG, SQL_INTEGER},
    {Path::kBigIntParameter, "SQL_C_SBIGINT", SQL_C_SBIGINT, SQL_BIGINT},
    {Path::kDoubleParameter, "SQL_C_DOUBLE", SQL_C_DOUBLE, SQL_DOUBLE},
    {Path::kBitParameter, "SQL_C_BIT", SQL_C_BIT, SQL_BIT},
    {Path::kDateParameter, "SQL_C_TYPE_DATE", SQL_C_TYPE_DATE, SQL_TYPE_DATE},
    {Path::kTimeParameter, "SQL_C_TYPE_TIME", SQL_C_TYPE_TIME, SQL_TYPE_TIME},
    {Path::kTimestampParameter, "SQL_C_TYPE_TIMESTAMP", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP},
    {Path::kTimestampAsTimeParameter, "SQL_C_TYPE_TIMESTAMP as SQL_TYPE_TIME", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME},
    {Path::kNullParameter, "SQL_NULL_DATA", SQL_C_CHAR, SQL_VARCHAR},
    {Path::kOmitted, "field not named", 0, 0},
};

// The other C types a parameter may be given in: each reads as one of the paths above (the same
// class of value in another width, or the ODBC 2 code of a type above).
const SQLSMALLINT kParameterCTypesAlike[] = {
    SQL_C_DEFAULT, SQL_VARCHAR, SQL_LONGVARCHAR, SQL_C_BINARY, SQL_VARBINARY, SQL_LONGVARBINARY,
    SQL_C_LONG, SQL_C_ULONG, SQL_C_SHORT, SQL_C_SSHORT, SQL_C_USHORT, SQL_C_TINYINT, SQL_C_STINYINT,
    SQL_C_UTINYINT, SQL_C_UBIGINT, SQL_FLOAT, SQL_C_DATE, SQL_C_TIME, SQL_C_TIMESTAMP,
};

struct ExitType {
  SQLSMALLINT cType;
  const char* name;
};

// One row per C type a value can be fetched as (FetchedCTypesAreTheInventory checks the list whole).
const ExitType kExitTypes[] = {
    {SQL_C_CHAR, "SQL_C_CHAR"},          {SQL_C_WCHAR, "SQL_C_WCHAR"},
    {SQL_C_BINARY, "SQL_C_BINARY"},      {SQL_C_BIT, "SQL_C_BIT"},
    {SQL_C_STINYINT, "SQL_C_STINYINT"},  {SQL_C_UTINYINT, "SQL_C_UTINYINT"},
    {SQL_C_TINYINT, "SQL_C_TINYINT"},    {SQL_C_SSHORT, "SQL_C_SSHORT"},
    {SQL_C_USHORT, "SQL_C_USHORT"},      {SQL_C_SHORT, "SQL_C_SHORT"},
    {SQL_C_SLONG, "SQL_C_SLONG"},        {SQL_C_ULONG, "SQL_C_ULONG"},
    {SQL_C_LONG, "SQL_C_LONG"},          {SQL_C_SBIGINT, "SQL_C_SBIGINT"},
    {SQL_C_UBIGINT, "SQL_C_UBIGINT"},    {SQL_C_FLOAT, "SQL_C_FLOAT"},
    {SQL_C_DOUBLE, "SQL_C_DOUBLE"},      {SQL_C_DATE, "SQL_C_DATE"},
    {SQL_C_TIME, "SQL_C_TIME"},          {SQL_C_TIMESTAMP, "SQL_C_TIMESTAMP"},
    {SQL_C_TYPE_DATE, "SQL_C_TYPE_DATE"}, {SQL_C_TYPE_TIME, "SQL_C_TYPE_TIME"},
    {SQL_C_TYPE_TIMESTAMP, "SQL_C_TYPE_TIMESTAMP"},
    // SQL type codes that clients hand over as C types: a text, bytes, a double.
    {SQL_VARCHAR, "SQL_VARCHAR"},        {SQL_LONGVARCHAR, "SQL_LONGVARCHAR"},
    {SQL_VARBINARY, "SQL_VARBINARY"},    {SQL_LONGVARBINARY, "SQL_LONGVARBINARY"},
    {SQL_FLOAT, "SQL_FLOAT"},
};

// The C type an SQL type code handed over as one reads as.
SQLSMALLINT SameCType(SQLSMALLINT cType) {
  switch (cType) {
    case SQL_VARCHAR: case SQL_LONGVARCHAR: return SQL_C_CHAR;
    case SQL_VARBINARY: case SQL_LONGVARBINARY: return SQL_C_BINARY;
    case SQL_FLOAT: return SQL_C_DOUBLE;
    default: return cType;
  }
}

// ---- Values as a client gives them, and what a field keeps of them ----

using Int128 = __int128;

Int128 PowerOfTen(int n) {
  Int128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

std::string Int128Text(Int128 v) {
  if (v == 0) return "0";
  const bool negative = v < 0;
  std::string digits;
  while (v != 0) {
    const int digit = static_cast<int>(v % 10);
    digits += static_cast<char>('0' + (digit < 0 ? -digit : digit));
    v /= 10;
  }
  if (negative) digits += '-';
  return std::string(digits.rbegin(), digits.rend());
}

// A moment as given: the parts a text or a structure holds, as written (they need not exist).
struct Moment {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0;
  uint32_t nanoseconds = 0;
  bool hasDate = false, hasTime = false;

  auto Key() const { return std::tie(year, month, day, hour, minute, second, nanoseconds); }
  bool Exists() const {
    return corvalin::odbc::IsCalendarDate(year, month, day) && corvalin::odbc::IsClockTime(hour, minute, second);
  }
};

// A value as a client gives it.
struct Given {
  enum Type { kNone, kNumber, kWord, kMoment, kOther } type = kNone;
  Int128 units = 0;  // kNumber: units / 10^scale, exactly
  int scale = 0;
  bool negativeZero = false;  // kNumber: a zero written with a minus sign
  bool truth = false;         // kWord
  Moment moment;              // kMoment
  bool readable = true;       // kMoment: written in a form the driver reads
  bool unquoted = false;      // a literal written as an SQL number, not as a quoted text
  std::string text;           // the text a client writes (every type but kNone)

  bool Whole() const { return units % PowerOfTen(scale) == 0; }
  // The number as "[-]digits[.fraction]".
  std::string Canonical() const {
    if (units == 0) return negativeZero ? "-0" : "0";
    const bool negative = units < 0;
    std::string digits = Int128Text(negative ? -units : units);
    if (scale > 0) {
      if (static_cast<int>(digits.size()) <= scale) digits.insert(0, static_cast<size_t>(scale + 1) - digits.size(), '0');
      digits.insert(digits.size() - static_cast<size_t>(scale), ".");
    }
    return (negative ? "-" : "") + digits;
  }
  double AsDouble() const { return negativeZero ? -0.0 : std::strtod(Canonical().c_str(), nullptr); }
};

std::string GivenText(const Given& g) {
  if (g.type == Given::kNone) return "<no value>";
  std::string shown = g.text;
  for (char& c : shown)
    if (c == '\0') c = '@';
  return (g.unquoted ? "" : "'") + shown + (g.unquoted ? "" : "'");
}

// What a field keeps: no value, a whole number, a Float's stored text, a date or time, a text.
struct Kept {
  bool none = true;
  int64_t whole = 0;
  std::string text;  // Float: the stored text; Text and Pop-Up: the text
  Moment moment;     // Date: the date at 00:00:00; Time: the time of day on 1899-12-30
  bool doubleText = false;  // Text: a double's text, any that reads back as the double `text` holds
};

// The outcome of a store: kept, or refused with an SQLSTATE and the field named; `cut` when the
// statement warns that the field kept less (01S07).
struct Stored {
  bool refused = false;
  std::string state;
  Kept kept;
  bool cut = false;
};

Stored Refused(const char* state) {
  Stored s;
  s.refused = true;
  s.state = state;
  return s;
}

// What the driver receives by a path: the number of a number literal or parameter, a text, a date or
// time structure, or nothing.
enum class Received { kNothing, kExactNumber, kDoubleNumber, kText, kDate, kTime, kTimestamp };

Received ReceivedBy(Path path, const Given& g) {
  switch (path) {
    case Path::kValuesLiteral:
    case Path::kSetLiteral:
      return g.unquoted ? Received::kExactNumber : Received::kText;
    case Path::kCharParameter:
    case Path::kWideParameter:
      return Received::kText;
    case Path::kLongParameter:
    case Path::kBigIntParameter:
    case Path::kBitParameter:
      return Received::kExactNumber;
    case Path::kDoubleParameter:
      return Received::kDoubleNumber;
    case Path::kDateParameter:
      return Received::kDate;
    case Path::kTimeParameter:
      return Received::kTime;
    case Path::kTimestampParameter:
    case Path::kTimestampAsTimeParameter:
      return Received::kTimestamp;
    case Path::kNullParameter:
    case Path::kOmitted:
      return Received::kNothing;
  }
  return Received::kNothing;
}

// The moment a date, time or timestamp structure of the path holds.
Moment MomentReceived(Path path, const Given& g) {
  Moment m = g.moment;
  if (path == Path::kDateParameter) {
    m.hour = m.minute = m.second = 0;
    m.nanoseconds = 0;
  } else if (path == Path::kTimeParameter || path == Path::kTimestampAsTimeParameter) {
    // A time structure, or a timestamp's time of day: on the day a time lies on.
    m.year = 1899, m.month = 12, m.day = 30;
    if (path == Path::kTimeParameter) m.nanoseconds = 0;
  }
  return m;
}

// A number received, as the model reads it: exact, or the double a client bound.
struct Number {
  bool isDouble = false;
  double d = 0;
  Int128 units = 0;
  int scale = 0;

  // The whole part toward zero, whether a fraction was cut, and whether the whole part is beyond 100 bits.
  void WholePart(Int128* whole, bool* fraction, bool* huge) const {
    *huge = false;
    if (isDouble) {
      const double t = std::trunc(d);
      if (std::fabs(t) >= 1e30) {
        *huge = true;
        *whole = 0;
      } else {
        *whole = static_cast<Int128>(t);
      }
      *fraction = d != t;
      return;
    }
    *whole = units / PowerOfTen(scale);
    *fraction = units % PowerOfTen(scale) != 0;
  }
  double AsDouble(const Given& g) const { return isDouble ? d : g.AsDouble(); }
};

Number NumberOf(Received received, const Given& g) {
  Number n;
  if (received == Received::kDoubleNumber) {
    n.isDouble = true;
    n.d = g.AsDouble();
  } else {
    n.units = g.units;
    n.scale = g.scale;
  }
  return n;
}

std::string DoubleOut(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", d);
  return text;
}

// The stored text of a Float of `decimals` decimals for a double: zero without a sign.
std::string FloatText(double d, int decimals) {
  char buffer[400];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, d);
  std::string text = buffer;
  if (text[0] == '-' && text.find_first_not_of("0.", 1) == std::string::npos) text.erase(0, 1);
  return text;
}

bool HasNul(const Given& g) { return g.type != Given::kNone && g.text.find('\0') != std::string::npos; }

// What field `kind` keeps of `g` given by `path`.
Stored ModelStore(Kind kind, Path path, const Given& g, int floatDecimals = 2) {
  const Received received = ReceivedBy(path, g);
  if (received == Received::kText && HasNul(g)) return Refused("22018");
  Stored s;
  const bool number = received == Received::kExactNumber || received == Received::kDoubleNumber ||
                      (received == Received::kText && g.type == Given::kNumber);
  const bool structure =
      received == Received::kDate || received == Received::kTime || received == Received::kTimestamp;
  switch (kind) {
    case Kind::kInteger:
    case Kind::kCheckBox: {
      const int64_t low = kind == Kind::kInteger ? INT32_MIN : 0;
      const int64_t high = kind == Kind::kInteger ? INT32_MAX : 1;
      s.kept.none = false;
      if (received == Received::kNothing) return s;  // the field's empty value, 0
      if (structure) return Refused("07006");
      if (kind == Kind::kCheckBox && received == Received::kText && g.type == Given::kWord) {
        s.kept.whole = g.truth ? 1 : 0;
        return s;
      }
      if (!number) return Refused("22018");
      Int128 whole = 0;
      bool fraction = false, huge = false;
      NumberOf(received == Received::kText ? Received::kExactNumber : received, g).WholePart(&whole, &fraction, &huge);
      if (huge || whole < low || whole > high) return Refused("22003");
      if (fraction) return Refused("22001");
      s.kept.whole = static_cast<int64_t>(whole);
      return s;
    }
    case Kind::kFloat: {
      if (received == Received::kNothing) return s;
      if (structure) return Refused("07006");
      if (!number) return Refused("22018");
      const std::string text = FloatText(NumberOf(received, g).AsDouble(g), floatDecimals);
      if (text.size() > 14) return Refused("22003");
      s.kept.none = false;
      s.kept.text = text;
      return s;
    }
    case Kind::kDate:
    case Kind::kTime: {
      if (received == Received::kNothing) return s;
      if (received == Received::kExactNumber || received == Received::kDoubleNumber) return Refused("07006");
      Moment m;
      if (received == Received::kText) {
        if (g.type != Given::kMoment || !g.readable) return Refused("22007");
        m = g.moment;
        if (kind == Kind::kTime && m.hasDate && !m.hasTime) return Refused("22007");  // a date alone
      } else {
        if (kind == Kind::kTime && received == Received::kDate) return Refused("22007");
        m = MomentReceived(path, g);
      }
      if (!m.Exists()) return Refused("22007");
      s.kept.none = false;
      if (kind == Kind::kDate) {
        // The years 1 to 9999; not the day a file keeps for no date, nor a 31 December whose day number is
        // the next 1 January's (a year before 1904 divisible by 4).
        if (m.year < 1 || m.year > 9999) return Refused("22008");
        if (m.year == 1904 && m.month == 1 && m.day == 1) return Refused("22008");
        if (m.year < 1904 && m.year % 4 == 0 && m.month == 12 && m.day == 31) return Refused("22008");
        s.cut = m.hour != 0 || m.minute != 0 || m.second != 0 || m.nanoseconds != 0;
        s.kept.moment = Moment{m.year, m.month, m.day, 0, 0, 0, 0, true, false};
      } else {
        s.cut = m.nanoseconds != 0;
        s.kept.moment = Moment{1899, 12, 30, m.hour, m.minute, m.second, 0, false, true};
      }
      return s;
    }
    case Kind::kText:
    case Kind::kPopup:
      // A text as given; a number as its text: an exact one as written (a whole one in its digits), a
      // double as the shortest text that reads back as it. A Pop-Up without an item holds its empty key,
      // read as the word for it.
      s.kept.none = false;
      s.kept.text = received == Received::kNothing ? "" : g.text;
      if (received == Received::kExactNumber) {
        s.kept.text = g.Whole() ? Int128Text(g.units / PowerOfTen(g.scale)) : g.Canonical();
      } else if (received == Received::kDoubleNumber) {
        s.kept.doubleText = true;
        s.kept.text = DoubleOut(g.AsDouble());
      }
      if (kind == Kind::kPopup && s.kept.text.empty()) s.kept.text = "No Value";
      return s;
  }
  return s;
}

// ---- Comparing a field with a constant ----

// The constant as the field's reader reads it for a comparison: refused (an SQLSTATE), a number, or a
// moment.
struct ReadConstant {
  std::string refused;
  bool isMoment = false;
  Moment moment;
  Number number;
  bool exactWhole = false;  // an exact whole number of 64 bits
  int64_t whole = 0;
  double approximate = 0;  // the number as a double
};

ReadConstant ModelRead(Kind kind, Path path, const Given& g) {
  ReadConstant c;
  const Received received = ReceivedBy(path, g);
  const bool structure =
      received == Received::kDate || received == Received::kTime || received == Received::kTimestamp;
  if (kind == Kind::kDate || kind == Kind::kTime) {
    if (received == Received::kExactNumber || received == Received::kDoubleNumber) {
      c.refused = "07006";
      return c;
    }
    Moment m;
    if (received == Received::kText) {
      if (g.type != Given::kMoment || !g.readable) {
        c.refused = "22007";
        return c;
      }
      m = g.moment;
      if (kind == Kind::kTime && m.hasDate && !m.hasTime) {
        c.refused = "22007";
        return c;
      }
    } else {
      if (kind == Kind::kTime && received == Received::kDate) {
        c.refused = "22007";
        return c;
      }
      m = MomentReceived(path, g);
    }
    if (!m.Exists()) {
      c.refused = "22007";
      return c;
    }
    if (kind == Kind::kTime) m.year = 1899, m.month = 12, m.day = 30;
    c.isMoment = true;
    c.moment = m;
    return c;
  }
  // Integer, Float, Check-Box.
  if (structure) {
    c.refused = "07006";
    return c;
  }
  if (received == Received::kText && g.type != Given::kNumber) {
    if (kind == Kind::kCheckBox && g.type == Given::kWord) {
      c.exactWhole = true;
      c.whole = g.truth ? 1 : 0;
      c.approximate = static_cast<double>(c.whole);
      c.number.units = c.whole;
      return c;
    }
    c.refused = "22018";
    return c;
  }
  c.number = NumberOf(received == Received::kText ? Received::kExactNumber : received, g);
  c.approximate = c.number.AsDouble(g);
  if (!c.number.isDouble) {
    Int128 whole = 0;
    bool fraction = false, huge = false;
    c.number.WholePart(&whole, &fraction, &huge);
    if (!fraction && !huge && whole >= INT64_MIN && whole <= INT64_MAX) {
      c.exactWhole = true;
      c.whole = static_cast<int64_t>(whole);
    }
  }
  return c;
}

int Sign(long double a, long double b) { return a < b ? -1 : a > b ? 1 : 0; }

// A kept value against a read constant: no value is below every value.
int ModelCompare(Kind kind, const Kept& v, const ReadConstant& c) {
  if (v.none) return -1;
  if (c.isMoment) return v.moment.Key() < c.moment.Key() ? -1 : v.moment.Key() == c.moment.Key() ? 0 : 1;
  if (kind == Kind::kFloat) {
    // A double against a whole number exactly, against any other number as the two doubles.
    const double stored = std::strtod(v.text.c_str(), nullptr);
    if (c.exactWhole) return Sign(static_cast<long double>(stored), static_cast<long double>(c.whole));
    return Sign(stored, c.approximate);
  }
  // A whole number against the constant exactly.
  if (c.number.isDouble) return Sign(static_cast<long double>(v.whole), static_cast<long double>(c.number.d));
  const Int128 left = static_cast<Int128>(v.whole) * PowerOfTen(c.number.scale);
  return left < c.number.units ? -1 : left > c.number.units ? 1 : 0;
}

int KeptCompare(Kind kind, const Kept& a, const Kept& b) {
  if (a.none || b.none) return a.none == b.none ? 0 : a.none ? -1 : 1;
  switch (kind) {
    case Kind::kFloat:
      return Sign(std::strtod(a.text.c_str(), nullptr), std::strtod(b.text.c_str(), nullptr));
    case Kind::kDate:
    case Kind::kTime:
      return a.moment.Key() < b.moment.Key() ? -1 : a.moment.Key() == b.moment.Key() ? 0 : 1;
    default:
      return Sign(a.whole, b.whole);
  }
}

// ---- Generating values ----

Given NumberGiven(Int128 units, int scale) {
  Given g;
  g.type = Given::kNumber;
  g.units = units;
  g.scale = scale;
  g.text = g.Canonical();
  return g;
}

// A number of the boundaries and of every size; its text in one of the forms a client writes.
Given GenNumber() {
  static const Int128 kBoundaries[] = {0, 1, -1, 2, 255, 256, -128, 32767, 65535, 2147483647,
                                       -2147483647 - 1, 2147483648LL, -2147483649LL, 4294967296LL,
                                       9007199254740993LL, INT64_MAX, INT64_MIN,
                                       static_cast<Int128>(INT64_MAX) + 1,
                                       static_cast<Int128>(100000000000000000LL) * 1000};
  Given g;
  switch (*rc::gen::inRange(0, 6)) {
    case 0:
      g = NumberGiven(kBoundaries[*rc::gen::inRange<size_t>(0, std::size(kBoundaries))], 0);
      break;
    case 1:
      g = NumberGiven(*rc::gen::inRange(-1000, 1001), 0);
      break;
    case 2: {
      const int scale = *rc::gen::inRange(1, 7);
      g = NumberGiven(*rc::gen::inRange<int64_t>(-10000000, 10000001), scale);
      break;
    }
    case 3:
      // Halves, quarters and hundredths near 0 and 1, where rounding and whole parts turn; small
      // fractions of many places.
      g = *rc::gen::inRange(0, 2) == 0 ? NumberGiven(*rc::gen::inRange(-250, 251), 2)
                                       : NumberGiven(*rc::gen::inRange(-999, 1000), *rc::gen::inRange(3, 7));
      break;
    case 4:
      // The longest texts a Float of two decimals holds, and one longer.
      static const int64_t kLongest[] = {9999999999999LL, 99999999999999LL, 123456789050LL, -999999999999LL,
                                         -9999999999999LL};
      g = NumberGiven(kLongest[*rc::gen::inRange<size_t>(0, std::size(kLongest))], *rc::gen::inRange(1, 3));
      break;
    default:
      g = NumberGiven(0, *rc::gen::inRange(0, 3));
      g.negativeZero = true;
      g.text = g.scale == 0 ? "-0" : "-0." + std::string(static_cast<size_t>(g.scale), '0');
      break;
  }
  if (g.negativeZero) return g;
  // Forms of its text: blanks, a plus sign, leading zeros, an exponent, trailing zeros.
  const std::string canonical = g.Canonical();
  const bool negative = canonical[0] == '-';
  const std::string magnitude = negative ? canonical.substr(1) : canonical;
  switch (*rc::gen::inRange(0, 7)) {
    case 0:
      g.text = canonical;
      break;
    case 1:
      g.text = *rc::gen::elementOf(std::vector<std::string>{" ", "  ", "\t"}) + canonical + " ";
      break;
    case 2:
      g.text = negative ? canonical : "+" + canonical;
      break;
    case 3:
      g.text = (negative ? "-00" : "00") + magnitude;
      break;
    case 4: {
      // The digits with an exponent: 12345e-2.
      std::string digits = magnitude;
      digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
      g.text = (negative ? "-" : "") + digits + *rc::gen::elementOf(std::vector<std::string>{"e", "E"}) + "-" +
               std::to_string(g.scale);
      break;
    }
    case 5:
      g.text = canonical + (g.scale > 0 ? "00" : ".0");
      break;
    default:
      g.text = canonical;
      break;
  }
  return g;
}

std::string TwoDigits(int n) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%02d", n);
  return buffer;
}

// A date around 1904-01-01, a leap day (or one that is none), a last day, or any day of the years.
Given GenMoment() {
  Given g;
  g.type = Given::kMoment;
  Moment& m = g.moment;
  static const std::vector<std::tuple<int, int, int>> kDays = {
      {1904, 1, 1},  {1904, 1, 2},  {1903, 12, 31}, {1904, 2, 29}, {2000, 2, 29}, {1900, 2, 29}, {1900, 12, 31},
      {1896, 12, 31}, {1896, 2, 29}, {1850, 6, 15},
      {2023, 2, 29}, {2024, 2, 29}, {2024, 2, 30},  {9999, 12, 31}, {1000, 1, 1}, {2024, 4, 31},
      {2024, 13, 1}, {2024, 0, 10}, {2024, 12, 31}, {1899, 12, 30}, {2031, 12, 31}, {2032, 1, 1}};
  const int which = *rc::gen::inRange(0, 5);
  if (which <= 1) {
    m.year = *rc::gen::inRange(1904, 2100);
    m.month = *rc::gen::inRange(1, 13);
    m.day = *rc::gen::inRange(1, 29);
  } else if (which == 2) {
    // The day the file keeps for no date, and the days beside it.
    std::tie(m.year, m.month, m.day) = *rc::gen::elementOf(
        std::vector<std::tuple<int, int, int>>{{1904, 1, 1}, {1904, 1, 1}, {1903, 12, 31}, {1904, 1, 2}});
  } else {
    std::tie(m.year, m.month, m.day) = *rc::gen::elementOf(kDays);
  }
  // Now and then an hour, a minute or a second that no clock shows.
  const int anyHour = *rc::gen::inRange(0, 24), anyMinute = *rc::gen::inRange(0, 60), anySecond = *rc::gen::inRange(0, 60);
  m.hour = *rc::gen::elementOf(std::vector<int>{0, 0, 10, 13, 23, anyHour, anyHour, anyHour, 24, 25});
  m.minute = *rc::gen::elementOf(std::vector<int>{0, 30, 59, anyMinute, anyMinute, anyMinute, anyMinute, 60});
  m.second = *rc::gen::elementOf(std::vector<int>{0, 0, 1, 59, anySecond, anySecond, anySecond, 60});
  m.nanoseconds = *rc::gen::elementOf(std::vector<uint32_t>{0, 0, 0, 500000000, 1, 999999999, 250000000});
  const std::string date = std::to_string(m.year) + "-" + TwoDigits(m.month) + "-" + TwoDigits(m.day);
  std::string fraction;
  if (m.nanoseconds != 0) {
    fraction = std::to_string(m.nanoseconds);
    fraction.insert(0, 9 - fraction.size(), '0');
    fraction.erase(fraction.find_last_not_of('0') + 1);
    fraction = "." + fraction;
  }
  const std::string time = TwoDigits(m.hour) + ":" + TwoDigits(m.minute) + ":" + TwoDigits(m.second) + fraction;
  switch (*rc::gen::inRange(0, 9)) {
    case 0:
    case 1:  // a date alone
      m.hour = m.minute = m.second = 0;
      m.nanoseconds = 0;
      m.hasDate = true;
      g.text = date;
      break;
    case 2:  // with slashes and single digits
      m.hour = m.minute = m.second = 0;
      m.nanoseconds = 0;
      m.hasDate = true;
      g.text = std::to_string(m.year) + "/" + std::to_string(m.month) + "/" + std::to_string(m.day);
      break;
    case 3:
    case 4:  // a date and a time
      m.hasDate = m.hasTime = true;
      g.text = date + " " + time;
      break;
    case 5:
    case 6:  // a time alone, on the day a time lies on
      m.year = 1899, m.month = 12, m.day = 30;
      m.hasTime = true;
      g.text = time;
      break;
    case 7:  // hours and minutes
      m.year = 1899, m.month = 12, m.day = 30;
      m.second = 0;
      m.nanoseconds = 0;
      m.hasTime = true;
      g.text = std::to_string(m.hour) + ":" + TwoDigits(m.minute);
      break;
    default:  // forms the driver does not read
      g.readable = false;
      m.hasDate = true;
      g.text = *rc::gen::elementOf(std::vector<std::string>{
          TwoDigits(m.month) + "/" + TwoDigits(m.day) + "/" + std::to_string(m.year), date + "T" + time,
          date + "x", std::to_string(m.year).substr(2) + "-" + TwoDigits(m.month) + "-" + TwoDigits(m.day)});
      break;
  }
  return g;
}

Given GenWord() {
  Given g;
  g.type = Given::kWord;
  g.text = *rc::gen::elementOf(std::vector<std::string>{"true", "false", "TRUE", " False ", "tRuE"});
  std::string lower;
  for (char c : g.text)
    if (c != ' ') lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  g.truth = lower == "true";
  return g;
}

Given GenOther() {
  Given g;
  g.type = Given::kOther;
  g.text = *rc::gen::elementOf(std::vector<std::string>{"", "abc", "5 apples", "1,000", "--5", "5e", "e5", "inf",
                                                       "nan", "0x10", "1.2.3", " ", "+", "yes", "No Value",
                                                       std::string("5\0" "1", 3), std::string("a\0b", 3)});
  return g;
}

// A value for field `kind`: anything for the fields of numbers, dates and times; texts for the text
// fields.
Given GenGiven(Kind kind) {
  if (kind == Kind::kText || kind == Kind::kPopup) {
    Given g = *rc::gen::inRange(0, 3) == 0 ? GenOther() : GenNumber();
    if (*rc::gen::inRange(0, 4) == 0) g = GenWord();
    if (*rc::gen::inRange(0, 5) == 0) g = Given();
    return g;
  }
  // Mostly values of the field's own kind, some of every other.
  const bool moments = kind == Kind::kDate || kind == Kind::kTime;
  const int pick = *rc::gen::inRange(0, 12);
  if (pick == 0) return Given();
  if (pick <= 6) return moments ? GenMoment() : GenNumber();
  if (pick <= 8) return moments ? GenNumber() : GenMoment();
  if (pick <= 9) return GenWord();
  return GenOther();
}

bool FitsInt32(const Given& g) { return g.Whole() && g.units / PowerOfTen(g.scale) >= INT32_MIN && g.units / PowerOfTen(g.scale) <= INT32_MAX; }
bool FitsInt64(const Given& g) { return g.Whole() && g.units / PowerOfTen(g.scale) >= INT64_MIN && g.units / PowerOfTen(g.scale) <= INT64_MAX; }

// The paths that can carry `g` (texts of every kind by a text path; numbers also as SQL numbers and
// parameters of their width; moments also as structures).
std::vector<Path> PathsFor(Kind kind, const Given& g, bool comparing) {
  std::vector<Path> paths;
  if (g.type == Given::kNone) {
    if (!comparing) paths = {Path::kNullParameter, Path::kOmitted};
    return paths;
  }
  const bool textField = kind == Kind::kText || kind == Kind::kPopup;
  if (!HasNul(g)) {
    if (comparing) {
      paths.push_back(Path::kValuesLiteral);  // the literal of the WHERE text
    } else {
      paths.push_back(Path::kValuesLiteral);
      paths.push_back(Path::kSetLiteral);
    }
  }
  paths.push_back(Path::kCharParameter);
  paths.push_back(Path::kWideParameter);
  if (textField) {
    // A Text field also takes numbers: the text of an SQL number and of a number parameter.
    if (kind == Kind::kText && g.type == Given::kNumber && !g.negativeZero) {
      if (FitsInt32(g)) paths.push_back(Path::kLongParameter);
      if (FitsInt64(g)) paths.push_back(Path::kBigIntParameter);
      if (g.units > -(Int128{1} << 53) && g.units < (Int128{1} << 53)) paths.push_back(Path::kDoubleParameter);
    }
    return paths;
  }
  if (g.type == Given::kNumber && !g.negativeZero) {
    if (FitsInt32(g)) paths.push_back(Path::kLongParameter);
    if (FitsInt64(g)) paths.push_back(Path::kBigIntParameter);
    if (FitsInt32(g) && (g.units == 0 || g.units == PowerOfTen(g.scale))) paths.push_back(Path::kBitParameter);
  }
  // A double parameter: a number a double holds near enough to compare as the model does.
  if (g.type == Given::kNumber && (g.negativeZero || (g.scale <= 2 && g.units > -(Int128{1} << 50) && g.units < (Int128{1} << 50))))
    paths.push_back(Path::kDoubleParameter);
  if (g.type == Given::kMoment && g.readable) {
    if (g.moment.hasDate && !g.moment.hasTime) paths.push_back(Path::kDateParameter);
    if (!g.moment.hasDate && g.moment.nanoseconds == 0) paths.push_back(Path::kTimeParameter);
    paths.push_back(Path::kTimestampParameter);
    if (g.moment.hasTime) paths.push_back(Path::kTimestampAsTimeParameter);
  }
  return paths;
}

// A literal of `g` in a statement's text.
std::string LiteralOf(const Given& g) {
  if (g.unquoted) return g.text;
  std::string quoted = "'";
  for (char c : g.text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
  return quoted + "'";
}

// ---- Running statements ----

class ValuePathsTest : public SampleFolderFixture {
 protected:
  void SetUp() override {
    SampleFolderFixture::SetUp();
    corvalin::odbc::SetUserDecimalSeparator('.');
    path_ = folder_ / "Vals.pdb";
    ASSERT_TRUE(WriteValsDatabase(path_));
  }

  std::string FileBytes() {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // The first diagnostic of the statement as "SQLSTATE message" (without the driver's prefix).
  std::string Diagnostic() {
    TakenError e = StatementError();
    const std::string prefix = "[Corvalin][Corvalin ODBC Driver] ";
    if (e.message.compare(0, prefix.size(), prefix) == 0) e.message.erase(0, prefix.size());
    return e.state + " " + e.message;
  }

  // The parameter buffer of `g` by `path`.
  struct Bound {
    std::string bytes;
    SQLLEN length = 0;
  };
  static Bound BufferOf(Path path, const Given& g) {
    Bound b;
    auto put = [&b](const auto& value) {
      b.bytes.assign(sizeof value, '\0');
      std::memcpy(b.bytes.data(), &value, sizeof value);
      b.length = sizeof value;
    };
    const Moment m = MomentReceived(path, g);
    switch (path) {
      case Path::kCharParameter:
        b.bytes = g.text;
        b.length = static_cast<SQLLEN>(g.text.size());
        break;
      case Path::kWideParameter: {
        for (char c : g.text) {
          const char16_t unit = static_cast<unsigned char>(c);
          b.bytes.append(reinterpret_cast<const char*>(&unit), 2);
        }
        b.length = static_cast<SQLLEN>(b.bytes.size());
        break;
      }
      case Path::kLongParameter:
        put(static_cast<SQLINTEGER>(g.units / PowerOfTen(g.scale)));
        break;
      case Path::kBigIntParameter:
        put(static_cast<SQLBIGINT>(g.units / PowerOfTen(g.scale)));
        break;
      case Path::kDoubleParameter:
        put(g.AsDouble());
        break;
      case Path::kBitParameter:
        put(static_cast<unsigned char>(g.units / PowerOfTen(g.scale)));
        break;
      case Path::kDateParameter:
        put(SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(m.year), static_cast<SQLUSMALLINT>(m.month),
                            static_cast<SQLUSMALLINT>(m.day)});
        break;
      case Path::kTimeParameter:
        put(SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(m.hour), static_cast<SQLUSMALLINT>(m.minute),
                            static_cast<SQLUSMALLINT>(m.second)});
        break;
      case Path::kTimestampParameter:
      case Path::kTimestampAsTimeParameter: {
        const Moment& whole = g.moment;  // the structure holds the date too
        put(SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(whole.year), static_cast<SQLUSMALLINT>(whole.month),
                                 static_cast<SQLUSMALLINT>(whole.day), static_cast<SQLUSMALLINT>(whole.hour),
                                 static_cast<SQLUSMALLINT>(whole.minute), static_cast<SQLUSMALLINT>(whole.second),
                                 whole.nanoseconds});
        break;
      }
      case Path::kNullParameter:
        b.length = SQL_NULL_DATA;
        break;
      default:
        break;
    }
    return b;
  }

  static const EntryPath& EntryOf(Path path) {
    for (const EntryPath& e : kEntryPaths)
      if (e.path == path) return e;
    return kEntryPaths[0];
  }

  // Runs `text` with `g` bound to its one marker when `path` is a parameter: the return code, with the
  // first diagnostic in *diagnostic when there is one.
  SQLRETURN Run(const std::string& text, Path path, const Given& g, std::string* diagnostic) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    diagnostic->clear();
    Bound bound = BufferOf(path, g);
    const EntryPath& entry = EntryOf(path);
    if (entry.cType != 0) {
      if (bound.bytes.empty()) bound.bytes.assign(1, '\0');
      if (SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, entry.cType, entry.sqlType, 30, 0, bound.bytes.data(),
                           static_cast<SQLLEN>(bound.bytes.size()), &bound.length) != SQL_SUCCESS) {
        *diagnostic = Diagnostic();
        return SQL_ERROR;
      }
    }
    const SQLRETURN rc = SQLExecDirect(stmt_, Text(text.c_str()), static_cast<SQLINTEGER>(text.size()));
    if (rc != SQL_SUCCESS) *diagnostic = Diagnostic();
    return rc;
  }

  // Stores `g` by `path` into field `kind` of a new record named `name` (an UPDATE of a record made
  // without the field first, for SET). The return code and the diagnostic.
  SQLRETURN Store(Kind kind, Path path, const Given& g, const std::string& name, std::string* diagnostic) {
    const std::string field = FieldFor(kind).name;
    const bool set = path == Path::kSetLiteral || (EntryOf(path).cType != 0 && name.back() % 2 == 1);
    std::string text;
    if (path == Path::kOmitted) {
      text = "INSERT INTO Vals (Name) VALUES ('" + name + "')";
    } else if (set) {
      std::string made;
      if (Run("INSERT INTO Vals (Name) VALUES ('" + name + "')", Path::kOmitted, Given(), &made) != SQL_SUCCESS) {
        *diagnostic = "making the record: " + made;
        return SQL_ERROR;
      }
      const std::string value = path == Path::kSetLiteral ? LiteralOf(g) : "?";
      text = "UPDATE Vals SET " + field + " = " + value + " WHERE Name = '" + name + "'";
    } else {
      const std::string value = path == Path::kValuesLiteral ? LiteralOf(g) : "?";
      text = "INSERT INTO Vals (Name, " + field + ") VALUES ('" + name + "', " + value + ")";
    }
    return Run(text, path, g, diagnostic);
  }

  // Field `kind` of every record, fetched with SQLGetData as `cType`: per record "<null>", the value
  // (in a text form of its C type), or "! <SQLSTATE>"; a warning follows the value (" ~01S07").
  std::vector<std::string> FetchAs(Kind kind, SQLSMALLINT cType) {
    std::vector<std::string> out;
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    const std::string text = std::string("SELECT Name, ") + FieldFor(kind).name + " FROM Vals";
    if (SQLExecDirect(stmt_, Text(text.c_str()), SQL_NTS) != SQL_SUCCESS) return {"query " + Diagnostic()};
    while (SQLFetch(stmt_) == SQL_SUCCESS) {
      alignas(16) unsigned char buffer[256];
      std::memset(buffer, 0xEE, sizeof buffer);
      SQLLEN indicator = 12345;
      const SQLRETURN rc = SQLGetData(stmt_, 2, cType, buffer, 200, &indicator);
      if (rc == SQL_ERROR) {
        out.push_back("! " + StatementError().state);
        continue;
      }
      std::string warning;
      if (rc == SQL_SUCCESS_WITH_INFO) warning = " ~" + StatementError().state;
      if (indicator == SQL_NULL_DATA) {
        out.push_back("<null>" + warning);
        continue;
      }
      out.push_back(RenderBuffer(cType, buffer, indicator) + warning);
    }
    return out;
  }

  static std::string RenderBuffer(SQLSMALLINT cType, const unsigned char* buffer, SQLLEN indicator) {
    cType = SameCType(cType);
    char text[128];
    auto read = [buffer](auto value) {
      std::memcpy(&value, buffer, sizeof value);
      return value;
    };
    switch (cType) {
      case SQL_C_CHAR:
        return reinterpret_cast<const char*>(buffer);
      case SQL_C_BINARY:
        return std::string(reinterpret_cast<const char*>(buffer), static_cast<size_t>(std::min<SQLLEN>(indicator, 200)));
      case SQL_C_WCHAR: {
        std::string narrow;
        for (SQLLEN k = 0; k + 1 < indicator && k < 198; k += 2) {
          char16_t unit = 0;
          std::memcpy(&unit, buffer + k, 2);
          narrow += unit < 0x80 ? static_cast<char>(unit) : '?';
        }
        return narrow;
      }
      case SQL_C_BIT: case SQL_C_UTINYINT: return std::to_string(read(uint8_t{}));
      case SQL_C_STINYINT: case SQL_C_TINYINT: return std::to_string(read(int8_t{}));
      case SQL_C_SSHORT: case SQL_C_SHORT: return std::to_string(read(int16_t{}));
      case SQL_C_USHORT: return std::to_string(read(uint16_t{}));
      case SQL_C_SLONG: case SQL_C_LONG: return std::to_string(read(int32_t{}));
      case SQL_C_ULONG: return std::to_string(read(uint32_t{}));
      case SQL_C_SBIGINT: return std::to_string(read(int64_t{}));
      case SQL_C_UBIGINT: return std::to_string(read(uint64_t{}));
      case SQL_C_FLOAT:
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(read(float{})));
        return text;
      case SQL_C_DOUBLE:
        std::snprintf(text, sizeof text, "%.17g", read(double{}));
        return text;
      case SQL_C_DATE: case SQL_C_TYPE_DATE: {
        const auto d = read(SQL_DATE_STRUCT{});
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", d.year, d.month, d.day);
        return text;
      }
      case SQL_C_TIME: case SQL_C_TYPE_TIME: {
        const auto t = read(SQL_TIME_STRUCT{});
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
        return text;
      }
      case SQL_C_TIMESTAMP: case SQL_C_TYPE_TIMESTAMP: {
        const auto t = read(SQL_TIMESTAMP_STRUCT{});
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%u", t.year, t.month, t.day, t.hour, t.minute,
                      t.second, static_cast<unsigned>(t.fraction));
        return text;
      }
      default:
        return "<C type " + std::to_string(cType) + ">";
    }
  }

  // The names of the records `condition` selects, in the order ORDER BY `order` gives them, or the
  // diagnostic.
  std::string Select(const std::string& condition, const std::string& order, Path path, const Given& g) {
    std::string diagnostic;
    const std::string text = "SELECT Name FROM Vals WHERE " + condition + " ORDER BY " + order;
    if (Run(text, path, g, &diagnostic) != SQL_SUCCESS) return diagnostic;
    std::string names;
    for (const auto& row : FetchAllAsText(stmt_)) names += (names.empty() ? "" : " ") + row[0];
    return names;
  }

  std::filesystem::path path_;
};

// ---- What a kept value reads back as ----

std::string IntegerOut(Int128 whole, SQLSMALLINT cType) {
  struct Range {
    SQLSMALLINT cType;
    Int128 low, high;
  } static const kRanges[] = {
      {SQL_C_BIT, 0, 1},           {SQL_C_STINYINT, -128, 127},   {SQL_C_TINYINT, -128, 127},
      {SQL_C_UTINYINT, 0, 255},    {SQL_C_SSHORT, -32768, 32767}, {SQL_C_SHORT, -32768, 32767},
      {SQL_C_USHORT, 0, 65535},    {SQL_C_SLONG, INT32_MIN, INT32_MAX}, {SQL_C_LONG, INT32_MIN, INT32_MAX},
      {SQL_C_ULONG, 0, UINT32_MAX}, {SQL_C_SBIGINT, INT64_MIN, INT64_MAX}, {SQL_C_UBIGINT, 0, UINT64_MAX},
  };
  for (const Range& r : kRanges)
    if (r.cType == cType) return whole < r.low || whole > r.high ? "! 22003" : Int128Text(whole);
  return "";
}

bool IsIntegerCType(SQLSMALLINT cType) { return !IntegerOut(0, cType).empty(); }
bool IsMomentCType(SQLSMALLINT cType) {
  return cType == SQL_C_DATE || cType == SQL_C_TIME || cType == SQL_C_TIMESTAMP || cType == SQL_C_TYPE_DATE ||
         cType == SQL_C_TYPE_TIME || cType == SQL_C_TYPE_TIMESTAMP;
}


// What a kept value of field `kind` reads back as through `cType`, in FetchAs's form; "?" where the
// model leaves the answer to the invariants (a text field's value as a date).
std::string ModelFetch(Kind kind, const Kept& v, SQLSMALLINT cType) {
  if (v.none) return "<null>";
  cType = SameCType(cType);
  char text[96];
  switch (kind) {
    case Kind::kInteger:
    case Kind::kCheckBox:
      if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY) return std::to_string(v.whole);
      if (IsIntegerCType(cType)) return IntegerOut(v.whole, cType);
      if (cType == SQL_C_DOUBLE) return DoubleOut(static_cast<double>(v.whole));
      if (cType == SQL_C_FLOAT) {
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(v.whole)));
        return text;
      }
      return "! 07006";
    case Kind::kFloat:
    case Kind::kText:
    case Kind::kPopup: {
      if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY) return v.text;
      if (kind != Kind::kFloat) return "?";
      if (IsMomentCType(cType)) return "! 22018";
      const double d = std::strtod(v.text.c_str(), nullptr);
      if (cType == SQL_C_DOUBLE) return DoubleOut(d);
      if (cType == SQL_C_FLOAT) {
        std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(d)));
        return text;
      }
      // The whole part, said when a fraction was cut; a BIT takes 0 to 1.x only.
      const double whole = std::trunc(d);
      const std::string cut = d != whole ? " ~01S07" : "";
      if (cType == SQL_C_BIT && (d < 0 || whole > 1)) return "! 22003";
      const std::string out = IntegerOut(static_cast<Int128>(whole), cType);
      return out[0] == '!' ? out : out + cut;
    }
    case Kind::kDate:
    case Kind::kTime: {
      const Moment& m = v.moment;
      if (cType == SQL_C_CHAR || cType == SQL_C_WCHAR || cType == SQL_C_BINARY) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", m.year, m.month, m.day, m.hour, m.minute,
                      m.second);
        return text;
      }
      if (!IsMomentCType(cType)) return "! 07006";
      if (cType == SQL_C_DATE || cType == SQL_C_TYPE_DATE) {
        std::snprintf(text, sizeof text, "%04d-%02d-%02d", m.year, m.month, m.day);
        return std::string(text) + (m.hour != 0 || m.minute != 0 || m.second != 0 ? " ~01S07" : "");
      }
      if (cType == SQL_C_TIME || cType == SQL_C_TYPE_TIME) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", m.hour, m.minute, m.second);
        return text;
      }
      std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.0", m.year, m.month, m.day, m.hour, m.minute,
                    m.second);
      return text;
    }
  }
  return "?";
}

// ---- The inventory ----

// Every parameter C type the driver takes has a row: a path above, or a type that reads as one.
TEST_F(ValuePathsTest, EntryPathsCoverEveryParameterCType) {
  std::set<SQLSMALLINT> listed(std::begin(kParameterCTypesAlike), std::end(kParameterCTypesAlike));
  for (const EntryPath& e : kEntryPaths)
    if (e.cType != 0) listed.insert(e.cType);
  for (int code = -40; code <= 120; ++code) {
    const auto cType = static_cast<SQLSMALLINT>(code);
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    char buffer[64] = "5";
    SQLLEN length = 1;
    if (SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, cType, SQL_VARCHAR, 10, 0, buffer, sizeof buffer, &length) !=
        SQL_SUCCESS)
      continue;
    std::string diagnostic;
    if (SQLExecDirect(stmt_, Text("SELECT Name FROM Vals WHERE Name = ?"), SQL_NTS) == SQL_ERROR)
      diagnostic = Diagnostic();
    const bool taken = diagnostic.find("Parameters of C type") == std::string::npos;
    EXPECT_EQ(taken, listed.count(cType) == 1) << "C type " << code << ": " << diagnostic;
  }
}

// Every C type a value can be fetched as is a row of kExitTypes, and every row is one.
TEST_F(ValuePathsTest, FetchedCTypesAreTheInventory) {
  ASSERT_EQ(SQLExecDirect(stmt_, Text("INSERT INTO Vals (Name, I, D, X) VALUES ('one', 1, '2024-01-01', 'x')"), SQL_NTS),
            SQL_SUCCESS);
  std::set<SQLSMALLINT> listed;
  for (const ExitType& e : kExitTypes) listed.insert(e.cType);
  std::set<SQLSMALLINT> fetched;
  for (int code = -40; code <= 120; ++code) {
    if (code == SQL_C_DEFAULT) continue;  // the column's own type, one of the rows
    const auto cType = static_cast<SQLSMALLINT>(code);
    for (const char* column : {"I", "D", "X"}) {
      SQLFreeStmt(stmt_, SQL_CLOSE);
      const std::string text = std::string("SELECT ") + column + " FROM Vals";
      ASSERT_EQ(SQLExecDirect(stmt_, Text(text.c_str()), SQL_NTS), SQL_SUCCESS);
      ASSERT_EQ(SQLFetch(stmt_), SQL_SUCCESS);
      alignas(16) char buffer[256];
      SQLLEN indicator = 0;
      const SQLRETURN rc = SQLGetData(stmt_, 1, cType, buffer, sizeof buffer, &indicator);
      if (rc != SQL_ERROR || StatementError().state != "07006") fetched.insert(cType);
    }
  }
  EXPECT_EQ(fetched, listed);
}

// ---- Tables of cases ----

// A field without a value (a record an INSERT made naming only some fields) is no data in every C
// type, bound or read with SQLGetData, and the records after it are read; ORDER BY puts it first.
TEST_F(ValuePathsTest, AFieldWithoutAValueIsNoDataInEveryCType) {
  for (const char* text : {"INSERT INTO Vals (Name, F, C, D, T) VALUES ('b', 2.5, 1, '2024-02-29', '10:30:00')",
                           "INSERT INTO Vals (Name, I) VALUES ('a', 1)",
                           "INSERT INTO Vals (Name, F, D, T) VALUES ('c', 1.25, '2023-01-01', '09:00')"})
    ASSERT_EQ(SQLExecDirect(stmt_, Text(text), SQL_NTS), SQL_SUCCESS) << text << ": " << Diagnostic();
  for (Kind kind : {Kind::kFloat, Kind::kDate, Kind::kTime}) {
    for (const ExitType& exit : kExitTypes) {
      SCOPED_TRACE(std::string(FieldFor(kind).name) + " as " + exit.name);
      const std::vector<std::string> values = FetchAs(kind, exit.cType);
      ASSERT_EQ(values.size(), 3u);
      EXPECT_EQ(values[1], "<null>");
    }
  }
  // Bound as a double, every row fetched.
  SQLFreeStmt(stmt_, SQL_CLOSE);
  ASSERT_EQ(SQLExecDirect(stmt_, Text("SELECT Name, F FROM Vals ORDER BY F"), SQL_NTS), SQL_SUCCESS);
  char name[16] = {};
  double f = -7;
  SQLLEN nameLength = 0, fLength = 0;
  ASSERT_EQ(SQLBindCol(stmt_, 1, SQL_C_CHAR, name, sizeof name, &nameLength), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt_, 2, SQL_C_DOUBLE, &f, sizeof f, &fLength), SQL_SUCCESS);
  std::string rows;
  while (SQLFetch(stmt_) == SQL_SUCCESS) rows += std::string(name) + "=" + (fLength == SQL_NULL_DATA ? "none" : DoubleOut(f)) + " ";
  EXPECT_EQ(rows, "a=none c=1.25 b=2.5 ");
  SQLFreeStmt(stmt_, SQL_UNBIND);
  // One value in WHERE too: below every value, equal to none, IS NULL.
  const Given none;
  EXPECT_EQ(Select("F IS NULL", "Name", Path::kOmitted, none), "a");
  EXPECT_EQ(Select("F < 2", "F", Path::kOmitted, none), "a c");
  EXPECT_EQ(Select("F = 0", "F", Path::kOmitted, none), "");
  EXPECT_EQ(Select("F > 0", "F DESC", Path::kOmitted, none), "b c");
  EXPECT_EQ(Select("D < '2024-01-01'", "D", Path::kOmitted, none), "a c");
  // A Check-Box and an Integer hold 0 when not named: their empty value.
  EXPECT_EQ(FetchAs(Kind::kCheckBox, SQL_C_DOUBLE), (std::vector<std::string>{"1", "0", "0"}));
  EXPECT_EQ(FetchAs(Kind::kInteger, SQL_C_CHAR), (std::vector<std::string>{"0", "1", "0"}));
}

// A number given as text is stored in the form the same number given as a number is: the field's
// decimals applied after it became a number.
TEST_F(ValuePathsTest, ANumberAsTextKeepsTheFormOfTheSameNumber) {
  const struct {
    const char* text;
    double number;
    const char* stored;
  } cases[] = {
      {"1.5", 1.5, "1.50"},
      {"1.237", 1.237, "1.24"},
      {"-0", -0.0, "0.00"},
      {"-0.001", -0.001, "0.00"},
      {"1234567890.5", 1234567890.5, "1234567890.50"},
      {" +2e3 ", 2000, "2000.00"},
      {"99999999999.99", 99999999999.99, "99999999999.99"},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    Given asText;
    asText.type = Given::kOther;  // not interpreted here
    asText.text = c.text;
    Given asNumber;
    asNumber.type = Given::kNumber;
    std::string diagnostic;
    const std::string textName = "t" + std::to_string(k), numberName = "n" + std::to_string(k);
    ++k;
    ASSERT_EQ(Store(Kind::kFloat, Path::kValuesLiteral, asText, textName, &diagnostic), SQL_SUCCESS) << diagnostic;
    ASSERT_EQ(Store(Kind::kFloat, Path::kCharParameter, asText, textName + "p", &diagnostic), SQL_SUCCESS) << diagnostic;
    // The number as a double parameter.
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    double number = c.number;
    SQLLEN length = sizeof number;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &number, 0, &length),
              SQL_SUCCESS);
    const std::string insert = "INSERT INTO Vals (Name, F) VALUES ('" + numberName + "', ?)";
    ASSERT_EQ(SQLExecDirect(stmt_, Text(insert.c_str()), SQL_NTS), SQL_SUCCESS) << Diagnostic();
  }
  // Read back as the file stores them: the text, its parameter and the double, one form.
  auto db = std::make_unique<CorvalinPDB>(path_.c_str());
  ASSERT_TRUE(db->Open(0).ok);
  std::map<std::string, std::string> stored;
  for (uint32_t r = 0; r < db->GetRecordCount(); ++r) {
    const corvalin::RecordEntry* entry = db->GetRecordEntry(r);
    int nameLength = 0, fLength = 0;
    const int nameAt = corvalin::FieldOffsetAndLength(0, entry->image.get(), entry->size, &nameLength);
    const int fAt = corvalin::FieldOffsetAndLength(FieldFor(Kind::kFloat).index, entry->image.get(), entry->size, &fLength);
    stored[reinterpret_cast<const char*>(entry->image.get() + nameAt)] =
        reinterpret_cast<const char*>(entry->image.get() + fAt);
  }
  for (int i = 0; i < k; ++i) {
    SCOPED_TRACE(cases[i].text);
    const std::string n = std::to_string(i);
    EXPECT_EQ(stored["t" + n], cases[i].stored);
    EXPECT_EQ(stored["t" + n + "p"], cases[i].stored);
    EXPECT_EQ(stored["n" + n], cases[i].stored);
  }
}

// A number given to a Text field is stored as a text that reads back as the same number.
TEST_F(ValuePathsTest, ANumberGivenToATextFieldReadsBackAsTheSameNumber) {
  const double doubles[] = {0.000123, 3.141592, -2.5, 1e-7, 123456.789012, 0.1};
  int k = 0;
  for (double d : doubles) {
    SQLFreeStmt(stmt_, SQL_CLOSE);
    SQLFreeStmt(stmt_, SQL_RESET_PARAMS);
    SQLLEN length = sizeof d;
    ASSERT_EQ(SQLBindParameter(stmt_, 1, SQL_PARAM_INPUT, SQL_C_DOUBLE, SQL_DOUBLE, 15, 0, &d, 0, &length), SQL_SUCCESS);
    const std::string insert = "INSERT INTO Vals (Name, X) VALUES ('d" + std::to_string(k++) + "', ?)";
    ASSERT_EQ(SQLExecDirect(stmt_, Text(insert.c_str()), SQL_NTS), SQL_SUCCESS) << Diagnostic();
  }
  const std::vector<std::string> texts = FetchAs(Kind::kText, SQL_C_CHAR);
  ASSERT_EQ(texts.size(), std::size(doubles));
  for (size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(std::strtod(texts[i].c_str(), nullptr), doubles[i]) << texts[i];
}

// WHERE reads a constant compared with a Date, Time, Check-Box or number field as a store of it reads
// it: refused as the store refuses it (the field named, the same message), or compared as the value it
// is.
TEST_F(ValuePathsTest, WhereReadsConstantsAsAStoreReadsThem) {
  for (const char* text : {"INSERT INTO Vals (Name, D, T, C, I) VALUES ('leap', '2024-02-29', '10:30:00', 'true', 5)",
                           "INSERT INTO Vals (Name, D, T, C, I) VALUES ('new year', '2024-01-01', '10:30:01', 0, 7)",
                           "INSERT INTO Vals (Name) VALUES ('none')"})
    ASSERT_EQ(SQLExecDirect(stmt_, Text(text), SQL_NTS), SQL_SUCCESS) << text << ": " << Diagnostic();
  const Given none;
  const struct {
    const char* condition;
    std::string result;
  } cases[] = {
      {"D < '12/31/2024'",
       "22007 The value for field 'D', '12/31/2024', is not written as a date or a time the driver reads "
       "(YYYY-MM-DD, YYYY/MM/DD, HH:MM:SS, or a date and a time); nothing was written."},
      {"D < 20240101", "07006 The value for field 'D' cannot be stored in a field of its type."},
      {"D > '2023-02-29'", "22007 The value for field 'D', '2023-02-29', is no date or time that exists; nothing was written."},
      {"T < '25:00:00'", "22007 The value for field 'T', '25:00:00', is no date or time that exists; nothing was written."},
      {"T = '2024-01-01'",
       "22007 The value for field 'T', '2024-01-01', is a date without a time of day, which a Time field does not "
       "take; nothing was written."},
      {"C = 'yes'", "22018 The value for field 'C' is no number: 'yes' cannot be stored in a field of its type; nothing "
                    "was written."},
      {"D = '2024-02-29'", "leap"},
      {"D = '2024-02-29 00:00:00.5'", ""},
      {"D < '2024-02-29 00:00:00.5'", "none new year leap"},
      {"D = '2024/2/29'", "leap"},
      {"'2024-02-29' = D", "leap"},
      {"D > '1904-01-01'", "new year leap"},
      {"D > '1900-01-01'", "new year leap"},
      {"T = '10:30:00.5'", ""},
      {"T > '10:30:00.5'", "new year"},
      {"T = '2030-05-05 10:30:00'", "leap"},
      {"C = 'true'", "leap"},
      {"C = ' FALSE '", "none new year"},
      {"C = 2", ""},
      {"C < 0.5", "none new year"},
      {"I = '+5'", "leap"},
      {"I = ' 5 '", "leap"},
      {"I < 5.5", "none leap"},
      {"I = 3000000000", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.condition);
    EXPECT_EQ(Select(c.condition, "D", Path::kOmitted, none), c.result);
  }
  // The same words as a store of the constant.
  std::string diagnostic;
  Given text;
  text.type = Given::kOther;
  for (const char* value : {"12/31/2024", "2023-02-29"}) {
    text.text = value;
    ASSERT_EQ(Store(Kind::kDate, Path::kValuesLiteral, text, "x", &diagnostic), SQL_ERROR);
    EXPECT_EQ(Select(std::string("D = '") + value + "'", "D", Path::kOmitted, none), diagnostic);
  }
  // A parameter is read the same.
  text.text = "true";
  EXPECT_EQ(Select("C = ?", "D", Path::kCharParameter, text), "leap");
  text.text = "2023-02-29";
  EXPECT_EQ(Select("D = ?", "D", Path::kCharParameter, text),
            "22007 The value for field 'D', '2023-02-29', is no date or time that exists; nothing was written.");
}

// Stores that would change a value without a word: the empty date, a fraction of a second bound as a
// TIME, a text holding a NUL.
TEST_F(ValuePathsTest, StoresThatWouldChangeAValueAreRefusedOrSaid) {
  const std::string before = FileBytes();
  const std::string emptyDate = "22008 The date for field 'D', 1904-01-01, is the day a database file keeps for no "
                                "date: it cannot be stored as a date; nothing was written.";
  std::string diagnostic;
  Given day;
  day.type = Given::kMoment;
  day.text = "1904-01-01";
  day.moment = Moment{1904, 1, 1, 0, 0, 0, 0, true, false};
  for (Path path : {Path::kValuesLiteral, Path::kSetLiteral, Path::kCharParameter, Path::kDateParameter,
                    Path::kTimestampParameter}) {
    SCOPED_TRACE(EntryOf(path).name);
    const std::string name = path == Path::kSetLiteral ? "s1" : "v0";
    const std::string made = FileBytes();
    EXPECT_EQ(Store(Kind::kDate, path, day, name, &diagnostic), SQL_ERROR);
    EXPECT_EQ(diagnostic, emptyDate);
    if (path != Path::kSetLiteral) {
      EXPECT_TRUE(FileBytes() == made);
    }
  }
  // A fraction of a second bound as a TIME: stored without it, and said.
  Given moment;
  moment.type = Given::kMoment;
  moment.moment = Moment{2024, 5, 6, 10, 30, 0, 500000000, true, true};
  moment.text = "10:30:00.5";
  for (Path path : {Path::kTimestampAsTimeParameter, Path::kTimestampParameter, Path::kCharParameter}) {
    SCOPED_TRACE(EntryOf(path).name);
    EXPECT_EQ(Store(Kind::kTime, path, moment, "t0", &diagnostic), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(diagnostic, "01S07 The field 'T' keeps times to the second: what the value held beyond that was not stored.");
  }
  // A text with a NUL: refused for that cause, into a text, a Pop-Up or a number field alike.
  Given nul;
  nul.type = Given::kOther;
  nul.text = std::string("ab\0cd", 5);
  for (Kind kind : {Kind::kText, Kind::kPopup, Kind::kInteger}) {
    for (Path path : {Path::kCharParameter, Path::kWideParameter}) {
      const std::string made = FileBytes();
      EXPECT_EQ(Store(kind, path, nul, "n0", &diagnostic), SQL_ERROR);
      EXPECT_EQ(diagnostic, std::string("22018 The value for field '") + FieldFor(kind).name +
                                "' holds a NUL character (character 3), which ends a text in a database file: "
                                "nothing was written.");
      EXPECT_TRUE(FileBytes() == made);
    }
  }
  EXPECT_TRUE(FileBytes() != before);  // the stores of times were made
}

// ---- Generated cases ----

std::string KindName(Kind kind) { return FieldFor(kind).name; }

RC_GTEST_FIXTURE_PROP(ValuePathsTest, EveryPathStoresReadsAndComparesAsTheModel, ()) {
  const Kind kind = *rc::gen::element(Kind::kInteger, Kind::kFloat, Kind::kCheckBox, Kind::kDate, Kind::kTime,
                                      Kind::kText, Kind::kPopup);
  const FieldOfKind& field = FieldFor(kind);
  // A Float of 0 to 3 decimals, or of 4 (any other length word).
  const int floatLength = kind == Kind::kFloat ? *rc::gen::element(0, 1, 2, 3, 4, 40) : 2;
  const int floatDecimals = floatLength <= 3 ? floatLength : 4;
  if (floatLength != 2) RC_ASSERT(WriteValsDatabase(path_, floatLength));
  std::vector<std::string> faults;
  std::vector<std::pair<std::string, Kept>> records;  // name and kept value, in record order

  // Stores.
  const int stores = *rc::gen::inRange(2, 7);
  for (int k = 0; k < stores; ++k) {
    Given g = GenGiven(kind);
    std::vector<Path> paths = PathsFor(kind, g, false);
    const Path path = *rc::gen::elementOf(paths);
    if ((path == Path::kValuesLiteral || path == Path::kSetLiteral) && g.type == Given::kNumber && !g.negativeZero &&
        *rc::gen::inRange(0, 2) == 0 && kind != Kind::kPopup)
      g.unquoted = true, g.text = g.Canonical();
    const std::string name = "r" + std::to_string(k);
    const Stored model = ModelStore(kind, path, g, floatDecimals);
    const std::string before = FileBytes();
    std::string diagnostic;
    const SQLRETURN rc = Store(kind, path, g, name, &diagnostic);
    const std::string what = KindName(kind) + (kind == Kind::kFloat ? " of " + std::to_string(floatDecimals) + " decimals" : "") +
                             " <- " + GivenText(g) + " by " + EntryOf(path).name + ": ";
    const bool set = path == Path::kSetLiteral || (EntryOf(path).cType != 0 && name.back() % 2 == 1);
    if (model.refused) {
      if (rc != SQL_ERROR || diagnostic.compare(0, 5, model.state) != 0 ||
          diagnostic.find("field '" + std::string(field.name) + "'") == std::string::npos)
        faults.push_back(what + "expected " + model.state + " naming the field, got " + std::to_string(rc) + " " + diagnostic);
      else if (!set && FileBytes() != before)
        faults.push_back(what + "refused but the file changed");
      if (set) records.push_back({name, ModelStore(kind, Path::kOmitted, Given()).kept});  // made without the field
    } else {
      const SQLRETURN expected = model.cut ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
      if (rc != expected || (model.cut && diagnostic.compare(0, 5, "01S07") != 0))
        faults.push_back(what + "expected to be stored" + (model.cut ? " with 01S07" : "") + ", got " +
                         std::to_string(rc) + " " + diagnostic);
      records.push_back({name, model.kept});
    }
  }
  RC_LOG() << "stored:\n";
  for (const auto& f : faults) RC_LOG() << "  " << f << "\n";
  RC_ASSERT(faults.empty());

  // Read back through every C type: the value, no data for no value, or an error for that value alone.
  for (const ExitType& exit : kExitTypes) {
    const std::vector<std::string> fetched = FetchAs(kind, exit.cType);
    if (fetched.size() != records.size()) {
      faults.push_back(std::string(exit.name) + ": " + std::to_string(fetched.size()) + " rows for " +
                       std::to_string(records.size()) + " records");
      continue;
    }
    for (size_t r = 0; r < records.size(); ++r) {
      const std::string expected = ModelFetch(kind, records[r].second, exit.cType);
      const std::string& got = fetched[r];
      const SQLSMALLINT asText = SameCType(exit.cType);
      if (records[r].second.doubleText && (asText == SQL_C_CHAR || asText == SQL_C_WCHAR || asText == SQL_C_BINARY)) {
        // Any text of the double: it reads back as the same number.
        if (got.empty() || got[0] == '!' || got[0] == '<' ||
            std::strtod(got.c_str(), nullptr) != std::strtod(records[r].second.text.c_str(), nullptr))
          faults.push_back(std::string(exit.name) + " of " + records[r].first + ": expected the double " +
                           records[r].second.text + ", got " + got);
        continue;
      }
      const bool allowed = expected == "?" ? got.compare(0, 7, "! 07006") != 0 &&
                                                 (got[0] != '!' || got == "! 22018" || got == "! 22003")
                                           : got == expected;
      if (!allowed)
        faults.push_back(std::string(exit.name) + " of " + records[r].first + ": expected " + expected + ", got " + got);
    }
  }
  for (const auto& f : faults) RC_LOG() << "  " << f << "\n";
  RC_ASSERT(faults.empty());

  // Conditions: F op c selects the records whose kept value satisfies it, in ORDER BY's order.
  if (kind == Kind::kText || kind == Kind::kPopup) return;
  static const struct {
    const char* op;
    const char* mirrored;
    bool (*holds)(int);
  } kOperators[] = {
      {"=", "=", [](int c) { return c == 0; }},  {"<>", "<>", [](int c) { return c != 0; }},
      {"<", ">", [](int c) { return c < 0; }},   {"<=", ">=", [](int c) { return c <= 0; }},
      {">", "<", [](int c) { return c > 0; }},   {">=", "<=", [](int c) { return c >= 0; }},
  };
  const int conditions = *rc::gen::inRange(1, 5);
  for (int k = 0; k < conditions; ++k) {
    Given g = GenGiven(kind);
    if (g.type == Given::kNone || HasNul(g)) continue;
    const Path path = *rc::gen::elementOf(PathsFor(kind, g, true));
    if (path == Path::kValuesLiteral && g.type == Given::kNumber && !g.negativeZero && *rc::gen::inRange(0, 2) == 0)
      g.unquoted = true, g.text = g.Canonical();
    const auto& op = kOperators[*rc::gen::inRange<size_t>(0, std::size(kOperators))];
    const bool mirrored = *rc::gen::inRange(0, 3) == 0;
    const std::string constant = path == Path::kValuesLiteral ? LiteralOf(g) : "?";
    std::string condition = mirrored ? constant + " " + op.mirrored + " " + field.name
                                     : std::string(field.name) + " " + op.op + " " + constant;
    // Now and then F BETWEEN a literal AND the constant: both bounds read by the field's reader.
    std::optional<Given> low;
    if (*rc::gen::inRange(0, 4) == 0) {
      low = GenGiven(kind);
      if (low->type == Given::kNone || HasNul(*low)) low->type = Given::kWord, low->text = "true", low->truth = true;
      condition = std::string(field.name) + " BETWEEN " + LiteralOf(*low) + " AND " + constant;
    }
    const bool descending = *rc::gen::inRange(0, 2) == 0;
    const std::string got = Select(condition, std::string(field.name) + (descending ? " DESC" : ""), path, g);
    ReadConstant read = ModelRead(kind, path, g);
    ReadConstant lowRead;
    if (low) {
      lowRead = ModelRead(kind, Path::kValuesLiteral, *low);
      if (!lowRead.refused.empty()) read.refused = lowRead.refused;  // the first bound is read first
    }
    std::string expected;
    if (!read.refused.empty()) {
      const bool named = got.find("field '" + std::string(field.name) + "'") != std::string::npos;
      if (got.compare(0, 5, read.refused) != 0 || !named)
        faults.push_back(condition + " (" + GivenText(g) + " by " + EntryOf(path).name + "): expected " +
                         read.refused + " naming the field, got " + got);
      continue;
    }
    std::vector<size_t> selected;
    for (size_t r = 0; r < records.size(); ++r) {
      const Kept& v = records[r].second;
      if (low ? ModelCompare(kind, v, lowRead) >= 0 && ModelCompare(kind, v, read) <= 0
              : op.holds(ModelCompare(kind, v, read)))
        selected.push_back(r);
    }
    std::stable_sort(selected.begin(), selected.end(), [&](size_t a, size_t b) {
      const int c = KeptCompare(kind, records[a].second, records[b].second);
      return descending ? c > 0 : c < 0;
    });
    for (size_t r : selected) expected += (expected.empty() ? "" : " ") + records[r].first;
    if (got != expected)
      faults.push_back(condition + " ORDER BY " + field.name + (descending ? " DESC" : "") + " (" + GivenText(g) +
                       " by " + EntryOf(path).name + "): expected [" + expected + "], got [" + got + "]");
  }
  for (const auto& f : faults) RC_LOG() << "  " << f << "\n";
  RC_ASSERT(faults.empty());
}

}  // namespace
