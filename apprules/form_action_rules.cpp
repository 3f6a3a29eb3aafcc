#include "form_action_rules.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "dates.h"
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

}  // namespace

bool FieldWritableByAction(const CorvalinPDB& db, const uint8_t* buffer, int field) {
  return SlotOffset(db, buffer, field) >= 0 && !IsFieldEncrypted(buffer, db.FullRecordSize(), field, db.GetInfo());
}

bool ClearFieldByAction(const CorvalinPDB& db, uint8_t* buffer, int field) {
  if (!FieldWritableByAction(db, buffer, field)) return false;
  const FieldDefinition& def = db.GetInfo().fields[field];
  uint8_t bytes[kRecordKeySize] = {};
  switch (def.type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
      SetFieldValue(field, "", buffer, db);
      break;
    case kFieldInteger:
      SetFieldValue(field, bytes, buffer, db);
      break;
    case kFieldFloat:
      SetFieldValue(field, NumberText(0, def.length).c_str(), buffer, db);
      break;
    case kFieldPopup: {
      RecordKey key;
      SetEmptyRecordKey(&key);
      EncodeRecordKey(key, bytes);
      SetFieldValue(field, bytes, buffer, db);
      break;
    }
    case kFieldCheckBox:
    case kFieldImage:
      buffer[SlotOffset(db, buffer, field)] = 0;
      break;
    case kFieldDate:
      PackDate(1, 1, 1904, bytes);
      SetFieldValue(field, bytes, buffer, db);
      break;
    case kFieldTime:
      PackTime(255, 0, 0, bytes);
      SetFieldValue(field, bytes, buffer, db);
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
  uint8_t bytes[4];
  switch (def.type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldFloat: {
      const int room = FieldDataLength(field, db);
      const char* p = reinterpret_cast<const char*>(slot);
      const std::string before(p, strnlen(p, static_cast<size_t>(room > 0 ? room : 0)));
      // A Float keeps its field's decimals; a number in a text keeps the decimals it was written with.
      const int decimals = def.type == kFieldFloat ? def.length : DecimalsOf(before);
      const std::string text = NumberText(ParseNumber(before.c_str()) + step, decimals);
      if (static_cast<int>(text.size()) > room - 1) return false;
      SetFieldValue(field, text.c_str(), buffer, db);
      return true;
    }
    case kFieldInteger:
      EncodeLE32(bytes, DecodeLE32(slot) + static_cast<uint32_t>(step));
      SetFieldValue(field, bytes, buffer, db);
      return true;
    case kFieldDate: {
      const int32_t day = static_cast<int32_t>(DecodeLE32(slot)) + step;
      EncodeLE32(bytes, static_cast<uint32_t>(day < 0 ? 0 : day));
      SetFieldValue(field, bytes, buffer, db);
      return true;
    }
    case kFieldTime: {
      // The seconds of the day step round midnight.
      const int32_t seconds = ((TimeFieldSeconds(slot) + step) % kSecondsPerDay + kSecondsPerDay) % kSecondsPerDay;
      PackTime(seconds / 3600, seconds / 60 % 60, seconds % 60, bytes);
      SetFieldValue(field, bytes, buffer, db);
      return true;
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
  if (integer) {
    uint8_t bytes[4];
    EncodeLE32(bytes, static_cast<uint32_t>(LeadingInteger(value.c_str())));
    SetFieldValue(field, bytes, buffer, db);
  } else {
    SetFieldValue(field, value.c_str(), buffer, db);
  }
  return true;
}

}  // namespace corvalin
