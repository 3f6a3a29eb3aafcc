#include "form_action_rules.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
#include "engine_context.h"
#include "given_values.h"
#include "identity.h"
#include "pdb_format.h"
#include "record_image.h"
#include "text_utils.h"

namespace corvalin {

namespace {

constexpr int32_t kSecondsPerDay = 86400;

// The offset of the field's slot in the image; -1 without one.
int SlotOffset(const CorvalinPDB& db, const uint8_t* buffer, int field) {
  if (!buffer || field < 0 || field >= kFieldCount) return -1;
  return FieldOffsetInRecord(field, buffer, db.FullRecordSize());
}

// The number of decimal places a number text shows (digits after its first "." or ",").
int DecimalsOf(const std::string& text) {
  const size_t mark = text.find_first_of(".,");
  if (mark == std::string::npos) return 0;
  int n = 0;
  for (size_t i = mark + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++n;
  return n;
}

std::string NumberText(double value, int decimals) {
  char text[kNumberTextSize];
  FormatNumber(value, decimals, text, sizeof text);
  return text;
}

// The decimal mark of the numbers a user types and reads: the decimal comma setting's.
char UserDecimalMark() { return Engine().settings.decimalComma ? ',' : '.'; }

}  // namespace

bool FieldWritableByAction(const CorvalinPDB& db, const uint8_t* buffer, int field) {
  return SlotOffset(db, buffer, field) >= 0 && !IsFieldEncrypted(buffer, db.FullRecordSize(), field, db.GetInfo());
}

bool ClearFieldByAction(const CorvalinPDB& db, uint8_t* buffer, int field) {
  if (!FieldWritableByAction(db, buffer, field)) return false;
  const FieldDefinition& def = db.GetInfo().fields[field];
  switch (def.type) {
    case kFieldFloat:
      // 0 in the field's form (the engine's rule of a given value's stored form).
      StoreGivenValue(db.GetInfo(), field, GivenValue::Whole(0), buffer, UserDecimalMark());
      break;
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldInteger:
    case kFieldPopup:
    case kFieldCheckBox:
    case kFieldImage:
    case kFieldDate:
    case kFieldTime:
      // Each type's empty value: an empty text, 0, no item, unticked, no picture, no date, no time.
      StoreGivenValue(db.GetInfo(), field, GivenValue::None(), buffer);
      break;
    default:
      break;
  }
  return true;
}

bool StepFieldByAction(const CorvalinPDB& db, uint8_t* buffer, int field, int step) {
  if (!FieldWritableByAction(db, buffer, field)) return false;
  const FieldDefinition& def = db.GetInfo().fields[field];
  const uint8_t* slot = buffer + SlotOffset(db, buffer, field);
  switch (def.type) {
    case kFieldFloat: {
      // The number stepped, in the field's form; a number the field cannot hold leaves it as it was.
      const int room = FieldDataLength(field, db);
      const char* p = reinterpret_cast<const char*>(slot);
      const std::string before(p, strnlen(p, static_cast<size_t>(room > 0 ? room : 0)));
      const StoredForm form =
          StoredFormOf(db.GetInfo(), field, GivenValue::Number(ParseNumber(before.c_str()) + step), UserDecimalMark());
      if (form.Refused()) return false;
      StoreGivenValue(db.GetInfo(), field, GivenValue::Text(form.text), buffer, UserDecimalMark());
      return true;
    }
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup: {
      const int room = FieldDataLength(field, db);
      const char* p = reinterpret_cast<const char*>(slot);
      const std::string before(p, strnlen(p, static_cast<size_t>(room > 0 ? room : 0)));
      // A number in a text keeps the decimals it was written with.
      const std::string text = NumberText(ParseNumber(before.c_str()) + step, DecimalsOf(before));
      if (static_cast<int>(text.size()) > room - 1) return false;
      return !StoreGivenValue(db.GetInfo(), field, GivenValue::EditedText(text), buffer).Refused();
    }
    case kFieldInteger: {
      // A number past the field's 32 bits leaves it as it was, never wrapped round to another.
      const StoredForm form = StoredFormOf(
          db.GetInfo(), field, GivenValue::Whole(int64_t{static_cast<int32_t>(DecodeLE32(slot))} + step), '.');
      if (form.Refused()) return false;
      StoreGivenValue(db.GetInfo(), field, GivenValue::Whole(form.whole), buffer);
      return true;
    }
    case kFieldDate: {
      // The date `step` days on, by the engine's rule of a date.
      // A date never steps before the first day: what lies before it is no date.
      const int32_t number = static_cast<int32_t>(DecodeLE32(slot)) + step;
      int year = 0, month = 0, day = 0;
      if (number > 0) DayNumberToDate(number, &year, &month, &day);
      const GivenValue given = number > 0 ? GivenValue::Date(year, month, day) : GivenValue::None();
      return !StoreGivenValue(db.GetInfo(), field, given, buffer).Refused();
    }
    case kFieldTime: {
      // The seconds of the day step round midnight.
      const int32_t seconds = ((TimeFieldSeconds(slot) + step) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
      return !StoreGivenValue(db.GetInfo(), field, GivenValue::Time(seconds / 3600, seconds / 60 % 60, seconds % 60),
                              buffer)
                  .Refused();
    }
    default:
      return false;
  }
}

bool CaptionToFieldByAction(const CorvalinPDB& db, uint8_t* buffer, int field, std::string_view caption, bool append) {
  if (!FieldWritableByAction(db, buffer, field)) return false;
  const int type = db.GetInfo().fields[field].type;
  const uint8_t* slot = buffer + SlotOffset(db, buffer, field);
  const bool integer = type == kFieldInteger;
  if (!integer && type != kFieldText && type != kFieldFloat && type != kFieldNote && type != kFieldDbPopup) return false;
  // The characters the value may hold (its terminator aside).
  const int room = (integer ? FieldTextBufferSize(field, db) : FieldDataLength(field, db)) - 1;
  std::string value(caption);
  if (append) {
    std::string before;
    if (integer) {
      before = std::to_string(static_cast<int32_t>(DecodeLE32(slot)));
    } else {
      const char* p = reinterpret_cast<const char*>(slot);
      before.assign(p, strnlen(p, static_cast<size_t>(room + 1)));
    }
    if (static_cast<int>(before.size()) >= room) return false;
    value = before + value;
  }
  // A caption set into an Integer is read whole; appended digits stay within the room.
  if (!integer || append) value.resize(std::min(value.size(), static_cast<size_t>(room > 0 ? room : 0)));
  if (integer || type == kFieldFloat) {
    // A number field takes the caption by the engine's rule of a given value: a number it cannot hold
    // (no number, too long, not whole for an Integer) leaves it as it was.
    const StoredForm form = StoredFormOf(db.GetInfo(), field, GivenValue::Text(value), UserDecimalMark());
    if (form.Refused()) return false;
    StoreGivenValue(db.GetInfo(), field, GivenValue::Text(value), buffer, UserDecimalMark());
  } else {
    if (StoreGivenValue(db.GetInfo(), field, GivenValue::EditedText(value), buffer).Refused()) return false;
  }
  return true;
}

}  // namespace corvalin
