// Record editing: the rows shown, read-only values, reading a record for editing and storing it back.
#include "record_edit_rules.h"

#include "bytes.h"
#include "corvalin_pdb.h"
#include "encryption.h"
#include "engine_context.h"
#include "identity.h"
#include "record_image.h"
#include "security.h"
#include "sort.h"

namespace corvalin {

const char kBadPasswordText[] = "ERROR: Password does not properly decrypt this data.  Please Try again.";

bool EditorShowsField(const DbInfoRecord& info, int field) {
  if (field < 0 || field >= kFieldCount) return false;
  const FieldDefinition& def = info.fields[field];
  return def.editorVisible && def.type > kFieldNotUsed && def.type <= kFieldExternal;
}

EditorRowKind EditorRowKindOf(int type) {
  switch (type) {
    case kFieldText:
    case kFieldInteger:
    case kFieldFloat:
    case kFieldNote:
    case kFieldDbPopup: return EditorRowKind::kTyped;
    case kFieldPopup: return EditorRowKind::kPopup;
    case kFieldCheckBox: return EditorRowKind::kCheckBox;
    case kFieldDate:
    case kFieldTime: return EditorRowKind::kDateTime;
    case kFieldUnique:
    case kFieldCalculated:
    case kFieldConditional: return EditorRowKind::kShownValue;
    case kFieldLink:
    case kFieldLinked:
    case kFieldRelationship:
    case kFieldExternal: return EditorRowKind::kLinkButton;
    case kFieldImage: return EditorRowKind::kImage;
    case kFieldHeading: return EditorRowKind::kHeading;
    default: return EditorRowKind::kNone;
  }
}

bool EditorRowHasList(int type) {
  const EditorRowKind kind = EditorRowKindOf(type);
  return kind == EditorRowKind::kTyped || kind == EditorRowKind::kPopup || kind == EditorRowKind::kDateTime;
}

bool EditorHidesValue(const DbInfoRecord& info, const uint8_t* buffer, uint32_t size, int field) {
  if (field < 0 || field >= kFieldCount) return false;
  const int type = info.fields[field].type;
  return type != kFieldLink && type != kFieldHeading && IsFieldEncrypted(buffer, size, field, info);
}

bool RecordValuesReadOnly(const DbInfoRecord& info, bool isNew) {
  return !isNew && AccessLevelOf(info, kOpEditRecords) == kAccessViewOnly;
}

bool RecordValuesReadOnly(const CorvalinPDB& db, bool isNew) { return RecordValuesReadOnly(db.GetInfo(), isNew); }

std::string RecordCreatorText(const RecordSyncHeader& header) {
  std::string text = std::to_string(DecodeLE32(header.id));
  if (header.id[4] != 0) text += static_cast<char>(header.id[4]);
  return text;
}

bool ReadRecordForEdit(CorvalinPDB& db, uint8_t* buffer, bool isNew, uint32_t index,
                       const std::function<void()>& badPassword) {
  if (!buffer) return false;
  // Marks left by an edit that was cancelled would take their fields from the buffer at the next store.
  for (int j = 0; j < kFieldCount; ++j) db.ClearFieldChanged(j);
  const uint32_t size = db.FullRecordSize();
  InitRecordBuffer(buffer, db, size);
  if (isNew) return true;
  if (!db.ExpandRecord(index, buffer)) return false;
  RecordSyncHeader header;
  if (db.GetInfo().encryptionMode != kEncryptOnRecordClose || !DecodeImageSyncHeader(buffer, size, &header) ||
      !(header.flags & kRecordEncryptedFlag))
    return true;
  // Deciphering clears the header's flag; a wrong password is told and asked for again.
  EngineHost& host = *Engine().host;
  for (int result = DecryptRecordInteractive(db, buffer, host); result == 0;
       result = DecryptRecordInteractive(db, buffer, host))
    if (badPassword) badPassword();
  return true;  // deciphered, or cancelled: the record stays enciphered
}

FieldMask ChangedFieldMarks(const CorvalinPDB& db) {
  FieldMask marks;
  for (int j = 0; j < kFieldCount; ++j)
    if (db.IsFieldChanged(j)) marks.set(static_cast<size_t>(j));
  return marks;
}

bool StoreEditedRecord(CorvalinPDB& db, uint8_t* buffer, bool isNew, uint32_t* index, int stamp,
                       const uint8_t* source, uint32_t sourceSize) {
  if (!buffer || !index) return false;
  const uint32_t before = *index;
  db.ApplyAutomaticValues(isNew ? 1 : 0, nullptr, buffer, before);
  db.RecalculateRecordFields(nullptr, buffer, before);
  // Enciphering (which sets the header's flag; nothing when the record has no header or is enciphered)
  // follows the recalculation, so that calculated values come from the plain values.
  if (db.GetInfo().encryptionMode == kEncryptOnRecordClose) {
    // A marked value stored longer than the buffer holds keeps the record plain rather than cut.
    uint32_t readSize = sourceSize;
    const uint8_t* read = source ? source : (isNew ? nullptr : db.GetRecordImage(before, &readSize));
    EncryptRecordInteractive(db, buffer, *Engine().host, read, read ? readSize : 0);
  }
  uint32_t stored = before;
  const int resort = (isNew || SortFieldChanged(db)) ? 1 : 0;
  if (PutRecordKeepingValues(db, &stored, buffer, resort, stamp, ChangedFieldMarks(db), source, sourceSize) != 1)
    return false;
  *index = stored;
  db.RecalculateAfterChange(before == kAppendIndex ? stored : before, stored);
  return true;
}

}  // namespace corvalin
