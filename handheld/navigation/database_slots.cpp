// Pushing databases into the next slot and following fields into them.
#include "database_slots.h"

#include <cstring>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "display_text.h"
#include "field_values.h"
#include "file_utils.h"
#include "filters.h"
#include "identity.h"
#include "pdb_format.h"
#include "record_image.h"
#include "search.h"
#include "views.h"

namespace corvalin::handheld {

namespace {

// The engine's link-filter entry of slot k follows its return entry, so that the database of slot
// k + 1 (bound to its slot window, which links to slot k) is filtered by it.
void PublishReturnEntry(AppState& state, int slot) {
  // A slot without a link-filter entry publishes nothing.
  LinkFilter* entry = state.Links.Entry(slot);
  if (!entry) return;
  const SlotReturnEntry& r = state.SlotReturnStack[slot];
  *entry = LinkFilter();
  entry->linkCode = r.linkKind;
  // With no link the field is -1; otherwise the field of the return entry is the one the filter
  // matches.
  entry->linkField = r.linkKind == kLinkNone ? -1 : static_cast<int32_t>(r.returnField);
  entry->parentRecord = r.returnRecord;
  entry->parentKey = r.returnKey;
  // The assert keeps linkText able to hold all of returnText but its last byte; the copy takes the
  // smaller size, so neither buffer is overrun.
  static_assert(sizeof entry->linkText >= sizeof r.returnText - 1);
  std::memcpy(entry->linkText, r.returnText, std::min(sizeof entry->linkText, sizeof r.returnText));
}

// The record key of a record image's sync header; zeros without one.
RecordKey KeyOfImage(const uint8_t* image, uint32_t size) {
  // A null image or an image with no decodable sync header gives the all-zero key.
  RecordKey key{};
  RecordSyncHeader header;
  if (image && DecodeImageSyncHeader(image, size, &header)) RecordKeyOfHeader(header, &key);
  return key;
}

}  // namespace

int PushDatabaseSlot(HandheldApp& app, const std::string& path, const SlotPushContext& context) {
  AppState& state = app.State();
  // The last slot is in use: nothing changes, the caller's window stays.
  if (state.CurrentSlot >= AppState::kSlots - 1) return -1;
  const int from = state.CurrentSlot;
  const int to = from + 1;
  // When another slot already holds this file, its object is shared, so two slots point at one
  // database and nothing is opened again.
  CorvalinPDB* open = FindOpenDatabaseByPath(state, path);
  if (open) {
    state.DatabaseSlots[to] = open;
  } else {
    // A new object, opened with the checks of the database list (file kind, access level and password,
    // a database kept enciphered deciphered with its password).
    auto db = std::make_unique<CorvalinPDB>();
    // The new object is put in slot `to`, and CurrentSlot is moved there while the file opens, so
    // OpenDatabaseFile works on that slot; the slot's cipher password is cleared first so no
    // earlier password carries over.
    state.DatabaseSlots[to] = db.get();
    state.CurrentSlot = to;
    std::memset(state.SlotEncryptionPasswords[to], 0, sizeof state.SlotEncryptionPasswords[to]);
    const int opened = app.OpenDatabaseFile(path);
    // The caller's slot is made current again before the result is checked, so a failed open
    // leaves `from` current.
    state.CurrentSlot = from;
    if (opened != 1) {
      // On failure the filter table is unbound from the object, the slot emptied and `from` bound
      // again; the unique_ptr then deletes the object.
      db->BindFilterTable(nullptr);
      state.DatabaseSlots[to] = nullptr;
      app.BindFilterTable(from);
      return -1;
    }
    // Once opened, the slot pointer owns the object, so the unique_ptr gives it up.
    db.release();
  }
  CorvalinPDB* db = state.DatabaseSlots[to];
  // The slot left publishes its return entry, which becomes the link filter of the slot entered.
  PublishReturnEntry(state, from);
  // The entered slot's own entry is cleared, so it filters nothing until it is left in turn.
  if (LinkFilter* own = state.Links.Entry(to)) *own = LinkFilter();
  state.CurrentSlot = to;
  app.BindFilterTable(to);  // bound to slot `to`, which links to slot `from`
  // The filter table is built only after binding, so the link filter of `from` applies to it.
  db->CreateFilterTable();
  state.RecordListDirty = 1;
  if (context.mode == 1) SelectLinkedRecord(app, context.linkNumber, context.otherField, context.key);
  if (context.mode == 2) FindLinkedValueRecord(app, context.text, context.otherField);
  return 0;
}

bool SelectLinkedRecord(HandheldApp& app, int32_t linkNumber, int field, const RecordKey& key) {
  CorvalinPDB* db = app.CurrentDatabase();
  if (!db || !db->IsLoaded() || field < 0 || field >= kFieldCount) return false;
  // A copy is passed because the finder takes a writable key.
  RecordKey wanted = key;
  uint8_t bytes[kRecordKeySize] = {};
  EncodeRecordKeyTo(key, bytes);
  // An all-zero key makes the last argument 0, so only the link number is matched; any nonzero
  // byte also requires the key.
  bool zeros = true;
  for (uint8_t b : bytes) zeros &= b == 0;
  uint32_t position = 0;
  if (!FindRecordByLinkNumber(*db, &position, static_cast<uint32_t>(linkNumber), field, &wanted,
                              zeros ? 0 : 1))
    return false;
  app.State().CurrentRecord = static_cast<int32_t>(position);
  // A record outside the filter gives a negative row: it is still CurrentRecord, but the list
  // position is left alone.
  const int32_t row = FilterTablePosition(*db, position);
  if (row >= 0) db->Layout().RememberPosition(static_cast<uint32_t>(row));
  return true;
}

bool FindLinkedValueRecord(HandheldApp& app, const std::string& text, int field) {
  CorvalinPDB* db = app.CurrentDatabase();
  if (!db || !db->IsLoaded() || field < 0 || field >= kFieldCount) return false;
  AppState& state = app.State();
  // A search that finds nothing leaves record 0 current.
  state.CurrentRecord = 0;
  // The value is looked for in the field it came from, with the database's letter case and begins-with
  // settings; the Find dialog's own settings stay as they are.
  SearchOptions options = StoredSearch(*db);
  options.field = field;
  int record = -1, column = 0;
  // The value is cut to one byte less than the stored search text, so it always ends in a zero.
  char value[sizeof db->GetInfo().searchText] = {};
  std::memcpy(value, text.data(), std::min(text.size(), sizeof value - 1));
  // The search starts at record 0, column 0 and is limited by the window's link filter.
  const int found = FindText(*db, 0, 0, &record, &column, WindowLinkFilter(*db), value, options);
  if (found >= 0 && record >= 0) {
    state.CurrentRecord = record;
    const int32_t row = FilterTablePosition(*db, static_cast<uint32_t>(record));
    if (row >= 0) db->Layout().RememberPosition(static_cast<uint32_t>(row));
  }
  return found >= 0 && record >= 0;
}

int FollowFieldIntoSlot(HandheldApp& app, LinkFollowSource& source, int field, FollowKind kind, int formId,
                        bool returnOnDone) {
  CorvalinPDB* db = source.Database();
  if (!db || !db->IsLoaded() || field < 0 || field >= kFieldCount) return -1;
  WaitCursor wait(app.Services());
  const FieldDefinition& def = db->GetInfo().fields[field];
  // One byte more than the stored name, so the copied name is always terminated.
  char name[sizeof def.numberTexts + 1] = {};
  std::memcpy(name, def.numberTexts, sizeof def.numberTexts);
  char path[kPathSize] = {};
  // The other file is looked for beside the current database's file; when it is missing the
  // function returns before anything is saved.
  if (FindDeviceDatabaseFile(name, db->GetFilePath(), path, sizeof path) != 1 || !FileExists(path)) {
    app.Message("ERROR",
                kind == FollowKind::kDbPopup ? "Linked Database is not present!"
                                             : "Linked Database is not present on this device!",
                MessageIcon::Warning);
    return -1;
  }

  // The record is stored first; the return entry is made from the record as it was written.
  source.SaveRecord();
  AppState& state = app.State();
  // The entry of the slot about to be left; it is filled here and published by the push.
  SlotReturnEntry& entry = state.SlotReturnStack[state.CurrentSlot];
  entry.returnItemId = -1;  // the form view that leaves notes its item itself
  const uint8_t* buffer = source.RecordBuffer();
  const uint32_t size = db->FullRecordSize();
  int length = 0;
  // Without a record buffer there is no offset, so the value is null.
  const int at = buffer ? FieldOffsetAndLength(field, buffer, size, &length) : -1;
  const uint8_t* value = at >= 0 ? buffer + at : nullptr;
  // The link number is the value's first four bytes, little-endian (bytes 02 00 00 00 give 2);
  // values shorter than four bytes give 0.
  const int32_t linkValue = value && length >= 4 ? static_cast<int32_t>(DecodeLE32(value)) : 0;
  const RecordKey ownKey = KeyOfImage(buffer, size);
  SlotPushContext context;
  entry.returnField = static_cast<uint32_t>(def.formulaHeader2);
  const int sourceField = def.displayField();  // the field shown for the link (byte 4 of the definition)
  switch (kind) {
    case FollowKind::kLink:
    case FollowKind::kLinked:
      // For a Link the entry's kind is the link number itself; a Linked follow uses the pick kind.
      entry.linkKind = kind == FollowKind::kLink ? linkValue : kLinkLinkedPick;
      // A Linked value carries its parent's key behind the link number.
      entry.returnKey = ownKey;
      if (kind == FollowKind::kLinked) {
        entry.returnKey = RecordKey{};
        // The parent's key follows the four-byte number; a value too short for it leaves the key
        // all zeros.
        if (value && length >= 4 + kRecordKeySize) RecordKeyFromHeader(&entry.returnKey, value + 4);
      }
      std::memset(entry.returnText, 0, sizeof entry.returnText);
      if (sourceField >= 0 && buffer)
        FormatFieldValue(*db, buffer, sourceField, entry.returnText, 255, 1,
                         kind == FollowKind::kLink ? 1 : 0);
      if (kind == FollowKind::kLinked) {
        PendingPick& picks = state.Links.pick;
        // Every pending pick text is cleared, so nothing of an earlier pick is left over.
        for (PendingPickEntry& e : picks.entries) std::memset(e.text, 0, sizeof e.text);
        picks.entries[0].length = FieldDataLength(field, *db);
        // Only slots below kPickWindowSlots note their picked field.
        if (state.CurrentSlot < kPickWindowSlots) picks.linkedPickField[state.CurrentSlot] = field;
        context.mode = 1;
        context.linkNumber = linkValue;
        context.otherField = def.formulaHeader2;
        context.key = entry.returnKey;
      }
      break;
    case FollowKind::kDbPopup: {
      entry.linkKind = kLinkDbPopupPick;
      entry.returnKey = RecordKey{};
      PendingPick& picks = state.Links.pick;
      PendingPickEntry& first = picks.entries[0];
      std::memset(first.text, 0, sizeof first.text);
      if (value && length > 0)
        std::memcpy(first.text, value,
                    strnlen(reinterpret_cast<const char*>(value),
                            std::min<size_t>(static_cast<size_t>(length), sizeof first.text - 1)));
      first.length = FieldDataLength(field, *db);
      first.field = field;
      first.sourceField = def.formulaHeader2;
      BuildDbPopupGroup(picks, field, *db);
      // The entered slot then looks for this text in the other database's field.
      context.mode = 2;
      context.otherField = def.formulaHeader2;
      context.text = first.text;
      break;
    }
    case FollowKind::kRelationship: {
      entry.linkKind = kLinkRelationship;
      std::memset(entry.returnText, 0, sizeof entry.returnText);
      const int related = def.keyField();
      int relatedLength = 0;
      const int relatedAt = related >= 0 && buffer ? FieldOffsetAndLength(related, buffer, size, &relatedLength) : -1;
      if (relatedAt >= 0 && relatedLength > 0) {
        // At most 254 raw bytes of the key field are kept, leaving the return text terminated.
        std::memcpy(entry.returnText, buffer + relatedAt, std::min<size_t>(static_cast<size_t>(relatedLength), 254));
        // When the key field is a Link, the bytes after its four-byte number are replaced by this
        // record's key.
        if (db->GetInfo().fields[related].type == kFieldLink && relatedLength >= 4)
          EncodeRecordKeyTo(ownKey, reinterpret_cast<uint8_t*>(entry.returnText) + 4);
      }
      break;
    }
  }
  // Read after SaveRecord, which may change CurrentRecord.
  entry.returnRecord = state.CurrentRecord;
  entry.returnFormId = formId;
  entry.returnOnDone = returnOnDone;
  // A refused push returns 0 with the record already stored.
  if (PushDatabaseSlot(app, path, context) != 0) return 0;
  // Link and Relationship open the list with no current record; Linked and DB Popup keep the
  // record chosen by the push context.
  if (kind == FollowKind::kLink || kind == FollowKind::kRelationship) state.CurrentRecord = -1;
  return 1;
}

int PushOtherDatabaseByName(HandheldApp& app, const std::string& name, int formId) {
  CorvalinPDB* db = app.CurrentDatabase();
  if (!db || !db->IsLoaded()) return -1;
  WaitCursor wait(app.Services());
  char path[kPathSize] = {};
  if (FindDeviceDatabaseFile(name.c_str(), db->GetFilePath(), path, sizeof path) != 1 || !FileExists(path)) {
    app.Message("ERROR", "Linked Database is not present on this device!", MessageIcon::Warning);
    return -1;
  }
  AppState& state = app.State();
  SlotReturnEntry& entry = state.SlotReturnStack[state.CurrentSlot];
  entry.linkKind = kLinkNone;  // no link filter left over from an earlier follow
  entry.returnItemId = -1;
  entry.returnRecord = state.CurrentRecord;
  entry.returnFormId = formId;
  entry.returnOnDone = true;
  // The default context selects nothing in the database entered.
  if (PushDatabaseSlot(app, path) != 0) return 0;
  state.CurrentRecord = -1;
  return 1;
}

bool ReturnToParentDatabase(HandheldApp& app, int* formId) {
  AppState& state = app.State();
  // Slot 0 has no parent to return to.
  if (state.CurrentSlot == 0) return false;
  SlotReturnEntry& parent = state.SlotReturnStack[state.CurrentSlot - 1];
  // Done-returns is cleared while the slot closes and set again when the close fails, so the form
  // can still return later.
  parent.returnOnDone = false;
  if (app.CloseCurrentSlot() != 1) {
    parent.returnOnDone = true;
    return false;
  }
  if (formId) *formId = parent.returnFormId;
  return true;
}

}  // namespace corvalin::handheld
