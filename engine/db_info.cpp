// Record 0, the database-information record: its 35,852-byte codec in strict file order, the repairs
// made while reading it (field numbers and counts that would index past their tables, texts without
// an end), the content of a new database, and reading record 0 alone from a file.
#include "db_info.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "engine_context.h"
#include "identity.h"
#include "pdb_file.h"
#include "record_io.h"

namespace corvalin {

namespace {

void PutText(RecordIO& io, const char* text, int n) { io.PutBytes(text, n); }
template <class In>
void GetText(In& io, char* text, int n) {
  io.GetBytes(text, n);
}

// Record 0's bytes read in place without bounds checks, with getters of the shape of RecordIO's that
// the decoder below is also written against. Record 0 is decoded only when it holds all of its
// kDbInfoRecordSize bytes, and the decoder reads exactly that many, so every read lies inside it.
struct FixedReader {
  const uint8_t* p;

  uint8_t GetByte() { return *p++; }
  int GetBytes(void* dest, int n) {
    std::memcpy(dest, p, static_cast<size_t>(n));
    p += n;
    return 1;
  }
  int GetUWord(uint32_t* v) {
    *v = static_cast<uint32_t>((p[0] << 8) | p[1]);
    p += 2;
    return 1;
  }
  int GetWord(int32_t* v) {
    *v = static_cast<int16_t>(static_cast<uint16_t>((p[0] << 8) | p[1]));
    p += 2;
    return 1;
  }
  int GetULong(uint32_t* v) {
    *v = DecodeBE32(p);
    p += 4;
    return 1;
  }
  int GetLong(int32_t* v) {
    *v = static_cast<int32_t>(DecodeBE32(p));
    p += 4;
    return 1;
  }
};

// The last byte of a fixed text field is its end, whatever the file held.
template <size_t N>
void EndText(char (&text)[N]) {
  text[N - 1] = '\0';
}

// Sort key fields name a field 0-99 or 255 (none).
void RepairSortKeys(SortKey (&keys)[kSortKeyCount]) {
  for (SortKey& k : keys)
    if (k.field >= kFieldCount && k.field != 255) k.field = 255;
}

// A filter row on a field outside 0-99 takes no part.
void RepairFilterRows(FilterRow (&rows)[kFilterRowCount]) {
  for (FilterRow& r : rows)
    if (r.field < 0 || r.field >= kFieldCount) {
      r.field = 0;
      r.enabled = 0;
    }
}

uint8_t FieldOrNone(uint8_t field) { return field >= kFieldCount ? 255 : field; }

void RepairDbInfo(DbInfoRecord* info) {
  for (uint8_t& f : info->fieldOrder)
    if (f >= kFieldCount) f = 0;
  for (ViewDefinition& v : info->views) {
    for (uint8_t& f : v.fieldOrder)
      if (f >= kFieldCount) f = 0;
    RepairSortKeys(v.sortKeys);
    RepairFilterRows(v.filterRows);
    EndText(v.name);
    EndText(v.jumpDatabase);
  }
  if (!ValidateFieldOrder(*info))
    for (int j = 0; j < kFieldCount; ++j) info->fieldOrder[j] = static_cast<uint8_t>(j);

  RepairSortKeys(info->sortKeys);
  RepairFilterRows(info->filterRows);
  info->searchField = FieldOrNone(info->searchField);
  info->quickSearchField = FieldOrNone(info->quickSearchField);
  if (info->lastFindField >= kFieldCount) info->lastFindField = 0;
  if (info->viewCount > kViewCount) info->viewCount = kViewCount;
  if (info->currentView >= kViewCount && info->currentView != 255) info->currentView = 0;
  if (info->startView >= kViewCount && info->startView != 255) info->startView = 255;

  for (FieldDefinition& f : info->fields) EndText(f.name);
  EndText(info->accessPassword);
  EndText(info->searchText);
  EndText(info->author);
  EndText(info->comments);
  EndText(info->category);
}

void CopyText(char* dest, size_t size, const char* text) {
  std::snprintf(dest, size, "%s", text ? text : "");
}

void SetDefaultFilterRows(FilterRow (&rows)[kFilterRowCount]) {
  for (FilterRow& r : rows) r = FilterRow{};
}

void SetDefaultSortKeys(SortKey (&keys)[kSortKeyCount]) {
  for (SortKey& k : keys) k = SortKey{};
}

}  // namespace

// ---- Member codecs ----

void WriteFieldDefinition(const FieldDefinition& f, RecordIO& io) {
  io.PutWord(static_cast<uint16_t>(f.type));
  io.PutWord(static_cast<uint16_t>(f.length));
  io.PutByte(f.appendPopups);
  io.PutByte(f.behavior);
  io.PutWord(static_cast<uint16_t>(f.width));
  io.PutByte(f.exportFlag);
  io.PutByte(f.editorVisible);
  io.PutByte(f.formulaFlags);
  io.PutByte(f.encrypted);
  io.PutBytes(f.tokenValues, 12);
  PutText(io, f.numberTexts, 40);
  io.PutByte(f.tokenCount);
  io.PutByte(f.formulaHeader2);
  PutText(io, f.name, 20);
  PutText(io, f.defaultValue, 30);
}

namespace {
template <class In>
void DecodeFieldDefinition(FieldDefinition* f, In& io) {
  io.GetWord(&f->type);
  io.GetWord(&f->length);
  f->appendPopups = io.GetByte();
  f->behavior = io.GetByte();
  io.GetWord(&f->width);
  f->exportFlag = io.GetByte();
  f->editorVisible = io.GetByte();
  f->formulaFlags = io.GetByte();
  f->encrypted = io.GetByte();
  io.GetBytes(f->tokenValues, 12);
  GetText(io, f->numberTexts, 40);
  f->tokenCount = io.GetByte();
  f->formulaHeader2 = io.GetByte();
  GetText(io, f->name, 20);
  GetText(io, f->defaultValue, 30);
}
}  // namespace

void ReadFieldDefinition(FieldDefinition* f, RecordIO& io) { DecodeFieldDefinition(f, io); }

void WriteFilterRow(const FilterRow& r, RecordIO& io) {
  io.PutWord(static_cast<uint16_t>(r.enabled));
  io.PutWord(static_cast<uint16_t>(r.field));
  PutText(io, r.text1, 40);
  PutText(io, r.text2, 40);
  io.PutLong(static_cast<uint32_t>(r.low));
  io.PutLong(static_cast<uint32_t>(r.high));
  io.PutByte(r.flags);
  io.PutByte(r.group);
}

namespace {
template <class In>
void DecodeFilterRow(FilterRow* r, In& io) {
  io.GetWord(&r->enabled);
  io.GetWord(&r->field);
  GetText(io, r->text1, 40);
  GetText(io, r->text2, 40);
  io.GetLong(&r->low);
  io.GetLong(&r->high);
  r->flags = io.GetByte();
  r->group = io.GetByte();
}
}  // namespace

void ReadFilterRow(FilterRow* r, RecordIO& io) { DecodeFilterRow(r, io); }

void WriteSortKey(const SortKey& k, RecordIO& io) {
  io.PutByte(k.field);
  io.PutByte(k.direction);
}

namespace {
template <class In>
void DecodeSortKey(SortKey* k, In& io) {
  k->field = io.GetByte();
  k->direction = io.GetByte();
}
}  // namespace

void ReadSortKey(SortKey* k, RecordIO& io) { DecodeSortKey(k, io); }

void WriteViewColumn(const ViewColumn& c, RecordIO& io) {
  io.PutWord(static_cast<uint16_t>(c.width));
  io.PutByte(c.exportFlag);
  io.PutByte(c.editorVisible);
}

namespace {
template <class In>
void DecodeViewColumn(ViewColumn* c, In& io) {
  io.GetWord(&c->width);
  c->exportFlag = io.GetByte();
  c->editorVisible = io.GetByte();
}
}  // namespace

void ReadViewColumn(ViewColumn* c, RecordIO& io) { DecodeViewColumn(c, io); }

void WriteViewDefinition(const ViewDefinition& v, RecordIO& io) {
  PutText(io, v.name, 32);
  io.PutByte(v.liveUpdate);
  io.PutByte(v.viewAction);
  PutText(io, v.jumpDatabase, 32);
  io.PutBytes(v.fieldOrder, 100);
  io.PutLong(v.viewWord);
  for (const ViewColumn& c : v.columns) WriteViewColumn(c, io);
  for (const FilterRow& r : v.filterRows) WriteFilterRow(r, io);
  io.PutWord(static_cast<uint16_t>(v.viewFilterWord));
  for (const SortKey& k : v.sortKeys) WriteSortKey(k, io);
}

namespace {
template <class In>
void DecodeViewDefinition(ViewDefinition* v, In& io) {
  GetText(io, v->name, 32);
  v->liveUpdate = io.GetByte();
  v->viewAction = io.GetByte();
  GetText(io, v->jumpDatabase, 32);
  io.GetBytes(v->fieldOrder, 100);
  io.GetULong(&v->viewWord);
  for (ViewColumn& c : v->columns) DecodeViewColumn(&c, io);
  for (FilterRow& r : v->filterRows) DecodeFilterRow(&r, io);
  io.GetWord(&v->viewFilterWord);
  for (SortKey& k : v->sortKeys) DecodeSortKey(&k, io);
}
}  // namespace

void ReadViewDefinition(ViewDefinition* v, RecordIO& io) { DecodeViewDefinition(v, io); }

namespace {
template <class In>
void DecodeDbInfoSyncHeader(RecordSyncHeader* h, In& io) {
  uint8_t b[kSyncHeaderSize];
  io.GetBytes(b, kSyncHeaderSize);
  DecodeRecordSyncHeader(h, b);
}
}  // namespace

void ReadDbInfoSyncHeader(RecordSyncHeader* h, RecordIO& io) { DecodeDbInfoSyncHeader(h, io); }

namespace {
template <class In>
void DecodeRecordKeyIO(RecordKey* k, In& io) {
  uint8_t b[kRecordKeySize];
  io.GetBytes(b, kRecordKeySize);
  DecodeRecordKey(k, b);
}
}  // namespace

void ReadRecordKeyIO(RecordKey* k, RecordIO& io) { DecodeRecordKeyIO(k, io); }

void WriteRecordKeyIO(const RecordKey& k, RecordIO& io) {
  uint8_t b[kRecordKeySize];
  EncodeRecordKey(k, b);
  io.PutBytes(b, kRecordKeySize);
}

// ---- Record 0 ----

int WriteDbInfoRecord(const DbInfoRecord& info, RecordIO& io) {
  WriteRecordSyncHeader(info.syncHeader, io);
  PutText(io, info.marker, 5);
  io.PutByte(info.infoLevel);
  io.PutLong(info.nextUniqueValue);
  for (const FilterRow& r : info.filterRows) WriteFilterRow(r, io);
  for (const SortKey& k : info.sortKeys) WriteSortKey(k, io);
  io.PutByte(info.byte602);
  io.PutByte(info.lastFindField);
  io.PutWord(static_cast<uint16_t>(info.lastPosition));
  io.PutWord(static_cast<uint16_t>(info.openLastRecord));
  io.PutByte(info.globalFind);
  io.PutByte(info.backup);
  PutText(io, info.accessPassword, 20);
  for (const FieldDefinition& f : info.fields) WriteFieldDefinition(f, io);
  io.PutByte(info.searchField);
  io.PutByte(info.caseSensitive);
  PutText(io, info.searchText, 35);
  io.PutByte(info.beginsWith);
  io.PutWord(static_cast<uint16_t>(info.recordHeadersOn));
  io.PutWord(static_cast<uint16_t>(info.word12270));
  io.PutWord(static_cast<uint16_t>(info.filterWord));
  io.PutByte(info.resortPending);
  io.PutBytes(info.fieldOrder, 100);
  io.PutBytes(info.popupSorted, 100);
  io.PutBytes(info.fieldTable3, 100);
  io.PutByte(info.startupOption);
  io.PutWord(static_cast<uint16_t>(info.securityLevels));
  PutText(io, info.author, 40);
  PutText(io, info.comments, 300);
  io.PutWord(static_cast<uint16_t>(info.pendingRecalc));
  PutText(io, info.category, 20);
  io.PutWord(static_cast<uint16_t>(info.nextSerial));
  io.PutLong(info.nextAlarm);
  io.PutWord(static_cast<uint16_t>(info.alarmRecord));
  WriteRecordKeyIO(info.alarmRecordKey, io);
  io.PutWord(static_cast<uint16_t>(info.snoozeMinutes));
  io.PutBytes(info.alarmSettings, 8);
  for (const ViewDefinition& v : info.views) WriteViewDefinition(v, io);
  io.PutWord(static_cast<uint16_t>(info.viewCount));
  io.PutByte(info.currentView);
  io.PutByte(info.startView);
  io.PutByte(info.quickSearchField);
  io.PutByte(info.encryptionMode);
  io.PutBytes(info.passwordCheck, 10);
  io.PutByte(info.passwordCheckSum);
  io.PutByte(info.passwordCheckPresent);
  io.PutBytes(info.lastMergePartnerId, 8);
  io.PutLong(info.lastMergeTime);
  io.PutBytes(info.databaseId, 8);
  io.PutByte(0);
  io.PutByte(0);
  return 1;
}

namespace {

template <class In>
void DecodeDbInfo(DbInfoRecord* info, In& io) {
  DecodeDbInfoSyncHeader(&info->syncHeader, io);
  GetText(io, info->marker, 5);
  info->infoLevel = io.GetByte();
  io.GetULong(&info->nextUniqueValue);
  for (FilterRow& r : info->filterRows) DecodeFilterRow(&r, io);
  for (SortKey& k : info->sortKeys) DecodeSortKey(&k, io);
  info->byte602 = io.GetByte();
  info->lastFindField = io.GetByte();
  io.GetUWord(&info->lastPosition);
  io.GetWord(&info->openLastRecord);
  info->globalFind = io.GetByte();
  info->backup = io.GetByte();
  GetText(io, info->accessPassword, 20);
  for (FieldDefinition& f : info->fields) DecodeFieldDefinition(&f, io);
  info->searchField = io.GetByte();
  info->caseSensitive = io.GetByte();
  GetText(io, info->searchText, 35);
  info->beginsWith = io.GetByte();
  io.GetWord(&info->recordHeadersOn);
  io.GetWord(&info->word12270);
  io.GetWord(&info->filterWord);
  info->resortPending = io.GetByte();
  io.GetBytes(info->fieldOrder, 100);
  io.GetBytes(info->popupSorted, 100);
  io.GetBytes(info->fieldTable3, 100);
  info->startupOption = io.GetByte();
  io.GetUWord(&info->securityLevels);
  GetText(io, info->author, 40);
  GetText(io, info->comments, 300);
  io.GetUWord(&info->pendingRecalc);
  GetText(io, info->category, 20);
  io.GetUWord(&info->nextSerial);
  io.GetULong(&info->nextAlarm);
  io.GetUWord(&info->alarmRecord);
  DecodeRecordKeyIO(&info->alarmRecordKey, io);
  io.GetUWord(&info->snoozeMinutes);
  io.GetBytes(info->alarmSettings, 8);
  for (ViewDefinition& v : info->views) DecodeViewDefinition(&v, io);
  io.GetUWord(&info->viewCount);
  info->currentView = io.GetByte();
  info->startView = io.GetByte();
  info->quickSearchField = io.GetByte();
  info->encryptionMode = io.GetByte();
  io.GetBytes(info->passwordCheck, 10);
  info->passwordCheckSum = io.GetByte();
  info->passwordCheckPresent = io.GetByte();
  io.GetBytes(info->lastMergePartnerId, 8);
  io.GetULong(&info->lastMergeTime);
  io.GetBytes(info->databaseId, 8);
  io.GetByte();
  io.GetByte();
}

}  // namespace

int ReadDbInfoRecord(DbInfoRecord* info, RecordIO& io) {
  if (!io.Next(nullptr, nullptr)) return 0;
  // A record 0 cut short would leave the layout half read: refuse it and keep the old content.
  if (io.size < kDbInfoRecordSize || io.position != 0 || !io.Data()) return 0;
  FixedReader in{io.Data()};
  DecodeDbInfo(info, in);
  io.position = static_cast<int32_t>(in.p - io.Data());
  RepairDbInfo(info);
  return 1;
}

int ReadDbInfoFromFile(DbInfoRecord* info, const char* path) {
  if (!info || !path) return 0;
  PdbHeader header;
  if (ReadPdbHeader(path, &header) != 1 || header.numRecords == 0) return 0;

  return GuardMemory(0, [&] {
    RecordIOFile reader;
    if (!reader.ReadRecordList(path, header.numRecords, kPdbHeaderSize)) return 0;
    // Decoded aside so that a failure leaves the caller's record as it was.
    auto decoded = std::make_unique<DbInfoRecord>();
    if (!ReadDbInfoRecord(decoded.get(), reader)) return 0;
    *info = *decoded;
    return 1;
  });
}

int ValidateFieldOrder(const uint8_t (&order)[kFieldCount]) {
  bool seen[kFieldCount] = {};
  for (uint8_t f : order) {
    if (f >= kFieldCount || seen[f]) return 0;
    seen[f] = true;
  }
  return 1;
}

int ValidateFieldOrder(const DbInfoRecord& info) { return ValidateFieldOrder(info.fieldOrder); }

void SetDefaultDbInfo(DbInfoRecord* info) {
  info->syncHeader = RecordSyncHeader{};
  std::memcpy(info->marker, "Corva", 5);
  info->infoLevel = 3;
  info->nextUniqueValue = 1;
  SetDefaultFilterRows(info->filterRows);
  SetDefaultSortKeys(info->sortKeys);
  info->byte602 = 0;
  info->lastFindField = 0;
  info->lastPosition = 0;
  info->openLastRecord = 0;
  info->globalFind = 1;
  info->backup = 1;
  std::memset(info->accessPassword, 0, sizeof info->accessPassword);

  for (int j = 0; j < kFieldCount; ++j) {
    FieldDefinition& f = info->fields[j];
    f = FieldDefinition{};
    f.type = kFieldNotUsed;
    f.length = 40;
    f.width = 58;
    f.exportFlag = 1;
    f.editorVisible = 1;
    f.behavior = 1;
    f.setDisplayField(-1);  // file bytes 16 and 17: no field referred to
    f.setPreviousRecordField(-1);
    std::snprintf(f.name, sizeof f.name, "Field %d", j + 1);
    info->fieldOrder[j] = static_cast<uint8_t>(j);
    info->popupSorted[j] = 0;
    info->fieldTable3[j] = 0;
  }

  info->searchField = 255;
  info->caseSensitive = 0;
  std::memset(info->searchText, 0, sizeof info->searchText);
  info->beginsWith = 0;
  info->recordHeadersOn = 1;
  info->word12270 = 0;
  info->filterWord = 0;
  info->resortPending = 0;
  info->startupOption = 0;
  info->securityLevels = 0;
  std::memset(info->author, 0, sizeof info->author);
  CopyText(info->author, sizeof info->author, Engine().profile.authorText);
  std::memset(info->comments, 0, sizeof info->comments);
  info->pendingRecalc = 0;
  std::memset(info->category, 0, sizeof info->category);
  CopyText(info->category, sizeof info->category, "Unfiled");
  info->nextSerial = 1;
  info->nextAlarm = 0;
  info->alarmRecord = 0;
  info->alarmRecordKey = RecordKey{};
  info->snoozeMinutes = 1;
  static const uint8_t kAlarmSettings[8] = {1, 0, 0, 1, 0, 1, 0, 0};
  std::memcpy(info->alarmSettings, kAlarmSettings, 8);

  for (ViewDefinition& v : info->views) {
    v = ViewDefinition{};
    v.liveUpdate = 1;
    v.viewAction = 0;
    SetDefaultFilterRows(v.filterRows);
    SetDefaultSortKeys(v.sortKeys);
    for (int j = 0; j < kFieldCount; ++j) {
      v.fieldOrder[j] = static_cast<uint8_t>(j);
      v.columns[j].width = info->fields[j].width;
      v.columns[j].exportFlag = info->fields[j].exportFlag;
      v.columns[j].editorVisible = info->fields[j].editorVisible;
    }
    v.viewWord = 0;
    v.viewFilterWord = 0;
  }
  info->viewCount = 0;
  info->currentView = 0;
  info->startView = 0;
  info->quickSearchField = 255;
  info->encryptionMode = 3;
  std::memset(info->passwordCheck, 0, sizeof info->passwordCheck);
  info->passwordCheckSum = 0;
  info->passwordCheckPresent = 0;
  info->lastMergeTime = 0;

  // The new header takes serial 1 and moves the counter to 2.
  InitRecordSyncHeader(&info->syncHeader, info);
  NewRecordId(info->lastMergePartnerId);
  NewRecordId(info->databaseId);
}

namespace {

// Where the six number texts lie: numberText1-4 in numberTexts, numberText5-6 in defaultValue.
struct NumberTextPlace {
  bool inDefaultValue;
  int offset;
  int size;
};
constexpr NumberTextPlace kNumberTextPlaces[6] = {
    {false, 0, 9}, {false, 9, 10}, {false, 20, 10}, {false, 30, 10}, {true, 0, 9}, {true, 9, 10},
};

}  // namespace

char* FieldDefinition::numberText(int n) {
  if (n < 1 || n > 6) return nullptr;
  const NumberTextPlace& p = kNumberTextPlaces[n - 1];
  return (p.inDefaultValue ? defaultValue : numberTexts) + p.offset;
}

const char* FieldDefinition::numberText(int n) const {
  return const_cast<FieldDefinition*>(this)->numberText(n);
}

int FieldDefinition::numberTextSize(int n) { return n >= 1 && n <= 6 ? kNumberTextPlaces[n - 1].size : 0; }

int IsViewDefined(const DbInfoRecord& info, int view) {
  if (view < 0 || view >= kViewCount) return 0;
  return info.views[view].name[0] != '\0' ? 1 : 0;
}

// ---- The database object's record 0 ----

int CorvalinPDB::ReadDbInfo(RecordIO& io) {
  if (!ReadDbInfoRecord(&info, io)) return 0;
  infoAttributes = io.lastAttributes;
  io.GetUniqueId(infoUniqueId);
  return 1;
}

bool CorvalinPDB::WriteDbInfo(RecordIO& io) {
  WriteDbInfoRecord(info, io);
  return io.Flush(infoAttributes, infoUniqueId);
}

void CorvalinPDB::SetDefaultLayout() { SetDefaultDbInfo(&info); }

}  // namespace corvalin
