// Merging two copies of one database (a handheld copy and a desktop copy, or a database and its master
// copy): records and popup values are matched by their identity (id, creation stamp and serial), the
// newer modification stamp wins, and the deleted-record and deleted-item logs decide whether a record one
// side lacks is deleted on the other side or added again. Database A always receives changes; B only in
// a two-way merge.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;

// The four merge options, in their stored order.
struct MergeOptions {
  int32_t deletionsToB = 1;     // two-way: a record that A deleted is deleted from B
  int32_t deletionsToA = 1;     // a record that B deleted is deleted from A
  int32_t mergePopupLists = 1;  // the popup lists of all 100 fields are merged
  int32_t mergeRecord0 = 1;     // the newer database-information record is copied over the older
};

// The twelve counters of a merge, in their stored order.
struct MergeResult {
  int32_t addedToA = 0;  // new in B, or added again after A had deleted them
  int32_t addedToB = 0;
  int32_t countABefore = 0;
  int32_t countAAfter = 0;
  int32_t countBBefore = 0;
  int32_t countBAfter = 0;
  int32_t replacedInA = 0;  // records of A replaced by B's newer copy
  int32_t replacedInB = 0;
  int32_t deletedFromA = 0;  // because B had deleted them
  int32_t deletedFromB = 0;
  int32_t readdedToA = 0;  // of addedToA: A had deleted them, but B changed them after that
  int32_t readdedToB = 0;
};

// One entry of a merge key list: a record's decoded sync header, its index and a matched flag. A record
// without a sync header has no identity and matches nothing.
struct MergeKey {
  RecordSyncHeader header;
  uint32_t index = 0;
  uint8_t matched = 0;  // 0 not matched; else matched (kSettledKey: with an entry the other side no longer shows)
  uint8_t hasHeader = 0;
};
inline constexpr uint8_t kSettledKey = 2;

// The key list of one database, entry i for record i, with an index by identity, so that matching all
// records of the other side costs time in proportion to the record count. Build may throw
// std::bad_alloc (the list is then incomplete and must not be used).
class MergeKeyList {
 public:
  void Build(const CorvalinPDB& db);
  // The first entry with the identity of `entry`, as FindMergeKey over `entries` finds it; null when
  // there is none or `entry` has no sync header. The pointer lives as long as the list is not rebuilt.
  // Lists matched in the same order (a copy, a table read back in record order) are found entry after
  // entry, each without a look into the index.
  MergeKey* Find(const MergeKey& entry);

  std::vector<MergeKey> entries;

 private:
  struct Identity {
    uint64_t id = 0;    // the 8 id bytes
    uint64_t rest = 0;  // creation stamp (24 bits) and serial
    bool operator==(const Identity& o) const { return id == o.id && rest == o.rest; }
  };
  static size_t HashOf(const Identity& k);
  static Identity IdentityOf(const RecordSyncHeader& h);

  // An open-addressed table (linear probing, at most half full) of the first entry of each identity,
  // as its index + 1 (0: an empty slot); small, so that building it stays within the cache.
  std::vector<uint32_t> slots_;
  // Whether entry k is the first of its identity (the one Find gives), and the entry after the last
  // one found, looked at first.
  std::vector<uint8_t> first_;
  size_t next_ = 0;
};

// What the caller knows of the records since the two copies were last merged, for records whose
// modification stamps are equal (stamps count in minutes: a second edit within the minute of the first
// leaves the stamp as it was). `changedInA` (`changedInB`) tells whether A's (B's) record, given by its
// sync header and image, is not what it was at the last merge; an empty function knows nothing. When the
// stamps are equal and the images differ, A's record wins when only A is known to have changed it, else
// B's (both changed, or nothing known): with hints the two copies never stay apart.
// The merge counts in `bothChanged` the matched records that both sides changed, whatever their stamps
// (the stamps decide those as ever, B when they are equal).
// For records without a sync header (a database that keeps none), which the merge pairs by their fields:
// `syncedBefore` tells whether both copies held a record of this image at the last merge. Such a record
// that one side holds and the other no longer does was deleted or changed there, and goes from this side
// too (as the deletion options allow) instead of coming back; without it, it is added to the other side.
struct MergeChangeHints {
  using Changed = std::function<bool(const RecordSyncHeader& header, const uint8_t* image, uint32_t size)>;
  using Known = std::function<bool(const uint8_t* image, uint32_t size)>;
  Changed changedInA;
  Changed changedInB;
  Known syncedBefore;
  int32_t bothChanged = 0;  // out
};

// Whether a merge of two copies on the calling thread pauses 10 ms between its phases, to give the processor to a
// window's thread during long merges (on by default). A thread whose merges no window waits for turns it
// off.
void SetMergePausesOnThisThread(bool pause);

// Two copies are merged through the pairing's doors (record_pairing.h: MergeCopies, MergeCopyInto), which
// pair their records by the one rule before they merge them by their keys.

// 1 when record 0 of both has the same id, serial and creation stamp and all 100 field types are equal;
// -1 when the id, serial or creation stamp differ; -2 when some field type differs.
int CheckMergeCompatible(const CorvalinPDB& a, const CorvalinPDB& b);

// Merges the popup lists of fields 0 to 99 in turn; true when any list changed.
bool MergePopupLists(CorvalinPDB* a, CorvalinPDB* b, int twoWay);
// Merges one field's popup list; true when it changed (an append to a full list counts).
bool MergePopupList(CorvalinPDB* a, CorvalinPDB* b, int field, int twoWay);

// The first entry of the list with the same identity: 1 and its index, or 0.
int FindMergeKey(const MergeKey& entry, const MergeKey* list, uint32_t count, uint32_t* index);
// X's modification stamp minus Y's (24-bit minute stamps); positive when X is newer.
int32_t CompareModifiedStamps(const RecordSyncHeader& x, const RecordSyncHeader& y);
// The same for popup item headers; 0 when either is missing.
int32_t CompareModifiedStamps(const PopupItem* x, const PopupItem* y);
// True when the modification stamp is strictly later than the entry's deletion stamp.
bool ModifiedAfterDeletion(const RecordSyncHeader& header, const DeletedEntry& entry);
bool ModifiedAfterDeletion(const PopupItem& item, const DeletedEntry& entry);

}  // namespace corvalin
