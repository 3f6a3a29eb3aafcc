/*
 * Follows a field from the owner list window's record into another database. Each follower checks
 * for a free window slot, locates the other file beside the owner's database and writes the record
 * through the window. It then fills the owner slot's LinkFilter, and for Linked and DB Popup
 * fields the shared PendingPick table and a LinkRequest, from the record bytes as written. Finally
 * it asks the DatabaseFiles opener to open the file. Any failed step stops the follower, and a
 * failure after the write leaves the record written.
 */
#include "record_links.h"

#include <QFile>
#include <cstring>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "cp1252_text.h"
#include "database_files.h"
#include "db_list_view.h"
#include "display_text.h"
#include "field_codec.h"
#include "field_values.h"
#include "file_utils.h"
#include "filters.h"
#include "identity.h"
#include "links.h"
#include "main_window.h"
#include "record_image.h"

namespace corvalin {

namespace {

const char kTooMany[] = "There are too many databases already open.";
const char kLinkedMissing[] = "Linked Database is not present in this user's folder!";
const char kLinkMissing[] = "Link Database is not present in this user's folder!";

enum class Kind { kLink, kLinked, kRelationship, kDbPopup };

// The other database's name sits in the definition's number texts, which need not end in a NUL;
// strnlen keeps the copy inside the array.
std::string NameText(const FieldDefinition& def) {
  return std::string(def.numberTexts, strnlen(def.numberTexts, sizeof def.numberTexts));
}

// The slot check and the other file; messages for what is missing. Empty when the follower stops.
std::string LocateOther(const FollowContext& c, const std::string& name, const char* missing) {
  // The slot check comes first, so with no free slot the file is never searched and only one
  // message shows.
  if (c.main->FindFreeWindowSlot() < 0) {
    ShowWindowMessage(*c.main, QString::fromLatin1(kTooMany), QStringLiteral("ERROR"));
    return std::string();
  }
  char path[kPathSize] = {};
  CorvalinPDB* db = c.owner->Database();
  if (!FindDatabaseFile(name.c_str(), db->GetFilePath(), path, sizeof path) || !FileExists(path)) {
    ShowWindowMessage(*c.main, QString::fromLatin1(missing), QStringLiteral("ERROR"));
    return std::string();
  }
  return path;
}

// Writes the record through the window; false (the follower stops) when it was refused or failed.
bool WriteThroughWindow(const FollowContext& c) {
  // Any other write result lets the follower go on.
  const RecordWriteResult written = c.writeRecord();
  return written != RecordWriteResult::kRefused && written != RecordWriteResult::kWriteFailed &&
         written != RecordWriteResult::kNoRecord;
}

// The key of the stored record, or zeros when it has no sync header.
RecordKey StoredRecordKey(const CorvalinPDB& db, const uint8_t* buffer, uint32_t index) {
  RecordSyncHeader header;
  RecordKey key;
  // The database's header for the index comes first; the header decoded from the buffer image is
  // the fallback.
  if (db.GetRecordHeader(index, &header) || DecodeImageSyncHeader(buffer, db.FullRecordSize(), &header))
    RecordKeyOfHeader(header, &key);
  return key;
}

FollowResult Open(const FollowContext& c, const std::string& path, const LinkRequest& request) {
  // Only a DatabaseFiles opener can open a linked database. The new list window is bound to the
  // owner's window slot, and any non-zero result counts as refused.
  auto* files = dynamic_cast<DatabaseFiles*>(c.opener);
  if (!files) return FollowResult::kNothing;
  const int result = files->OpenLinkedDatabase(*c.main, FromCp1252(path), c.show, request, c.owner->WindowSlot());
  return result == 0 ? FollowResult::kOpened : FollowResult::kRefused;
}

FollowResult Follow(const FollowContext& c, int field, Kind kind) {
  if (!c.main || !c.owner || !c.owner->Database() || !c.owner->WorkRecord() || field < 0 || field >= kFieldCount)
    return FollowResult::kNothing;
  CorvalinPDB& db = *c.owner->Database();
  const FieldDefinition& def = db.GetInfo().fields[field];
  const std::string path = LocateOther(c, NameText(def), kind == Kind::kLinked ? kLinkMissing : kLinkedMissing);
  // LocateOther gives an empty path in both failures, so the slot is asked again to tell which one
  // it was.
  if (path.empty()) return c.main->FindFreeWindowSlot() < 0 ? FollowResult::kNoSlot : FollowResult::kNoFile;
  if (!WriteThroughWindow(c)) return FollowResult::kNotWritten;

  // The tables, from the record as it was written.
  uint8_t* buffer = c.owner->WorkRecord();
  const uint32_t size = db.FullRecordSize();
  const uint32_t index = c.recordIndex();
  LinkFilter* entry = c.main->Links().Entry(c.owner->WindowSlot());
  // A missing filter entry stops here with the record already written.
  if (!entry) return FollowResult::kNothing;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, buffer, size, &length);
  // A field with no data (offset below zero) leaves value null, and the codes below then fall back
  // to 0.
  const uint8_t* value = offset >= 0 ? buffer + offset : nullptr;
  entry->linkField = def.formulaHeader2;
  entry->parentRecord = static_cast<int32_t>(index);
  entry->positionRequest[0] = c.recordMode;
  entry->positionRequest[1] = c.formId;
  LinkRequest request;
  const int source = def.displayField();  // the source field (byte 4 of the definition)
  switch (kind) {
    case Kind::kLink:
      // The link code is the field's first four bytes read little-endian; a value shorter than
      // four bytes gives 0.
      entry->linkCode = value && length >= 4 ? static_cast<int32_t>(DecodeLE32(value)) : 0;
      entry->parentKey = StoredRecordKey(db, buffer, index);
      std::memset(entry->linkText, 0, sizeof entry->linkText);
      if (source >= 0) FormatFieldValue(db, buffer, source, entry->linkText, 255, 1, 1);
      break;
    case Kind::kLinked: {
      entry->linkCode = kLinkLinkedPick;
      entry->parentKey = StoredRecordKey(db, buffer, index);
      std::memset(entry->linkText, 0, sizeof entry->linkText);
      if (source >= 0) FormatFieldValue(db, buffer, source, entry->linkText, 255, 1, 0);
      PendingPick& picks = c.main->Links().pick;
      // Every pending pick text is cleared. Only a window slot below kPickWindowSlots records
      // which field asked for the pick.
      for (PendingPickEntry& e : picks.entries) std::memset(e.text, 0, sizeof e.text);
      picks.entries[0].length = FieldDataLength(field, db);
      if (c.owner->WindowSlot() >= 0 && c.owner->WindowSlot() < kPickWindowSlots)
        picks.linkedPickField[c.owner->WindowSlot()] = field;
      request.kind = 1;
      request.field = def.formulaHeader2;
      request.linkNumber = value && length >= 4 ? DecodeLE32(value) : 0;
      request.recordKey = entry->parentKey;
      break;
    }
    case Kind::kDbPopup: {
      entry->linkCode = kLinkDbPopupPick;
      entry->parentKey = RecordKey();
      PendingPick& picks = c.main->Links().pick;
      PendingPickEntry& first = picks.entries[0];
      std::memset(first.text, 0, sizeof first.text);
      // Copies the value up to its first NUL, at most its length and one byte short of the text
      // array, so the zeroed text stays NUL-ended; for example, a 10-byte field holding "Red"
      // followed by a NUL copies 3 bytes.
      if (value && length > 0)
        std::memcpy(first.text, value, strnlen(reinterpret_cast<const char*>(value),
                                               std::min<size_t>(static_cast<size_t>(length), sizeof first.text - 1)));
      first.length = FieldDataLength(field, db);
      first.field = field;
      first.sourceField = def.formulaHeader2;
      CollectDbPopupGroup(picks, field, db);
      request.kind = 2;
      request.field = def.formulaHeader2;
      request.text = FromCp1252(first.text);
      break;
    }
    case Kind::kRelationship: {
      entry->linkCode = kLinkRelationship;
      std::memset(entry->linkText, 0, sizeof entry->linkText);
      const int related = def.keyField();
      int relatedLength = 0;
      const int at = related >= 0 ? FieldOffsetAndLength(related, buffer, size, &relatedLength) : -1;
      if (at >= 0 && relatedLength > 0) {
        // At most 254 of the key field's bytes go into the cleared link text. When that field is a
        // Link, the stored record key is written over them from byte 4 on.
        std::memcpy(entry->linkText, buffer + at, std::min<size_t>(static_cast<size_t>(relatedLength), 254));
        if (db.GetInfo().fields[related].type == kFieldLink)
          EncodeRecordKeyTo(StoredRecordKey(db, buffer, index), reinterpret_cast<uint8_t*>(entry->linkText) + 4);
      }
      break;
    }
  }
  // A Relationship leaves the request at its defaults and passes its value through the link text.
  return Open(c, path, request);
}

}  // namespace

FollowResult FollowLink(const FollowContext& c, int field) { return Follow(c, field, Kind::kLink); }
FollowResult FollowLinked(const FollowContext& c, int field) { return Follow(c, field, Kind::kLinked); }
FollowResult FollowRelationship(const FollowContext& c, int field) { return Follow(c, field, Kind::kRelationship); }
FollowResult FollowDbPopup(const FollowContext& c, int field) { return Follow(c, field, Kind::kDbPopup); }

// Field types other than these four give kNothing without any message or write.
FollowResult FollowField(const FollowContext& c, int field) {
  if (!c.owner || !c.owner->Database() || field < 0 || field >= kFieldCount) return FollowResult::kNothing;
  switch (c.owner->Database()->GetInfo().fields[field].type) {
    case kFieldLink: return FollowLink(c, field);
    case kFieldLinked: return FollowLinked(c, field);
    case kFieldDbPopup: return FollowDbPopup(c, field);
    case kFieldRelationship: return FollowRelationship(c, field);
    default: return FollowResult::kNothing;
  }
}

FollowResult JumpToOtherDatabase(const FollowContext& c, const QString& name) {
  if (!c.main || !c.owner || !c.owner->Database()) return FollowResult::kNothing;
  const std::string path = LocateOther(c, ToCp1252(name), kLinkedMissing);
  if (path.empty()) return c.main->FindFreeWindowSlot() < 0 ? FollowResult::kNoSlot : FollowResult::kNoFile;
  if (!WriteThroughWindow(c)) return FollowResult::kNotWritten;
  LinkFilter* entry = c.main->Links().Entry(c.owner->WindowSlot());
  if (!entry) return FollowResult::kNothing;
  // Only the parent record and the position request are set here; no field bytes are read, and the
  // request goes out with its defaults.
  entry->parentRecord = static_cast<int32_t>(c.recordIndex());
  entry->linkField = -1;
  entry->linkCode = kLinkNone;  // no filter left over from an earlier link
  entry->positionRequest[0] = c.recordMode;
  entry->positionRequest[1] = c.formId;
  return Open(c, path, LinkRequest());
}

}  // namespace corvalin
