// The popup value lists of a database: up to 60 texts per field, each with an item header of
// its own so that a record refers to an item by key, the log of deleted items, and the popup record
// (records 1-100 of the file) that holds one field's list. A damaged popup record is refused whole.
#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "identity.h"
#include "popups.h"
#include "record_io.h"

namespace corvalin {

namespace {

constexpr char kNoValue[] = "No Value";

std::unique_ptr<char[]> CopyOf(const char* text, size_t n) {
  auto copy = std::make_unique<char[]>(n + 1);
  if (n) std::memcpy(copy.get(), text, n);
  copy[n] = '\0';
  return copy;
}

void CopyOut(char* buffer, size_t size, const char* text) {
  if (!buffer || size == 0) return;
  size_t n = std::strlen(text);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text, n);
  buffer[n] = '\0';
}

bool ContainsNoValue(const char* text) {
  static const char kWord[] = "no value";
  const size_t n = sizeof kWord - 1;
  for (const char* p = text; *p; ++p) {
    size_t k = 0;
    while (k < n && p[k]) {
      char c = p[k];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != kWord[k]) break;
      ++k;
    }
    if (k == n) return true;
  }
  return false;
}

size_t TextSize(const std::unique_ptr<char[]>& text) { return text ? std::strlen(text.get()) + 1 : 1; }

// The items a popup record holds: the used slots that have a header (a slot emptied by a deletion that
// kept it is not written).
int WrittenItemCount(const PopupTable& t) {
  int n = 0;
  for (int i = 0; i < t.itemCount && i < kMaxPopupItems; ++i)
    if (t.items[i]) ++n;
  return n;
}

// The deleted entries a popup record holds.
int LoggedCount(const PopupTable& t) {
  size_t stored = t.deletedItems.size() / kDeletedEntrySize;
  if (t.deletedCount < 0) return 0;
  return static_cast<size_t>(t.deletedCount) < stored ? t.deletedCount : static_cast<int>(stored);
}

}  // namespace

void WritePopupItem(const PopupItem& item, RecordIO& io) {
  uint8_t b[kPopupItemHeaderSize];
  EncodePopupItemHeader(item, b);
  io.PutBytes(b, kPopupItemHeaderSize);
}

PopupTable* PopupTables::GetPopupTable(int field) {
  return field >= 0 && field < kFieldCount ? &tables_[field] : nullptr;
}

const PopupTable* PopupTables::GetPopupTable(int field) const {
  return field >= 0 && field < kFieldCount ? &tables_[field] : nullptr;
}

int PopupTables::PopupItemCount(int field) const {
  const PopupTable* t = GetPopupTable(field);
  return t ? t->itemCount : 0;
}

int PopupTables::FindPopupItem(int field, const RecordKey& key) const {
  const PopupTable* t = GetPopupTable(field);
  if (!t || IsEmptyRecordKey(key)) return -1;
  for (int i = 0; i < t->itemCount && i < kMaxPopupItems; ++i) {
    if (!t->items[i]) continue;
    RecordKey k;
    RecordKeyOfItem(*t->items[i], &k);
    if (!RecordKeysDiffer(k, key)) return i;
  }
  return -1;
}

void PopupTables::PopupItemText(char* buffer, size_t size, int field, const RecordKey& key) const {
  int i = FindPopupItem(field, key);
  if (i < 0) {
    CopyOut(buffer, size, kNoValue);
    return;
  }
  const PopupTable& t = tables_[field];
  CopyOut(buffer, size, t.texts[i] ? t.texts[i].get() : "");
}

void PopupTables::PopupItemTextAt(char* buffer, size_t size, int field, int n) const {
  const PopupTable* t = GetPopupTable(field);
  if (!t || n < 0 || n >= t->itemCount || n >= kMaxPopupItems || !t->items[n]) {
    CopyOut(buffer, size, kNoValue);
    return;
  }
  CopyOut(buffer, size, t->texts[n] ? t->texts[n].get() : "");
}

void PopupTables::GetPopupItemKey(RecordKey* key, int field, int n) const {
  const PopupTable* t = GetPopupTable(field);
  if (!t || n < 0 || n >= t->itemCount || n >= kMaxPopupItems || !t->items[n]) {
    SetEmptyRecordKey(key);
    return;
  }
  RecordKeyOfItem(*t->items[n], key);
}

void PopupTables::SetPopupItem(const char* text, int field, int n, int stamp) {
  PopupTable* t = GetPopupTable(field);
  if (!t || n < 0 || n >= kMaxPopupItems) return;
  if (!text) text = "";
  if (n >= t->itemCount) {
    if (t->itemCount >= kMaxPopupItems) return;
    n = t->itemCount;
    t->items[n] = std::make_unique<PopupItem>();
    InitPopupItemHeader(t->items[n].get(), &layout_);
    t->texts[n].reset();
    t->itemCount += 1;
  } else if (!t->items[n]) {
    // A slot emptied by a deletion that kept it gets a new item.
    t->items[n] = std::make_unique<PopupItem>();
    InitPopupItemHeader(t->items[n].get(), &layout_);
    t->texts[n].reset();
  }
  // The items are saved in the popup records: a new item or a new text marks the database changed.
  if (!t->texts[n] || std::strcmp(t->texts[n].get(), text) != 0) modified_ = 1;
  if (t->texts[n]) {
    if (stamp && std::strcmp(t->texts[n].get(), text) != 0) TouchModifiedStamp(t->items[n].get());
    t->texts[n].reset();
  }
  t->texts[n] = CopyOf(text, std::strlen(text));
}

int PopupTables::AddPopupItem(const char* text, int field) {
  PopupTable* t = GetPopupTable(field);
  if (!t || t->itemCount >= kMaxPopupItems) return -1;
  int n = t->itemCount;
  SetPopupItem(text, field, n, 1);
  return n;
}

int PopupTables::PopupKeyForText(int field, const char* text, RecordKey* key) {
  PopupTable* t = GetPopupTable(field);
  if (!t || !text || !*text || ContainsNoValue(text)) {
    SetEmptyRecordKey(key);
    return 0;
  }
  for (int i = 0; i < t->itemCount && i < kMaxPopupItems; ++i) {
    if (t->items[i] && t->texts[i] && std::strcmp(t->texts[i].get(), text) == 0) {
      RecordKeyOfItem(*t->items[i], key);
      return i;
    }
  }
  if (t->itemCount >= kMaxPopupItems) return 0;
  int n = t->itemCount;
  SetPopupItem(text, field, n, 0);
  RecordKeyOfItem(*t->items[n], key);
  modified_ = 1;
  return n;
}

uint32_t PopupTables::PopupRecordSize(int field) const {
  const PopupTable* t = GetPopupTable(field);
  if (!t) return 0;
  uint64_t size = kPopupRecordFixed + 4 + static_cast<uint64_t>(kDeletedEntrySize) * LoggedCount(*t);
  for (int i = 0; i < t->itemCount && i < kMaxPopupItems; ++i)
    if (t->items[i]) size += kPopupItemHeaderSize + TextSize(t->texts[i]);
  return static_cast<uint32_t>(size);
}

int PopupTables::LogDeletedPopupItem(int n, int field) {
  PopupTable* t = GetPopupTable(field);
  if (!t || n < 0 || n >= kMaxPopupItems || !t->items[n]) return -1;
  const PopupItem& item = *t->items[n];
  DeletedEntry e;
  std::memcpy(e.id, item.id, 8);
  e.created = item.created;
  e.stamp = item.modified;
  e.serial = item.serial;
  uint8_t bytes[kDeletedEntrySize];
  EncodeDeletedEntry(e, bytes);

  // Room for the entry: the record without any log, plus one entry, must fit.
  t->deletedCount = LoggedCount(*t);
  t->deletedItems.resize(static_cast<size_t>(t->deletedCount) * kDeletedEntrySize);
  uint32_t size = PopupRecordSize(field);
  uint32_t withoutLog = size - static_cast<uint32_t>(kDeletedEntrySize) * t->deletedCount;
  if (withoutLog + kDeletedEntrySize > static_cast<uint32_t>(kMaxRecordSize)) return -1;

  t->deletedItems.insert(t->deletedItems.begin(), bytes, bytes + kDeletedEntrySize);
  t->deletedCount += 1;
  modified_ = 1;  // the log is saved in the popup record
  size += kDeletedEntrySize;
  while (size > static_cast<uint32_t>(kMaxRecordSize) && t->deletedCount > 1) {
    t->deletedItems.resize(t->deletedItems.size() - kDeletedEntrySize);
    t->deletedCount -= 1;
    size -= kDeletedEntrySize;
  }
  return 0;
}

void PopupTables::ChangeTable(int field, const std::function<void(PopupTable&)>& change) {
  PopupTable* t = GetPopupTable(field);
  if (!t) return;
  auto written = [&] {
    RecordIOMemory io;
    WritePopupRecord(field, io);
    return io.records.empty() ? std::vector<uint8_t>() : io.records.front().bytes;
  };
  const std::vector<uint8_t> before = written();
  const uint8_t attributes = t->attributes;
  change(*t);
  // A list that changed is marked changed itself (its attribute 0x40), for the next synchronisation.
  const bool changed = written() != before;
  if (changed) t->attributes |= 0x40;
  if (changed || t->attributes != attributes) modified_ = 1;
}

void PopupTables::DeletePopupItem(int n, int field, int keepSlot) {
  PopupTable* t = GetPopupTable(field);
  if (!t || n < 0 || n >= kMaxPopupItems || n >= t->itemCount || !t->items[n]) return;
  LogDeletedPopupItem(n, field);
  t->texts[n].reset();
  t->items[n].reset();
  if (!keepSlot) {
    for (int i = n; i + 1 < t->itemCount; ++i) {
      t->texts[i] = std::move(t->texts[i + 1]);
      t->items[i] = std::move(t->items[i + 1]);
    }
    t->texts[t->itemCount - 1].reset();
    t->items[t->itemCount - 1].reset();
    t->itemCount -= 1;
  }
  modified_ = 1;
}

void PopupTables::CompactPopupItems(int field) {
  PopupTable* t = GetPopupTable(field);
  if (!t) return;
  int used = t->itemCount < kMaxPopupItems ? t->itemCount : kMaxPopupItems;
  int kept = 0;
  for (int i = 0; i < used; ++i) {
    if (!t->items[i]) continue;
    if (i != kept) {
      t->items[kept] = std::move(t->items[i]);
      t->texts[kept] = std::move(t->texts[i]);
    }
    ++kept;
  }
  for (int i = kept; i < used; ++i) {
    t->items[i].reset();
    t->texts[i].reset();
  }
  t->itemCount = kept;
}

int PopupTables::FindDeletedPopupItem(int field, const RecordKey& key, DeletedEntry* out) const {
  const PopupTable* t = GetPopupTable(field);
  if (!t) return 0;
  for (int i = 0; i < LoggedCount(*t); ++i) {
    DeletedEntry e;
    DecodeDeletedEntry(&e, t->deletedItems.data() + static_cast<size_t>(i) * kDeletedEntrySize);
    if (e.serial == key.serial && e.created == key.created && std::memcmp(e.id, key.id, 8) == 0) {
      if (out) *out = e;
      return 1;
    }
  }
  return 0;
}

int PopupTables::RemoveDeletedPopupItem(int field, const RecordKey& key) {
  PopupTable* t = GetPopupTable(field);
  if (!t) return 0;
  for (int i = 0; i < LoggedCount(*t); ++i) {
    size_t at = static_cast<size_t>(i) * kDeletedEntrySize;
    DeletedEntry e;
    DecodeDeletedEntry(&e, t->deletedItems.data() + at);
    if (e.serial == key.serial && e.created == key.created && std::memcmp(e.id, key.id, 8) == 0) {
      t->deletedItems.erase(t->deletedItems.begin() + static_cast<long>(at),
                            t->deletedItems.begin() + static_cast<long>(at + kDeletedEntrySize));
      t->deletedCount -= 1;
      modified_ = 1;
      return 1;
    }
  }
  return 0;
}

void PopupTables::MarkPopupDirty(int field) {
  PopupTable* t = GetPopupTable(field);
  if (!t) return;
  // The attribute is saved in the record list: a record marked already changes nothing.
  if (!(t->attributes & 0x40)) modified_ = 1;
  t->attributes |= 0x40;
}

void PopupTables::ClearPopupChangeMarks() {
  // The attributes are saved in the record list.
  for (PopupTable& table : tables_) {
    if (table.attributes & 0x40) modified_ = 1;
    table.attributes &= static_cast<uint8_t>(~0x40);
  }
}

void PopupTables::FreePopup(int field) {
  const PopupTable* t = GetPopupTable(field);
  if (!t) return;
  // The items are saved in the popup record.
  if (t->itemCount != 0) modified_ = 1;
  DropItems(field);
}

void PopupTables::DropItems(int field) {
  PopupTable* t = GetPopupTable(field);
  if (!t) return;
  // Items are only ever held below itemCount: the slots from there on are empty.
  const int used = std::clamp(t->itemCount, 0, kMaxPopupItems);
  for (int i = 0; i < used; ++i) {
    t->texts[i].reset();
    t->items[i].reset();
  }
  t->itemCount = 0;
}

void PopupTables::CopyTables(const PopupTables& other) {
  if (&other == this) return;
  FreeAllPopups();
  for (int j = 0; j < kFieldCount; ++j) {
    const PopupTable& from = other.tables_[j];
    PopupTable& to = tables_[j];
    to.header = from.header;
    to.deletedItems = from.deletedItems;
    to.deletedCount = from.deletedCount;
    to.fileOffset = from.fileOffset;
    std::memcpy(to.uniqueId, from.uniqueId, sizeof to.uniqueId);
    to.attributes = from.attributes;
    const int used = std::clamp(from.itemCount, 0, kMaxPopupItems);
    for (int i = 0; i < used; ++i) {
      if (const char* text = from.texts[i].get()) to.texts[i] = CopyOf(text, std::strlen(text));
      if (from.items[i]) to.items[i] = std::make_unique<PopupItem>(*from.items[i]);
    }
    to.itemCount = from.itemCount;
  }
}

void PopupTables::FreeAllPopups() {
  // Most tables hold no items: FreePopup would only clear their count.
  for (int j = 0; j < kFieldCount; ++j)
    if (tables_[j].itemCount != 0) DropItems(j);
}

namespace {

// The item headers and texts of a popup record into an empty table: false (table unchanged) when a
// text lies outside the record or runs past it. Most fields have no popup items, and their records
// come here not at all.
bool DecodePopupItems(PopupTable* t, const uint8_t* bytes, uint32_t size, uint32_t items) {
  PopupItem decoded[kMaxPopupItems];
  size_t textLength[kMaxPopupItems] = {};
  for (uint32_t i = 0; i < items; ++i) {
    DecodePopupItemHeader(&decoded[i], bytes + kPopupRecordFixed + kPopupItemHeaderSize * i);
    uint32_t at = decoded[i].textOffset;
    if (at == 0) continue;
    if (at >= size) return false;  // a text outside the record
    const void* end = std::memchr(bytes + at, 0, size - at);
    if (!end) return false;  // a text that runs past the record
    textLength[i] = static_cast<size_t>(static_cast<const uint8_t*>(end) - (bytes + at));
  }

  for (uint32_t i = 0; i < items; ++i) {
    t->items[i] = std::make_unique<PopupItem>(decoded[i]);
    const char* text = reinterpret_cast<const char*>(bytes + decoded[i].textOffset);
    t->texts[i] = decoded[i].textOffset ? CopyOf(text, textLength[i]) : CopyOf("", 0);
  }
  t->itemCount = static_cast<int32_t>(items);
  return true;
}

}  // namespace

int PopupTables::ReadPopupRecord(int field, const uint8_t* bytes, uint32_t size) {
  PopupTable* t = GetPopupTable(field);
  return t ? DecodePopupRecord(t, bytes, size) : 0;
}

int DecodePopupRecord(PopupTable* t, const uint8_t* bytes, uint32_t size) {
  // Most records hold no items and no deleted entries, and Open reads them into tables that hold none
  // either.
  if (DecodeEmptyPopupRecord(t, bytes, size)) return 1;
  // Items are only ever held below itemCount: the slots from there on are empty.
  const int used = std::clamp(t->itemCount, 0, kMaxPopupItems);
  for (int i = 0; i < used; ++i) {
    t->texts[i].reset();
    t->items[i].reset();
  }
  t->itemCount = 0;
  t->deletedItems.clear();
  t->deletedCount = 0;
  if (!bytes || size < static_cast<uint32_t>(kPopupRecordFixed)) {
    if (bytes && size >= 1u + kSyncHeaderSize) DecodeRecordSyncHeader(&t->header, bytes + 1);
    return 0;
  }
  // The first byte is not tested: every popup record carries a header.
  DecodeRecordSyncHeader(&t->header, bytes + 1);
  const uint32_t claimed = DecodeLE16(bytes + 23);
  const uint32_t deleted = DecodeLE16(bytes + 25);
  const uint32_t items = claimed > static_cast<uint32_t>(kMaxPopupItems) ? kMaxPopupItems : claimed;
  // The item headers and the deleted entries must lie inside the record.
  const uint64_t logStart = kPopupRecordFixed + static_cast<uint64_t>(kPopupItemHeaderSize) * claimed;
  if (logStart + static_cast<uint64_t>(kDeletedEntrySize) * deleted > size) return 0;

  if (items > 0 && !DecodePopupItems(t, bytes, size, items)) return 0;
  if (deleted) {
    t->deletedItems.assign(bytes + logStart,
                           bytes + logStart + static_cast<size_t>(kDeletedEntrySize) * deleted);
    t->deletedCount = static_cast<int32_t>(deleted);
  }
  return 1;
}

void PopupTables::LayoutPopupRecord(int field) {
  PopupTable* t = GetPopupTable(field);
  if (!t) return;
  uint32_t offset = kPopupRecordFixed + kPopupItemHeaderSize * static_cast<uint32_t>(WrittenItemCount(*t)) +
                    kDeletedEntrySize * static_cast<uint32_t>(LoggedCount(*t));
  for (int i = 0; i < t->itemCount && i < kMaxPopupItems; ++i) {
    if (!t->items[i]) continue;
    // Past 65,535 bytes the offsets no longer matter: such a record is refused when flushed.
    t->items[i]->textOffset = static_cast<uint16_t>(offset);
    offset += static_cast<uint32_t>(TextSize(t->texts[i]));
  }
}

const PopupTable* PopupTables::ItemlessTable(const PopupTable* t) {
  return t && WrittenItemCount(*t) == 0 && LoggedCount(*t) == 0 ? t : nullptr;
}

bool PopupTables::EmptyPopupRecord(int field, uint8_t (&out)[kEmptyPopupRecordSize]) const {
  const PopupTable* t = EmptyTable(field);
  if (!t) return false;
  std::memset(out, 0, sizeof out);
  out[0] = kSyncHeaderSize;
  EncodeRecordSyncHeader(t->header, out + 1);
  return true;  // the counts and the end are zeros
}

bool PopupTables::WritePopupRecord(int field, RecordIO& io) {
  PopupTable* t = GetPopupTable(field);
  if (!t) return false;
  if (uint8_t empty[kEmptyPopupRecordSize]; EmptyPopupRecord(field, empty)) {
    io.PutBytes(empty, kEmptyPopupRecordSize);
    return io.Flush(t->attributes, t->uniqueId);
  }
  const int used = t->itemCount < kMaxPopupItems ? t->itemCount : kMaxPopupItems;
  const int logged = LoggedCount(*t);
  uint8_t counts[4];
  EncodeLE16(counts, static_cast<uint16_t>(WrittenItemCount(*t)));
  EncodeLE16(counts + 2, static_cast<uint16_t>(logged));
  io.PutByte(kSyncHeaderSize);
  WriteRecordSyncHeader(t->header, io);
  io.PutBytes(counts, 4);
  LayoutPopupRecord(field);
  for (int i = 0; i < used; ++i)
    if (t->items[i]) WritePopupItem(*t->items[i], io);
  io.PutBytes(t->deletedItems.data(), logged * kDeletedEntrySize);
  for (int i = 0; i < used; ++i) {
    if (!t->items[i]) continue;
    if (t->texts[i])
      io.PutBytes(t->texts[i].get(), static_cast<int>(std::strlen(t->texts[i].get()) + 1));
    else
      io.PutByte(0);
  }
  static const uint8_t kTail[4] = {};
  io.PutBytes(kTail, 4);
  return io.Flush(t->attributes, t->uniqueId);
}

std::vector<int> ValueMenuParents(const std::vector<int>& levels) {
  std::vector<int> parents(levels.size(), -1);
  int previous = 0;
  int parent = -1;
  int last = -1;
  for (size_t i = 0; i < levels.size(); ++i) {
    const int level = levels[i];
    if (level > previous) {
      parent = last;  // the first item goes to the top whatever its level
    } else if (level < previous) {
      for (int up = previous - level; up > 0 && parent >= 0; --up) parent = parents[parent];
    }
    parents[i] = parent;
    previous = level;
    last = static_cast<int>(i);
  }
  return parents;
}

}  // namespace corvalin
