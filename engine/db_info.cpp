// Record 0, the database-information record: its 35,852-byte codec in strict file order, the repairs
// made while reading it (field numbers and counts that would index past their tables, texts without
// an end), the content of a new database, and reading record 0 alone from a file.
#include "db_info.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
#include <type_traits>

#include "bytes.h"
#include "dates.h"
#include "engine_context.h"
#include "file_checks.h"
#include "file_system.h"
#include "identity.h"
#include "pdb_file.h"
#include "record_io.h"

namespace corvalin {

namespace {

void PutText(RecordIO& io, const char* text, int n) { io.PutBytes(text, n); }

// Sizes of the members on file.
constexpr int kFieldDefinitionSize = 116;
constexpr int kFilterRowSize = 94;
constexpr int kSortKeySize = 2;
constexpr int kViewColumnSize = 4;
constexpr int kViewDefinitionSize = 1142;

// The decoders below read their member from bytes at hand, in file order; the RecordIO readers take
// the member's bytes from the reader first (bytes past the record's end read as zeros, as the
// reader's getters give them).
int32_t Word(const uint8_t* p) { return static_cast<int16_t>(DecodeBE16(p)); }

// A cursor over record 0's bytes, for its members that have no decoder of their own. Record 0 is
// decoded only when it holds all of its kDbInfoRecordSize bytes, and exactly that many are read, so
// every read lies inside it.
struct ByteCursor {
  const uint8_t* p;

  const uint8_t* Take(int n) {
    const uint8_t* at = p;
    p += n;
    return at;
  }
  uint8_t Byte() { return *p++; }
  void Bytes(void* dest, int n) { std::memcpy(dest, Take(n), static_cast<size_t>(n)); }
  int32_t Word() { return corvalin::Word(Take(2)); }
  uint32_t UWord() { return DecodeBE16(Take(2)); }
  uint32_t ULong() { return DecodeBE32(Take(4)); }
};

// Field numbers of a field order that name no field (100 or more) become 0. Eight bytes are tested at
// a time: adding 28 to a byte below 128 sets its top bit exactly when it is 100 or more (no carry
// leaves such a byte), and a byte of 128 or more has that bit already; a carry out of a byte of 228
// or more can only come from a byte that is itself flagged. Only an order that has such a number is
// walked byte by byte.
void ClampFieldNumbers(uint8_t (&order)[kFieldCount]) {
  uint64_t flagged = 0;
  int k = 0;
  for (; k + 8 <= kFieldCount; k += 8) {
    uint64_t w;
    std::memcpy(&w, order + k, 8);
    flagged |= (w + 0x1C1C1C1C1C1C1C1CULL) | w;
  }
  bool any = (flagged & 0x8080808080808080ULL) != 0;
  for (; k < kFieldCount; ++k) any = any || order[k] >= kFieldCount;
  if (!any) return;
  for (uint8_t& f : order)
    if (f >= kFieldCount) f = 0;
}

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

// The repairs of a view read from a file (made as it is decoded).
void RepairView(ViewDefinition& v) {
  ClampFieldNumbers(v.fieldOrder);
  RepairSortKeys(v.sortKeys);
  RepairFilterRows(v.filterRows);
  EndText(v.name);
  EndText(v.jumpDatabase);
}

// The repairs of record 0 read from a file, but for its views'.
void RepairDbInfo(DbInfoRecord* info) {
  ClampFieldNumbers(info->fieldOrder);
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
  if (!dest || size == 0) return;
  const size_t n = text ? strnlen(text, size - 1) : 0;
  std::memcpy(dest, text ? text : "", n);
  dest[n] = '\0';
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
// From the export flag on, a definition holds its members one after another as the file does, so those
// 108 bytes are copied at once.
constexpr size_t kFieldBytesAt = offsetof(FieldDefinition, exportFlag);
static_assert(std::is_trivially_copyable_v<FieldDefinition> && std::is_standard_layout_v<FieldDefinition>);
static_assert(offsetof(FieldDefinition, editorVisible) == kFieldBytesAt + 1 &&
              offsetof(FieldDefinition, formulaFlags) == kFieldBytesAt + 2 &&
              offsetof(FieldDefinition, encrypted) == kFieldBytesAt + 3 &&
              offsetof(FieldDefinition, tokenValues) == kFieldBytesAt + 4 &&
              offsetof(FieldDefinition, numberTexts) == kFieldBytesAt + 16 &&
              offsetof(FieldDefinition, tokenCount) == kFieldBytesAt + 56 &&
              offsetof(FieldDefinition, formulaHeader2) == kFieldBytesAt + 57 &&
              offsetof(FieldDefinition, name) == kFieldBytesAt + 58 &&
              offsetof(FieldDefinition, defaultValue) == kFieldBytesAt + 78 &&
              kFieldBytesAt + 108 <= sizeof(FieldDefinition) && sizeof(FieldDefinition::defaultValue) == 30);

void DecodeFieldDefinition(FieldDefinition* f, const uint8_t* p) {
  f->type = Word(p);
  f->length = Word(p + 2);
  f->appendPopups = p[4];
  f->behavior = p[5];
  f->width = Word(p + 6);
  // Export flag, editor flag, formula flags, encrypted flag, token values, number texts, token count,
  // second formula header byte, name and default value.
  std::memcpy(reinterpret_cast<uint8_t*>(f) + kFieldBytesAt, p + 8, kFieldDefinitionSize - 8);
}
}  // namespace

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
void DecodeFilterRow(FilterRow* r, const uint8_t* p) {
  r->enabled = Word(p);
  r->field = Word(p + 2);
  std::memcpy(r->text1, p + 4, 40);
  std::memcpy(r->text2, p + 44, 40);
  r->low = static_cast<int32_t>(DecodeBE32(p + 84));
  r->high = static_cast<int32_t>(DecodeBE32(p + 88));
  r->flags = p[92];
  r->group = p[93];
}

void DecodeFilterRows(FilterRow (&rows)[kFilterRowCount], const uint8_t* p) {
  for (FilterRow& r : rows) {
    DecodeFilterRow(&r, p);
    p += kFilterRowSize;
  }
}
}  // namespace

void WriteSortKey(const SortKey& k, RecordIO& io) {
  io.PutByte(k.field);
  io.PutByte(k.direction);
}

namespace {
void DecodeSortKeys(SortKey (&keys)[kSortKeyCount], const uint8_t* p) {
  for (SortKey& k : keys) {
    k.field = p[0];
    k.direction = p[1];
    p += kSortKeySize;
  }
}

// A view's 100 columns: 2,000 of them in record 0, the largest part of decoding it. Where the compiler
// has vector types and the machine is little-endian, four columns are decoded at once: each 4-byte
// column read as one 32-bit lane (its word's bytes low first), the width sign-extended from the word,
// and each column stored as its width lane beside a lane holding the two flag bytes (and the zero
// padding after them).
#if (defined(__GNUC__) || defined(__clang__)) && defined(__BYTE_ORDER__) && \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && __has_builtin(__builtin_shufflevector)
using ColumnLanes = uint32_t __attribute__((vector_size(16)));
using SignedLanes = int32_t __attribute__((vector_size(16)));
static_assert(sizeof(ViewColumn) == 8 && offsetof(ViewColumn, width) == 0 &&
              offsetof(ViewColumn, exportFlag) == 4 && offsetof(ViewColumn, editorVisible) == 5);
static_assert(kFieldCount % 4 == 0);

void DecodeViewColumns(ViewColumn (&columns)[kFieldCount], const uint8_t* p) {
  for (int k = 0; k < kFieldCount; k += 4, p += 4 * kViewColumnSize) {
    ColumnLanes x;
    std::memcpy(&x, p, sizeof x);
    const ColumnLanes width = reinterpret_cast<ColumnLanes>(reinterpret_cast<SignedLanes>(x << 24) >> 16) |
                              ((x >> 8) & 0xFF);
    const ColumnLanes flags = x >> 16;
    const ColumnLanes first = __builtin_shufflevector(width, flags, 0, 4, 1, 5);
    const ColumnLanes second = __builtin_shufflevector(width, flags, 2, 6, 3, 7);
    std::memcpy(static_cast<void*>(&columns[k]), &first, sizeof first);
    std::memcpy(static_cast<void*>(&columns[k + 2]), &second, sizeof second);
  }
}
#else
void DecodeViewColumns(ViewColumn (&columns)[kFieldCount], const uint8_t* p) {
  for (ViewColumn& c : columns) {
    c.width = Word(p);
    c.exportFlag = p[2];
    c.editorVisible = p[3];
    p += kViewColumnSize;
  }
}
#endif
}  // namespace

namespace {
// A view's file bytes, its members in file order as DecodeViewDefinition reads them: made at hand and put
// into the record at once (a view is some 400 members, record 0 twenty views).
void EncodeViewDefinition(const ViewDefinition& v, uint8_t* p) {
  std::memcpy(p, v.name, 32);
  p[32] = v.liveUpdate;
  p[33] = v.viewAction;
  std::memcpy(p + 34, v.jumpDatabase, 32);
  std::memcpy(p + 66, v.fieldOrder, 100);
  EncodeBE32(p + 166, v.viewWord);
  uint8_t* at = p + 170;
  for (const ViewColumn& c : v.columns) {
    EncodeBE16(at, static_cast<uint16_t>(c.width));
    at[2] = c.exportFlag;
    at[3] = c.editorVisible;
    at += kViewColumnSize;
  }
  for (const FilterRow& r : v.filterRows) {
    EncodeBE16(at, static_cast<uint16_t>(r.enabled));
    EncodeBE16(at + 2, static_cast<uint16_t>(r.field));
    std::memcpy(at + 4, r.text1, 40);
    std::memcpy(at + 44, r.text2, 40);
    EncodeBE32(at + 84, static_cast<uint32_t>(r.low));
    EncodeBE32(at + 88, static_cast<uint32_t>(r.high));
    at[92] = r.flags;
    at[93] = r.group;
    at += kFilterRowSize;
  }
  EncodeBE16(at, static_cast<uint16_t>(v.viewFilterWord));
  at += 2;
  for (const SortKey& k : v.sortKeys) {
    at[0] = k.field;
    at[1] = k.direction;
    at += kSortKeySize;
  }
}
static_assert(170 + kFieldCount * kViewColumnSize + kFilterRowCount * kFilterRowSize + 2 +
                      kSortKeyCount * kSortKeySize ==
                  kViewDefinitionSize,
              "a view's members fill its file bytes");
}  // namespace

void WriteViewDefinition(const ViewDefinition& v, RecordIO& io) {
  uint8_t bytes[kViewDefinitionSize];
  EncodeViewDefinition(v, bytes);
  io.PutBytes(bytes, kViewDefinitionSize);
}

namespace {
void DecodeViewDefinition(ViewDefinition* v, const uint8_t* p) {
  std::memcpy(v->name, p, 32);
  v->liveUpdate = p[32];
  v->viewAction = p[33];
  std::memcpy(v->jumpDatabase, p + 34, 32);
  std::memcpy(v->fieldOrder, p + 66, 100);
  v->viewWord = DecodeBE32(p + 166);
  DecodeViewColumns(v->columns, p + 170);
  DecodeFilterRows(v->filterRows, p + 170 + kFieldCount * kViewColumnSize);
  v->viewFilterWord = Word(p + 1134);
  DecodeSortKeys(v->sortKeys, p + 1136);
}
}  // namespace

void ViewTable::KeepUndecoded(std::shared_ptr<const uint8_t[]> owner, const uint8_t* bytes) {
  owner_ = std::move(owner);
  bytes_ = bytes;
  undecoded_ = owner_ && bytes_ ? (1u << kViewCount) - 1 : 0;
  if (!undecoded_) ForgetUndecoded();
}

void ViewTable::Decode(size_t n) const {
  ViewDefinition& view = Views()[n];
  DecodeViewDefinition(&view, bytes_ + n * kViewDefinitionSize);
  RepairView(view);
  undecoded_ &= ~(1u << n);
  if (!undecoded_) {
    bytes_ = nullptr;
    owner_.reset();
  }
}

ViewDefinition* ViewTable::DecodeAll() const {
  for (size_t n = 0; undecoded_ && n < static_cast<size_t>(kViewCount); ++n)
    if (undecoded_ >> n & 1) Decode(n);
  return Views();
}

void ViewTable::WriteView(size_t n, RecordIO& io) const {
  if (!(undecoded_ && n < static_cast<size_t>(kViewCount) && (undecoded_ >> n & 1))) {
    WriteViewDefinition(Get(n), io);
    return;
  }
  ViewDefinition view;
  DecodeViewDefinition(&view, bytes_ + n * kViewDefinitionSize);
  RepairView(view);
  WriteViewDefinition(view, io);
}

void ViewTable::MakeViews() const {
  views_ = std::make_unique<ViewDefinition[]>(kViewCount);
  if (defaults_) {
    const ViewDefinition* defaults = defaults_();
    std::copy(defaults, defaults + kViewCount, views_.get());
  }
}

void ViewTable::CopyForWriting(const ViewTable& other) {
  views_.reset();
  defaults_ = other.defaults_;
  owner_ = other.owner_;
  bytes_ = other.bytes_;
  undecoded_ = other.undecoded_;
  if (other.views_) {
    views_ = std::make_unique<ViewDefinition[]>(kViewCount);
    std::copy(other.views_.get(), other.views_.get() + kViewCount, views_.get());
  } else if (undecoded_ != (1u << kViewCount) - 1) {
    MakeViews();  // the views `other` makes on first use: WriteView of a decoded view reads them
  }
}

void ViewTable::CopyFrom(const ViewTable& other) {
  if (!other.views_ && !other.undecoded_) {
    // Views not used yet: this table takes the same defaults, also made when first used.
    views_.reset();
    defaults_ = other.defaults_;
  } else {
    std::copy(other.begin(), other.end(), Views());
  }
  ForgetUndecoded();
}

void ReadViewDefinition(ViewDefinition* v, RecordIO& io) {
  uint8_t bytes[kViewDefinitionSize];
  io.GetBytes(bytes, kViewDefinitionSize);
  DecodeViewDefinition(v, bytes);
}

void WriteRecordKeyIO(const RecordKey& k, RecordIO& io) {
  uint8_t b[kRecordKeySize];
  EncodeRecordKey(k, b);
  io.PutBytes(b, kRecordKeySize);
}

// ---- Record 0 ----

std::vector<uint8_t> RecordZeroImage(const DbInfoRecord& info) {
  RecordIOMemory io;
  WriteDbInfoRecord(info, io);
  const uint8_t noId[3] = {};
  io.Flush(0, noId);
  return io.records.empty() ? std::vector<uint8_t>() : std::move(io.records.front().bytes);
}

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
  for (size_t n = 0; n < info.views.size(); ++n) info.views.WriteView(n, io);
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

// Record 0 from its kDbInfoRecordSize bytes, which `owner` holds (or none: the views are then copied).
void DecodeDbInfo(DbInfoRecord* info, const uint8_t* bytes, std::shared_ptr<const uint8_t[]> owner) {
  ByteCursor in{bytes};
  DecodeRecordSyncHeader(&info->syncHeader, in.Take(kSyncHeaderSize));
  in.Bytes(info->marker, 5);
  info->infoLevel = in.Byte();
  info->nextUniqueValue = in.ULong();
  DecodeFilterRows(info->filterRows, in.Take(kFilterRowCount * kFilterRowSize));
  DecodeSortKeys(info->sortKeys, in.Take(kSortKeyCount * kSortKeySize));
  info->byte602 = in.Byte();
  info->lastFindField = in.Byte();
  info->lastPosition = in.UWord();
  info->openLastRecord = in.Word();
  info->globalFind = in.Byte();
  info->backup = in.Byte();
  in.Bytes(info->accessPassword, 20);
  for (FieldDefinition& f : info->fields) DecodeFieldDefinition(&f, in.Take(kFieldDefinitionSize));
  info->searchField = in.Byte();
  info->caseSensitive = in.Byte();
  in.Bytes(info->searchText, 35);
  info->beginsWith = in.Byte();
  info->recordHeadersOn = in.Word();
  info->word12270 = in.Word();
  info->filterWord = in.Word();
  info->resortPending = in.Byte();
  in.Bytes(info->fieldOrder, 100);
  in.Bytes(info->popupSorted, 100);
  in.Bytes(info->fieldTable3, 100);
  info->startupOption = in.Byte();
  info->securityLevels = in.UWord();
  in.Bytes(info->author, 40);
  in.Bytes(info->comments, 300);
  info->pendingRecalc = in.UWord();
  in.Bytes(info->category, 20);
  info->nextSerial = in.UWord();
  info->nextAlarm = in.ULong();
  info->alarmRecord = in.UWord();
  DecodeRecordKey(&info->alarmRecordKey, in.Take(kRecordKeySize));
  info->snoozeMinutes = in.UWord();
  in.Bytes(info->alarmSettings, 8);
  // The views are decoded when used.
  constexpr size_t kViewBytes = kViewCount * kViewDefinitionSize;
  const uint8_t* views = in.Take(kViewBytes);
  if (!owner) {
    std::shared_ptr<uint8_t[]> copy(new uint8_t[kViewBytes]);
    std::memcpy(copy.get(), views, kViewBytes);
    views = copy.get();
    owner = std::move(copy);
  }
  info->views.KeepUndecoded(std::move(owner), views);
  info->viewCount = in.UWord();
  info->currentView = in.Byte();
  info->startView = in.Byte();
  info->quickSearchField = in.Byte();
  info->encryptionMode = in.Byte();
  in.Bytes(info->passwordCheck, 10);
  info->passwordCheckSum = in.Byte();
  info->passwordCheckPresent = in.Byte();
  in.Bytes(info->lastMergePartnerId, 8);
  info->lastMergeTime = in.ULong();
  in.Bytes(info->databaseId, 8);
  in.Take(2);  // two zero bytes
}

}  // namespace

int ReadDbInfoRecord(DbInfoRecord* info, RecordIO& io, std::shared_ptr<const uint8_t[]> owner) {
  if (!io.Next(nullptr, nullptr)) return 0;
  // A record 0 cut short would leave the layout half read: refuse it and keep the old content.
  if (io.size < kDbInfoRecordSize || io.position != 0 || !io.Data()) return 0;
  DecodeDbInfo(info, io.Data(), std::move(owner));
  io.position = kDbInfoRecordSize;
  RepairDbInfo(info);
  return 1;
}

int ReadDbInfoFromFile(DbInfoRecord* info, const char* path) {
  if (!info || !path) return 0;
  // A file whose header and record list cannot be a database's (see file_checks.h) has no layout.
  if (!JudgeDatabaseFile(std::string(path)).cause.empty()) return 0;
  PdbHeader header;
  if (ReadPdbHeader(path, &header) != 1 || header.numRecords == 0) return 0;

  return GuardMemory(0, [&] {
    // The whole record list must lie inside the file, but only its first two entries (where record 0
    // starts and ends) are read: a database of many records keeps a long list.
    RecordIOFile reader;
    if (!reader.ReadRecordList(path, std::min<int>(header.numRecords, 2), kPdbHeaderSize)) return 0;
    if (reader.fileSize < kPdbHeaderSize + static_cast<long>(header.numRecords) * kRecordListEntrySize) return 0;
    // Decoded aside so that a failure leaves the caller's record as it was.
    auto decoded = std::make_unique<DbInfoRecord>();
    if (!ReadDbInfoRecord(decoded.get(), reader)) return 0;
    *info = *decoded;
    return 1;
  });
}

size_t DbInfoCategoryOffset() {
  // Found once by writing a record whose only text is a marker in the category.
  static const size_t offset = [] {
    static const char kMarker[] = "\x01\x7F category \x7F\x01";
    auto info = std::make_unique<DbInfoRecord>();
    std::memcpy(info->category, kMarker, sizeof kMarker);
    RecordIOMemory io;
    WriteDbInfoRecord(*info, io);
    const uint8_t* bytes = io.Data();
    const uint8_t* end = bytes + io.position;
    const uint8_t* at = std::search(bytes, end, kMarker, kMarker + sizeof kMarker - 1);
    return static_cast<size_t>(at - bytes);
  }();
  return offset;
}

int ReadDbCategoryFromFile(const char* path, PdbHeader* header, char (&category)[20]) {
  if (!path || !header) return 0;
  std::unique_ptr<ReadableFile> file;
  if (EngineFiles().OpenForReading(path, &file) != 0) return 0;
  const uint64_t fileSize = file->Size();
  // The header and the first two record list entries: where record 0 starts and where it ends.
  uint8_t lead[kPdbHeaderSize + 2 * kRecordListEntrySize] = {};
  size_t got = 0;
  if (file->Read(0, lead, sizeof lead, &got) != 0 || got < static_cast<size_t>(kPdbHeaderSize)) return 0;
  DecodePdbHeader(header, lead);
  if (header->creator != kCreatorCrvl || header->numRecords == 0) return 0;
  const size_t listBytes = static_cast<size_t>(header->numRecords > 1 ? 2 : 1) * kRecordListEntrySize;
  if (got < kPdbHeaderSize + listBytes) return 0;
  RecordListEntry first, second;
  DecodeRecordListEntry(&first, lead + kPdbHeaderSize);
  uint64_t end = fileSize;
  if (header->numRecords > 1) {
    DecodeRecordListEntry(&second, lead + kPdbHeaderSize + kRecordListEntrySize);
    end = std::min<uint64_t>(end, second.offset);
  }
  // Record 0 ends where the next record starts, as a reader of the whole file takes it.
  if (first.offset > end || end - first.offset < static_cast<uint64_t>(kDbInfoRecordSize)) return 0;
  return ReadExactly(*file, first.offset + DbInfoCategoryOffset(), category, sizeof category) == 0 ? 1 : 0;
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

namespace {

// The column settings of every field of a new database, in its field list and in its views.
constexpr int32_t kNewFieldWidth = 58;
constexpr uint8_t kNewFieldExport = 1;
constexpr uint8_t kNewFieldEditorVisible = 1;

// "Field <n>" for n from 1 to 100, the name of a new database's field n.
void NameNewField(char (&name)[sizeof FieldDefinition::name], int n) {
  static constexpr char kPrefix[] = "Field ";
  std::memset(name, 0, sizeof name);
  std::memcpy(name, kPrefix, sizeof kPrefix - 1);
  char* p = name + sizeof kPrefix - 1;
  if (n >= 100) *p++ = static_cast<char>('0' + n / 100);
  if (n >= 10) *p++ = static_cast<char>('0' + n / 10 % 10);
  *p = static_cast<char>('0' + n % 10);
}

// A view of a new database: every field in field order with its column settings, no filter, no sort.
void FillDefaultView(ViewDefinition* v) {
  *v = ViewDefinition{};
  v->liveUpdate = 1;
  v->viewAction = 0;
  SetDefaultFilterRows(v->filterRows);
  SetDefaultSortKeys(v->sortKeys);
  for (int j = 0; j < kFieldCount; ++j) {
    v->fieldOrder[j] = static_cast<uint8_t>(j);
    v->columns[j].width = kNewFieldWidth;
    v->columns[j].exportFlag = kNewFieldExport;
    v->columns[j].editorVisible = kNewFieldEditorVisible;
  }
  v->viewWord = 0;
  v->viewFilterWord = 0;
}

// The twenty views of a new database, made once, on the first call: most programs open files (whose
// views come from the file) and never look at the views of a new database.
const ViewDefinition* DefaultViews() {
  struct Views {
    ViewDefinition views[kViewCount];
    Views() {
      for (ViewDefinition& v : views) FillDefaultView(&v);
    }
  };
  static const Views made;
  return made.views;
}

// Record 0 of a new database, all but what each one gets anew: the sync header, the serial counter,
// the merge partner and database ids and the program's author text. Its views are DefaultViews().
void FillDefaultDbInfo(DbInfoRecord* info) {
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
    f.width = kNewFieldWidth;
    f.exportFlag = kNewFieldExport;
    f.editorVisible = kNewFieldEditorVisible;
    f.behavior = 1;
    f.setDisplayField(-1);  // file bytes 16 and 17: no field referred to
    f.setPreviousRecordField(-1);
    NameNewField(f.name, j + 1);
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

  info->views.TakesDefaultsFrom(&DefaultViews);
  info->viewCount = 0;
  info->currentView = 0;
  info->startView = 0;
  info->quickSearchField = 255;
  info->encryptionMode = 3;
  std::memset(info->passwordCheck, 0, sizeof info->passwordCheck);
  info->passwordCheckSum = 0;
  info->passwordCheckPresent = 0;
  info->lastMergeTime = 0;
}

// A new record 0 made once, for copying into new records: faster than filling each one.
const DbInfoRecord& DefaultDbInfo() {
  struct Defaults {
    DbInfoRecord info;
    Defaults() { FillDefaultDbInfo(&info); }
  };
  static const Defaults made;
  return made.info;
}

}  // namespace

// The first new record 0 of a process is filled in place; the ready-made one it would copy costs a
// second record's memory, which a program that opens one file never needs. Later ones copy it.
void SetDefaultDbInfo(DbInfoRecord* info) { SetDefaultDbInfo(info, MinuteStampNow()); }

void SetDefaultDbInfo(DbInfoRecord* info, uint32_t stamp) {
  static std::atomic<bool> filledOne{false};
  if (filledOne.exchange(true, std::memory_order_relaxed))
    *info = DefaultDbInfo();
  else
    FillDefaultDbInfo(info);
  CopyText(info->author, sizeof info->author, Engine().profile.authorText);
  // The new header takes serial 1 and moves the counter to 2.
  InitRecordSyncHeaderAt(&info->syncHeader, info, stamp);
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

}  // namespace corvalin
