// The editing copy of a field's popup list: loading, storing, sorting, moving and deleting values.
#include "popup_list_edit.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "corvalin_pdb.h"
#include "dates.h"
#include "formulas.h"
#include "identity.h"
#include "kept_values.h"
#include "popups.h"
#include "record_image.h"

namespace corvalin {

PopupListCopy LoadPopupListCopy(const CorvalinPDB& db, int field) {
  PopupListCopy copy;
  const PopupTable* table = field >= 0 && field < kFieldCount ? db.Popups().GetPopupTable(field) : nullptr;
  if (!table) return copy;
  // At most itemCount slots, capped at kMaxPopupItems, are read. Null slots are skipped, so a copy
  // index can differ from the table slot index.
  for (int i = 0; i < table->itemCount && i < kMaxPopupItems; ++i) {
    if (!table->items[i]) continue;
    PopupListCopy::Item item;
    // A slot without text gives an empty value, and a longer text is cut to kPopupValueLength
    // characters.
    if (table->texts[i]) item.text = std::string(table->texts[i].get()).substr(0, kPopupValueLength);
    item.header = *table->items[i];
    copy.items.push_back(item);
  }
  // The whole log is kept: only new deletions push the oldest entries out.
  for (int i = 0; i < table->deletedCount && size_t(i + 1) * kDeletedEntrySize <= table->deletedItems.size(); ++i) {
    DeletedEntry e;
    // An entry is read only while a whole kDeletedEntrySize slot fits in deletedItems, so a
    // deletedCount larger than the stored bytes stops early.
    DecodeDeletedEntry(&e, table->deletedItems.data() + kDeletedEntrySize * i);
    copy.deleted.push_back(e);
  }
  return copy;
}

int StorePopupListCopy(CorvalinPDB& db, int field, PopupListCopy& copy) {
  // An out-of-range field stores nothing, returns 0 and leaves removed as it is.
  if (field < 0 || field >= kFieldCount) return 0;
  PopupTables& popups = db.Popups();
  // The database is marked changed when the list written back differs from the one it held.
  popups.ChangeTable(field, [&](PopupTable& table) {
    popups.FreePopup(field);
    // The copy's headers are put in place directly (SetPopupItem would draw a fresh serial for each).
    const size_t count = std::min(copy.items.size(), size_t(kMaxPopupItems));
    for (size_t i = 0; i < count; ++i) {
      const std::string& text = copy.items[i].text;
      table.texts[i].reset(new char[text.size() + 1]);
      std::memcpy(table.texts[i].get(), text.c_str(), text.size() + 1);
      table.items[i] = std::make_unique<PopupItem>(copy.items[i].header);
      table.items[i]->textOffset = 0;
    }
    // The stored log is replaced by the copy's entries in their newest-first order, and
    // deletedCount matches the entries encoded.
    std::vector<uint8_t> log(copy.deleted.size() * kDeletedEntrySize);
    for (size_t i = 0; i < copy.deleted.size(); ++i) EncodeDeletedEntry(copy.deleted[i], log.data() + kDeletedEntrySize * i);
    table.deletedItems = std::move(log);
    table.deletedCount = int32_t(copy.deleted.size());
    table.itemCount = int32_t(count);
  });
  int changed = 0;
  // Records are emptied only after the table is rewritten. Clearing removed keeps a second store
  // from emptying them again, and the return value sums the changed records over all removed
  // headers.
  for (const PopupItem& header : copy.removed) changed += ClearPopupValueInRecords(db, field, header);
  copy.removed.clear();
  return changed;
}

size_t PopupBlockEnd(const PopupListCopy& copy, size_t i) {
  const auto& items = copy.items;
  size_t end = i + 1;
  while (end < items.size() && items[end].header.level > items[i].header.level) ++end;
  return end;
}

void SortPopupListCopy(PopupListCopy& copy, bool numeric) {
  auto& items = copy.items;
  auto greater = [numeric](const std::string& a, const std::string& b) {
    if (numeric) return ParseNumberOf(a.c_str()) > ParseNumberOf(b.c_str());
    return std::strcmp(a.c_str(), b.c_str()) > 0;
  };
  // Levels are sorted shallowest first. Each item is compared only with the item right after its
  // block, which must be a sibling at the same level.
  for (int level = 0; level <= 9; ++level) {
    for (bool exchanged = true; exchanged;) {
      exchanged = false;
      for (size_t i = 0; i < items.size() && !exchanged; ++i) {
        if (items[i].header.level != level) continue;
        const size_t j = PopupBlockEnd(copy, i);
        // When the list ends after the block, or the next item is shallower, i is the last of its
        // siblings.
        if (j >= items.size() || items[j].header.level != level) continue;
        // Equal values are never moved, so siblings that compare equal keep their order.
        if (!greater(items[i].text, items[j].text)) continue;
        // The later sibling's block moves in front of the earlier one's.
        std::rotate(items.begin() + static_cast<long>(i), items.begin() + static_cast<long>(j),
                    items.begin() + static_cast<long>(PopupBlockEnd(copy, j)));
        // The scan restarts after each move because positions after i have shifted. For example,
        // B(0), b(1), A(0): i=0 and j=2, and rotating positions 0 to 3 at 2 gives A, B, b.
        exchanged = true;
      }
    }
  }
}

bool SwapPopupItems(PopupListCopy& copy, size_t upper) {
  auto& items = copy.items;
  if (upper + 1 >= items.size()) return false;
  std::swap(items[upper], items[upper + 1]);
  for (size_t p : {upper, upper + 1}) {
    uint8_t& level = items[p].header.level;
    // Only the swapped pair is clamped. For example, levels 0,1 swapped at 0 become 1,0, and the
    // first is then cut to 0, giving 0,0.
    const int limit = p == 0 ? 0 : items[p - 1].header.level + 1;
    if (level > limit) level = static_cast<uint8_t>(limit);
  }
  return true;
}

void DeletePopupItem(PopupListCopy& copy, size_t i) {
  if (i >= copy.items.size()) return;
  // header points into items, so the log entry and the removed copy are taken before the erase.
  const PopupItem& header = copy.items[i].header;
  DeletedEntry entry;
  std::memcpy(entry.id, header.id, sizeof entry.id);
  entry.created = header.created;
  entry.stamp = header.modified;
  entry.serial = header.serial;
  copy.removed.push_back(header);
  copy.items.erase(copy.items.begin() + static_cast<long>(i));
  copy.deleted.insert(copy.deleted.begin(), entry);
  // The new entry goes to the front, so cutting the log drops its oldest entries.
  if (copy.deleted.size() > kMaxDeletedPopupValues) copy.deleted.resize(kMaxDeletedPopupValues);
}

namespace {

// Whether stored record i holds the value `key` in its plain Pop-Up field `field`.
bool RecordHoldsPopupKey(const CorvalinPDB& db, uint32_t i, int field, const RecordKey& key) {
  const RecordEntry* entry = db.GetRecordEntry(i);
  if (!entry || !entry->image) return false;
  // A missing record or image, an enciphered value, or a value shorter than a key never matches.
  if (IsFieldEncrypted(entry->image.get(), entry->size, field, db.GetInfo())) return false;
  int length = 0;
  const int offset = FieldOffsetAndLength(field, entry->image.get(), entry->size, &length);
  if (offset < 0 || length < kRecordKeySize) return false;
  RecordKey stored;
  DecodeRecordKey(&stored, entry->image.get() + offset);
  return !RecordKeysDiffer(stored, key);
}

}  // namespace

int CountRecordsHoldingPopupValue(const CorvalinPDB& db, int field, const PopupItem& header) {
  // Only a Pop-Up field is counted; any other type or field number gives 0.
  if (field < 0 || field >= kFieldCount || db.GetInfo().fields[field].type != kFieldPopup) return 0;
  RecordKey key;
  RecordKeyOfItem(header, &key);
  int count = 0;
  for (uint32_t i = 0; i < db.GetRecordCount(); ++i)
    if (RecordHoldsPopupKey(db, i, field, key)) ++count;
  return count;
}

int ClearPopupValueInRecords(CorvalinPDB& db, int field, const PopupItem& header) {
  if (field < 0 || field >= kFieldCount || db.GetInfo().fields[field].type != kFieldPopup) return 0;
  RecordKey key;
  RecordKeyOfItem(header, &key);
  RecordKey empty;
  SetEmptyRecordKey(&empty);
  const uint32_t size = db.FullRecordSize();
  // If this allocation fails, the loop never runs and 0 is returned.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size]);
  int changed = 0;
  for (uint32_t i = 0; buffer && i < db.GetRecordCount(); ++i) {
    // Each record is tested on its stored image and expanded into the buffer only when it holds
    // the key. Records that do not expand or have no field offset are skipped.
    if (!RecordHoldsPopupKey(db, i, field, key)) continue;
    InitRecordBuffer(buffer.get(), db, size);
    if (!db.ExpandRecord(i, buffer.get())) continue;
    const int at = FieldOffsetInRecord(field, buffer.get(), size);
    if (at < 0) continue;
    EncodeRecordKey(empty, buffer.get() + at);
    // The record's other values keep their stored bytes, also those longer than a buffer holds.
    uint32_t index = i;
    FieldMask cleared;
    cleared.set(static_cast<size_t>(field));
    // No re-sort (0) and stamp 1 are passed, with only this field marked changed. A record counts
    // when the put succeeds.
    if (PutRecordKeepingValues(db, &index, buffer.get(), 0, 1, cleared)) ++changed;
  }
  // Calculations are redone once, after the loop, and only when a record changed and the field
  // feeds a calculation.
  if (changed && FieldUsedInCalculations(field, db.GetInfo())) db.Recalculate(0);
  return changed;
}

}  // namespace corvalin
