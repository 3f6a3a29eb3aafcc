// Field values of full-size record buffers: typed text to stored values, the automatic and default values
// of records that record windows open and store, numbers read from records, the lookup work area of
// picks from other databases, and the field-order and column helpers.
#include "field_values.h"

#include <cstring>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "display_text.h"
#include "encryption.h"
#include "external_fields.h"
#include "filters.h"
#include "formulas.h"
#include "identity.h"
#include "record_image.h"
#include "relationships.h"
#include "row_texts.h"
#include "internal/recalculation.h"
#include "engine_context.h"
#include "given_values.h"
#include "internal/field_bytes.h"

namespace corvalin {

namespace {

bool ValidField(int field) { return field >= 0 && field < kFieldCount; }

// A stored text (up to its NUL or `length` bytes) as a C string in a small buffer: enough for numbers.
struct NumberText {
  char text[256];
  NumberText(const void* value, size_t length) {
    if (length > sizeof text - 1) length = sizeof text - 1;
    std::memcpy(text, value, length);
    text[length] = '\0';
  }
};

// Stores a value staged in a zeroed copy as large as field j's slot, so that SetFieldValue never reads
// past the bytes given.
// The copy lives on the stack unless the slot is larger than 4 KiB (a long Text or External field).
void StoreValue(int field, const void* value, size_t length, uint8_t* buffer, const DbInfoRecord& info) {
  const int slot = FieldDataLength(field, info);
  if (slot <= 0) return;
  const size_t size = static_cast<size_t>(slot) + 1;
  constexpr size_t kStackCopy = 4096;
  uint8_t onStack[kStackCopy];
  std::vector<uint8_t> onHeap;
  uint8_t* staged = onStack;
  if (size > kStackCopy) {
    onHeap.resize(size);
    staged = onHeap.data();
  }
  if (length > static_cast<size_t>(slot)) length = static_cast<size_t>(slot);
  if (value && length) std::memcpy(staged, value, length);
  std::memset(staged + length, 0, size - length);
  SetFieldValue(field, staged, buffer, info);
}

// Stores a text; false (nothing stored) when field j is marked encrypted and the text could not be
// enciphered whole later.
bool StoreText(int field, const char* text, uint8_t* buffer, const DbInfoRecord& info) {
  const size_t length = text ? std::strlen(text) : 0;
  if (!EncryptedTextFits(field, length, info)) return false;
  StoreValue(field, text, length, buffer, info);
  return true;
}

void StoreNumber(int field, uint32_t v, uint8_t* buffer, const DbInfoRecord& info) {
  uint8_t bytes[4];
  EncodeLE32(bytes, v);
  StoreValue(field, bytes, 4, buffer, info);
}

// Today's date and the time now as stored Date and Time values.
void TodayValue(uint8_t value[4]) {
  int month = 1, day = 1, year = 1904;
  Today(&month, &day, &year);
  PackDate(month, day, year, value);
}

void NowValue(uint8_t value[4]) {
  int hour = 0, minute = 0, second = 0;
  Now(&hour, &minute, &second);
  PackTime(hour, minute, second, value);
}

// The Linked value built from a link filter: link number, the parent's key in its 20-byte form, text.
void LinkedValueFromFilter(const LinkFilter& link, int32_t number, bool withText,
                           uint8_t out[kLinkedSlotSize]) {
  std::memset(out, 0, kLinkedSlotSize);
  EncodeLE32(out, static_cast<uint32_t>(number));
  EncodeRecordKeyTo(link.parentKey, out + 4);
  if (withText) {
    size_t n = strnlen(link.linkText, sizeof link.linkText);
    const size_t room = kLinkedSlotSize - kLinkedKeySize - 1;
    if (n > room) n = room;
    std::memcpy(out + kLinkedKeySize, link.linkText, n);
  }
}

}  // namespace

void StoreFieldBytes(int field, const void* value, size_t length, uint8_t* buffer, const DbInfoRecord& info) {
  StoreValue(field, value, length, buffer, info);
}

// ---- Comparisons and small helpers ----

int LinkedValuesDiffer(const uint8_t* a, const uint8_t* b) {
  if (!a || !b) return a != b;
  if (std::memcmp(a, b, kLinkedKeySize) != 0) return 1;
  const size_t room = kLinkedSlotSize - kLinkedKeySize;
  return std::strncmp(reinterpret_cast<const char*>(a + kLinkedKeySize),
                      reinterpret_cast<const char*>(b + kLinkedKeySize), room) != 0;
}

int UsesRelationshipField(int field, const DbInfoRecord& info) {
  if (!ValidField(field) || info.fields[field].type != kFieldCalculated) return 0;
  const FieldDefinition& f = info.fields[field];
  const uint8_t* kinds = f.tokenKinds();
  const int n = f.tokenCount < kFormulaTokenCount ? f.tokenCount : kFormulaTokenCount;
  for (int i = 0; i < n; ++i) {
    if (kinds[i] != kTokenField) continue;
    const int v = static_cast<int8_t>(f.tokenValues[i]);
    const int operand = v >= 1 ? v - 1 : (v <= -1 ? -v - 1 : -1);
    if (ValidField(operand) && info.fields[operand].type == kFieldRelationship) return 1;
  }
  return 0;
}
int UsesRelationshipField(int field, const CorvalinPDB& db) { return UsesRelationshipField(field, db.State().info); }

int IsFieldShown(int field, const DbInfoRecord& info) {
  if (!ValidField(field)) return 0;
  const FieldDefinition& f = info.fields[field];
  return f.type >= 1 && f.type <= 18 ? f.exportFlag : 0;
}
int IsFieldShown(int field, const CorvalinPDB& db) { return IsFieldShown(field, db.State().info); }

int FieldOrderPosition(int field, const DbInfoRecord& info) {
  for (int p = 0; p < kFieldCount; ++p)
    if (info.fieldOrder[p] == field) return p;
  return -1;
}
int FieldOrderPosition(int field, const CorvalinPDB& db) { return FieldOrderPosition(field, db.State().info); }

namespace {
bool HasColumn(int field, const DbInfoRecord& info) {
  if (!ValidField(field) || info.fields[field].type == kFieldNotUsed) return false;
  return IsFieldShown(field, info) || info.fields[field].type == kFieldImage;
}
}  // namespace

int DisplayColumnOfField(int field, const DbInfoRecord& info) {
  if (!HasColumn(field, info)) return -1;
  int column = 0;
  for (int p = 0; p < kFieldCount; ++p) {
    const int f = info.fieldOrder[p];
    if (f == field) return column;
    if (HasColumn(f, info)) ++column;
  }
  return -1;
}
int DisplayColumnOfField(int field, const CorvalinPDB& db) { return DisplayColumnOfField(field, db.State().info); }

int PhysicalColumnOfField(int field, const DbInfoRecord& info) {
  if (!HasColumn(field, info)) return -1;
  int column = 0;
  for (int f = 0; f < field; ++f)
    if (HasColumn(f, info)) ++column;
  return column;
}
int PhysicalColumnOfField(int field, const CorvalinPDB& db) { return PhysicalColumnOfField(field, db.State().info); }

int HasUsedFieldInOrderFrom(int position, const DbInfoRecord& info) {
  if (position < 0) position = 0;
  for (int p = position; p < kFieldCount; ++p) {
    const int f = info.fieldOrder[p];
    if (ValidField(f) && info.fields[f].type != kFieldNotUsed) return 1;
  }
  return 0;
}
int HasUsedFieldInOrderFrom(int position, const CorvalinPDB& db) {
  return HasUsedFieldInOrderFrom(position, db.State().info);
}

int FieldColumnWidth(int field, const DbInfoRecord& info) {
  if (!ValidField(field)) return 0;
  switch (info.fields[field].type) {
    case kFieldNotUsed:
    case kFieldLink:
    case kFieldHeading:
    case kFieldExternal:
      return 0;
    default:
      return info.fields[field].width;
  }
}
int FieldColumnWidth(int field, const CorvalinPDB& db) { return FieldColumnWidth(field, db.State().info); }

void CopyDbInfo(const DbInfoRecord& from, DbInfoRecord* to) {
  if (to && to != &from) *to = from;
}

void CopyBytes(void* buffer, size_t offset, const void* source, size_t count) {
  if (!buffer || !source || !count) return;
  std::memmove(static_cast<uint8_t*>(buffer) + offset, source, count);
}

// ---- Setting values from text ----

int SetFieldFromText(CorvalinPDB& db, int field, const char* text, CorvalinPDB* layout, uint8_t* buffer,
                     std::string* refused) {
  const CorvalinPDB& L = layout ? *layout : db;
  if (!buffer || !ValidField(field) || FieldDataLength(field, L.State().info) <= 0) return 0;
  if (!text) text = "";
  const DbInfoRecord& li = L.State().info;
  if (db.SqlTextForm()) {
    const int done = SetFieldFromExchangeText(db, field, text, li, buffer, refused);
    if (done >= 0) return done;
  }
  // A value the engine's rule of a given value refuses (a Float text that is no number the field holds, a
  // date or a time that is none) leaves the buffer as it was, the rule's sentence in the trace.
  auto byRule = [&](const GivenValue& given, char mark) {
    const StoredForm form = StoredFormOf(li, field, given, mark);
    if (form.Refused()) {
      db.LogError("%s", form.message.c_str());
      if (refused) *refused = form.message;
      return false;
    }
    PutStoredForm(field, form, buffer, li);
    return true;
  };
  switch (li.fields[field].type) {
    case kFieldText:
    case kFieldDbPopup:
    case kFieldNote:
      if (!StoreText(field, text, buffer, li)) return 0;
      break;
    case kFieldFloat:
    case kFieldInteger:
      if (!byRule(GivenTextOrNone(text), Engine().settings.decimalComma ? ',' : '.')) return 0;
      break;
    case kFieldUnique:
    case kFieldLink:
    case kFieldLinked:
      StoreNumber(field, static_cast<uint32_t>(ReadLeadingInteger(text, std::strlen(text))), buffer, li);
      break;
    case kFieldPopup: {
      RecordKey key;
      db.Popups().PopupKeyForText(field, text, &key);
      uint8_t bytes[kRecordKeySize];
      EncodeRecordKey(key, bytes);
      StoreValue(field, bytes, sizeof bytes, buffer, li);
      break;
    }
    case kFieldCheckBox:
      // "true" or "false" in any case, 0 or 1; no text is an empty box, any other text is refused.
      if (!byRule(GivenTextOrNone(text), Engine().settings.decimalComma ? ',' : '.')) return 0;
      break;
    case kFieldDate:
    case kFieldTime:
      // Read in the user's date or time format as written; no text, "NO DATE" and "No Time" are no value,
      // a text that is no date or time of day in that format is refused, named as given.
      if (!byRule(TypedMomentOf(li.fields[field].type, text, std::strlen(text)), '.')) return 0;
      break;
    default:
      return 1;
  }
  db.MarkFieldChanged(field);
  return 1;
}

// ---- Defaults and automatic values ----

StoredForm StoredDefaultOf(const DbInfoRecord& info, int field, char decimalMark) {
  StoredForm form;
  form.refusal = ValueRefusal::kOtherType;
  if (!ValidField(field)) return form;
  const FieldDefinition& def = info.fields[field];
  switch (def.type) {
    case kFieldCheckBox: {
      // The box as the definition keeps it (a byte 1 when checked), or a text another program wrote there,
      // read as every writer reads a Check-Box's text.
      const bool checked = static_cast<unsigned char>(def.defaultValue[0]) == 1;
      const std::string text(def.defaultValue, strnlen(def.defaultValue, sizeof def.defaultValue));
      return StoredFormOf(info, field, checked ? GivenValue::Whole(1) : GivenTextOrNone(text), decimalMark);
    }
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldFloat:
    case kFieldInteger: {
      const std::string text(def.defaultValue, strnlen(def.defaultValue, sizeof def.defaultValue));
      // A text field keeps its default as typed; a number field's default of blanks alone is no value.
      return StoredFormOf(info, field, def.type == kFieldFloat || def.type == kFieldInteger ? GivenTextOrNone(text)
                                                                                             : GivenValue::Text(text),
                          decimalMark);
    }
    default:
      return form;
  }
}

std::string RefusedDefaultSentence(const DbInfoRecord& info, int field) {
  if (!ValidField(field) || info.fields[field].previousRecordField() >= 0) return std::string();
  const StoredForm form = StoredDefaultOf(info, field, Engine().settings.decimalComma ? ',' : '.');
  return form.Refused() && form.refusal != ValueRefusal::kOtherType ? form.message : std::string();
}

namespace {

// One preparation of a record buffer (CorvalinPDB::ApplyRecordDefaults): the database the record
// belongs to, the layout the buffer is in and what the caller asked; one step per kind of field below.
struct RecordPreparation {
  CorvalinPDB& db;
  CorvalinPDB* layout;
  const DbInfoRecord& li;
  uint8_t* buffer;
  bool isNew;
  bool applyDefaults;
  uint32_t position;
  const LinkFilter* link;
  int windowSlot;
  PendingPick* picks;  // null when no pick may be taken: a record prepared outside a window slot
  bool linkedPickWaiting;
};

// Text, Float, Check-Box, Note, Integer and DB Popup fields of a new record: the field's default value,
// or the field's value in the previous record within the filter when it takes that one, stored as the
// rule of a given value stores it (StoredFormOf). A value the rule refuses leaves the field's empty value,
// its sentence in the trace.
void ApplyDefaultValue(RecordPreparation& r, int j) {
  const FieldDefinition& def = r.li.fields[j];
  const int previous = def.previousRecordField();
  const char mark = Engine().settings.decimalComma ? ',' : '.';
  StoredForm form;
  if (ValidField(previous)) {
    char text[2100];
    int32_t before = static_cast<int32_t>(r.position);
    if (FindNextInFilter(r.db, &before, 1, 1) < 0) return;
    GetFieldTextMax(r.db, static_cast<uint32_t>(before), previous, text, sizeof text, 0);
    // A previous record's text, read as every writer reads a text given to this field's type.
    form = StoredFormOf(r.li, j, IsTextValueType(def.type) && def.type != kFieldFloat ? GivenValue::Text(text)
                                                                                      : GivenTextOrNone(text),
                        mark);
  } else {
    form = StoredDefaultOf(r.li, j, mark);
  }
  if (form.Refused()) {
    CorvalinPDB::LogError("%s", form.message.c_str());
    form = StoredFormOf(r.li, j, GivenValue::None(), mark);
  }
  if (form.Refused()) return;
  PutStoredForm(j, form, r.buffer, r.li);
  r.db.MarkFieldChanged(j);
}

// A pending DB Popup pick for field j replaces the value or is appended to it. Picks are made in windows
// and wait for a window's record: a record prepared outside a window slot (the tools, other threads)
// takes none and leaves them waiting.
void TakeDbPopupPicks(RecordPreparation& r, int j, const uint8_t* slot) {
  const FieldDefinition& def = r.li.fields[j];
  const int slotSize = FieldDataLength(j, r.li);
  for (int e = 0; e < kPendingPickCount; ++e) {
    PendingPickEntry& pick = r.picks->entries[e];
    if (pick.field != j || !pick.text[0]) continue;
    if (e == 0 && r.linkedPickWaiting) continue;  // entry 0 holds a Linked pick for this window
    char value[kPendingPickTextSize];
    CopyTextBounded(value, sizeof value, pick.text, sizeof pick.text);
    if (def.appendPopups) {
      const size_t have = strnlen(reinterpret_cast<const char*>(slot), static_cast<size_t>(slotSize));
      if (have + 1 < static_cast<size_t>(slotSize)) {
        std::vector<char> joined(static_cast<size_t>(slotSize) + 1, 0);
        std::memcpy(joined.data(), slot, have);
        CopyTextBounded(joined.data() + have, static_cast<size_t>(slotSize) - have, value);
        StoreText(j, joined.data(), r.buffer, r.li);
      }
    } else {
      StoreText(j, value, r.buffer, r.li);
    }
    r.db.MarkFieldChanged(j);
    pick.text[0] = '\0';
  }
}

// Date: today for a new record whose field takes the date of creation, and on every store for a field
// that takes the date of the last change.
void ApplyDateValue(RecordPreparation& r, int j, const uint8_t* slot) {
  const FieldDefinition& def = r.li.fields[j];
  uint8_t today[4];
  if (r.isNew && (def.behavior == 1 || def.behavior == 2)) {
    TodayValue(today);
    StoreValue(j, today, 4, r.buffer, r.li);
    r.db.MarkFieldChanged(j);
  } else if (def.behavior == 3) {
    TodayValue(today);
    if (std::memcmp(slot, today, 4) != 0) r.db.MarkFieldChanged(j);
    StoreValue(j, today, 4, r.buffer, r.li);
  }
}

// Time of a new record: now, or "no time".
void ApplyTimeValue(RecordPreparation& r, int j) {
  const FieldDefinition& def = r.li.fields[j];
  uint8_t value[4];
  if (def.behavior == 1 || def.behavior == 2)
    NowValue(value);
  else
    PackTime(255, 0, 0, value);
  StoreValue(j, value, 4, r.buffer, r.li);
  r.db.MarkFieldChanged(j);
}

// Linked: the parent record picked for this window's field, and the link filter's parent for a new
// record or for the field the filter names.
void ApplyLinkedValue(RecordPreparation& r, int j, const uint8_t* slot) {
  bool took = false;
  if (r.linkedPickWaiting && r.picks->linkedPickField[r.windowSlot] == j) {
    StoreValue(j, r.picks->entries[0].text + 1, kPendingPickTextSize - 1, r.buffer, r.li);
    r.picks->entries[0].text[0] = '\0';
    r.db.MarkFieldChanged(j);
    took = true;
  }
  const LinkFilter* link = r.link;
  if (r.isNew && link) {
    const bool named = link->linkField == j;
    uint8_t value[kLinkedSlotSize];
    LinkedValueFromFilter(*link, named ? link->linkCode : -1, named && r.windowSlot >= 1, value);
    StoreValue(j, value, sizeof value, r.buffer, r.li);
    r.db.MarkFieldChanged(j);
  } else if (!r.isNew && link && link->linkField == j && !took) {
    uint8_t value[kLinkedSlotSize];
    LinkedValueFromFilter(*link, link->linkCode, r.windowSlot != 0, value);
    if (LinkedValuesDiffer(slot, value)) r.db.MarkFieldChanged(j);
    StoreValue(j, value, sizeof value, r.buffer, r.li);
  }
}

}  // namespace

void CorvalinPDB::ApplyRecordDefaults(int isNew, CorvalinPDB* layout, uint8_t* buffer, const LinkFilter* link,
                                      int applyDefaults, uint32_t position, int windowSlot,
                                      PendingPick* picks) {
  CorvalinPDB* L = layout ? layout : this;
  if (!buffer) return;
  const DbInfoRecord& li = L->state_->info;
  const uint32_t bufferSize = FullRecordSizeOf(li);

  if (isNew && li.recordHeadersOn) {
    // The header names the serial the record will take, and its Unique and Link fields the numbers it
    // will take; they are used up (in record 0, which a save writes) when the record is stored
    // (ApplyAutomaticValues), so a new record given up changes nothing.
    RecordSyncHeader header;
    const uint32_t nextSerial = state_->info.nextSerial;
    InitRecordSyncHeader(&header, &state_->info);
    state_->info.nextSerial = nextSerial;
    PutRecordSyncHeader(header, buffer);
  }

  const bool slotValid = picks && windowSlot >= 0 && windowSlot < kPickWindowSlots;
  RecordPreparation r{*this,  L,    li,         buffer, isNew != 0, applyDefaults != 0, position, link,
                      windowSlot, slotValid ? picks : nullptr, false};
  r.linkedPickWaiting =
      slotValid && ValidField(picks->linkedPickField[windowSlot]) && picks->entries[0].text[0] == 'A';
  uint32_t numbersShown = 0;  // Unique and Link numbers named so far, not yet taken

  for (int p = 0; p < kFieldCount; ++p) {
    const int j = li.fieldOrder[p];
    if (!ValidField(j)) continue;
    const FieldDefinition& def = li.fields[j];
    const bool encrypted = IsFieldEncrypted(buffer, bufferSize, j, li) != 0;
    uint8_t* slot = buffer + FieldSlotOffset(j, li);
    switch (def.type) {
      case kFieldText:
      case kFieldFloat:
      case kFieldCheckBox:
      case kFieldNote:
      case kFieldInteger:
      case kFieldDbPopup:
        if (isNew && applyDefaults) ApplyDefaultValue(r, j);
        if (def.type == kFieldDbPopup && !encrypted && r.picks) TakeDbPopupPicks(r, j, slot);
        break;
      case kFieldPopup:
        if (!encrypted && isNew && applyDefaults) {
          StoreValue(j, def.defaultValue, kRecordKeySize, buffer, li);
          MarkFieldChanged(j);
        }
        break;
      case kFieldUnique:
      case kFieldLink:
        if (!encrypted && isNew) {
          // The number the record will take when it is stored (ApplyAutomaticValues takes it then).
          StoreNumber(j, state_->info.nextUniqueValue + numbersShown++, buffer, li);
          MarkFieldChanged(j);
        }
        break;
      case kFieldDate:
        if (!encrypted) ApplyDateValue(r, j, slot);
        break;
      case kFieldTime:
        if (!encrypted && isNew) ApplyTimeValue(r, j);
        break;
      case kFieldLinked:
        if (!encrypted) ApplyLinkedValue(r, j, slot);
        break;
      case kFieldCalculated:
        if (!encrypted) Recalculation::EvaluateCalculatedField(*this, j, L, buffer, position);
        break;
      case kFieldConditional:
        if (!encrypted) Recalculation::EvaluateConditionalField(*this, j, L, buffer, position);
        break;
      case kFieldExternal:
        InitExternalField(j, L, this, position, buffer);
        break;
      default:
        break;
    }
  }

  // A new child record of a relationship window takes the relationship's key.
  if (isNew && link && link->linkCode == kLinkRelationship && ValidField(link->linkField)) {
    StoreValue(link->linkField, link->linkText, sizeof link->linkText, buffer, li);
    MarkFieldChanged(link->linkField);
  }

  for (int p = 0; p < kFieldCount; ++p) {
    const int j = li.fieldOrder[p];
    if (!ValidField(j) || li.fields[j].type != kFieldRelationship) continue;
    char related[255];
    LookupLinkedValue(&state_->info, state_->file.path, buffer, bufferSize, j, related, sizeof related);
    StoreText(j, related, buffer, li);
  }

  for (int p = 0; p < kFieldCount; ++p) {
    const int j = li.fieldOrder[p];
    if (!ValidField(j) || li.fields[j].type != kFieldCalculated) continue;
    if (IsFieldEncrypted(buffer, bufferSize, j, li) || !UsesRelationshipField(j, li)) continue;
    Recalculation::EvaluateCalculatedField(*this, j, L, buffer, position);
  }
}

void CorvalinPDB::CopyRecordBetweenLayouts(int isNew, CorvalinPDB* layout, uint8_t* buffer,
                                           const LinkFilter* link, int applyDefaults, uint32_t position,
                                           int windowSlot, PendingPick* picks) {
  ApplyRecordDefaults(isNew, layout, buffer, link, applyDefaults, position, windowSlot, picks);
}

void CorvalinPDB::ApplyAutomaticValues(int isNew, CorvalinPDB* layout, uint8_t* buffer, uint32_t position) {
  CorvalinPDB* L = layout ? layout : this;
  if (!buffer) return;
  const DbInfoRecord& li = L->state_->info;
  const uint32_t bufferSize = FullRecordSizeOf(li);
  if (li.recordHeadersOn) {
    RecordSyncHeader header;
    if (DecodeImageSyncHeader(buffer, bufferSize, &header)) {
      if (isNew) {
        // A new record takes its serial as it is stored.
        header.serial = static_cast<uint16_t>(state_->info.nextSerial++);
        state_->modified = 1;
      } else {
        StampModified(&header);
      }
      PutRecordSyncHeader(header, buffer);
    }
  }
  // A new record takes its Unique and Link numbers as it is stored, in the order ApplyRecordDefaults
  // named them (the same numbers unless another record took them meanwhile).
  for (int p = 0; isNew && p < kFieldCount; ++p) {
    const int j = li.fieldOrder[p];
    if (!ValidField(j) || (li.fields[j].type != kFieldUnique && li.fields[j].type != kFieldLink)) continue;
    if (IsFieldEncrypted(buffer, bufferSize, j, li)) continue;
    StoreNumber(j, state_->info.nextUniqueValue++, buffer, li);
    state_->modified = 1;
    MarkFieldChanged(j);
  }
  for (int j = 0; j < kFieldCount; ++j) {
    const FieldDefinition& def = li.fields[j];
    switch (def.type) {
      case kFieldDate:
        if ((def.behavior == 2 || def.behavior == 3) && !IsFieldEncrypted(buffer, bufferSize, j, li)) {
          uint8_t value[4];
          TodayValue(value);
          StoreValue(j, value, 4, buffer, li);
          MarkFieldChanged(j);
        }
        break;
      case kFieldTime:
        if (def.behavior == 2 && !IsFieldEncrypted(buffer, bufferSize, j, li)) {
          uint8_t value[4];
          NowValue(value);
          StoreValue(j, value, 4, buffer, li);
          MarkFieldChanged(j);
        }
        break;
      case kFieldExternal:
        SaveExternalField(j, L, this, position, buffer);
        break;
      default:
        break;
    }
  }
}

// ---- Numbers ----

int IsTextValueType(int type) {
  switch (type) {
    case kFieldText:
    case kFieldFloat:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldCalculated:
    case kFieldConditional:
      return 1;
    default:
      return 0;
  }
}

namespace {

// Field j of a record image as a number: stored texts, the text of a Pop-Up item, the text after a Linked
// value's key and (when asked for) the related value of a Relationship field go through `fromText`
// (text, at most n bytes); 4-byte numbers, check boxes and times are taken as stored. A missing or
// encrypted value, or any other type, is 0.
template <typename Number, typename FromText>
Number ReadFieldNumber(const CorvalinPDB& db, const uint8_t* image, int field, uint32_t imageSize,
                       FromText fromText, bool relationshipValues) {
  if (!image || !ValidField(field)) return 0;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, image, imageSize, &length);
  if (offset < 0 || IsFieldEncrypted(image, imageSize, field, db.State().info)) return 0;
  const uint8_t* value = image + offset;
  const size_t n = static_cast<size_t>(length);
  const char* text = reinterpret_cast<const char*>(value);
  const int type = db.State().info.fields[field].type;
  if (IsTextValueType(type)) return fromText(text, n);
  switch (type) {
    case kFieldInteger:
    case kFieldUnique:
    case kFieldDate:
      return n >= 4 ? static_cast<int32_t>(DecodeLE32(value)) : 0;
    case kFieldPopup: {
      if (n < static_cast<size_t>(kRecordKeySize)) return 0;
      RecordKey key;
      DecodeRecordKey(&key, value);
      char item[81] = {};
      db.Popups().PopupItemText(item, sizeof item, field, key);
      return fromText(item, sizeof item);
    }
    case kFieldCheckBox:
      return n >= 1 ? value[0] : 0;
    case kFieldTime:
      return n >= 4 ? TimeFieldSeconds(value) : 0;
    case kFieldLinked:
      return n > static_cast<size_t>(kLinkedKeySize) ? fromText(text + kLinkedKeySize, n - kLinkedKeySize)
                                                     : 0;
    case kFieldRelationship: {
      if (!relationshipValues) return 0;
      char related[40] = {};
      if (LookupLinkedValue(&db.State().info, db.GetFilePath(), image, imageSize, field, related, sizeof related) != 1)
        return 0;
      return fromText(related, sizeof related);
    }
    default:
      return 0;
  }
}

}  // namespace

double FieldNumericValue(const CorvalinPDB& db, const uint8_t* image, int field, int, uint32_t imageSize) {
  auto fromText = [](const char* text, size_t n) -> double {
    if (n == 0 || text[0] == 0) return 0;
    return ParseNumber(NumberText(text, n).text);
  };
  return ReadFieldNumber<double>(db, image, field, imageSize, fromText, true);
}

int32_t FieldIntegerValue(const CorvalinPDB& db, const uint8_t* image, int field, uint32_t imageSize) {
  auto fromText = [](const char* text, size_t n) -> int32_t { return ReadLeadingInteger(text, n); };
  return ReadFieldNumber<int32_t>(db, image, field, imageSize, fromText, false);
}

}  // namespace corvalin
