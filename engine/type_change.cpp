// Field type change: the converters that rewrite every record when a field gets a new type, the buffer
// helpers they share and the engine's question box.
//
// Every converter works in the same frame: the field's type in record 0 is switched to the new type to
// build and store a record and back to the old type to read the next one, so that the stored records
// and the layout always agree.
#include "type_change.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "engine_context.h"
#include "field_values.h"
#include "formulas.h"
#include "record_image.h"
#include "internal/record_upkeep.h"
#include "kept_values.h"
#include "internal/field_bytes.h"

namespace corvalin {

namespace {

constexpr uint32_t kUniqueBase = 100000000;

// What a converter sees of the old record: field j's bytes in the old full-size buffer and whether the
// stored record holds the field at all.
struct OldValue {
  const uint8_t* bytes = nullptr;
  int length = 0;
  bool present = false;

  // The value read as a text (up to its terminator, never past the slot); empty when missing.
  std::string Text() const {
    if (!present || !bytes) return std::string();
    const void* end = std::memchr(bytes, 0, static_cast<size_t>(length));
    size_t n =
        end ? static_cast<size_t>(static_cast<const uint8_t*>(end) - bytes) : static_cast<size_t>(length);
    return std::string(reinterpret_cast<const char*>(bytes), n);
  }
  int32_t LeadingNumber() const {
    std::string t = Text();
    return ReadLeadingInteger(t.c_str(), t.size());
  }
};

// Writes the new value into `value` (zeroed, `slot` bytes); false leaves the record unchanged.
using Converter = std::function<bool(uint32_t record, const OldValue& old, uint8_t* value, int slot)>;

void CopyText(uint8_t* value, int slot, const std::string& text) {
  if (slot <= 0) return;
  size_t n = std::min(text.size(), static_cast<size_t>(slot - 1));
  std::memcpy(value, text.data(), n);
  value[n] = 0;
}

// The frame every converter shares (see the file comment). Leaves field j with its type at the start.
void ConvertRecords(CorvalinPDB* db, int j, int newType, const char* status, const Converter& convert) {
  const FieldDefinition& def = db->State().info.fields[j];
  const int32_t oldType = def.type;
  EngineHost* host = Engine().host;
  host->ProgressBegin(status, static_cast<long>(db->State().records.Count()));

  db->Layout().SetFieldType(j, newType);
  const uint32_t newSize = db->FullRecordSize();
  const int slot = FieldDataLength(j, *db);
  RecordBuffer target = NewRecordBuffer(*db);
  db->Layout().SetFieldType(j, oldType);
  if (!target) {
    host->ProgressEnd();
    return;
  }
  std::vector<uint8_t> value(static_cast<size_t>(std::max(slot, 1)) + 1, 0);

  RecordBuffer source;
  uint32_t leftEmpty = 0;  // records without room for the converted value
  for (uint32_t i = 0; i < db->State().records.Count(); ++i) {
    const uint32_t sourceSize = db->FullRecordSize();
    source = LoadRecordBuffer(*db, i, db, 0);
    if (!source) break;

    OldValue old;
    uint32_t imageSize = 0;
    const uint8_t* image = db->GetRecordImage(i, &imageSize);
    int storedLength = 0;
    old.present = image && FieldOffsetAndLength(j, image, imageSize, &storedLength) >= 0;
    int length = 0;
    int at = FieldOffsetAndLength(j, source.get(), sourceSize, &length);
    if (at >= 0) {
      old.bytes = source.get() + at;
      old.length = length;
    } else {
      old.present = false;
    }

    std::fill(value.begin(), value.end(), 0);
    if (convert(i, old, value.data(), slot)) {
      db->Layout().SetFieldType(j, newType);
      InitRecordBuffer(target.get(), *db, newSize);
      if (db->State().info.recordHeadersOn) {
        uint32_t header = std::min<uint32_t>(source[0], kSyncHeaderSize);
        std::memcpy(target.get(), source.get(), 1 + header);
      }
      CopyFieldRange(source.get(), sourceSize, target.get(), 0, j, *db);
      SetFieldValue(j, value.data(), target.get(), *db);
      CopyFieldRange(source.get(), sourceSize, target.get(), j + 1, kFieldCount, *db);
      // Only field j takes the buffer's value: every other value keeps its stored bytes, whole (the
      // buffer holds a Text past its length or a long Note cut to its slot).
      FieldMask converted;
      converted.set(static_cast<size_t>(j));
      uint32_t index = i;
      if (PutRecordKeepingValues(*db, &index, target.get(), 0, 0, converted) != 1) {
        // The kept values and the new one together exceed what a record holds: the field starts empty
        // in this record, the other values whole (should even that not fit, the record stays as stored,
        // its short old value read by the new type, rather than lose another value).
        std::fill(value.begin(), value.end(), 0);
        SetFieldValue(j, value.data(), target.get(), *db);
        index = i;
        PutRecordKeepingValues(*db, &index, target.get(), 0, 0, converted);
        CorvalinPDB::LogError("type change of field %d: record %u too long for the converted value", j, i);
        ++leftEmpty;
      }
      db->Layout().SetFieldType(j, oldType);
    }
    if (i % 10 == 0) host->ProgressStep(static_cast<long>(i));
  }
  host->ProgressEnd();
  if (leftEmpty > 0) {
    const std::string name(def.name, strnlen(def.name, sizeof def.name));
    const std::string count = std::to_string(leftEmpty) + (leftEmpty == 1 ? " record" : " records");
    AskQuestion(0, ("The converted value of field \"" + name + "\" did not fit in ").c_str(), count.c_str(),
                " (a record holds at most 65,535 bytes): the field was left empty there, every other value whole.");
  }
}

bool IsTextLike(int type) {
  return type == kFieldText || type == kFieldFloat || type == kFieldDbPopup || type == kFieldCalculated ||
         type == kFieldConditional;
}

bool IsNumberLike(int type) {
  return type == kFieldInteger || type == kFieldUnique || type == kFieldLink || type == kFieldLinked;
}

}  // namespace

int AskQuestion(int kind, const char* text1, const char* text2, const char* text3) {
  std::string text = std::string(text1 ? text1 : "") + (text2 ? text2 : "") + (text3 ? text3 : "");
  if (kind == 1) return Engine().host->AskYesNo("QUESTION", text.c_str()) ? 0 : 1;
  Engine().host->ShowMessage("UPDATE", text.c_str(), MessageIcon::Information);
  return 0;
}

RecordBuffer NewRecordBuffer(const CorvalinPDB& db) { return LoadRecordBuffer(db, 0, &db, 1); }

RecordBuffer LoadRecordBuffer(const CorvalinPDB& db, uint32_t i, const CorvalinPDB* layout, int leaveEmpty) {
  const CorvalinPDB& l = layout ? *layout : db;
  const uint32_t size = FullRecordSizeOf(l.State().info);
  RecordBuffer buffer =
      GuardMemory<RecordBuffer>(nullptr, [size] { return std::make_unique_for_overwrite<uint8_t[]>(size); });
  if (!buffer) return nullptr;
  InitRecordBuffer(buffer.get(), l, size);
  if (!leaveEmpty) {
    uint32_t imageSize = 0;
    const uint8_t* image = db.GetRecordImage(i, &imageSize);
    if (image) ExpandRecordImage(image, imageSize, buffer.get(), l);
  }
  return buffer;
}

void CopyFieldRange(const uint8_t* source, uint32_t sourceSize, uint8_t* target, int first, int end,
                    const CorvalinPDB& layout) {
  if (!source || !target) return;
  first = std::max(first, 0);
  end = std::min(end, kFieldCount);
  for (int f = first; f < end; ++f) {
    int length = 0;
    int at = FieldOffsetAndLength(f, source, sourceSize, &length);
    // The source slot of a field other than the converted one has the target's size.
    if (at < 0 || length < FieldDataLength(f, layout)) continue;
    SetFieldValue(f, source + at, target, layout);
  }
}

int HasLinkField(const DbInfoRecord& info) {
  for (const FieldDefinition& f : info.fields)
    if (f.type == kFieldLink) return 1;
  return 0;
}

int HasLinkField(const CorvalinPDB& db) { return HasLinkField(db.State().info); }

void ConvertFieldToText(CorvalinPDB* db, int j, int asFloat, int newLength) {
  db->Layout().SetFieldLength(j, newLength);
  const int oldType = db->State().info.fields[j].type;
  ConvertRecords(db, j, asFloat ? kFieldFloat : kFieldText, "Converting To String...",
                 [db, j, oldType](uint32_t, const OldValue& old, uint8_t* value, int slot) {
                   std::string text;
                   if (old.present && old.length >= 1) {
                     char buffer[128] = {};
                     switch (oldType) {
                       case kFieldPopup: {
                         if (old.length < kRecordKeySize) break;
                         RecordKey key;
                         DecodeRecordKey(&key, old.bytes);
                         db->Popups().PopupItemText(buffer, sizeof buffer, j, key);
                         break;
                       }
                       case kFieldCheckBox:
                         buffer[0] = old.bytes[0] ? '1' : '0';
                         break;
                       case kFieldDate:
                         if (old.length >= 4) FormatDateField(old.bytes, buffer);
                         break;
                       case kFieldTime:
                         if (old.length >= 4) FormatTimeField(old.bytes, buffer);
                         break;
                       default:  // Integer, and the number types read as Integer
                         if (old.length >= 4) FormatLong(static_cast<int32_t>(DecodeLE32(old.bytes)), buffer);
                         break;
                     }
                     text = buffer;
                   }
                   CopyText(value, slot, text);
                   return true;
                 });
}

void ConvertFieldFromNotUsed(CorvalinPDB* db, int j, int newType, int newLength) {
  db->Layout().SetFieldLength(j, newLength);
  const bool numbered = newType == kFieldUnique || newType == kFieldLink;
  ConvertRecords(db, j, newType, "Converting From Not-Used...",
                 [db, numbered](uint32_t, const OldValue&, uint8_t* value, int slot) {
                   if (numbered && slot >= 4) {
                     EncodeLE32(value, kUniqueBase + RecordUpkeep::TakeNextUniqueValue(*db));
                   }
                   return true;
                 });
}

void ConvertFieldToInteger(CorvalinPDB* db, int j) {
  ConvertRecords(db, j, kFieldInteger, "Converting To Integer...",
                 [](uint32_t, const OldValue& old, uint8_t* value, int slot) {
                   if (!old.present) return false;
                   if (slot >= 4) EncodeLE32(value, static_cast<uint32_t>(old.LeadingNumber()));
                   return true;
                 });
}

void ConvertFieldToKeyType(CorvalinPDB* db, int j, int newType) {
  const char* status = "Converting To Unique...";
  if (newType == kFieldDate) status = "Converting To Date...";
  if (newType == kFieldTime) status = "Converting To Time...";
  if (newType == kFieldLink) status = "Converting To Link...";
  if (newType == kFieldLinked) status = "Converting To Linked...";

  bool any = false;
  int64_t largest = 0;
  ConvertRecords(db, j, newType, status,
                 [newType, &any, &largest](uint32_t, const OldValue& old, uint8_t* value, int slot) {
                   if (slot < 4) return true;
                   if (newType == kFieldDate) {
                     int month = 1, day = 1, year = 1904;
                     if (old.present) ParseDate(old.Text().c_str(), &month, &day, &year);
                     PackDate(month, day, year, value);
                   } else if (newType == kFieldTime) {
                     int hour = 255, minute = 0;
                     if (old.present) ParseTime(old.Text().c_str(), &hour, &minute);
                     PackTime(hour, minute, 0, value);
                   } else {
                     // Unique, Link, Linked: the number; a Linked value's key rest and text stay empty.
                     int32_t n = old.LeadingNumber();
                     EncodeLE32(value, static_cast<uint32_t>(n));
                     int64_t counted = n > 99999999 ? static_cast<int64_t>(n) - kUniqueBase : n;
                     if (!any || counted > largest) largest = counted;
                     any = true;
                   }
                   return true;
                 });

  // The shared counter never goes down: fresh numbers must not repeat numbers already in use.
  if ((newType == kFieldUnique || newType == kFieldLink) && any) {
    int64_t next = largest + 1;
    if (next <= UINT32_MAX) db->Layout().RaiseNextUniqueValue(static_cast<uint32_t>(next));
  }
}

void ConvertFieldToCheckBox(CorvalinPDB* db, int j) {
  ConvertRecords(db, j, kFieldCheckBox, "Converting To CheckBox...",
                 [](uint32_t, const OldValue& old, uint8_t* value, int slot) {
                   if (slot >= 1) value[0] = old.LeadingNumber() != 0 ? 1 : 0;
                   return true;
                 });
}

int ChangeFieldType(CorvalinPDB* db, int j, int newType, int newLength) {
  if (!db || j < 0 || j >= kFieldCount || newType < kFieldNotUsed || newType > kFieldExternal) return 0;
  const FieldDefinition& def = db->State().info.fields[j];
  const int oldType = def.type;
  const char* note = " (Note: The values must be unique numbers for this to convert properly.)";

  if (IsTextLike(oldType) && newType == kFieldInteger) {
    ConvertFieldToInteger(db, j);
  } else if (IsTextLike(oldType) && newType == kFieldCheckBox) {
    ConvertFieldToCheckBox(db, j);
  } else if (IsTextLike(oldType) && (newType == kFieldDate || newType == kFieldTime)) {
    ConvertFieldToKeyType(db, j, newType);
  } else if (IsTextLike(oldType) &&
             (newType == kFieldUnique || newType == kFieldLink || newType == kFieldLinked)) {
    const char* question = "Use the existing data in this field for the unique values?";
    if (newType == kFieldLink) question = "Use the existing data in this field for the link values?";
    if (newType == kFieldLinked) {
      question = "Use the existing data in this field for the linked values?";
      note =
          " (Note: The values must be numbers that relate to the link field for this to convert properly.)";
    }
    if (AskQuestion(1, question, note, " ") == 0)
      ConvertFieldToKeyType(db, j, newType);
    else
      ConvertFieldFromNotUsed(db, j, newType, newLength);
  } else if (IsNumberLike(oldType) && (newType == kFieldText || newType == kFieldFloat)) {
    db->Layout().SetFieldType(j, kFieldInteger);
    ConvertFieldToText(db, j, newType == kFieldFloat, newLength);
  } else if ((oldType == kFieldPopup || oldType == kFieldCheckBox || oldType == kFieldDate ||
              oldType == kFieldTime) &&
             newType == kFieldText) {
    ConvertFieldToText(db, j, 0, newLength);
  } else {
    ConvertFieldFromNotUsed(db, j, newType, newLength);
  }
  db->Layout().SetFieldType(j, newType);
  db->SetModified(1);
  return 0;
}

}  // namespace corvalin
