// The popup value list of one field: up to 60 item texts with their item headers, and the log of
// deleted items. The table of field j is record 1 + j of the database file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "bytes.h"
#include "pdb_format.h"

namespace corvalin {

class RecordIO;
struct DbInfoRecord;  // db_info.h

constexpr int kMaxPopupItems = 60;
constexpr int kPopupRecordFixed = 27;  // header byte, sync header, item count, deleted count
constexpr int kEmptyPopupRecordSize = kPopupRecordFixed + 4;  // and the four zero bytes that end a record

// The kMaxPopupItems item slots of a popup table (its texts or its item headers), used as an array of
// owning pointers. Most of a database's 100 tables never get an item, and every database object has
// them all: the slots are allocated (empty) only when one is first handed out for change, so that a
// table without items costs a pointer and is made and destroyed without touching any slot. Read
// through a const table, slots never made are empty.
template <class T>
class PopupSlots {
 public:
  PopupSlots() = default;
  PopupSlots(const PopupSlots&) = delete;
  PopupSlots& operator=(const PopupSlots&) = delete;

  std::unique_ptr<T>& operator[](size_t i) {
    if (!slots_) slots_ = std::make_unique<std::unique_ptr<T>[]>(kMaxPopupItems);
    return slots_[i];
  }
  const std::unique_ptr<T>& operator[](size_t i) const { return slots_ ? slots_[i] : None(); }

 private:
  static const std::unique_ptr<T>& None() {
    static const std::unique_ptr<T> none;
    return none;
  }

  std::unique_ptr<std::unique_ptr<T>[]> slots_;
};

struct PopupTable {
  RecordSyncHeader header;
  PopupSlots<char[]> texts;     // NUL-terminated, slot i = item i
  PopupSlots<PopupItem> items;  // null = no item
  std::vector<uint8_t> deletedItems;                 // 16-byte entries, newest first
  int32_t itemCount = 0;
  int32_t deletedCount = 0;
  uint32_t fileOffset = 0;
  uint8_t uniqueId[3] = {};
  uint8_t attributes = 0;
};

// The popup tables of one database's 100 fields (records 1-100 of its file). They belong to the
// database that holds them: a new item takes its header (serial, stamps, id) from that database's
// record 0, and adding or removing an item through a text sets that database's changed mark; both are
// given once, when the database makes its tables.
class PopupTables {
 public:
  PopupTables(DbInfoRecord& layout, int32_t& modified) : layout_(layout), modified_(modified) {}
  PopupTables(const PopupTables&) = delete;
  PopupTables& operator=(const PopupTables&) = delete;

  // Field j's table (null for a field outside 0-99), and the 100 tables in field order.
  PopupTable* GetPopupTable(int field);
  const PopupTable* GetPopupTable(int field) const;
  PopupTable* begin() { return tables_; }
  PopupTable* end() { return tables_ + kFieldCount; }
  const PopupTable* begin() const { return tables_; }
  const PopupTable* end() const { return tables_ + kFieldCount; }

  int PopupItemCount(int field) const;
  void PopupItemText(char* buffer, size_t size, int field, const RecordKey& key) const;
  int FindPopupItem(int field, const RecordKey& key) const;
  void PopupItemTextAt(char* buffer, size_t size, int field, int n) const;
  void GetPopupItemKey(RecordKey* key, int field, int n) const;
  int AddPopupItem(const char* text, int field);
  void SetPopupItem(const char* text, int field, int n, int stamp);
  int PopupKeyForText(int field, const char* text, RecordKey* key);
  // The same operation under the names the import and exchange code use.
  int FindOrAddPopupItem(int field, const char* text, RecordKey* key) { return PopupKeyForText(field, text, key); }
  int ParseFieldText(int field, const char* text, RecordKey* key) { return PopupKeyForText(field, text, key); }
  // Runs `change` on field j's table (nothing for a field outside 0-99), as an editor writes back a
  // whole list: when the popup record a save writes differs afterwards, the record is marked changed
  // (0x40) and so is the database (also when only its attribute differs).
  void ChangeTable(int field, const std::function<void(PopupTable&)>& change);
  void DeletePopupItem(int n, int field, int keepSlot);
  void CompactPopupItems(int field);
  // Puts item n at the front of the field's deleted-item log; the oldest entries fall off while the
  // popup record would pass 65,535 bytes. -1 when no entry fits (or no item n), else 0.
  int LogDeletedPopupItem(int n, int field);
  int FindDeletedPopupItem(int field, const RecordKey& key, DeletedEntry* out) const;
  int RemoveDeletedPopupItem(int field, const RecordKey& key);
  void MarkPopupDirty(int field);
  // Clears the changed mark (0x40) of every popup record, as after a synchronisation.
  void ClearPopupChangeMarks();
  // Drops field j's items: a change of the database when it had any.
  void FreePopup(int field);
  // Drops every field's items, as the object is emptied or read anew: no change of the database.
  void FreeAllPopups();
  // Makes every table a copy of `other`'s (items, texts, deleted entries, header and place), this
  // database's own layout and changed mark left as they are.
  void CopyTables(const PopupTables& other);
  // 1 when the record decoded; 0 for a damaged record (counts, offsets or texts outside it), which
  // leaves the table without items or deleted entries.
  int ReadPopupRecord(int field, const uint8_t* bytes, uint32_t size);
  bool WritePopupRecord(int field, RecordIO& io);
  // Field j's table when it holds no item and logs no deleted one (most of a database's tables), whose
  // record is then the lead byte, the table's header and zeros; null for any other table (or field).
  const PopupTable* EmptyTable(int field) const {
    const PopupTable* t = field >= 0 && field < kFieldCount ? &tables_[field] : nullptr;
    // At once for a table that holds no item slots and no log (Open's note asks of all 100).
    if (t && t->itemCount == 0 && t->deletedCount == 0) return t;
    return ItemlessTable(t);
  }
  // The bytes WritePopupRecord writes for such a table: into `out`, and true; false for any other.
  bool EmptyPopupRecord(int field, uint8_t (&out)[kEmptyPopupRecordSize]) const;
  void LayoutPopupRecord(int field);
  // Size in bytes of field j's popup record as it would be written (0 for a field outside 0-99).
  uint32_t PopupRecordSize(int field) const;

 private:
  // EmptyTable's answer for any table (null: none).
  static const PopupTable* ItemlessTable(const PopupTable* t);

  // FreePopup's work, the mark left alone.
  void DropItems(int field);

  DbInfoRecord& layout_;  // the owning database's record 0
  int32_t& modified_;     // the owning database's changed mark
  PopupTable tables_[kFieldCount];
};

// Decodes a popup record into a table (its items, texts, deleted entries and sync header); 1 when the
// record decoded, 0 for a damaged record, which leaves the table without items or deleted entries.
int DecodePopupRecord(PopupTable* table, const uint8_t* bytes, uint32_t size);

// DecodePopupRecord's common case: a record without items or deleted entries read into a table that
// holds neither, where only the sync header changes and the item slots are not looked at. True when
// the record and the table are of that kind (and the header was taken); false, with nothing changed,
// for any other.
inline bool DecodeEmptyPopupRecord(PopupTable* t, const uint8_t* bytes, uint32_t size) {
  if (t->itemCount != 0 || t->deletedCount != 0 || !t->deletedItems.empty() || !bytes ||
      size < static_cast<uint32_t>(kPopupRecordFixed) || DecodeLE16(bytes + 23) != 0 ||
      DecodeLE16(bytes + 25) != 0)
    return false;
  DecodeRecordSyncHeader(&t->header, bytes + 1);
  return true;
}

// The parent of each item of a popup value menu built from the items' nesting levels, in item order:
// -1 for a top-level item, else the index of the item it goes under. An item deeper than the one before
// goes one submenu below that one, however large the jump; a shallower one climbs back as many
// submenus as it is shallower; the first item stays at the top whatever its level.
std::vector<int> ValueMenuParents(const std::vector<int>& levels);

// Puts the 20-byte header of a popup item (id, creation stamp, flags, serial, modification stamp,
// level, text offset).
void WritePopupItem(const PopupItem& item, RecordIO& io);

}  // namespace corvalin
