// Records of other databases: the database providers, relationship lookups through them, DB Popup groups,
// the database behind a Link field with the cascading deletion of linked records, and record copies.
//
// A lookup never reads a database whose access level refuses opening; the cascade remembers the records
// it is deleting, so that links that lead back to them end the walk instead of entering it again.
#include "links.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "db_cache.h"
#include "display_text.h"
#include "engine_context.h"
#include "field_values.h"
#include "file_replace.h"
#include "file_system.h"
#include "file_utils.h"
#include "filters.h"
#include "given_values.h"
#include "identity.h"
#include "kept_values.h"
#include "record_image.h"
#include "relationships.h"
#include "security.h"
#include "type_change.h"
#include "database_messages.h"

namespace corvalin {

namespace {

constexpr size_t kIdleDatabases = 4;

DatabaseProvider* g_provider = nullptr;

// Without a provider of the program's, each thread borrows from a provider of its own: the databases
// it opens for lookups and links are its own objects, read and saved by that thread only.
FileDatabaseProvider& DefaultProvider() {
  thread_local FileDatabaseProvider provider;
  return provider;
}

void EmptyText(char* out, size_t size) {
  if (out && size) out[0] = '\0';
}

// The records of the cascade that are being deleted now, innermost last. The outermost call owns it.
struct ChainEntry {
  const CorvalinPDB* db;
  const uint8_t* image;
};
using DeletionChain = std::vector<ChainEntry>;

bool OnChain(const DeletionChain& chain, const CorvalinPDB* db, const uint8_t* image) {
  for (const ChainEntry& e : chain)
    if (e.db == db && e.image == image) return true;
  return false;
}

// Where the record with this image stands now, searching down from `from`; -1 when gone.
int32_t PositionOfImage(const CorvalinPDB& db, const uint8_t* image, uint32_t from) {
  if (!image || db.State().records.Count() == 0) return -1;
  uint32_t start = std::min(from, db.State().records.Count() - 1);
  for (int64_t k = start; k >= 0; --k)
    if (db.GetRecordImage(static_cast<uint32_t>(k)) == image) return static_cast<int32_t>(k);
  for (uint32_t k = start + 1; k < db.State().records.Count(); ++k)
    if (db.GetRecordImage(k) == image) return static_cast<int32_t>(k);
  return -1;
}

// A linked database changed through a borrow is saved when it is given back; a save that fails is said,
// since the borrower's caller has already been told its change was made. The object keeps the changes:
// the tools' provider saves them at the next give back, the desktop's cache reads the file again. The
// save goes through the file's hold as every writer's does, and never writes over a file another
// program saved since it was read: that program's changes stay, and the refused save is said.
void SaveGivenBack(CorvalinPDB* db) {
  const std::string path = db->GetFilePath() ? db->GetFilePath() : "";
  std::unique_ptr<FileLock> hold;
  std::string cause;
  const int held = HoldFileForChange(EngineFiles(), path, kDefaultHoldWaitMs, &hold);
  if (held == ETIMEDOUT) {
    cause = "it is being written by another program";
  } else if (held != ENOENT && db->FileChangedOnDisk()) {
    cause = "it was changed by another program since it was read, and its changes were kept";
  } else if (const DatabaseResult saved = db->Save(); saved.ok) {
    return;
  } else {
    cause = saved.cause;  // the save's own words: the system's, or why the file would not open
  }
  std::string text = "The linked database could not be saved: ";
  text += path;
  if (!cause.empty()) text += " (" + cause + ")";
  EngineMessage("ERROR", text.c_str(), MessageIcon::Error);
}

}  // namespace

// ---- Providers ----

int DatabaseProvider::Locate(const char* name, const char* referencePath, char* out, size_t outSize) {
  return FindDatabaseFile(name, referencePath, out, outSize);
}

CorvalinPDB* DBCacheProvider::Borrow(const char* path) { return cache_.Open(path); }

void DBCacheProvider::GiveBack(CorvalinPDB* db) {
  if (!db) return;
  // An object handed to a single user was read afresh, so its changes are this borrower's own.
  if (db->IsModified() && cache_.UseCount(db) == 1) SaveGivenBack(db);
  cache_.Release(db);
}

FileDatabaseProvider::~FileDatabaseProvider() {
  for (Held& h : held_)
    if (h.owned) delete h.db;
}

FileDatabaseProvider::Held* FileDatabaseProvider::Find(const char* path) {
  for (Held& h : held_)
    if (h.db && SameDatabaseFile(h.db->GetFilePath(), path)) return &h;
  return nullptr;
}

CorvalinPDB* FileDatabaseProvider::Borrow(const char* path) {
  if (!path || !*path) return nullptr;
  if (Held* h = Find(path)) {
    if (h->owned && h->users == 0 && h->db->FileChangedOnDisk() && !OpenPath(*h->db, path, 0)) return nullptr;
    h->users += 1;
    return h->db;
  }
  OpenedDatabase opened = OpenDatabaseObject(path, 0);
  if (opened.db) ShowOpenRefusal(opened.result);
  std::unique_ptr<CorvalinPDB> db = std::move(opened.db);
  if (!db || !opened.result.ok) return nullptr;
  // Room for the new one: the idle databases beyond the limit are freed, oldest first.
  size_t idle = 0;
  for (const Held& h : held_) idle += h.owned && h.users == 0;
  for (auto it = held_.begin(); it != held_.end() && idle >= kIdleDatabases;) {
    if (it->owned && it->users == 0) {
      delete it->db;
      it = held_.erase(it);
      --idle;
    } else {
      ++it;
    }
  }
  held_.push_back({db.release(), 1, true});
  return held_.back().db;
}

void FileDatabaseProvider::GiveBack(CorvalinPDB* db) {
  for (Held& h : held_) {
    if (h.db != db) continue;
    if (h.users > 0) h.users -= 1;
    if (h.owned && h.users == 0 && db->IsModified()) SaveGivenBack(db);
    return;
  }
}

void FileDatabaseProvider::Share(CorvalinPDB* db) {
  if (!db) return;
  for (const Held& h : held_)
    if (h.db == db) return;
  held_.insert(held_.begin(), {db, 0, false});
}

void FileDatabaseProvider::Unshare(CorvalinPDB* db) {
  held_.erase(
      std::remove_if(held_.begin(), held_.end(), [db](const Held& h) { return !h.owned && h.db == db; }),
      held_.end());
}

void FileDatabaseProvider::CloseIdle() {
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->owned && it->users == 0) {
      delete it->db;
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

void SetDatabaseProvider(DatabaseProvider* provider) { g_provider = provider; }

DatabaseProvider& CurrentDatabaseProvider() { return g_provider ? *g_provider : DefaultProvider(); }

// ---- Relationship lookups ----

int LookupInDatabase(const char* path, int shownField, char* out, size_t size, int matchField,
                     const uint8_t* key, size_t keySize, int fromLast) {
  EmptyText(out, size);
  DatabaseProvider& provider = CurrentDatabaseProvider();
  CorvalinPDB* other = provider.Borrow(path);
  if (!other) return -1;
  // A database that may not be opened is not read through a relationship either.
  if (OpenAccessLevel(other->State().info) < 0) {
    provider.GiveBack(other);
    return -1;
  }
  int result = 0;
  const uint32_t n = other->State().records.Count();
  for (uint32_t k = 0; k < n; ++k) {
    const uint32_t r = fromLast ? n - 1 - k : k;
    uint32_t imageSize = 0;
    const uint8_t* image = other->GetRecordImage(r, &imageSize);
    if (!image || !MatchRelationship(image, imageSize, matchField, key, keySize, &other->State().info)) continue;
    GetFieldTextEx(*other, r, shownField, out, size, 0, 1);
    result = 1;
    break;
  }
  provider.GiveBack(other);
  return result;
}

int NextFilteredFieldText(const CorvalinPDB& db, int field, uint32_t i, char* buffer, size_t size) {
  EmptyText(buffer, size);
  int32_t position = static_cast<int32_t>(i);
  if (FindNextInFilter(db, &position, 1, 0) < 0) return -1;
  GetFieldTextMax(db, static_cast<uint32_t>(position), field, buffer, size, 0);
  return 0;
}

// ---- DB Popup groups ----

void CollectDbPopupGroup(PendingPick& picks, int field, const CorvalinPDB& db) {
  int next = 1;
  if (field >= 0 && field < kFieldCount && db.State().info.fields[field].tokenCount != 0) {
    const uint8_t group = db.State().info.fields[field].tokenCount;
    for (int i = 0; i < kFieldCount && next < kPendingPickCount; ++i) {
      const FieldDefinition& f = db.State().info.fields[i];
      if (i == field || f.type != kFieldDbPopup || f.tokenCount != group) continue;
      PendingPickEntry& e = picks.entries[next++];
      e.text[0] = '\0';
      e.length = FieldDataLength(i, db);
      e.field = i;
      e.sourceField = f.formulaHeader2;
    }
  }
  for (; next < kPendingPickCount; ++next) picks.entries[next] = PendingPickEntry();
}

void BuildDbPopupGroup(PendingPick& picks, int field, const CorvalinPDB& layout) {
  CollectDbPopupGroup(picks, field, layout);
}

void FillDbPopupGroup(PendingPick& picks, uint32_t record, const CorvalinPDB& other) {
  for (PendingPickEntry& e : picks.entries) {
    if (e.field == -1) continue;
    e.text[0] = '\0';
    if (e.sourceField >= 0 && e.sourceField < kFieldCount)
      GetFieldText(other, record, e.sourceField, e.text, sizeof e.text, 0);
  }
}

// ---- Layouts and record copies ----

int SameFieldTypes(const DbInfoRecord& a, const DbInfoRecord& b) {
  for (int j = 0; j < kFieldCount; ++j)
    if (a.fields[j].type != b.fields[j].type) return 0;
  return 1;
}

int SameFieldTypes(const CorvalinPDB& a, const CorvalinPDB& b) { return SameFieldTypes(a.State().info, b.State().info); }

namespace {

// The fields that define their values otherwise in the two layouts (another type, a Float's other
// decimals): their values are carried into the target's form; every other value of a copy is the stored
// value of the source, whole.
FieldMask DifferingDefinitions(const DbInfoRecord& source, const DbInfoRecord& target) {
  FieldMask differ;
  for (int j = 0; j < kFieldCount; ++j)
    if (!SameValueDefinition(j, source, target)) differ.set(static_cast<size_t>(j));
  return differ;
}

// Carries the values of the differing fields of source record i into `buffer` (the record expanded by
// the target's layout): each read as the value it is by the source field and stored in the target field's
// form; a refused value leaves the field empty. A field whose target type is outside the rule keeps what
// the buffer read. True when every carried value is the value it was; the others go to `notes`.
bool CarryValues(const CorvalinPDB& source, uint32_t record, const CorvalinPDB& target, uint8_t* buffer,
                 const FieldMask& differ, std::vector<CopiedValueNote>* notes) {
  if (differ.none()) return true;
  RecordBuffer from = LoadRecordBuffer(source, record, nullptr, 0);
  if (!from) return false;
  const DbInfoRecord& fromInfo = source.State().info;
  const DbInfoRecord& toInfo = target.State().info;
  const char mark = Engine().settings.decimalComma ? ',' : '.';
  bool same = true;
  for (int j = 0; j < kFieldCount; ++j) {
    if (!differ[static_cast<size_t>(j)]) continue;
    CopiedValue did;
    CopyStoredValue(j, from.get(), fromInfo, buffer, toInfo, &did, mark);
    if (did.outcome == CopiedValue::Outcome::kRefused) StoreGivenValue(toInfo, j, GivenValue::None(), buffer);
    if (did.outcome != CopiedValue::Outcome::kChanged && did.outcome != CopiedValue::Outcome::kRefused) continue;
    same = false;
    if (notes) notes->push_back({record, j, did.sentence});
  }
  return same;
}

// Whether record `at` of the target holds every value of `image` (a field of the same type in both
// layouts, not Not Used) byte for byte.
bool ArrivedWhole(const CorvalinPDB& target, uint32_t at, const uint8_t* image, uint32_t size,
                  const FieldMask& differ) {
  uint32_t copySize = 0;
  const uint8_t* copy = target.GetRecordImage(at, &copySize);
  if (!copy) return false;
  int from[kFieldCount], fromLength[kFieldCount], to[kFieldCount], toLength[kFieldCount];
  FieldOffsetsAndLengths(image, size, kFieldCount, from, fromLength);
  FieldOffsetsAndLengths(copy, copySize, kFieldCount, to, toLength);
  for (int j = 0; j < kFieldCount; ++j) {
    // A Not Used field holds no value: its stale bytes need not arrive.
    if (differ[static_cast<size_t>(j)] || target.State().info.fields[j].type == kFieldNotUsed || from[j] < 0 ||
        fromLength[j] == 0)
      continue;
    if (to[j] < 0 || toLength[j] != fromLength[j] ||
        std::memcmp(copy + to[j], image + from[j], static_cast<size_t>(fromLength[j])) != 0)
      return false;
  }
  return true;
}

// Appends a copy of the source's stored record `image` to the target, sorted and stamped, with a new
// header where the target keeps them: the values of fields of the same type in both layouts keep the
// stored bytes (PutRecordKeepingValues), those of the other fields are read from `buffer` (the record
// expanded by the target's layout). 1 appended whole; 0 not appended (every slot in use, the record
// too long for the target); -1 appended but some value of the same type did not arrive whole.
int AppendCopy(CorvalinPDB* target, const uint8_t* image, uint32_t size, uint8_t* buffer, const FieldMask& differ,
               bool newHeader = true) {
  if (newHeader && target->State().info.recordHeadersOn) {
    RecordSyncHeader header;
    target->NewRecordSyncHeader(&header);
    PutRecordSyncHeader(header, buffer);
  } else if (buffer[0] != 0) {  // a new record's header, as AddRecord gives one
    RecordSyncHeader header;
    InitRecordSyncHeader(&header, &target->State().info);
    PutRecordSyncHeader(header, buffer);
  }
  const uint32_t before = target->State().records.Count();
  uint32_t index = kAppendIndex;
  if (PutRecordKeepingValues(*target, &index, buffer, 1, 1, differ, image, size) != 1 ||
      target->State().records.Count() != before + 1)
    return 0;
  return ArrivedWhole(*target, index, image, size, differ) ? 1 : -1;
}

}  // namespace

int CopyRecordToDatabase(uint32_t record, CorvalinPDB* source, CorvalinPDB* target, int noNewHeader,
                         std::vector<CopiedValueNote>* notes) {
  if (!source || !target || !source->GetRecordImage(record)) return 0;
  if (CheckAccessLevel(target, kOpAddRecords, 1) == 0) return 0;
  RecordBuffer buffer = LoadRecordBuffer(*source, record, target, 0);
  if (!buffer) return 0;
  const FieldMask differ = DifferingDefinitions(source->State().info, target->State().info);
  const bool same = CarryValues(*source, record, *target, buffer.get(), differ, notes);
  uint32_t size = 0;
  const uint8_t* stored = source->GetRecordImage(record, &size);
  // The target may be the source: its image goes on when the copy is appended.
  const std::vector<uint8_t> image(stored, stored + size);
  return AppendCopy(target, image.data(), size, buffer.get(), differ, !noNewHeader) == 1 && same ? 1 : 0;
}

uint32_t CopyRecordListToDatabase(CorvalinPDB* source, CorvalinPDB* target, const std::vector<uint32_t>& records,
                                  int move, int (*mayDelete)(CorvalinPDB* source, void* context), void* context,
                                  uint32_t* deleted, std::vector<CopiedValueNote>* notes) {
  if (deleted) *deleted = 0;
  if (!source || !target || (source == target && move)) return 0;
  const FieldMask differ = DifferingDefinitions(source->State().info, target->State().info);
  // Copies into the same database: the listed images are taken first, as each appended record may be
  // sorted in among those still to be copied.
  std::vector<std::vector<uint8_t>> images;
  if (source == target) {
    images.reserve(records.size());
    for (uint32_t i : records) {
      uint32_t size = 0;
      const uint8_t* image = source->GetRecordImage(i, &size);
      images.emplace_back(image, image ? image + size : image);
    }
  }
  std::vector<uint32_t> copied;
  copied.reserve(move ? records.size() : 0);
  uint32_t appended = 0;
  for (size_t k = 0; k < records.size(); ++k) {
    const uint32_t i = records[k];
    RecordBuffer buffer;
    const uint8_t* image = nullptr;
    uint32_t size = 0;
    if (source == target) {
      if (images[k].empty()) continue;
      image = images[k].data();
      size = static_cast<uint32_t>(images[k].size());
      buffer = LoadRecordBuffer(*target, 0, nullptr, 1);
      if (buffer) ExpandRecordImage(image, size, buffer.get(), *target);
    } else {
      image = source->GetRecordImage(i, &size);
      if (!image) continue;
      buffer = LoadRecordBuffer(*source, i, target, 0);
    }
    if (!buffer) continue;
    // Within one database every field defines its value alike: nothing is carried.
    const bool same = source == target || CarryValues(*source, i, *target, buffer.get(), differ, notes);
    // A record is counted, and moved, only when it arrived whole with every carried value the value it
    // was; one that arrived with a value cut, changed or refused stays in the source too.
    if (AppendCopy(target, image, size, buffer.get(), differ) != 1 || !same) continue;
    ++appended;
    if (move) copied.push_back(i);
  }
  if (copied.empty()) return appended;
  if (mayDelete && !mayDelete(source, context)) return appended;
  // The slots close once, after every deletion, so that no record is shifted more than once.
  std::sort(copied.begin(), copied.end());
  for (uint32_t i : copied) source->DeleteRecord(i, 1);
  source->CompactRecords();
  source->SetModified(1);
  if (deleted) *deleted = static_cast<uint32_t>(copied.size());
  return appended;
}

std::string CopiedValueNotesText(const std::vector<CopiedValueNote>& notes, bool moved, size_t lines) {
  if (notes.empty()) return std::string();
  std::string text = "Not every value was copied as it is:";
  for (size_t k = 0; k < notes.size() && k < lines; ++k)
    text += "\nRecord " + std::to_string(notes[k].record + 1) + ": " + notes[k].sentence;
  if (notes.size() > lines) text += "\n... and " + std::to_string(notes.size() - lines) + " more.";
  if (moved) text += "\nThe records holding them were copied and also kept here.";
  return text;
}

// ---- Linked databases ----

int LinkFilterOfRecord(int field, const CorvalinPDB* db, uint32_t record, LinkFilter* filter) {
  if (!db || !filter || field < 0 || field >= kFieldCount) return 0;
  uint32_t imageSize = 0;
  const uint8_t* image = db->GetRecordImage(record, &imageSize);
  if (!image) return 0;
  int length = 0;
  const int at = FieldOffsetAndLength(field, image, imageSize, &length);
  filter->linkCode = at >= 0 && length >= 4 ? static_cast<int32_t>(DecodeLE32(image + at)) : 0;
  filter->linkField = db->State().info.fields[field].formulaHeader2;
  filter->parentRecord = static_cast<int32_t>(record);
  RecordSyncHeader header;
  if (DecodeImageSyncHeader(image, imageSize, &header))
    RecordKeyOfHeader(header, &filter->parentKey);
  else
    filter->parentKey = RecordKey();
  return 1;
}

CorvalinPDB* OpenLinkedDatabaseInFolder(int field, CorvalinPDB* db, uint32_t record, int operation,
                                        LinkFilter* filter) {
  if (!db || field < 0 || field >= kFieldCount) return nullptr;
  uint32_t imageSize = 0;
  const uint8_t* image = db->GetRecordImage(record, &imageSize);
  if (!image) return nullptr;
  const FieldDefinition& def = db->State().info.fields[field];
  char name[sizeof def.numberTexts + 1] = {};
  std::memcpy(name, def.numberTexts, sizeof def.numberTexts);

  DatabaseProvider& provider = CurrentDatabaseProvider();
  char path[kPathSize] = {};
  if (!provider.Locate(name, db->GetFilePath(), path, sizeof path) || !FileExists(path)) {
    EngineMessage("ERROR", "Linked Database is not present in this folder!");
    return nullptr;
  }

  if (filter) LinkFilterOfRecord(field, db, record, filter);

  CorvalinPDB* other = provider.Borrow(path);
  if (!other) {
    EngineMessage("ERROR", "Unable to open Linked Database in this user's folder!");
    return nullptr;
  }
  if (CheckAccessLevel(other, operation, 1) == 0) {
    provider.GiveBack(other);
    return nullptr;
  }
  return other;
}

void GiveBackDatabase(CorvalinPDB* db) {
  if (db) CurrentDatabaseProvider().GiveBack(db);
}

namespace {

int32_t DeleteLinkedRecordsOnChain(uint32_t record, CorvalinPDB* db, DeletionChain& chain) {
  if (!db) return -1;
  const uint8_t* self = db->GetRecordImage(record);
  if (!self) return -1;
  chain.push_back({db, self});

  for (int p = 0; p < kFieldCount; ++p) {
    const int field = db->State().info.fieldOrder[p];
    if (field < 0 || field >= kFieldCount || db->State().info.fields[field].type != kFieldLink) continue;
    // Record i may have moved when a link led back into db.
    const int32_t at = PositionOfImage(*db, self, record);
    if (at < 0) break;
    record = static_cast<uint32_t>(at);

    LinkFilter filter;
    CorvalinPDB* other = OpenLinkedDatabaseInFolder(field, db, record, kOpDeleteRecords, &filter);
    if (!other) continue;
    {
      // The linked database's own filter rows stay out of the walk.
      int32_t position = static_cast<int32_t>(other->State().records.Count());
      while (StepInLinkFilter(*other, &position, 1, 1, filter) >= 0) {
        const uint8_t* image = other->GetRecordImage(static_cast<uint32_t>(position));
        if (OnChain(chain, other, image)) continue;  // a link back to a record being deleted: the cycle ends here
        uint32_t k = static_cast<uint32_t>(position);
        if (HasLinkField(other->State().info)) {
          const int32_t moved = DeleteLinkedRecordsOnChain(k, other, chain);
          if (moved < 0) continue;
          k = static_cast<uint32_t>(moved);
        }
        other->DeleteRecord(k, 0);
        position = static_cast<int32_t>(k);
      }
    }
    GiveBackDatabase(other);
  }

  chain.pop_back();
  return PositionOfImage(*db, self, record);
}

}  // namespace

int32_t DeleteLinkedRecordsCascade(uint32_t record, CorvalinPDB* db) {
  DeletionChain chain;
  return DeleteLinkedRecordsOnChain(record, db, chain);
}

}  // namespace corvalin
