// The merge of two copies of one database: record key lists, the two passes over them, popup lists,
// record 0 and the merge identity kept in record 0.
//
// Matching takes, for every record, the first record of the other side with the same identity in table
// order. The other side's list is indexed by identity once, so a merge costs time in proportion to the
// number of records rather than to the product of the two counts.
#include "internal/merge_by_keys.h"
#include "internal/record_access.h"

#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "dates.h"
#include "engine_context.h"
#include "field_values.h"
#include "identity.h"
#include "record_pairing.h"
#include "value_identity.h"

namespace corvalin {

namespace {

constexpr uint32_t kStampMask = 0xFFFFFF;

// The pauses between the phases give the processor to other threads during long merges.
thread_local bool t_pauses = true;
void Pause() {
  if (t_pauses) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// The pairs by values of the records without a sync header: (index in a, index in b), each record in at
// most one pair, the first record of the other side with the same values (value_identity.h) in table order.
std::vector<std::pair<uint32_t, uint32_t>> PairHeaderlessByFields(const CorvalinPDB& a, const CorvalinPDB& b) {
  std::vector<std::pair<uint32_t, uint32_t>> pairs;
  auto headerless = [](const CorvalinPDB& db, uint32_t i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    return image && size > 0 && image[0] != kSyncHeaderSize;
  };
  auto values = [](const CorvalinPDB& db, uint32_t i) {
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(i, &size);
    return RecordValueIdentity(db.GetInfo(), image, size);
  };
  std::unordered_map<std::string, std::vector<uint32_t>> inB;
  for (uint32_t j = b.GetRecordCount(); j-- > 0;)
    if (headerless(b, j)) inB[values(b, j)].push_back(j);  // last first: taken from the back
  if (inB.empty()) return pairs;
  for (uint32_t i = 0; i < a.GetRecordCount(); ++i) {
    if (!headerless(a, i)) continue;
    const auto found = inB.find(values(a, i));
    if (found == inB.end() || found->second.empty()) continue;
    pairs.emplace_back(i, found->second.back());
    found->second.pop_back();
  }
  return pairs;
}

bool SameImage(const CorvalinPDB& a, uint32_t ia, const CorvalinPDB& b, uint32_t ib) {
  uint32_t na = 0, nb = 0;
  const uint8_t* x = a.GetRecordImage(ia, &na);
  const uint8_t* y = b.GetRecordImage(ib, &nb);
  return na == nb && (na == 0 || (x && y && std::memcmp(x, y, na) == 0));
}

// The stamp comparison of two matched records (positive: A's wins), with what the hints know.
int32_t DecideMatched(const CorvalinPDB& a, const MergeKey& ka, const CorvalinPDB& b, const MergeKey& kb,
                      MergeChangeHints* hints) {
  const int32_t d = CompareModifiedStamps(ka.header, kb.header);
  if (SameImage(a, ka.index, b, kb.index)) return d;
  // Equal stamps, different records, nothing known of the last sync: B's, so that the copies of one
  // record never stay apart.
  if (!hints) return d != 0 ? d : -1;
  uint32_t na = 0, nb = 0;
  const uint8_t* x = a.GetRecordImage(ka.index, &na);
  const uint8_t* y = b.GetRecordImage(kb.index, &nb);
  const bool inA = hints->changedInA && hints->changedInA(ka.header, x, na);
  const bool inB = hints->changedInB && hints->changedInB(kb.header, y, nb);
  if (inA && inB) hints->bothChanged += 1;
  if (d != 0) return d;
  // Equal stamps, different records: A's when only A is known to have changed it, else B's, so that
  // the two copies never stay apart.
  return inA && !inB ? 1 : -1;
}

bool SameIdentity(const MergeKey& x, const MergeKey& y) {
  return x.hasHeader && y.hasHeader && x.header.serial == y.header.serial &&
         (x.header.created & kStampMask) == (y.header.created & kStampMask) &&
         std::memcmp(x.header.id, y.header.id, 8) == 0;
}

RecordKey RecordKeyOf(const MergeKey& k) {
  RecordKey key;
  RecordKeyOfHeader(k.header, &key);
  return key;
}

// B's record image replaces A's record (or the reverse); false when either is missing.
bool CopyImage(const CorvalinPDB& from, uint32_t fromIndex, CorvalinPDB* to, uint32_t toIndex) {
  uint32_t size = 0;
  const uint8_t* image = from.GetRecordImage(fromIndex, &size);
  if (!image || !to->GetRecordImage(toIndex)) return false;
  // The other copy's stored forms, byte for byte: both copies were judged when they were opened.
  return RecordAccess::ReplaceImage(*to, toIndex, image, size);
}

// Appends a record image unchanged (attributes 0, no unique id): true when appended.
bool AppendImage(const CorvalinPDB& from, uint32_t fromIndex, CorvalinPDB* to) {
  uint32_t size = 0;
  const uint8_t* image = from.GetRecordImage(fromIndex, &size);
  return image && RecordAccess::AppendImage(*to, image, size, 0, nullptr) >= 0;
}

// The index of the first popup item of field f with the identity of `item`; -1 when none.
int FindPopupIdentity(const PopupTable& table, const PopupItem& item) {
  RecordKey wanted, key;
  RecordKeyOfItem(item, &wanted);
  for (int n = 0; n < table.itemCount && n < kMaxPopupItems; ++n) {
    if (!table.items[n]) continue;
    RecordKeyOfItem(*table.items[n], &key);
    if (!RecordKeysDiffer(wanted, key)) return n;
  }
  return -1;
}

const char* PopupText(const PopupTable& table, int n) { return table.texts[n] ? table.texts[n].get() : ""; }

// Sets item n of `to` to the text and header of item m of `from`.
void TakePopupItem(const CorvalinPDB& from, int field, int m, CorvalinPDB* to, int n) {
  const PopupTable* source = from.Popups().GetPopupTable(field);
  to->Popups().SetPopupItem(PopupText(*source, m), field, n, 0);
  PopupTable* target = to->Popups().GetPopupTable(field);
  if (target->items[n] && source->items[m]) *target->items[n] = *source->items[m];
}

// Appends item m of `from` to `to` with its header; true when appended.
bool AppendPopupItem(const CorvalinPDB& from, int field, int m, CorvalinPDB* to) {
  const PopupTable* source = from.Popups().GetPopupTable(field);
  int n = to->Popups().AddPopupItem(PopupText(*source, m), field);
  if (n < 0) return false;
  PopupTable* target = to->Popups().GetPopupTable(field);
  if (target->items[n] && source->items[m]) *target->items[n] = *source->items[m];
  return true;
}

}  // namespace

size_t MergeKeyList::HashOf(const Identity& k) {
  uint64_t h = k.id * 0x9E3779B97F4A7C15ULL ^ (k.rest + 0x632BE59BD9B4E019ULL + (k.id << 6) + (k.id >> 2));
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ULL;
  return static_cast<size_t>(h ^ (h >> 32));  // the table takes the low bits
}

MergeKeyList::Identity MergeKeyList::IdentityOf(const RecordSyncHeader& h) {
  Identity k;
  for (int b = 0; b < 8; ++b) k.id = (k.id << 8) | h.id[b];
  k.rest = (static_cast<uint64_t>(h.created & kStampMask) << 16) | h.serial;
  return k;
}

void MergeKeyList::Build(const CorvalinPDB& db) {
  const uint32_t count = db.State().records.Count();
  entries.assign(count, MergeKey());
  size_t size = 16;
  while (size < 2 * static_cast<size_t>(count)) size <<= 1;
  slots_.assign(size, 0);
  first_.assign(count, 0);
  next_ = 0;
  const size_t mask = size - 1;
  for (uint32_t i = 0; i < count; ++i) {
    MergeKey& k = entries[i];
    k.index = i;
    uint32_t imageSize = 0;
    const uint8_t* image = db.GetRecordImage(i, &imageSize);
    k.hasHeader = image && DecodeImageSyncHeader(image, imageSize, &k.header) ? 1 : 0;
    if (!k.hasHeader) continue;
    const Identity key = IdentityOf(k.header);
    for (size_t s = HashOf(key) & mask;; s = (s + 1) & mask) {
      uint32_t& slot = slots_[s];
      if (slot == 0) {
        slot = i + 1;
        first_[i] = 1;
        break;
      }
      if (IdentityOf(entries[slot - 1].header) == key) break;  // keeps the first of each identity
    }
  }
}

MergeKey* MergeKeyList::Find(const MergeKey& entry) {
  if (!entry.hasHeader || slots_.empty()) return nullptr;
  const Identity key = IdentityOf(entry.header);
  if (next_ < first_.size() && next_ < entries.size() && first_[next_] && IdentityOf(entries[next_].header) == key) return &entries[next_++];
  const size_t mask = slots_.size() - 1;
  for (size_t s = HashOf(key) & mask;; s = (s + 1) & mask) {
    const uint32_t slot = slots_[s];
    if (slot == 0) return nullptr;
    if (IdentityOf(entries[slot - 1].header) == key) {
      next_ = slot;
      return &entries[slot - 1];
    }
  }
}

int FindMergeKey(const MergeKey& entry, const MergeKey* list, uint32_t count, uint32_t* index) {
  if (!list) return 0;
  for (uint32_t k = 0; k < count; ++k) {
    if (SameIdentity(entry, list[k])) {
      if (index) *index = k;
      return 1;
    }
  }
  return 0;
}

int32_t CompareModifiedStamps(const RecordSyncHeader& x, const RecordSyncHeader& y) {
  return static_cast<int32_t>(x.modified & kStampMask) - static_cast<int32_t>(y.modified & kStampMask);
}

int32_t CompareModifiedStamps(const PopupItem* x, const PopupItem* y) {
  if (!x || !y) return 0;
  return static_cast<int32_t>(x->modified & kStampMask) - static_cast<int32_t>(y->modified & kStampMask);
}

bool ModifiedAfterDeletion(const RecordSyncHeader& header, const DeletedEntry& entry) {
  return (header.modified & kStampMask) > (entry.stamp & kStampMask);
}

bool ModifiedAfterDeletion(const PopupItem& item, const DeletedEntry& entry) {
  return (item.modified & kStampMask) > (entry.stamp & kStampMask);
}

int CheckMergeCompatible(const CorvalinPDB& a, const CorvalinPDB& b) {
  const RecordSyncHeader& x = a.State().info.syncHeader;
  const RecordSyncHeader& y = b.State().info.syncHeader;
  if (std::memcmp(x.id, y.id, 8) != 0 || x.serial != y.serial ||
      (x.created & kStampMask) != (y.created & kStampMask))
    return -1;
  for (int j = 0; j < kFieldCount; ++j)
    if (a.State().info.fields[j].type != b.State().info.fields[j].type) return -2;
  return 1;
}

bool MergePopupList(CorvalinPDB* a, CorvalinPDB* b, int field, int twoWay) {
  PopupTable* ta = a->Popups().GetPopupTable(field);
  PopupTable* tb = b->Popups().GetPopupTable(field);
  if (!ta || !tb) return false;
  bool changed = false;
  bool matched[kMaxPopupItems] = {};

  for (int i = 0; i < ta->itemCount && i < kMaxPopupItems; ++i) {
    if (!ta->items[i]) continue;
    const PopupItem itemA = *ta->items[i];
    const int j = FindPopupIdentity(*tb, itemA);
    if (j >= 0) {
      const int32_t d = CompareModifiedStamps(&itemA, tb->items[j].get());
      if (d < 0) {
        TakePopupItem(*b, field, j, a, i);
        changed = true;
      } else if (d > 0 && twoWay) {
        TakePopupItem(*a, field, i, b, j);
        changed = true;
      }
      matched[j] = true;
      continue;
    }
    RecordKey key;
    RecordKeyOfItem(itemA, &key);
    DeletedEntry entry;
    if (b->Popups().FindDeletedPopupItem(field, key, &entry)) {
      if (!ModifiedAfterDeletion(itemA, entry)) {
        a->Popups().DeletePopupItem(i, field, 1);
        changed = true;
      } else if (twoWay) {
        // The log entry goes only with an item that was appended again.
        if (AppendPopupItem(*a, field, i, b)) b->Popups().RemoveDeletedPopupItem(field, key);
        changed = true;
      }
    } else if (twoWay) {
      AppendPopupItem(*a, field, i, b);
      changed = true;
    }
  }

  // B's count is read afresh: items appended above are visited and meet A's with equal stamps.
  for (int j = 0; j < tb->itemCount && j < kMaxPopupItems; ++j) {
    if (matched[j] || !tb->items[j]) continue;
    const PopupItem itemB = *tb->items[j];
    const int i = FindPopupIdentity(*ta, itemB);
    if (i >= 0) {
      const int32_t d = CompareModifiedStamps(&itemB, ta->items[i].get());
      if (d > 0) {
        TakePopupItem(*b, field, j, a, i);
        changed = true;
      } else if (d < 0 && twoWay) {
        TakePopupItem(*a, field, i, b, j);
        changed = true;
      }
      continue;
    }
    RecordKey key;
    RecordKeyOfItem(itemB, &key);
    DeletedEntry entry;
    if (!a->Popups().FindDeletedPopupItem(field, key, &entry)) {
      AppendPopupItem(*b, field, j, a);
      changed = true;
    } else if (ModifiedAfterDeletion(itemB, entry)) {
      if (AppendPopupItem(*b, field, j, a)) a->Popups().RemoveDeletedPopupItem(field, key);
      changed = true;
    } else if (twoWay) {
      b->Popups().DeletePopupItem(j, field, 1);
      changed = true;
    }
  }

  a->Popups().CompactPopupItems(field);
  if (twoWay) b->Popups().CompactPopupItems(field);
  return changed;
}

bool MergePopupLists(CorvalinPDB* a, CorvalinPDB* b, int twoWay) {
  bool changed = false;
  for (int field = 0; field < kFieldCount; ++field)
    if (MergePopupList(a, b, field, twoWay)) changed = true;
  return changed;
}

void SetMergePausesOnThisThread(bool pause) { t_pauses = pause; }

int MultiSync(CorvalinPDB* a, CorvalinPDB* b, int twoWay, const MergeOptions* options, MergeResult* result,
              MergeChangeHints* hints) {
  MergeResult local;
  MergeResult& r = result ? *result : local;
  r = MergeResult();
  const MergeOptions all;
  const MergeOptions& o = options ? *options : all;
  Pause();
  if (!a || !b || a == b || CheckMergeCompatible(*a, *b) != 1) return -1;

  // The key lists are all the merge allocates, before either database changes.
  MergeKeyList listA, listB;
  const bool listed = GuardMemory(false, [&] {
    r.countABefore = static_cast<int32_t>(a->State().records.Count());
    listA.Build(*a);
    Pause();
    r.countBBefore = static_cast<int32_t>(b->State().records.Count());
    listB.Build(*b);
    Pause();
    return true;
  });
  if (!listed) {
    r = MergeResult();
    return -1;
  }
  bool changed = false;
  // Records without a sync header (a database that keeps none) have no key: one that is the same on both
  // sides is one record, which neither side adds again.
  const bool paired = GuardMemory(false, [&] {
    for (const auto& [i, j] : PairHeaderlessByFields(*a, *b)) {
      listA.entries[i].matched = 1;
      listB.entries[j].matched = 1;
    }
    return true;
  });
  if (!paired) {
    r = MergeResult();
    return -1;
  }

  // First pass: A's records in order.
  // A record without a header that both held at the last merge and the other side no longer holds.
  auto goneFromOther = [&](const CorvalinPDB& db, const MergeKey& k) {
    if (k.hasHeader || !hints || !hints->syncedBefore) return false;
    uint32_t size = 0;
    const uint8_t* image = db.GetRecordImage(k.index, &size);
    return image && hints->syncedBefore(image, size);
  };
  for (MergeKey& ka : listA.entries) {
    if (!ka.hasHeader && ka.matched) continue;
    if (goneFromOther(*a, ka)) {
      if (o.deletionsToA) {
        a->DeleteRecord(ka.index, 1);
        r.deletedFromA += 1;
        changed = true;
      }
      continue;
    }
    if (MergeKey* kb = listB.Find(ka)) {
      const int32_t d = DecideMatched(*a, ka, *b, *kb, hints);
      if (d < 0) {
        if (CopyImage(*b, kb->index, a, ka.index)) {
          r.replacedInA += 1;
          changed = true;
        }
      } else if (d > 0 && twoWay) {
        if (CopyImage(*a, ka.index, b, kb->index)) {
          r.replacedInB += 1;
          changed = true;
        }
      }
      kb->matched = 1;
      continue;
    }
    DeletedEntry entry;
    const RecordKey key = RecordKeyOf(ka);
    if (ka.hasHeader && b->FindDeletedRecord(key, &entry)) {
      if (ModifiedAfterDeletion(ka.header, entry)) {
        // Changed in A after B deleted it: B gets it back (two-way), and B's log forgets the deletion.
        if (twoWay && AppendImage(*a, ka.index, b)) {
          b->RemoveDeletedRecord(key);
          r.addedToB += 1;
          r.readdedToB += 1;
          changed = true;
        }
      } else if (o.deletionsToA) {
        a->DeleteRecord(ka.index, 1);
        r.deletedFromA += 1;
        changed = true;
      }
    } else if (twoWay && AppendImage(*a, ka.index, b)) {
      r.addedToB += 1;
      changed = true;
    }
  }
  Pause();

  // Second pass: B's records that the first pass did not match.
  for (MergeKey& kb : listB.entries) {
    if (kb.matched) continue;
    if (goneFromOther(*b, kb)) {
      if (twoWay && o.deletionsToB) {
        b->DeleteRecord(kb.index, 1);
        r.deletedFromB += 1;
        changed = true;
      }
      continue;
    }
    if (MergeKey* ka = listA.Find(kb)) {
      const int32_t d = -DecideMatched(*a, *ka, *b, kb, hints);
      if (d > 0) {
        if (CopyImage(*b, kb.index, a, ka->index)) {
          r.replacedInA += 1;
          changed = true;
        }
      } else if (d < 0 && twoWay) {
        if (CopyImage(*a, ka->index, b, kb.index)) {
          r.replacedInB += 1;
          changed = true;
        }
      }
      continue;
    }
    DeletedEntry entry;
    const RecordKey key = RecordKeyOf(kb);
    if (kb.hasHeader && a->FindDeletedRecord(key, &entry)) {
      if (ModifiedAfterDeletion(kb.header, entry)) {
        if (AppendImage(*b, kb.index, a)) {
          a->RemoveDeletedRecord(key);
          r.addedToA += 1;
          r.readdedToA += 1;
          changed = true;
        }
      } else if (twoWay && o.deletionsToB) {
        b->DeleteRecord(kb.index, 1);
        r.deletedFromB += 1;
        changed = true;
      }
    } else if (AppendImage(*b, kb.index, a)) {
      r.addedToA += 1;
      changed = true;
    }
  }
  Pause();
  a->CompactRecords();
  if (twoWay) b->CompactRecords();
  listA = MergeKeyList();
  listB = MergeKeyList();

  if (o.mergePopupLists && MergePopupLists(a, b, twoWay)) changed = true;

  uint8_t idA[8], idB[8];
  std::memcpy(idA, a->State().info.databaseId, 8);
  std::memcpy(idB, b->State().info.databaseId, 8);
  Pause();

  if (o.mergeRecord0) {
    const int32_t d = CompareModifiedStamps(a->State().info.syncHeader, b->State().info.syncHeader);
    if (d < 0) {
      if (a != b) a->Layout().ReplaceLayout(b->State().info);
      changed = true;
    } else if (d > 0 && twoWay) {
      if (a != b) b->Layout().ReplaceLayout(a->State().info);
      changed = true;
    }
  }

  if (changed) {
    a->Layout().RequestResort();
    a->RequestFullRecalculation();
    a->ReCheckFlags(0);
    if (twoWay) {
      b->Layout().RequestResort();
      b->RequestFullRecalculation();
      b->ReCheckFlags(0);
    }
  }

  const uint32_t mergeTime = CurrentFileTime();
  if (twoWay) b->Layout().NoteMerge(idA, mergeTime);
  a->Layout().NoteMerge(idB, mergeTime);
  r.countAAfter = static_cast<int32_t>(a->State().records.Count());
  r.countBAfter = static_cast<int32_t>(b->State().records.Count());
  a->State().modified = 1;  // the merge is noted in record 0 at least
  if (twoWay) b->State().modified = 1;
  return changed ? 1 : 0;
}


}  // namespace corvalin
