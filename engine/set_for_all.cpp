// Giving one field the same value in every record, or in every record of the current filter, and the
// Shell sort of the editors' text lists.
#include "set_for_all.h"

#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "encryption.h"
#include "engine_context.h"
#include "field_values.h"
#include "filters.h"
#include "given_values.h"
#include "identity.h"
#include "kept_values.h"
#include "record_image.h"
#include "internal/field_bytes.h"

namespace corvalin {

namespace {

// The value of a Check-Box as SetFieldFromText reads it.
const char* CheckBoxText(const char* value) { return value[0] != 0 ? "TRUE" : "FALSE"; }

bool IsSettableType(int type) {
  switch (type) {
    case kFieldText:
    case kFieldInteger:
    case kFieldFloat:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldPopup:
    case kFieldCheckBox:
    case kFieldDate:
    case kFieldTime:
      return true;
    default:
      return false;
  }
}

template <typename Less>
void ShellSort(const char** texts, int count, Less less) {
  if (!texts || count < 2) return;
  int gap = count;
  while (gap > 1) {
    gap = gap > 4 ? (5 * gap - 1) / 11 : 1;
    for (int i = gap; i < count; ++i) {
      const char* t = texts[i];
      int j = i;
      while (j >= gap && less(t, texts[j - gap])) {
        texts[j] = texts[j - gap];
        j -= gap;
      }
      texts[j] = t;
    }
  }
}

bool StringLess(const char* a, const char* b) { return std::strcmp(a, b) < 0; }
bool NumberLess(const char* a, const char* b) { return ParseNumberOf(a) < ParseNumberOf(b); }

}  // namespace

void ShellSortStrings(const char** texts, int count) { ShellSort(texts, count, StringLess); }
void ShellSortStrings(char** texts, int count) {
  ShellSort(const_cast<const char**>(texts), count, StringLess);
}
void ShellSortNumbers(const char** texts, int count) { ShellSort(texts, count, NumberLess); }
void ShellSortNumbers(char** texts, int count) {
  ShellSort(const_cast<const char**>(texts), count, NumberLess);
}

int SetFieldForAll(CorvalinPDB& db, int allRecords, int field, const char* value, std::string* refused) {
  if (field < 0 || field >= kFieldCount || !value) return -1;
  const int type = db.State().info.fields[field].type;

  // Dates and times are read once, before the loop, in the user's format, and stored by the engine's rule
  // of a date or a time (no text, "NO DATE" and "No Time" are no value): one the field cannot keep is refused
  // before any record changes.
  StoredForm moment;
  if (type == kFieldDate || type == kFieldTime)
    moment = StoredFormOf(db.State().info, field, TypedMomentOf(type, value, std::strlen(value)));
  if (moment.Refused()) {
    db.LogError("%s", moment.message.c_str());
    if (refused) *refused = moment.message;
    return -1;
  }

  // A text that the field, marked encrypted, could not hold once enciphered is refused before any
  // record changes.
  if (!EncryptedTextFits(field, std::strlen(value), db.State().info)) return -1;
  // A number is stored by the engine's rule of a given value (an empty text is no value); one the field
  // cannot hold is refused before any record changes.
  StoredForm number;
  const bool numberField = type == kFieldFloat || type == kFieldInteger;
  if (numberField) {
    number = StoredFormOf(db.State().info, field, GivenTextOrNone(value), Engine().settings.decimalComma ? ',' : '.');
    if (number.Refused()) {
      if (refused) *refused = number.message;
      return -1;
    }
  }

  int result = 0;
  bool stored = false;
  if (IsSettableType(type)) {
    const uint32_t size = db.FullRecordSize();
    std::unique_ptr<uint8_t[]> buffer(
        GuardMemory<uint8_t*>(nullptr, [&] { return new uint8_t[size]; }));
    if (!buffer) return -1;
    for (uint32_t i = 0; i < db.State().records.Count(); ++i) {
      const RecordEntry* entry = db.State().records.Entry(i);
      if (!entry || !entry->image) continue;
      if (!allRecords && !IsRecordShown(db, i)) continue;
      // A plain value written into a field that this record holds enciphered could never be read back:
      // such records keep their value.
      if (IsFieldEncrypted(entry->image.get(), entry->size, field, db.State().info)) continue;
      InitRecordBuffer(buffer.get(), db, size);
      if (!db.ExpandRecord(i, buffer.get())) continue;
      switch (type) {
        case kFieldPopup:
          SetFieldValue(field, value, buffer.get(), db);
          break;
        case kFieldCheckBox:
          SetFieldFromText(db, field, CheckBoxText(value), &db, buffer.get());
          break;
        case kFieldDate:
        case kFieldTime:
          PutStoredForm(field, moment, buffer.get(), db.State().info);
          break;
        case kFieldFloat:
        case kFieldInteger:
          PutStoredForm(field, number, buffer.get(), db.State().info);
          db.MarkFieldChanged(field);
          break;
        default:
          SetFieldFromText(db, field, value, &db, buffer.get());
          break;
      }
      // The other values of the record keep their stored bytes, also those longer than a buffer holds.
      uint32_t index = i;
      FieldMask set;
      set.set(static_cast<size_t>(field));
      if (!PutRecordKeepingValues(db, &index, buffer.get(), 0, 1, set)) {
        result = -1;
        break;
      }
      stored = true;
    }
  }
  if (stored) db.MarkFieldChanged(field);
  db.CreateFilterTable();
  int recalculated = db.Recalculate(0);
  return result < 0 ? result : recalculated;
}

}  // namespace corvalin
