// SqlValue: the one value record of the driver. Constants of a statement text, parameter values sent by
// the application, field values read from records, the values of result rows and the values that
// INSERT and UPDATE write are all SqlValues. A value has an ODBC SQL type (0 while it has none) and
// either inline data (numbers, dates and times) or a text or byte buffer, which it owns or borrows.
// A number that no inline type holds exactly (a literal with a fraction, or outside 32 bits, a 64-bit
// integer a client binds) is a DECIMAL: its decimal text, kept as written, compared and stored exactly.
//
// Besides the value record this header has the type classes of SQL and C type codes, the field-type
// table that maps the database's field types to SQL types, and the decimal separator used when a
// DOUBLE becomes text.
//
// Conversions read and write numbers in the "C" locale whatever the process's locale is; the only
// exception is the decimal separator of DOUBLE-to-text, which is the user's (UserDecimalSeparator).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "odbc_api.h"

namespace corvalin::odbc {

// The type classes used by comparison and by the append rule of SqlValue::Set.
enum SqlTypeClass : int {
  kClassCharacter = SQL_CHAR,  // 1, 12, -1
  kClassInteger = SQL_INTEGER,  // 4, 5, -7, -6
  kClassExact = SQL_DECIMAL,    // 3: an exact number held as its decimal text
  kClassFloating = SQL_DOUBLE,  // 6, 8
  kClassDateTime = SQL_TIMESTAMP,  // 9, 10, 11
  kClassBinary = SQL_BINARY,  // -2, -3, -4
};

// The class of an SQL type code (or of a normalised C type code); any code outside the five classes is
// a class of its own and answers itself.
int TypeClassOf(int type);

// Whether a text is a decimal number: blanks, an optional sign, digits with an optional "." or ","
// and fraction, an optional exponent, blanks.
bool IsNumberText(std::string_view text);

// Whether a text is a number as a client writes one to be stored or compared: blanks, an optional sign,
// digits with an optional decimal point and fraction, an optional exponent, blanks. The decimal point
// is "." or the user's decimal separator; no other character (no grouping "," in a "." locale, no
// "inf" or "nan") makes a number.
bool IsExactNumberText(std::string_view text);

// Whether a date or a time of day exists: a month 1-12 and a day of that month (29 February in leap
// years only); an hour 0-23, a minute and a second 0-59.
bool IsCalendarDate(int year, int month, int day);
bool IsClockTime(int hour, int minute, int second);

// The driver's one reader of dates and times in texts (the forms SqlValue::Convert reads): false when the
// text is none; `hasDate` and `hasTime` say which parts it had (a time alone lies on 1899-12-30).
bool ReadMomentText(std::string_view text, SQL_TIMESTAMP_STRUCT* out, bool* hasDate, bool* hasTime);

// An application's C type reduced to the codes the value record knows: the signed and unsigned tiny,
// short and long integers become -6, 5 and 4, the ODBC 3 date, time and timestamp codes (91-93) their
// ODBC 2 codes (9-11); every other code stays as it is.
SQLSMALLINT NormaliseCType(SQLSMALLINT cType);

// The separator the user's locale puts between the whole and the fractional part of a number. Read
// once, on first use, from the environment's LC_NUMERIC (LC_ALL, LC_NUMERIC, LANG); "." when the
// locale is unknown. SetUserDecimalSeparator replaces it for the whole process (tests use it).
char UserDecimalSeparator();
void SetUserDecimalSeparator(char separator);

// One row of the field-type table: what a database field type is to SQL.
struct FieldTypeInfo {
  SQLSMALLINT sqlType;   // 0 for "not used"
  int32_t columnSize;    // the result columns' size
  int32_t precision;     // the size the catalog sets report when not 0
  const char* prefix;    // literal prefix, null when none
  const char* suffix;    // literal suffix, null when none
  const char* typeName;
  int32_t nullable;      // 1 for the types a field of which may hold no value (Float, Image, Date, Time,
                         // Calculated: fetched as no data, selected by IS NULL), else 0
};

// A value as a message names it: a text as it stands, anything else in its text form; cut to 60
// characters and "..." when longer.
class SqlValue;
std::string ValueTextForMessage(const SqlValue& value);

// The shortest text that reads back as the same double, whatever its size: fixed notation below 1e21,
// an exponent from there on; zero without a sign. `separator` is the decimal point ("." when 0).
std::string ShortestDoubleText(double number, char separator = 0);

// The field-type table, indexed by field type code 0-18; codes outside give null.
const FieldTypeInfo* FieldTypeInfoOf(int fieldType);
constexpr int kFieldTypeCount = 19;

class SqlValue {
 public:
  // Length codes besides byte lengths.
  static constexpr SQLINTEGER kNull = -1;       // no data
  static constexpr SQLINTEGER kReference = -2;  // data is a column number (>= 1) or -n for marker n
  static constexpr SQLINTEGER kNts = -3;        // a NUL-terminated text of unknown length

  // A new value: no type, no data (NULL), 4 decimal digits.
  SqlValue() = default;
  ~SqlValue() { Release(); }
  // Copying duplicates owned data: a NUL-terminated text up to its NUL, other data length + 1 bytes
  // with a NUL added. Borrowed data stay borrowed.
  SqlValue(const SqlValue& other);
  SqlValue& operator=(const SqlValue& other);
  SqlValue(SqlValue&& other) noexcept;
  SqlValue& operator=(SqlValue&& other) noexcept;

  // Convenience makers.
  static SqlValue Integer(int32_t number);
  static SqlValue Double(double number);
  // An exact number from its text (IsExactNumberText); the text is kept as written.
  static SqlValue Exact(std::string_view text);
  static SqlValue Text(std::string_view text, SQLSMALLINT type = SQL_VARCHAR);  // owned copy
  // A text spelled in UTF-8 as the file system spells its names (a folder or a file), not in
  // Windows-1252: an owned VARCHAR that reaches clients in their character set whole, even with
  // characters no database text can hold. Any conversion makes it an ordinary value.
  static SqlValue Utf8Text(std::string_view text);
  bool IsUtf8Text() const { return utf8_ && !IsNull() && TypeClassOf(type_) == kClassCharacter; }

  // Sets or extends the value from application data of type `type` (an SQL type or a normalised C
  // type) and `length` bytes:
  //   kReference: refused (-1) when the value has a type and data, else `data` is taken as the number
  //               (read as a 32-bit integer) and the length becomes kReference;
  //   kNull: nothing changes, 0; any other negative length but kNts: -1;
  //   kNts: the length is that of the NUL-terminated data.
  // A value that has a type and data only accepts more character or binary data of its own class,
  // which is appended (the pieces of SQLPutData). A value without data takes fixed types inline
  // (INTEGER, SMALLINT, BIT, TINYINT, FLOAT, DOUBLE, DATE, TIME, TIMESTAMP) and character and binary
  // data into a buffer it owns (character data NUL-terminated). 0 done; -1 refused, the value as it was.
  int Set(SQLSMALLINT type, const void* data, SQLLEN length);

  // Makes the value a borrowed NUL-terminated text (length kNts, not owned): the text must outlive the
  // value and its copies' use. Used for field values that point into a record image.
  void SetBorrowedText(SQLSMALLINT type, const char* text);
  // Makes the value `length` borrowed bytes of a character or binary `type` (not owned, no NUL needed
  // after them); the bytes must outlive the value and its copies' use.
  void SetBorrowed(SQLSMALLINT type, const void* data, SQLINTEGER length);

  // Converts in place to `target`. Nothing to do for a value without type or data (only the type
  // changes) or of the target type already. 0 done; -1 when the conversion is not possible, the value
  // then unchanged. Text to numbers reads a "," as the decimal point (a field's stored text may hold
  // one); dates and times are read whole by one reader: text to DATE takes Y-M-D or Y/M/D (a year of
  // four digits), also with a time after it (dropped); text to TIME H:M[:S] (a fraction of a second
  // after a "." allowed); text to TIMESTAMP a date, a date and a time, or a time alone (on
  // 1899-12-30). DOUBLE to text uses the decimal digits (0-3, else 4) and the user's decimal separator.
  // NUMERIC, DECIMAL, BIGINT and REAL name no type of the driver's own: a text that is a number
  // (IsNumberText) and a number stay as they are, to become what the column needs when stored; any other
  // value gives -1. A DECIMAL becomes its text, an integer when it is a whole number of 32 bits, a double.
  int Convert(SQLSMALLINT target);

  // The one conversion of a value that is to be stored or bound: exact, or refused with the value
  // unchanged. A text is a number only when the whole text is one (IsExactNumberText); BIT also takes
  // "true" and "false" (any case). A number (text, DECIMAL, DOUBLE or integer) becomes an INTEGER,
  // SMALLINT, TINYINT or BIT only when it is a whole number inside the target's range: one with a
  // fraction gives kNotWhole, one outside the range kOutOfRange (INTEGER 32 bits, SMALLINT 16 bits
  // signed or unsigned: -32768 to 65535, TINYINT a byte signed or unsigned: -128 to 255, BIT 0 or 1, a
  // BIT value of another byte too). FLOAT and DOUBLE take any finite number (infinity and NaN give
  // kOutOfRange). NUMERIC, DECIMAL, BIGINT and REAL keep a number as it is, a text that is one becoming
  // a DECIMAL. A text that is no number for a number target: -1. DATE, TIME and TIMESTAMP take a text in
  // one of the forms Convert reads, whole (blanks around it allowed); a text or a TIMESTAMP with a time
  // of day for a DATE stays a TIMESTAMP, and one with a fraction of a second for a TIME becomes a
  // TIMESTAMP on 1899-12-30 with it, so that nothing is dropped without a word. Whether the date exists
  // is the storing field's check (IsCalendarDate).
  static constexpr int kOutOfRange = -2;
  static constexpr int kNotWhole = -3;
  int ConvertWhole(SQLSMALLINT target);

  // True for the text forms of numbers that ConvertWhole refuses (-1) for `target`: a character value
  // bound or written as an integer or floating type.
  static bool IsNumberTarget(SQLSMALLINT target);

  // This value against `other`: negative, 0 or positive. A value without type or data is less than any
  // other, even another such value (-1; so NULL never equals anything); otherwise a NULL `other` gives
  // 1. Numbers of different classes (integers, DECIMALs, doubles, and texts that are numbers,
  // IsExactNumberText) compare as the numbers they are, nothing rounded: 5 < 5.5, and no 32-bit integer
  // equals 3000000000; a double against a DECIMAL compares as two doubles. A text that is no number
  // against a number: a text on the left compares with the number's text, a number on the left comes
  // before or after by the class codes. Other values of different classes compare after `other` is
  // converted to this value's type, else by their class codes. Texts compare byte by byte (case matters),
  // numbers numerically (NaN after every number), dates and times by year, month, day, hour, minute,
  // second and fraction of a second (a DATE at 00:00:00, a TIME on 1899-12-30), binary data by length,
  // then bytes.
  int Compare(SqlValue other) const;
  // The same comparison without copying `other` when no conversion is needed (the classes agree).
  int CompareTo(const SqlValue& other) const;

  // Renders the value into an application buffer of C type `cType`, as ODBC's conversion tables have
  // it. `offset` is the number of bytes of this value already handed out by earlier calls and advances
  // by the bytes copied (character and binary results only). Character results are NUL-terminated
  // inside the buffer (at most bufferLength - 1 bytes per call), binary results are not; the indicator
  // receives the length still to come (before this call's copy). Fixed-size results are whole at every
  // call and set the indicator to their size. Line breaks of a text rendered as text: with
  // `stripCarriageReturns` every CR is removed (text going into a record), otherwise a CR goes before
  // every LF (text for an application).
  // Numbers go into the integer C types (signed and unsigned, 8 to 64 bits) and SQL_C_BIT as their whole
  // part, into SQL_C_DOUBLE and SQL_C_FLOAT as their nearest value; a text must be a number whole
  // (IsExactNumberText, its decimal point "." or `decimalPoint`, the user's when 0). A number as text
  // keeps its sign and whole digits whole, a date or time the whole of its text. Dates and times go into
  // the date, time and timestamp C types; a text must be a date or time that exists (IsCalendarDate,
  // IsClockTime), a date for a date, a time for a time.
  // Results: 0 done; 1 truncated, more remain (01004); kFractionCut: given without what the C type
  // cannot hold (a number's fraction, a BIT's fraction, a timestamp's time of day for a date, a fraction
  // of a second for a time: 01S07); 100 the value is NULL and no indicator was given (with one, it
  // receives SQL_NULL_DATA and the result is 0); kOutOfRange: the number does not fit the C type or
  // its text the buffer, nothing written (22003); kNotOfType: a text that is no number for a number
  // type, no date or time for a date or time type (22018); -1 conversion not possible (07006).
  static constexpr int kFractionCut = 2;
  static constexpr int kNotOfType = -4;
  int GetData(SQLLEN* offset, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength, SQLLEN* indicator,
              bool stripCarriageReturns, char decimalPoint = 0) const;

  // Frees owned data; the value keeps its type and length fields (call Clear to make it NULL).
  void Release();
  // Releases and makes the value a new one: no type, NULL.
  void Clear();

  SQLSMALLINT Type() const { return type_; }
  SQLINTEGER Length() const { return length_; }
  bool Owned() const { return owned_; }
  // True when the value has no type or no data (the NULL value).
  bool IsNull() const { return type_ == 0 || length_ == kNull; }
  int16_t DecimalDigits() const { return decimalDigits_; }
  // A text a client sent that held a character Windows-1252 has no form for (the first of them; 0 for
  // none): the text holds a marker byte in its place, and such a value is never written to a record.
  char32_t UnstorableCharacter() const { return unstorable_; }
  void SetUnstorableCharacter(char32_t character) { unstorable_ = character; }
  void SetDecimalDigits(int16_t digits) { decimalDigits_ = digits; }

  // The data of character and binary values (null for others) and its byte length (strlen for kNts).
  const char* Bytes() const { return type_ != 0 && IsPointerType(type_) ? pointer_ : nullptr; }
  size_t ByteLength() const;
  // The text of a character value or a DECIMAL (empty for others and NULL).
  std::string_view TextView() const;
  // The number of an integer-class value (INTEGER, SMALLINT, BIT, TINYINT) or of a reference.
  int32_t IntegerData() const;
  double DoubleData() const { return inline_.number; }
  const SQL_TIMESTAMP_STRUCT& TimestampData() const { return inline_.timestamp; }

  // True for the types whose data live behind a pointer (character and binary).
  static bool IsPointerType(int type);

 private:
  union Inline {
    int32_t integer;  // also a SMALLINT (-32768 to 65535) and a TINYINT (-128 to 255)
    uint8_t byte;
    double number;
    SQL_DATE_STRUCT date;
    SQL_TIME_STRUCT time;
    SQL_TIMESTAMP_STRUCT timestamp;
  };

  void CopyFrom(const SqlValue& other);
  void MoveFrom(SqlValue& other) noexcept;
  // Replaces the value by an owned text of `type`.
  void TakeText(SQLSMALLINT type, std::string_view text);
  int64_t IntegerClassValue() const;
  // Makes the value the number `n` of the integer type `target`, or `d` of the floating `target`.
  void PutInteger(SQLSMALLINT target, int64_t n);
  void PutDouble(SQLSMALLINT target, double d);
  // Compare of two values of one class, neither NULL.
  int CompareSameClass(const SqlValue& other) const;
  bool AsTimestamp(SQL_TIMESTAMP_STRUCT* out) const;
  std::string DoubleText() const;

  bool owned_ = false;
  SQLSMALLINT type_ = 0;
  SQLINTEGER length_ = kNull;
  int16_t decimalDigits_ = 4;
  char32_t unstorable_ = 0;
  bool utf8_ = false;  // the text is UTF-8 (Utf8Text)
  char* pointer_ = nullptr;  // character and binary data
  Inline inline_{};
};

}  // namespace corvalin::odbc
