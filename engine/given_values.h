// The one rule by which a value a program gives a field becomes what the field stores. The ODBC driver's
// statements and parameters, the exchange tool's import and merge, the CSV import, the record editors and
// the handheld all hand their values to StoredFormOf, so that the same value is stored in the same form,
// or refused for the same cause with the field named, whichever program writes it.
//
// A value is given as a text (Windows-1252, as the database keeps texts), a number (a double) or a whole
// number, or as no value at all. What a program reads as no value (NULL, an empty cell of a CSV file) is
// its own reading; an empty text given to a number field is a text that is no number.
//
// By field type:
// - Float: a number, kept as its text with the field's decimals (FloatDecimalsOf): rounded to them, zero
//   without a sign ("-0" is "0.00"), the decimal mark the caller's. A text is a number only when the whole
//   text is one (blanks around it, a sign, digits with "." or the caller's decimal mark, an exponent);
//   "abc" and "12 kg" are refused as no number. A number that is not finite (1e400) or whose text would
//   have more than kFloatTextLength characters (1e20 with 2 decimals) is refused as out of range, never
//   cut or kept in another form. No value is the empty text.
// - Integer: a whole number from -2,147,483,648 to 2,147,483,647 (a text read as for a Float, "1e3" is
//   1000); outside that range refused as out of range, with a fraction refused as not whole. No value
//   is 0.
// - Check-Box: 0 or 1, or the words "true" and "false" in any letter case; any other number is out of
//   range (a fraction of 0 or 1 not whole), any other text ("yes") no number. No value is 0. Every
//   writer that takes a Check-Box as a text (the editors, the exchange form, the CSV import, the driver)
//   reads it so.
// - Text, DB Popup, Note: the text with its line breaks as LF alone (CR LF and a CR alone become LF), a
//   number as its text (a double the shortest text that reads back as it); cut to the field's room
//   (TextRoomOf) with `cut` set for the caller to say so. A text holding a NUL is refused, never cut at it;
//   a text of a field marked encrypted that would not fit once enciphered is refused.
// - Date: a calendar date given as year, month and day, years 1 to 9999 (29 February in the leap years of
//   the calendar: divisible by 4, the centuries only when divisible by 400). Refused: a date the calendar
//   has not (30 February, 29 February 1900), a
//   year outside that range, and the dates the stored day number cannot tell from another: 1 January 1904
//   (day 0, the stored form of no date) and 31 December of a year before 1904 divisible by 4 (its day number
//   is the next year's 1 January). No value is day 0.
// - Time: hour 0-23, minute 0-59, second 0-59; anything else refused. No value is the hour 255.
// - Pop-Up: the key of a list item (GivenValue::ListItem); no value is the empty key.
// - Image: only no value (the slot cleared); the picture writers store pictures by their own steps.
// Other types are outside this rule (kOtherType): their writers store them by their own steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db_info.h"
#include "pdb_format.h"

namespace corvalin {

// A number text read exactly: its significant digits (no leading or trailing zeros; none for zero) and
// the place of the decimal point, the value being 0.<digits> times ten to the power of `exponent`.
struct DecimalNumber {
  bool negative = false;
  std::string digits;
  int64_t exponent = 0;
};

// Reads a whole text as a number: blanks, an optional sign, digits with an optional "." or `mark` and
// fraction, an optional exponent, blanks; false for a text that is no number. An exponent beyond a
// million places is held as a million (no number that large or small is near a value a field holds).
bool ReadDecimal(std::string_view text, char mark, DecimalNumber* out);

// A value as a program gives it to a field.
struct GivenValue {
  enum class Kind { kNone, kText, kNumber, kWhole, kDate, kTime, kListItem };
  Kind kind = Kind::kNone;
  std::string_view text;  // kText
  bool typed = false;     // kText typed into a record editor (EditedText): the room of the editors
  double number = 0;      // kNumber
  int64_t whole = 0;      // kWhole
  int year = 0, month = 0, day = 0;      // kDate
  int hour = 0, minute = 0, second = 0;  // kTime
  RecordKey item;                        // kListItem: the key of a Pop-Up list's item

  static GivenValue None() { return GivenValue(); }
  static GivenValue Text(std::string_view t) {
    GivenValue v;
    v.kind = Kind::kText;
    v.text = t;
    return v;
  }
  // A text typed into a record editor's field: a Text or DB Popup keeps what its slot holds (its length),
  // as the editors always kept them; a Note keeps TextRoomOf as every writer's does.
  static GivenValue EditedText(std::string_view t) {
    GivenValue v = Text(t);
    v.typed = true;
    return v;
  }
  static GivenValue Number(double d) {
    GivenValue v;
    v.kind = Kind::kNumber;
    v.number = d;
    return v;
  }
  static GivenValue Whole(int64_t n) {
    GivenValue v;
    v.kind = Kind::kWhole;
    v.whole = n;
    return v;
  }
  static GivenValue Date(int year, int month, int day) {
    GivenValue v;
    v.kind = Kind::kDate;
    v.year = year;
    v.month = month;
    v.day = day;
    return v;
  }
  static GivenValue Time(int hour, int minute, int second) {
    GivenValue v;
    v.kind = Kind::kTime;
    v.hour = hour;
    v.minute = minute;
    v.second = second;
    return v;
  }
  static GivenValue ListItem(const RecordKey& key) {
    GivenValue v;
    v.kind = Kind::kListItem;
    v.item = key;
    return v;
  }
};

// Why a value is refused.
enum class ValueRefusal {
  kNone,
  kNotANumber,        // a text that is no number, for a number field
  kOutOfRange,        // a number the field cannot hold: not finite, too long, outside its range
  kNotWhole,          // a number with a fraction, for a whole-number field
  kNulCharacter,      // a text holding a NUL
  kTooLongToEncrypt,  // a text of a field marked encrypted that would not fit once enciphered
  kNoSuchDate,        // a date the calendar has not, or a time of day outside 00:00:00-23:59:59
  kDateNotKept,       // a date whose stored day number reads back as no date or as another date
  kWrongKind,         // a kind of value the field's type does not take (a date for a Float)
  kOtherType,         // the field's type is outside this rule (or no field)
};

// What a field stores of a given value, or why it is refused.
struct StoredForm {
  ValueRefusal refusal = ValueRefusal::kNone;
  bool none = true;     // the field's empty value (Float: the empty text; Integer, Check-Box: 0)
  std::string text;     // Float, Text, DB Popup, Note: the text stored (its NUL not counted)
  int32_t whole = 0;    // Integer, Check-Box; Date: the day number
  std::string bytes;    // Date, Time, Pop-Up, Image: the slot's bytes
  bool cut = false;     // a text cut to the field's room
  size_t nulAt = 0;     // kNulCharacter: the character (from 1) that is the NUL
  std::string message;  // a refusal's sentence naming the field and the value (Windows-1252)

  bool Refused() const { return refusal != ValueRefusal::kNone; }
};

// The decimals a Float field keeps: its length when 0 to 3, else 4.
int FloatDecimalsOf(const FieldDefinition& field);
// The characters a Text or DB Popup field keeps (its length when 1 to 253, else 253) and a Note keeps
// (2,000); 0 for other types.
size_t TextRoomOf(const FieldDefinition& field);
// The value as a refusal shows it: a text as it stands, a number as the shortest text that reads back as
// it; cut to 60 characters and "..." when longer.
std::string GivenValueShown(const GivenValue& value);
// The rule's sentence for a text too long for its field's enciphered slot ("The value for the Note field
// "Memo" is too long to be stored enciphered.").
std::string TooLongToEncipherSentence(const FieldDefinition& f);

// A text a program was given for a field as the value it gives: none for a text of blanks alone (an
// empty cell, an empty entry), else the text itself.
GivenValue GivenTextOrNone(std::string_view text);
// A date (fieldType kFieldDate) or a time (kFieldTime) typed in the user's formats, read as written
// (ReadTypedDate, ReadTypedTime): no text, "NO DATE" and "No Time" are no value; a text that is no date
// or no time of day in those formats is given as the text itself, which the rule refuses naming the
// field and the text. `text` ends at its NUL; `length` is the part of it a refusal shows.
GivenValue TypedMomentOf(int fieldType, const char* text, size_t length);
// The same for a date or a time in the exchange form our programs write (year-month-day,
// hour:minute:second): no text, "NO DATE" and "No Time" are no value, any other text that does not read
// so is given as itself.
GivenValue ExchangeMomentOf(int fieldType, const char* text);

// The stored form of `value` for field `field` of the layout. `decimalMark` is the caller's decimal mark:
// a number text may use it or "."; a Float's stored text uses it.
StoredForm StoredFormOf(const DbInfoRecord& info, int field, const GivenValue& value, char decimalMark = '.');

// The door through which a program sets one field's value in a full-size record buffer (of `info`'s
// layout): the value's stored form by StoredFormOf, stored as field `field`'s value (the rest of its slot
// cleared). A refused value, or a type outside the rule, stores nothing and leaves the buffer as it was;
// the form returned says which.
StoredForm StoreGivenValue(const DbInfoRecord& info, int field, const GivenValue& value, uint8_t* buffer,
                           char decimalMark = '.');

// Whether field `field` defines its value alike in both layouts: the same type and, for a Float, the same
// decimals (FloatDecimalsOf). A Text's, DB Popup's or Note's length is no part of it: a stored text is
// kept whole in a field of the same type, as every door keeps it.
bool SameValueDefinition(int field, const DbInfoRecord& a, const DbInfoRecord& b);

// What a copy of one value from a layout into another did (CopyStoredValue).
struct CopiedValue {
  enum class Outcome {
    kKept,       // one definition in both: the stored bytes copied as they are
    kCarried,    // the value read by the source field and stored as the same value by the target field
    kChanged,    // carried, and the target field's form of it is another value (rounded, cut): `sentence`
    kRefused,    // the target field refuses the value, or it cannot be read: nothing stored, `sentence`
    kNotCopied,  // the types differ and the target's is outside the rule: nothing stored
  };
  Outcome outcome = Outcome::kNotCopied;
  // kChanged: ""2.6789" became "2.68" in the Float field "Price"."; kRefused: the sentence of the rule
  // (StoredFormOf) naming the target field, or why the source's value cannot be read. Windows-1252.
  std::string sentence;
};

// Field `field`'s value of a full-size buffer of layout `fromInfo` into a full-size buffer of layout
// `toInfo`. Where the field defines its value alike in both (SameValueDefinition), the stored bytes are
// copied as they are, a form another program left included ("1.1" in a Float of 4 decimals). Else the
// value is read as the value it is by the source field (a number text of a Float or a Text, a whole
// number of an Integer, Unique, Link or Check-Box, a date, a time; blanks alone, no date, no time are no
// value) and stored by StoredFormOf of the target field (`decimalMark` as there): "2.6789" from a Float of
// 4 decimals is "2.68" in a Float of 2, reported as changed; a text the target refuses ("abc" for an
// Integer) stores nothing and is reported as refused, as is a value the buffer alone does not tell (a
// Pop-Up's item, a picture, a link's key) or that the record holds enciphered. True when the target
// holds the value (kept, carried or changed); false, nothing stored, when it was refused or the target's
// type is outside the rule. `what` (may be null) says which.
bool CopyStoredValue(int field, const uint8_t* fromBuffer, const DbInfoRecord& fromInfo, uint8_t* toBuffer,
                     const DbInfoRecord& toInfo, CopiedValue* what = nullptr, char decimalMark = '.');

}  // namespace corvalin
