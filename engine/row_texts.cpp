// Row-header mode, records as rows of texts, the exchange form of typed text, and new databases made
// from table columns.
#include "row_texts.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "internal/record_access.h"
#include "dates.h"
#include "display_text.h"
#include "engine_context.h"
#include "field_values.h"
#include "formulas.h"
#include "identity.h"
#include "record_image.h"
#include "given_values.h"
#include "internal/field_bytes.h"

namespace corvalin {

namespace {

constexpr uint32_t kUniqueNumberBase = 100000000;

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal texts, ASCII letters compared without regard to case.
bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return *a == *b;
}

// The decimal mark of the exchange texts: the system's (the tables' import writes its numbers so).
char ExchangeDecimalMark() {
  LocaleFormats formats;
  if (Engine().host) Engine().host->GetLocaleFormats(formats);
  return formats.decimalSeparator != '\0' ? formats.decimalSeparator : '.';
}

// A definition of the layout that is not in use: no type, no name.
FieldDefinition UnusedField() {
  FieldDefinition f;
  f.setDisplayField(-1);
  f.setPreviousRecordField(-1);
  return f;
}

// One of the two row-header fields of the exposed layout: a Text field of 150 characters that the list
// does not show.
FieldDefinition RowHeaderField(const char* name) {
  FieldDefinition f = UnusedField();
  f.type = kFieldText;
  f.length = kRowHeaderTextLength;
  f.exportFlag = 0;
  f.editorVisible = 1;
  f.encrypted = 0;
  CopyTextBounded(f.name, sizeof f.name, name);
  return f;
}

// A field order whose entries come from `from` in order, each mapped by `map` (-1 drops it), made a
// whole order again by appending the field numbers it lacks in ascending order.
template <typename Map>
void RebuildFieldOrder(const uint8_t (&from)[kFieldCount], uint8_t (&to)[kFieldCount], int start, Map map) {
  bool present[kFieldCount] = {};
  for (int p = 0; p < start; ++p) present[to[p]] = true;
  int k = start;
  for (int p = 0; p < kFieldCount && k < kFieldCount; ++p) {
    const int f = from[p] < kFieldCount ? map(from[p]) : -1;
    if (f < 0 || f >= kFieldCount || present[f]) continue;
    present[f] = true;
    to[k++] = static_cast<uint8_t>(f);
  }
  for (int f = 0; f < kFieldCount && k < kFieldCount; ++f)
    if (!present[f]) to[k++] = static_cast<uint8_t>(f);
}

// The header that a row's "rhdrid_" and "rhdrinfo_" texts give; false when either does not read.
bool HeaderFromTexts(const char* idText, const char* infoText, RecordSyncHeader* header) {
  RecordSyncHeader idPart, infoPart;
  if (!ParseRecordInfoText(idText, &idPart, 1) || !ParseRecordInfoText(infoText, &infoPart, 0)) return false;
  *header = infoPart;
  std::memcpy(header->id, idPart.id, sizeof header->id);
  header->created = idPart.created;
  header->serial = idPart.serial;
  return true;
}

}  // namespace

// ---- Rows ----

void RowTexts::Allocate(int k, int largest) {
  if (k < 0 || k >= kSlots) return;
  if (largest < 0) largest = 0;
  texts_[k] = std::make_unique<char[]>(static_cast<size_t>(largest) + 1);
  largest_[k] = largest;
  hasValue_[k] = false;
}

void RowTexts::Free(int k) {
  if (k < 0 || k >= kSlots) return;
  texts_[k].reset();
  largest_[k] = 0;
  hasValue_[k] = false;
}

void RowTexts::FreeAll() {
  for (int k = 0; k < kSlots; ++k) Free(k);
}

void RowTexts::ClearTexts() {
  for (int k = 0; k < kSlots; ++k)
    if (texts_[k]) texts_[k][0] = '\0';
  if (anyValue_) {
    std::fill(std::begin(hasValue_), std::end(hasValue_), false);
    anyValue_ = false;
  }
}

bool RowTexts::SetText(int k, const char* text, size_t length) {
  if (!HasBuffer(k)) return false;
  hasValue_[k] = false;
  CopyTextBounded(texts_[k].get(), static_cast<size_t>(largest_[k]) + 1, text, length);
  return true;
}

bool RowTexts::SetValue(int k, const uint8_t value[4]) {
  if (!HasBuffer(k) || !value) return false;
  std::memcpy(values_[k], value, sizeof values_[k]);
  texts_[k][0] = '\0';
  hasValue_[k] = true;
  anyValue_ = true;
  return true;
}

// ---- Row-header mode ----

bool CorvalinPDB::SetRowHeaderMode(bool on) {
  if (on && !state_->settings.rowHeaderMode && state_->loaded) return false;
  state_->settings.rowHeaderMode = on;
  if (on && !state_->settings.exposedLayout) HandleRowHeader(true);
  return true;
}

void CorvalinPDB::HandleRowHeader(bool hide) {
  if (!state_->settings.rowHeaderMode) return;
  if (!state_->settings.exposedLayout) state_->settings.exposedLayout = std::make_unique<DbInfoRecord>();
  DbInfoRecord& exposed = *state_->settings.exposedLayout;
  exposed = state_->info;
  if (hide) {
    // The object held the table's layout: the database's fields start at place 2 of it.
    for (int j = 0; j < kExposedFieldCount; ++j) {
      state_->info.fields[j] = exposed.fields[j + kRowHeaderColumns];
      state_->info.popupSorted[j] = exposed.popupSorted[j + kRowHeaderColumns];
      state_->info.fieldTable3[j] = exposed.fieldTable3[j + kRowHeaderColumns];
    }
    for (int j = kExposedFieldCount; j < kFieldCount; ++j) {
      state_->info.fields[j] = UnusedField();
      state_->info.popupSorted[j] = 0;
      state_->info.fieldTable3[j] = 0;
    }
    // The row-header fields leave the order, every other entry moves down two.
    RebuildFieldOrder(exposed.fieldOrder, state_->info.fieldOrder, 0,
                      [](int f) { return f < kRowHeaderColumns ? -1 : f - kRowHeaderColumns; });
    return;
  }
  for (int j = 0; j < kExposedFieldCount; ++j) {
    exposed.fields[j + kRowHeaderColumns] = state_->info.fields[j];
    exposed.popupSorted[j + kRowHeaderColumns] = state_->info.popupSorted[j];
    exposed.fieldTable3[j + kRowHeaderColumns] = state_->info.fieldTable3[j];
  }
  exposed.fields[0] = RowHeaderField(kRowIdColumnName);
  exposed.fields[1] = RowHeaderField(kRowInfoColumnName);
  for (int j = 0; j < kRowHeaderColumns; ++j) {
    exposed.popupSorted[j] = 0;
    exposed.fieldTable3[j] = 0;
    exposed.fieldOrder[j] = static_cast<uint8_t>(j);
  }
  // The row-header fields come first; fields 99 and 100, which the table does not see, leave the order.
  RebuildFieldOrder(state_->info.fieldOrder, exposed.fieldOrder, kRowHeaderColumns,
                    [](int f) { return f < kExposedFieldCount ? f + kRowHeaderColumns : -1; });
}

const DbInfoRecord& CorvalinPDB::LayoutImage(bool ownLayout) const {
  return state_->settings.rowHeaderMode && !ownLayout && state_->settings.exposedLayout ? *state_->settings.exposedLayout : state_->info;
}

// ---- Rows of texts ----

void GetRowTexts(const CorvalinPDB& db, RowTexts& row) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(row.record, &size);
  if (!image) return;
  GetRowTextsOfImage(db, image, size, row);
}

void GetRowTextsOfImage(const CorvalinPDB& db, const uint8_t* image, uint32_t size, RowTexts& row) {
  int first = 0;
  if (db.RowHeaderMode()) {
    RecordSyncHeader header;
    const bool hasHeader = DecodeImageSyncHeader(image, size, &header);
    for (int k = 0; k < kRowHeaderColumns; ++k)
      if (row.HasBuffer(k)) {
        row.Buffer(k)[0] = '\0';
        if (hasHeader) FormatRecordInfo(header, row.Buffer(k), static_cast<size_t>(row.Largest(k)) + 1, k == 0 ? 1 : 0);
      }
    first = kRowHeaderColumns;
  }
  int offsets[kFieldCount], lengths[kFieldCount];
  FieldOffsetsAndLengths(image, size, kFieldCount, offsets, lengths);
  for (int k = first; k < RowTexts::kSlots; ++k) {
    if (!row.HasBuffer(k)) continue;
    const int j = k - first;
    char* out = row.Buffer(k);
    const size_t outSize = static_cast<size_t>(row.Largest(k)) + 1;
    out[0] = '\0';
    switch (db.State().info.fields[j].type) {
      case kFieldNotUsed:
      case kFieldImage:
      case kFieldHeading:
      case kFieldRelationship:
      case kFieldExternal:
        continue;
      default:
        break;
    }
    // The export form: Link and Linked values as number and record id text, encrypted values empty
    // (Integer ones as 'X's).
    FieldTextAt(db, {image, size, j, offsets[j], lengths[j]}, out, outSize, 1, 0);
  }
}

int AddRowFromTexts(CorvalinPDB& db, const RowTexts& row, std::string* refused) {
  if (db.RowHeadersRefused()) return -1;  // no room for the header the row carries
  return GuardMemory(0, [&]() -> int {
    const LayoutPin pin(db.State().info);  // storing values changes no field's type or length
    const uint32_t size = db.FullRecordSize();
    // One buffer a thread for all rows (as large as the largest record yet).
    thread_local std::vector<uint8_t> kept;
    if (kept.size() < size) kept.resize(size);
    uint8_t* buffer = kept.data();
    InitRecordBuffer(buffer, db.State().info, size);
    // A row that carries its header keeps it: it uses up no serial and takes no stamp of its own.
    RecordSyncHeader carried;
    const bool carries = db.RowHeaderMode() && HeaderFromTexts(row.Text(0), row.Text(1), &carried);
    if (db.State().info.recordHeadersOn) {
      RecordSyncHeader header = carried;
      if (!carries) db.NewRecordSyncHeader(&header);
      PutRecordSyncHeader(header, buffer);
    }
    const int first = db.RowHeaderMode() ? kRowHeaderColumns : 0;
    const DbInfoRecord& info = db.State().info;
    // A Not Used field has no slot: SetFieldFromText leaves it alone.
    for (int k = first; k < RowTexts::kSlots; ++k) {
      const int j = k - first;
      const int type = info.fields[j].type;
      if (type == kFieldNotUsed) continue;
      const bool stored = type == kFieldInteger || ((type == kFieldDate || type == kFieldTime) && db.SqlTextForm());
      if (stored && row.HasValue(k)) {
        if (FieldDataLength(j, info) <= 0) continue;
        StoreFieldBytes(j, row.Value(k), 4, buffer, info);
        db.MarkFieldChanged(j);
      } else if (FieldDataLength(j, info) > 0) {
        // A value the field does not hold refuses the row, naming the field: nothing is stored in its
        // place (no empty value, no part of a Note).
        std::string why;
        if (SetFieldFromText(db, j, row.Text(k), nullptr, buffer, &why) != 1) {
          if (why.empty()) why = TooLongToEncipherSentence(info.fields[j]);  // (the only refusal without words)
          if (refused) *refused = why;
          return kRowValueRefused;
        }
      }
    }
    uint32_t index = kAppendIndex;
    if (!RecordAccess::Put(db, &index, buffer, 0, carries ? 0 : 1)) return 0;
    if (db.RowHeaderMode()) {
      RecordSyncHeader header = carried;
      if (!carries) {
        db.NewRecordSyncHeader(&header);
        header.flags |= kRowWithoutHeaderFlag;
      }
      db.SetRecordHeader(index, header);
    }
    return 1;
  });
}

bool NewRowHeaderTexts(CorvalinPDB& db, char* idText, size_t idSize, char* infoText, size_t infoSize) {
  RecordSyncHeader header;
  db.NewRecordSyncHeader(&header);
  FormatRecordInfo(header, idText, idSize, 1);
  FormatRecordInfo(header, infoText, infoSize, 0);
  return true;
}

int CorvalinPDB::MarkRecordDirtyEx(uint32_t i, bool stamp) {
  RecordEntry* entry = EntryAt(i);
  if (!entry || !entry->image) return 0;
  // The attribute and the header are saved: marked when either changes (a record marked and stamped
  // within the same minute already changes nothing).
  if (!(entry->attributes & 0x40)) state_->modified = 1;
  entry->attributes |= 0x40;
  if (stamp && HasSyncHeader(entry->image.get(), entry->size)) {
    RecordSyncHeader header;
    DecodeRecordSyncHeader(&header, entry->image.get() + 1);
    const uint32_t before = header.modified;
    StampModified(&header);
    if (header.modified != before) state_->modified = 1;
    EncodeRecordSyncHeader(header, entry->image.get() + 1);
  }
  return 1;
}

void CorvalinPDB::RequestFullRecalculation() {
  state_->info.pendingRecalc = kFullRecalculationMark;
  state_->modified = 1;
}

void CorvalinPDB::SetEmptyRecordKey(uint8_t key[kRecordKeySize]) {
  RecordKey empty;
  corvalin::SetEmptyRecordKey(&empty);
  EncodeRecordKey(empty, key);
}

void CorvalinPDB::SetEmptyRecordKey(RecordKey* key) { corvalin::SetEmptyRecordKey(key); }

void CorvalinPDB::LogError(const char* format, ...) {
  if (!format) {
    EngineTrace("");
    return;
  }
  char text[kTraceTextLimit + 1];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  EngineTrace(text);
}

// ---- Typed text in the exchange form ----

int SetFieldFromExchangeText(CorvalinPDB& db, int field, const char* text, const DbInfoRecord& layout,
                             uint8_t* buffer, std::string* why) {
  const int slotSize = FieldDataLength(field, layout);
  if (!text || !buffer || slotSize <= 0) return 0;  // no field j, or no slot for it
  const FieldDefinition& def = layout.fields[field];
  const size_t slot = static_cast<size_t>(slotSize);
  // A value the engine's rule of a given value refuses (a Float text that is no number the field holds,
  // a date or a time that is none) leaves the buffer as it was, with the rule's sentence in the trace.
  auto refused = [&db, why](const StoredForm& form) {
    db.LogError("%s", form.message.c_str());
    if (why) *why = form.message;
    return 0;
  };
  switch (def.type) {
    case kFieldText:
    case kFieldDbPopup:
      StoreFieldBytes(field, text, strnlen(text, slot - 1), buffer, layout);
      break;
    case kFieldFloat: {
      // The whole text: the rule refuses what the field cannot hold.
      const StoredForm form = StoredFormOf(layout, field, GivenTextOrNone(text), ExchangeDecimalMark());
      if (form.Refused()) return refused(form);
      PutStoredForm(field, form, buffer, layout);
      break;
    }
    case kFieldNote: {
      // A Note keeps the 2,000 characters every writer's does: a longer text is refused naming the field,
      // never cut without a word. Its text is kept as given (a table's line breaks as they come).
      const size_t length = std::strlen(text), room = TextRoomOf(def);
      if (length > room) {
        StoredForm form;
        form.refusal = ValueRefusal::kOutOfRange;
        form.message = "The value for the Note field \"" + std::string(def.name, strnlen(def.name, sizeof def.name)) +
                       "\" has " + std::to_string(length) + " characters, more than the " + std::to_string(room) +
                       " the field keeps.";
        return refused(form);
      }
      StoreFieldBytes(field, text, std::min(length, slot - 1), buffer, layout);
      break;
    }
    case kFieldPopup: {
      // No item for an empty text or "No Value"; a text that matches no item (case counts) becomes a new
      // one while the list has room, and no item when it is full.
      RecordKey key;
      CorvalinPDB::SetEmptyRecordKey(&key);
      db.Popups().PopupKeyForText(field, text, &key);
      uint8_t bytes[kRecordKeySize];
      EncodeRecordKey(key, bytes);
      StoreFieldBytes(field, bytes, sizeof bytes, buffer, layout);
      break;
    }
    case kFieldCheckBox: {
      // As every writer reads a Check-Box's text: "true" or "false" in any case, 0 or 1; no text is an
      // empty box, any other text is refused.
      const StoredForm form = StoredFormOf(layout, field, GivenTextOrNone(text), ExchangeDecimalMark());
      if (form.Refused()) return refused(form);
      PutStoredForm(field, form, buffer, layout);
      break;
    }
    case kFieldUnique: {
      const int32_t n = ReadLeadingInteger(text, std::strlen(text));
      uint32_t value = static_cast<uint32_t>(n);
      uint32_t next = db.State().info.nextUniqueValue;
      if (n == 0) value = next++;
      // A number above the counter moves it on; one of the handheld's numbers (100,000,000 and the
      // counter) moves it to what follows its counter part, unless it is that far ahead already.
      if (value > next) {
        if (n <= static_cast<int32_t>(kUniqueNumberBase))
          next = value + 1;
        else if (!(value < next + kUniqueNumberBase))
          next = value - (kUniqueNumberBase - 1);
      } else if (value == next) {
        next += 1;
      }
      db.Layout().HandOutUniqueValuesBelow(next);
      uint8_t bytes[4];
      EncodeLE32(bytes, value);
      StoreFieldBytes(field, bytes, 4, buffer, layout);
      break;
    }
    case kFieldDate:
    case kFieldTime: {
      // Year-month-day and hour:minute:second; no text, "NO DATE" and "No Time" (what our programs write
      // for no value) are no value; a text that is no date or no time of day is refused, named as given.
      const StoredForm form = StoredFormOf(layout, field, ExchangeMomentOf(def.type, text));
      if (form.Refused()) return refused(form);
      PutStoredForm(field, form, buffer, layout);
      break;
    }
    case kFieldLink:
    case kFieldLinked: {
      // "number, id text": the link number (0 without a comma) and, for Linked, the parent's key.
      const char* comma = std::strchr(text, ',');
      uint8_t value[kLinkedKeySize + 1] = {};
      EncodeLE32(value, comma ? static_cast<uint32_t>(ReadLeadingInteger(text, std::strlen(text))) : 0);
      if (def.type == kFieldLink) {
        StoreFieldBytes(field, value, 4, buffer, layout);
        break;
      }
      RecordSyncHeader parent;
      if (comma && comma[1] && ParseRecordInfoText(comma + 2, &parent, 1)) {
        RecordSyncHeader key;  // id, creation stamp and serial; the other header bytes 0
        std::memcpy(key.id, parent.id, sizeof key.id);
        key.created = parent.created;
        key.serial = parent.serial;
        uint8_t bytes[kSyncHeaderSize];
        EncodeRecordSyncHeader(key, bytes);
        std::memcpy(value + 4, bytes, kLinkedKeySize - 4);
      }
      StoreFieldBytes(field, value, sizeof value, buffer, layout);
      break;
    }
    case kFieldInteger:
      return -1;  // the common form
    default:  // Not Used, Image, Heading, Calculated, Relationship, Conditional, External: no text
      return 1;
  }
  db.MarkFieldChanged(field);
  return 1;
}

// ---- New databases from table columns ----

std::unique_ptr<CorvalinPDB> NewDatabaseFromColumns(const FieldDescriptionList* list) {
  if (!list) return nullptr;
  std::unique_ptr<CorvalinPDB> db = NewDatabaseObject();
  if (!db) return nullptr;
  char name[sizeof list->databaseName + 1];
  CopyTextBounded(name, sizeof name, list->databaseName, sizeof list->databaseName);
  db->SetName(name);
  for (int k = 0; k < kFieldCount; ++k) {
    const FieldDescription& d = list->fields[k];
    FieldDefinition f = db->State().info.fields[k];
    f.type = d.type >= kFieldNotUsed && d.type <= kFieldExternal ? d.type : kFieldNotUsed;
    f.length = std::clamp<int32_t>(d.size, 0, 32767);
    if (f.type == kFieldFloat && (d.size < 0 || d.size > 4)) f.length = 2;
    f.exportFlag = d.shown;
    f.editorVisible = d.second;
    CopyTextBounded(f.name, sizeof f.name, d.name, sizeof d.name);
    db->Layout().SetFieldDefinition(k, f);
  }
  if (EqualsNoCase(db->State().info.fields[0].name, kRowIdColumnName)) db->SetRowHeaderMode(true);
  return db;
}

// ---- 24-bit values ----

uint32_t GetUInt24(const uint8_t bytes[3], bool highFirst) {
  return highFirst ? DecodeBE24(bytes) : DecodeLE24(bytes);
}

void PutUInt24(uint32_t value, uint8_t bytes[3], bool highFirst) {
  if (highFirst)
    EncodeBE24(bytes, value);
  else
    EncodeLE24(bytes, value);
}

}  // namespace corvalin
