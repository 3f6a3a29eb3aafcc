// The database object's life cycle and its record table: creation in the empty state, storing, appending
// and deleting records (each kept as its packed image), the deleted-record log that tells a merge which
// records went away, the unique-id map, the file-time check and the texts of record headers.
//
// Invariant after every public operation: slots 0 .. count-1 hold entries with an image of at least one
// byte, slots from count on are empty.
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "internal/file_io.h"
#include "internal/record_upkeep.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "bytes.h"
#include "dates.h"
#include "engine_context.h"
#include "file_system.h"
#include "filters.h"
#include "identity.h"
#include "pdb_file.h"
#include "record_image.h"
#include "type_change.h"
#include "database_messages.h"
#include "internal/field_bytes.h"

namespace corvalin {

namespace {

constexpr uint8_t kDirty = 0x40;

// Copies a text into a fixed buffer of n bytes, cut to n - 1 characters, zero-padded.
void CopyFixedText(char* dest, size_t n, const char* text) {
  std::memset(dest, 0, n);
  if (!text) return;
  size_t len = 0;
  while (len + 1 < n && text[len]) ++len;
  std::memcpy(dest, text, len);
}

// Reads an unsigned decimal number at p (no sign); advances p.
bool ParseUnsigned(const char*& p, const char* end, unsigned long* value) {
  auto [next, ec] = std::from_chars(p, end, *value);
  if (ec != std::errc() || next == p) return false;
  p = next;
  return true;
}

// Reads ", " (a comma and any blanks) then a number, as the header texts separate their values.
bool ParseSeparatedUnsigned(const char*& p, const char* end, unsigned long* value) {
  if (p >= end || *p != ',') return false;
  ++p;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  return ParseUnsigned(p, end, value);
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Modification time (nanoseconds since 1970) and size of a file; false when it cannot be read.
bool FileStamp(const char* path, int64_t* timeNs, int64_t* size) {
  if (!path || !*path) return false;
  FileInfo info;
  if (EngineFiles().Stat(path, &info) != 0) return false;
  *timeNs = info.modifiedNs;
  *size = static_cast<int64_t>(info.size);
  return true;
}

// Seconds since 1970 of a file time.
uint32_t FileTimeSeconds(int64_t timeNs) { return static_cast<uint32_t>(timeNs / 1000000000); }

}  // namespace

// A forms data file object can only exist once the forms code is linked in, and that code defines the
// real destroyer; this default serves programs without it.
__attribute__((weak)) void DeleteFormPDB(FormPDB*) {}

// ---- Life cycle and state ----

// The state is default-initialised: every member has its initialiser, and the object (some 24 KB) is
// not zeroed before they run, as a value-initialised one would be, once more than every Open needs.
CorvalinPDB::CorvalinPDB() : state_(new DatabaseState) {
  // Not zeroed: Reset sets its count, and nothing reads past it.
  if (Engine().profile.ownFilterTable) state_->bindings.ownFilterTable.reset(new FilterTable);
  Reset(true);
}

CorvalinPDB::CorvalinPDB(const OpeningTag&) : state_(new DatabaseState) {
  // Not zeroed: Reset sets its count, and nothing reads past it.
  if (Engine().profile.ownFilterTable) state_->bindings.ownFilterTable.reset(new FilterTable);
  Reset(false);
}

CorvalinPDB::CorvalinPDB(const char* filePath) : CorvalinPDB() { SetFilePath(filePath); }

CorvalinPDB::~CorvalinPDB() {
  state_->uidNote.Forget();
  state_->records.ForgetBeforeFirstChange();  // the note goes with the object
  DropRecords();
  FreeDeletedRecords();
  state_->popups.FreeAllPopups();
  FreeForms();
  state_->loaded = 0;
}

void CorvalinPDB::Init() {
  state_->records.ForgetBeforeFirstChange();  // nothing of the file is held after this
  Reset(true);
  // A new database in place of what the object held: what a save writes is no longer its file's.
  state_->mark.held.reset();
  state_->modified = 1;
}

void CorvalinPDB::Reset(bool newDatabase) {
  FreeForms();
  state_->uidNote.Forget();
  DropRecords();
  state_->records.SetLimit(Engine().profile.recordSlots);
  // The popup tables lose their items (held only below the item count) and are otherwise set as new
  // ones; each gets its new sync header below.
  state_->popups.FreeAllPopups();
  for (PopupTable& t : state_->popups) {
    std::vector<uint8_t>().swap(t.deletedItems);
    t.deletedCount = 0;
    t.fileOffset = 0;
    std::memset(t.uniqueId, 0, sizeof t.uniqueId);
    t.attributes = 0;
  }
  state_->settings.quiet = 0;
  InitPdbHeader("", &state_->header);
  state_->deletedLog.Reset();
  if (newDatabase) {
    // The whole of record 0, then the popup tables' headers, all with one stamp.
    const uint32_t stamp = MinuteStampNow();
    SetDefaultDbInfo(&state_->info, stamp);
    RecordSyncHeader* headers[kFieldCount];
    for (int j = 0; j < kFieldCount; ++j) headers[j] = &state_->popups.GetPopupTable(j)->header;
    InitRecordSyncHeadersAt(headers, kFieldCount, &state_->info, stamp);
  }
  std::memset(state_->password, 0, sizeof state_->password);
  std::memset(state_->infoPlace.uniqueId, 0, sizeof state_->infoPlace.uniqueId);
  state_->infoPlace.attributes = 0;
  state_->infoPlace.offset = 0;
  std::memset(state_->changedFields, 0, sizeof state_->changedFields);
  state_->mark = ChangedMark();
  state_->loaded = 0;
  state_->bindings.window = nullptr;
  state_->file.time = 0;
  state_->file.timeNs = -1;
  state_->file.size = -1;
  state_->bindings.filterTable = state_->bindings.ownFilterTable ? state_->bindings.ownFilterTable.get() : nullptr;
  if (state_->bindings.filterTable) state_->bindings.filterTable->Count() = 0;
  CreateFilterTable();
  HandleRowHeader(false);  // row-header mode and the SQL text form stay; the exposed layout follows
}

int CorvalinPDB::CopyWithoutRecords(const CorvalinPDB& source) {
  if (&source == this) return 0;
  DatabaseState& to = *state_;
  const DatabaseState& from = *source.state_;
  const int32_t keptQuiet = to.settings.quiet;
  Reset(false);
  to.settings.quiet = keptQuiet;
  const bool copied = GuardMemory(false, [&] {
    to.info = from.info;
    to.popups.CopyTables(from.popups);
    to.deletedLog = from.deletedLog;
    return true;
  });
  if (!copied) {
    Reset(true);
    to.settings.quiet = keptQuiet;
    return 0;
  }
  to.header = from.header;
  to.infoPlace = from.infoPlace;
  std::memcpy(to.file.path, from.file.path, sizeof to.file.path);
  std::memcpy(to.password, from.password, sizeof to.password);
  to.file.time = from.file.time;
  to.file.timeNs = from.file.timeNs;
  to.file.size = from.file.size;
  to.records.SetLimit(from.records.Limit());
  to.loaded = 1;
  // The copy holds what the source holds of its file (its records too): unchanged, and a change made to
  // it is compared with that file.
  to.mark = ChangedMark();
  to.mark.held = HeldNoteWithRecords(from);
  to.uidNote.map.entries.reserve(1 + kFieldCount);
  FileIO::BuildUIDMap(*this, to.uidNote.map);
  HandleRowHeader(false);  // this object's exposed layout of the copied record 0
  return 1;
}

void CorvalinPDB::Clear() {
  // The object emptied, not a change of the database: the mark stays as it is.
  DropRecords();
  state_->popups.FreeAllPopups();
  FreeForms();
  state_->loaded = 0;
}

void CorvalinPDB::FreeRecords() {
  DropRecords();
  state_->modified = 1;
}

void CorvalinPDB::DropRecords() {
  state_->uidNote.MakeMap();  // the list lies in the block that goes
  state_->records.Free();
}

void CorvalinPDB::KeepNoteOnlyWithBlock() {
  // The noted record list keeps the file block it lies in: once the table holds none of the block's
  // images, the map is made and the block goes.
  if (state_->uidNote.list && !state_->records.Block()) state_->uidNote.MakeMap();
}

void CorvalinPDB::FreeDeletedRecords() { state_->deletedLog.FreeEntries(); }

void CorvalinPDB::FreeForms() {
  if (state_->bindings.forms) DeleteFormPDB(state_->bindings.forms);
  state_->bindings.forms = nullptr;
}

void CorvalinPDB::SetForms(FormPDB* owned) {
  if (owned == state_->bindings.forms) return;
  FreeForms();
  state_->bindings.forms = owned;
}

void CorvalinPDB::SetFilePath(const char* text) {
  // A path that does not fit is not cut short: a shortened path would name another file, which a
  // later save would create or overwrite. It leaves the path empty, so open and save fail.
  if (text == state_->file.path) return;
  std::memset(state_->file.path, 0, sizeof state_->file.path);
  state_->file.tooLongPath.clear();
  if (!text) return;
  size_t n = std::strlen(text);
  if (n >= sizeof state_->file.path) {
    state_->file.tooLongPath.assign(text, n);
    return;
  }
  std::memcpy(state_->file.path, text, n);
}

// The name and the category are saved with the file: storing the ones it has already is no change.
void CorvalinPDB::SetName(const char* name) {
  char before[sizeof state_->header.name];
  std::memcpy(before, state_->header.name, sizeof before);
  CopyFixedText(state_->header.name, sizeof state_->header.name, name);
  if (std::memcmp(before, state_->header.name, sizeof before) != 0) state_->modified = 1;
}

void CorvalinPDB::SetCategory(const char* text) {
  char before[sizeof state_->info.category];
  std::memcpy(before, state_->info.category, sizeof before);
  CopyFixedText(state_->info.category, sizeof state_->info.category, text);
  if (std::memcmp(before, state_->info.category, sizeof before) != 0) state_->modified = 1;
}

void CorvalinPDB::SetPassword(const char* text) { CopyFixedText(state_->password, sizeof state_->password, text); }

int CorvalinPDB::HasPassword() const { return state_->password[0] != '\0' ? 1 : 0; }

void CorvalinPDB::GetPassword(char* buffer, size_t size) const {
  if (!buffer || size == 0) return;
  CopyFixedText(buffer, size, state_->password);
}

void CorvalinPDB::RememberFileTime(const FileInfo& facts) {
  state_->file.time = FileTimeSeconds(facts.modifiedNs);
  state_->file.timeNs = facts.modifiedNs;
  state_->file.size = static_cast<int64_t>(facts.size);
}

void CorvalinPDB::RememberFileTime() {
  int64_t t = 0, s = 0;
  if (FileStamp(state_->file.path, &t, &s)) {
    state_->file.time = FileTimeSeconds(t);
    state_->file.timeNs = t;
    state_->file.size = s;
  } else {
    state_->file.time = 0;
    state_->file.timeNs = -1;
    state_->file.size = -1;
  }
}

int CorvalinPDB::FileChangedOnDisk() const {
  int64_t t = 0, s = 0;
  if (!FileStamp(state_->file.path, &t, &s)) return state_->file.timeNs != -1 ? 1 : 0;  // gone since it was read
  if (state_->file.timeNs == -1) return 1;
  return (t != state_->file.timeNs || s != state_->file.size || FileTimeSeconds(t) != state_->file.time) ? 1 : 0;
}

// ---- State ----

int64_t CorvalinPDB::SeenFileTimeNs() const { return state_->file.timeNs; }

int64_t CorvalinPDB::SeenFileSize() const { return state_->file.size; }

const char* CorvalinPDB::GetName() const { return state_->header.name; }

const PdbHeader& CorvalinPDB::Header() const { return state_->header; }

void CorvalinPDB::SetModificationDate(uint32_t date) { state_->header.modificationDate = date; }

const char* CorvalinPDB::GetFilePath() const { return state_->file.path; }

int CorvalinPDB::IsLoaded() const { return state_->loaded; }

void CorvalinPDB::SetLoaded(int flag) { state_->loaded = flag; }

int CorvalinPDB::IsModified() const { return SaveWouldWriteOtherBytes(*state_) ? 1 : 0; }

void CorvalinPDB::SetModified(int flag) {
  if (flag) {
    state_->mark.hint = 1;
    state_->mark.said = true;
  } else {
    HoldWhatASaveWrites(*state_);
  }
}

int CorvalinPDB::IsQuiet() const { return state_->settings.quiet; }

void CorvalinPDB::SetQuiet(int flag) { state_->settings.quiet = flag; }

const DbInfoRecord& CorvalinPDB::GetInfo() const { return state_->info; }

DatabaseLayout CorvalinPDB::Layout() { return DatabaseLayout(state_->info, state_->modified); }

RememberedSettings CorvalinPDB::Remembered() { return RememberedSettings(state_->info, this); }

void CorvalinPDB::BindFilterTable(FilterTable* table) { state_->bindings.filterTable = table; }

void CorvalinPDB::UnbindFilterTable(const FilterTable* table) {
  if (state_->bindings.filterTable == table) state_->bindings.filterTable = nullptr;
}

FilterTable* CorvalinPDB::BoundFilterTable() const { return state_->bindings.filterTable; }

void CorvalinPDB::BindWindow(const WindowBinding* window) { state_->bindings.window = window; }

void CorvalinPDB::UnbindWindow(const WindowBinding* window) {
  if (state_->bindings.window == window) state_->bindings.window = nullptr;
}

const WindowBinding* CorvalinPDB::BoundWindow() const { return state_->bindings.window; }

FormPDB* CorvalinPDB::Forms() const { return state_->bindings.forms; }

PopupTables& CorvalinPDB::Popups() { return state_->popups; }

const PopupTables& CorvalinPDB::Popups() const { return state_->popups; }

const DeletedRecordLog& CorvalinPDB::DeletedLog() const { return state_->deletedLog; }

bool CorvalinPDB::RowHeaderMode() const { return state_->settings.rowHeaderMode; }

bool CorvalinPDB::RowHeadersRefused() const { return state_->settings.rowHeaderMode && !state_->info.recordHeadersOn; }

void CorvalinPDB::SetSqlTextForm(bool on) { state_->settings.sqlTextForm = on; }

bool CorvalinPDB::SqlTextForm() const { return state_->settings.sqlTextForm; }

// ---- Records ----

uint32_t CorvalinPDB::GetRecordCount() const { return state_->records.Count(); }

const RecordEntry* CorvalinPDB::GetRecordEntry(uint32_t i) const { return state_->records.Entry(i); }

RecordEntry* CorvalinPDB::EntryAt(uint32_t i) { return state_->records.MutableEntry(i); }

const uint8_t* CorvalinPDB::GetRecordImage(uint32_t i, uint32_t* size) const {
  const RecordEntry* e = state_->records.Entry(i);
  if (size) *size = (e && e->image) ? e->size : 0;
  return (e && e->image) ? e->image.get() : nullptr;
}

std::unique_ptr<CorvalinPDB> NewDatabaseObject() {
  return GuardMemory<std::unique_ptr<CorvalinPDB>>(nullptr, [] { return std::make_unique<CorvalinPDB>(); });
}

OpenedDatabase OpenDatabaseObject(const char* path, int recheck) {
  OpenedDatabase opened;
  opened.db = GuardMemory<std::unique_ptr<CorvalinPDB>>(
      nullptr, [] { return std::unique_ptr<CorvalinPDB>(new CorvalinPDB(OpeningTag{})); });
  if (!opened.db) {
    opened.result.error = ENOMEM;
    opened.result.message = kOpenOutOfMemoryText;
    return opened;
  }
  opened.db->SetFilePath(path);
  opened.result = opened.db->Open(recheck);
  return opened;
}

RecordBuffer CorvalinPDB::GetRecordCopy(uint32_t i) const {
  uint32_t size = 0;
  const uint8_t* image = GetRecordImage(i, &size);
  if (!image) return nullptr;
  return GuardMemory<RecordBuffer>(nullptr, [&] {
    auto buffer = std::make_unique_for_overwrite<uint8_t[]>(FullRecordSize());
    InitAndExpandRecordImage(image, size, buffer.get(), state_->info);
    return buffer;
  });
}

int CorvalinPDB::ExpandRecord(uint32_t i, uint8_t* buffer) {
  uint32_t size = 0;
  const uint8_t* image = GetRecordImage(i, &size);
  if (!image || !buffer) return 0;
  InitAndExpandRecordImage(image, size, buffer, state_->info);
  return 1;
}

int CorvalinPDB::PutRecord(uint32_t* index, const uint8_t* buffer, int resort, int stamp) {
  if (!index || !buffer) return 0;
  RecordTable& table = state_->records;
  const uint32_t size = PackedRecordSize(buffer, state_->info);
  if (size == 0 || size > static_cast<uint32_t>(kMaxRecordSize)) return 0;  // a record the file cannot hold
  const bool append = *index == kAppendIndex;
  if (append) {
    if (table.Full()) return 0;  // every slot in use
  } else if (*index >= table.Count()) {
    return 0;
  }

  // The new image (and a slot and an entry for it when appending) is made before anything changes, so
  // running out of memory leaves the record as it was.
  uint32_t i = append ? table.Count() : *index;
  std::unique_ptr<uint8_t[]> image;
  std::unique_ptr<RecordEntry> fresh;
  const bool made = GuardMemory(false, [&] {
    if (append) {
      table.GrowSlots(i + 1);
      fresh = std::make_unique<RecordEntry>();
    } else {
      table.EnsureEntry(i);
    }
    image = std::make_unique_for_overwrite<uint8_t[]>(size);
    return true;
  });
  if (!made) return 0;
  PackRecordImage(image.get(), buffer, state_->info);
  // A record written back as it is stored (the same bytes, already marked changed, at its place) is no
  // change of what Save writes: the database is marked only when something of it differs.
  std::vector<uint8_t> before;
  uint8_t attributesBefore = 0;
  if (!append) {
    uint32_t oldSize = 0;
    const uint8_t* old = GetRecordImage(i, &oldSize);
    if (old) before.assign(old, old + oldSize);
    attributesBefore = table.Entry(i)->attributes;
  }
  const uint32_t place = i;
  if (append) table.Append(std::move(fresh));
  RecordEntry* entry = table.MutableEntry(i);
  table.SetImage(i, std::move(image), size);
  KeepNoteOnlyWithBlock();

  if (resort) i = RecordUpkeep::FindSortedPosition(*this, i);
  *index = i;
  entry->attributes |= kDirty;
  if (stamp && HasSyncHeader(entry->image.get(), entry->size)) {
    RecordSyncHeader h;
    DecodeRecordSyncHeader(&h, entry->image.get() + 1);
    // A record stored without a key of its own (it had no sync header: its buffer's is all zero) gets a
    // new one, so that no two such records share a key.
    const bool keyless = h.created == 0 && h.serial == 0 &&
                         std::all_of(std::begin(h.id), std::end(h.id), [](uint8_t b) { return b == 0; });
    if (keyless)
      NewRecordSyncHeader(&h);
    else
      StampModified(&h);
    EncodeRecordSyncHeader(h, entry->image.get() + 1);
  }
  const bool unchanged = !append && i == place && entry->attributes == attributesBefore && entry->size == before.size() &&
                         std::equal(before.begin(), before.end(), entry->image.get());
  if (!unchanged) state_->modified = 1;
  return 1;
}

int CorvalinPDB::AddRecordAsGiven(uint8_t* buffer, int newHeader) {
  if (!buffer) return 0;
  if (buffer[0] != 0 && newHeader) {
    RecordSyncHeader h;
    InitRecordSyncHeader(&h, &state_->info);
    PutRecordSyncHeader(h, buffer);
  }
  uint32_t index = kAppendIndex;
  return PutRecord(&index, buffer, 1, 1);
}

int CorvalinPDB::AddRecord(uint8_t* buffer, std::string* refusal) { return AddRecordEx(buffer, 1, refusal); }

int CorvalinPDB::AppendRawRecord(const uint8_t* image, uint32_t size, int assign, const uint8_t* uniqueId) {
  if (!image || size == 0 || size > static_cast<uint32_t>(kMaxRecordSize)) return -1;
  // A record Open would refuse is not stored; bytes after its entries are left out, as Open leaves them.
  size = RecordUpkeep::JudgedRecordSize(*this, image, size, "AppendRecordImage");
  if (size == 0) return -1;
  RecordTable& table = state_->records;
  if (table.Full()) return -1;

  // With the assign flag and record headers on, the record gets a new header in place of its own (an
  // image without one gets it inserted before its field list).
  const bool newHeader = assign && state_->info.recordHeadersOn;
  uint32_t fieldStart = 0, finalSize = size;
  if (newHeader) {
    fieldStart = std::min<uint32_t>(static_cast<uint32_t>(FieldListStart(image)), size);
    finalSize = 1 + kSyncHeaderSize + (size - fieldStart);
    if (finalSize > static_cast<uint32_t>(kMaxRecordSize)) return -1;
  }
  // The entry and its image in the table's append blocks (an import appends tens of thousands).
  const uint32_t i = table.Count();
  RecordEntry* entry = nullptr;
  if (!GuardMemory(false, [&] { return (entry = table.AppendWithImage(finalSize)) != nullptr; })) return -1;
  uint8_t* copy = entry->image.get();
  if (newHeader) {
    RecordSyncHeader h;
    InitRecordSyncHeader(&h, &state_->info);
    PutRecordSyncHeader(h, copy);
    std::memcpy(copy + 1 + kSyncHeaderSize, image + fieldStart, size - fieldStart);
  } else {
    std::memcpy(copy, image, size);
  }
  if (uniqueId) std::memcpy(entry->uniqueId, uniqueId, 3);
  entry->attributes = 0;

  if (assign) RecordUpkeep::AssignUniqueIds(*this, i);
  state_->modified = 1;
  return static_cast<int>(i);
}

bool CorvalinPDB::ReplaceRecordData(uint32_t i, const uint8_t* image, uint32_t size) {
  RecordTable& table = state_->records;
  if (i >= table.Count() || !image || size == 0 || size > static_cast<uint32_t>(kMaxRecordSize)) return false;
  // A record Open would refuse is not stored; bytes after its entries are left out, as Open leaves them.
  size = RecordUpkeep::JudgedRecordSize(*this, image, size, "TakeRecordImage");
  if (size == 0) return false;
  std::unique_ptr<uint8_t[]> copy;
  const bool made = GuardMemory(false, [&] {
    copy = std::make_unique_for_overwrite<uint8_t[]>(size);
    table.EnsureEntry(i);
    return true;
  });
  if (!made) return false;
  std::memcpy(copy.get(), image, size);
  table.SetImage(i, std::move(copy), size);
  KeepNoteOnlyWithBlock();
  table.MutableEntry(i)->attributes &= static_cast<uint8_t>(~kDirty);
  state_->modified = 1;
  return true;
}

int CorvalinPDB::MarkRecordDirty(uint32_t i) {
  RecordEntry* e = EntryAt(i);
  if (!e) return 0;
  // The attribute is saved in the record list: a record marked already changes nothing.
  if (!(e->attributes & kDirty)) state_->modified = 1;
  e->attributes |= kDirty;
  return 1;
}

int CorvalinPDB::ClearRecordDirty(uint32_t i) {
  RecordEntry* e = EntryAt(i);
  if (!e) return 0;
  // The attribute is saved in the record list.
  if (e->attributes & kDirty) state_->modified = 1;
  e->attributes &= static_cast<uint8_t>(~kDirty);
  return 1;
}

void CorvalinPDB::DeleteRecord(uint32_t i, int keepSlot) {
  RecordTable& table = state_->records;
  if (!table.Entry(i)) return;
  LogDeletedRecord(i);
  if (keepSlot)
    table.EmptySlot(i);
  else
    table.Remove(i);  // the last record gives back the file block and the entry pool
  KeepNoteOnlyWithBlock();
  state_->modified = 1;
}

void CorvalinPDB::CompactRecords() {
  state_->records.Compact();  // no record left gives back the file block and the entry pool
  KeepNoteOnlyWithBlock();
}

int CorvalinPDB::DeleteRecordsByFilter(int mode, int tellWindow) {
  return DeleteRecordsByFilter(mode, tellWindow, 1);
}

int CorvalinPDB::DeleteRecordsByFilter(int mode, int tellWindow, int useFilter) {
  if (mode < 0 || mode > 2) return 0;
  RecordTable& table = state_->records;

  // The host's cascade deletes the records that the record's Link fields point to: a layout without a
  // Link field gives it nothing to do.
  if (tellWindow && HasLinkField(state_->info)) {
    // The host deletes the linked records before each deletion and may change this table (and, while
    // it works, this database's filter rows) too, so the records are tested and deleted one at a time.
    // When the host moved the record, it is deleted where it now stands; when the host deleted it, the
    // walk starts again (records kept so far are kept again).
    auto doomed = [&](uint32_t a) {
      if (mode == 2) return true;
      const bool passes = !useFilter || IsRecordShown(*this, a) != 0;
      return mode == 0 ? passes : !passes;
    };
    for (uint32_t a = 0; table.Entry(a);) {
      if (!doomed(a)) {
        ++a;
        continue;
      }
      const RecordEntry* entry = table.Entry(a);
      Engine().host->DeleteLinkedRecords(this, a);
      if (table.Entry(a) != entry) {
        uint32_t p = 0;
        while (p < table.Count() && table.Entry(p) != entry) ++p;
        if (p == table.Count()) {
          a = 0;
          continue;
        }
        a = p;
      }
      DeleteRecord(a, 0);
    }
    return 0;
  }

  // The filter looks at each record alone, so the records are tested, logged and freed in one pass
  // and the table is compacted once. The log receives the entries as one-by-one deletion would have
  // put them: the newest first, the oldest dropped once it is full. Only the newest entries of this
  // pass can stay, so only those are kept, in a ring, while the pass goes on.
  const PreparedFilter filter(*this, WindowLinkFilter(*this));
  const uint32_t n = std::min<uint32_t>(table.Count(), table.SlotCount());
  const size_t old = state_->deletedLog.Count();
  const size_t logLimit = std::max<size_t>(kMaxDeletedEntries, old);  // the log never shrinks
  const size_t ringSize = std::min<size_t>(logLimit, n);
  std::unique_ptr<uint8_t[]> ring;  // entries of this pass, entry k at k % ringSize
  size_t logged = 0;
  bool any = false;
  for (uint32_t a = 0; a < n; ++a) {
    table.PrefetchAhead(a, n);
    const RecordEntry* e = table.Entry(a);
    if (!e) continue;
    if (mode != 2) {
      const bool passes = !useFilter || filter.PassesImage(e->image.get(), e->size) != 0;
      if (passes != (mode == 0)) continue;
    }
    any = true;
    RecordSyncHeader h;
    if (DecodeImageSyncHeader(e->image.get(), e->size, &h)) {
      if (!ring) ring.reset(new uint8_t[ringSize * kDeletedEntrySize]);
      DeletedRecordLog::EntryOf(h, ring.get() + (logged % ringSize) * kDeletedEntrySize);
      ++logged;
    }
    table.EmptySlot(a);
  }
  if (!any) return 0;
  CompactRecords();

  state_->deletedLog.AddPass(ring.get(), ringSize, logged);
  state_->modified = 1;
  return 0;
}

int CorvalinPDB::GetRecordHeader(uint32_t i, RecordSyncHeader* out) const {
  uint32_t size = 0;
  const uint8_t* image = GetRecordImage(i, &size);
  if (!image || !out) return 0;
  return DecodeImageSyncHeader(image, size, out) ? 1 : 0;
}

int CorvalinPDB::FindRecordByKey(const RecordKey& key) const {
  for (uint32_t i = 0, n = state_->records.Count(); i < n; ++i) {
    RecordSyncHeader h;
    if (GetRecordHeader(i, &h) && KeyDiffersFromHeader(key, h) == 0) return static_cast<int>(i);
  }
  return -1;
}

void FileIO::BuildUIDMap(const CorvalinPDB& db, UIDMap& map) {
  const DatabaseState& state = db.State();
  uint32_t position = 0;
  map.AddRecord(state.infoPlace.uniqueId, position++);
  for (const PopupTable& t : state.popups) map.AddRecord(t.uniqueId, position++);
  // The data records' pairs are written straight into the map's storage, sized for all of them first
  // and cut to the ones written: this runs over every record of every database opened.
  const RecordTable& table = state.records;
  const uint32_t n = std::min<uint32_t>(table.Count(), table.SlotCount());
  const size_t first = map.entries.size();
  map.entries.resize(first + n);
  UIDMap::Entry* out = map.entries.data() + first;
  for (uint32_t i = 0; i < n; ++i) {
    const RecordEntry* e = table.Entry(i);
    if (e) *out++ = {UniqueIdFromBytes(e->uniqueId), position++};
  }
  map.entries.resize(static_cast<size_t>(out - map.entries.data()));
  // The counts as adding the pairs one by one leaves them: capacity in steps of 100 pairs.
  map.count = static_cast<int32_t>(map.entries.size());
  map.capacity = std::max(map.capacity, (map.count + 99) / 100 * 100);
  map.sorted = 0;
}

// ---- Deleted-record log ----

void CorvalinPDB::LogDeletedRecord(uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = GetRecordImage(i, &size);
  RecordSyncHeader h;
  // Only a record with a header has an identity another copy of the database could know it by.
  if (!image || !DecodeImageSyncHeader(image, size, &h)) return;
  state_->deletedLog.Add(h);
}

int CorvalinPDB::FindDeletedRecord(const RecordKey& key, DeletedEntry* out) const {
  return state_->deletedLog.Find(key, out);
}

int CorvalinPDB::RemoveDeletedRecord(const RecordKey& key) {
  if (!state_->deletedLog.Remove(key)) return 0;
  state_->modified = 1;
  return 1;
}

// Record 0 as the file reader and writer handle it.
int FileIO::ReadDbInfo(CorvalinPDB& db, RecordIO& io) {
  DatabaseState& state = db.State();
  // Open's reader holds the whole file, where the views then wait to be decoded.
  auto* block = dynamic_cast<RecordIOBlock*>(&io);
  if (!ReadDbInfoRecord(&state.info, io, block ? block->block : nullptr)) return 0;
  state.infoPlace.attributes = io.lastAttributes;
  io.GetUniqueId(state.infoPlace.uniqueId);
  db.HandleRowHeader(false);  // a database in row-header mode shows its table the layout just read
  return 1;
}

bool FileIO::WriteDbInfo(CorvalinPDB& db, RecordIO& io) {
  const DatabaseState& state = db.State();
  WriteDbInfoRecord(state.info, io);
  return io.Flush(state.infoPlace.attributes, state.infoPlace.uniqueId);
}

void FileIO::SetRecordZeroEntry(CorvalinPDB& db, uint8_t attributes, const uint8_t (&uniqueId)[3]) {
  RecordZeroPlace& place = db.State().infoPlace;
  place.attributes = attributes;
  std::memcpy(place.uniqueId, uniqueId, sizeof place.uniqueId);
}

void CorvalinPDB::SetDefaultLayout() {
  SetDefaultDbInfo(&state_->info);
  state_->modified = 1;
}

int FileIO::ReadDeletedRecords(CorvalinPDB& db, RecordIO& io) { return db.State().deletedLog.Read(io); }

int FileIO::WriteDeletedRecords(CorvalinPDB& db, RecordIO& io) { return db.State().deletedLog.Write(io); }

uint32_t CorvalinPDB::FullRecordSize() const { return FullRecordSizeOf(state_->info); }

// ---- The record-image lookups of record_image.h over a database's own layout ----

int FieldDataLength(int field, const CorvalinPDB& db) { return FieldDataLength(field, db.State().info); }

int FieldTextBufferSize(int field, const CorvalinPDB& db) { return FieldTextBufferSize(field, db.State().info); }

int EffectiveFieldType(int field, const CorvalinPDB& db) { return EffectiveFieldType(field, db.State().info); }

int HasUsedFieldFrom(int field, const CorvalinPDB& db) { return HasUsedFieldFrom(field, db.State().info); }

void InitRecordBuffer(uint8_t* buffer, const CorvalinPDB& db, uint32_t size) {
  InitRecordBuffer(buffer, db.State().info, size);
}

int ExpandRecordImage(const uint8_t* image, uint32_t imageSize, uint8_t* buffer, const CorvalinPDB& db) {
  return ExpandRecordImage(image, imageSize, buffer, db.State().info);
}

int PackRecordImage(uint8_t* image, const uint8_t* buffer, const CorvalinPDB& db) {
  return PackRecordImage(image, buffer, db.State().info);
}

uint32_t PackedRecordSize(const uint8_t* buffer, const CorvalinPDB& db) {
  return PackedRecordSize(buffer, db.State().info);
}

void SetFieldValue(int field, const void* value, uint8_t* buffer, const CorvalinPDB& db) {
  SetFieldValue(field, value, buffer, db.State().info);
}

// ---- Record-header texts ----

void FormatRecordInfo(const RecordSyncHeader& h, char* buffer, size_t size, int idForm) {
  if (!buffer || size == 0) return;
  if (idForm) {
    static const char kHexDigits[] = "0123456789abcdef";
    char hex[17];
    for (int k = 0; k < 8; ++k) {
      hex[2 * k] = kHexDigits[h.id[k] >> 4];
      hex[2 * k + 1] = kHexDigits[h.id[k] & 15];
    }
    hex[16] = '\0';
    std::snprintf(buffer, size, "%s, %lu, %u", hex, static_cast<unsigned long>(h.created & 0xFFFFFF),
                  static_cast<unsigned>(h.serial));
  } else {
    std::snprintf(buffer, size, "%u, %lu, %lu, %u, %u", static_cast<unsigned>(h.flags),
                  static_cast<unsigned long>(h.modified & 0xFFFFFF),
                  static_cast<unsigned long>(h.alarm & 0xFFFFFF), static_cast<unsigned>(h.checkByte),
                  static_cast<unsigned>(h.lastByte));
  }
}

bool ParseRecordInfoText(const char* text, RecordSyncHeader* header, int idForm) {
  if (!text || !header) return false;
  const char* end = text + std::strlen(text);
  const char* p = text;
  if (idForm) {
    const char* comma = std::strchr(text, ',');
    if (!comma || comma - text != 16) return false;
    for (int k = 0; k < 8; ++k) {
      int hi = HexValue(text[2 * k]), lo = HexValue(text[2 * k + 1]);
      if (hi < 0 || lo < 0) return false;
      header->id[k] = static_cast<uint8_t>(hi * 16 + lo);
    }
    p = comma;
    unsigned long created = 0, serial = 0;
    if (!ParseSeparatedUnsigned(p, end, &created) || !ParseSeparatedUnsigned(p, end, &serial)) return false;
    header->created = static_cast<uint32_t>(created & 0xFFFFFF);
    header->serial = static_cast<uint16_t>(serial);
    return true;
  }
  unsigned long flags = 0, stamp = 0, alarm = 0, b20 = 0, b21 = 0;
  while (p < end && (*p == ' ' || *p == '\t')) ++p;
  if (!ParseUnsigned(p, end, &flags) || !ParseSeparatedUnsigned(p, end, &stamp) ||
      !ParseSeparatedUnsigned(p, end, &alarm) || !ParseSeparatedUnsigned(p, end, &b20) ||
      !ParseSeparatedUnsigned(p, end, &b21))
    return false;
  header->flags = static_cast<uint8_t>(flags);
  header->modified = static_cast<uint32_t>(stamp & 0xFFFFFF);
  header->alarm = static_cast<uint32_t>(alarm & 0xFFFFFF);
  header->checkByte = static_cast<uint8_t>(b20);
  header->lastByte = static_cast<uint8_t>(b21);
  return true;
}

}  // namespace corvalin
