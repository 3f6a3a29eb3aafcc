// The pairing of the records of two copies of a database (see record_pairing.h).
#include "record_pairing.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>

#include "corvalin_pdb.h"
#include "dates.h"
#include "deleted_log.h"
#include "identity.h"
#include "internal/database_state.h"
#include "internal/merge_by_keys.h"
#include "merge.h"
#include "pdb_format.h"
#include "value_identity.h"

namespace corvalin {

namespace {

constexpr uint32_t kStampMask = 0xFFFFFF;
constexpr uint32_t kNone = UINT32_MAX;
constexpr uint32_t kSettled = UINT32_MAX - 1;  // paired before, with a record the other copy no longer shows

// A sync key: the id bytes, and the creation stamp with the serial.
using Key = std::pair<uint64_t, uint64_t>;

Key KeyOf(const RecordSyncHeader& h) {
  uint64_t id = 0;
  for (int k = 0; k < 8; ++k) id = (id << 8) | h.id[k];
  return {id, (static_cast<uint64_t>(h.created & kStampMask) << 16) | h.serial};
}

// One record of a copy as pairing sees it.
struct Side {
  struct Record {
    bool hasHeader = false;
    RecordSyncHeader header;
    Key key;
    std::string fields;  // its field list as stored (what the last sync's digests know)
    std::string values;  // what its fields hold as values (value_identity.h): records are compared by it
    uint32_t partner = kNone;  // its record in the other copy
    bool byKey = false;
    bool unchanged = false;  // paired by the key it held at the last sync: it changed nothing since
    bool tookKey = false;    // holds a key that another record of its copy held at the last sync
    // Whether the key it holds is its own.
    bool OwnsKey() const { return hasHeader && !tookKey; }
  };
  std::vector<Record> records;
  std::map<Key, std::vector<uint32_t>> byKey;  // the records of each key, in table order
  std::map<Key, uint32_t> deleted;              // the keys its deleted-record log holds, with the stamps deleted

  explicit Side(const CorvalinPDB* db) {
    if (!db) return;
    records.resize(db->GetRecordCount());
    for (uint32_t i = 0; i < records.size(); ++i) {
      Record& r = records[i];
      r.fields = RecordFieldsOf(*db, i);
      r.values = FieldListValueIdentity(db->GetInfo(), reinterpret_cast<const uint8_t*>(r.fields.data()),
                                        static_cast<uint32_t>(r.fields.size()));
      r.hasHeader = db->GetRecordHeader(i, &r.header) == 1;
      if (!r.hasHeader) continue;
      r.key = KeyOf(r.header);
      byKey[r.key].push_back(i);
    }
    for (uint32_t k = 0; k < db->DeletedLog().Count(); ++k) {
      DeletedEntry entry;
      DecodeDeletedEntry(&entry, db->DeletedLog().EntryBytes(k));
      RecordSyncHeader h;
      std::memcpy(h.id, entry.id, sizeof h.id);
      h.created = entry.created;
      h.serial = entry.serial;
      deleted[KeyOf(h)] = entry.stamp & kStampMask;
    }
  }
  size_t Holders(const Key& key) const {
    const auto found = byKey.find(key);
    return found == byKey.end() ? 0 : found->second.size();
  }
};

void Pair(Side& a, uint32_t i, Side& b, uint32_t j, bool byKey) {
  a.records[i].partner = j;
  b.records[j].partner = i;
  a.records[i].byKey = b.records[j].byKey = byKey;
}

// The records of `side` without a partner, by their values, in table order.
std::unordered_map<std::string, std::vector<uint32_t>> LooseByValues(const Side& side) {
  std::unordered_map<std::string, std::vector<uint32_t>> loose;
  for (uint32_t j = 0; j < side.records.size(); ++j)
    if (side.records[j].partner == kNone) loose[side.records[j].values].push_back(j);
  return loose;
}

// Writes `header` into record i of `db`, giving it a header when it has none; false when it cannot hold one.
bool WriteHeader(CorvalinPDB& db, uint32_t i, const RecordSyncHeader& header, bool hadHeader) {
  if (hadHeader) return db.SetRecordHeader(i, header) == 1;
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  if (!image || size == 0 || size + kSyncHeaderSize > static_cast<uint32_t>(kMaxRecordSize)) return false;
  std::vector<uint8_t> with(size + kSyncHeaderSize);
  PutRecordSyncHeader(header, with.data());
  std::memcpy(with.data() + 1 + kSyncHeaderSize, image + 1, size - 1);
  return db.TakeRecordImage(i, with.data(), static_cast<uint32_t>(with.size()));
}

// A pair whose two copies hold different values keeps one of them only: the merge takes the newer
// change. A record's identity is its key where it has one, so a key each copy holds once as its own is one
// record, whatever other records of either copy hold; so is a pair of which one side is known unchanged
// since the last sync (its fields held the key then: the other side's copy is taken, whatever the
// stamps). Other pairs whose copies differ (of a key several records of a copy hold) are two records as
// far as the copies tell, and both are kept: b's takes a key of its own.
void KeepApartWhatIsNotKnownOne(Side& a, Side& b, const KeyAtLastSync* lastSync, RecordPairing* result) {
  auto heldKeyAtLastSync = [&](const Side::Record& r) {
    uint64_t hash = 0;
    return lastSync && r.OwnsKey() && (*lastSync)(r.fields, &hash) && hash == SyncKeyHash(r.header);
  };
  for (uint32_t i = 0; i < a.records.size(); ++i) {
    Side::Record& r = a.records[i];
    if (r.partner >= kSettled) continue;
    Side::Record& s = b.records[r.partner];
    if (r.values == s.values || r.unchanged || s.unchanged) continue;
    const bool sameKey = r.OwnsKey() && s.OwnsKey() && r.key == s.key;
    if (sameKey) {
      // Known one record where one side is unchanged since the last sync: where its stamp is the later,
      // it is aged so that the merge takes the other side's change (the same stamps are the merge's to
      // decide, by what it knows of the last sync). Of a key each copy holds once, the last sync is asked
      // only where it can age a side (a caller may read it only when asked).
      const bool own = a.Holders(r.key) == 1 && b.Holders(s.key) == 1;
      const int32_t order = CompareModifiedStamps(r.header, s.header);
      if ((!own || order > 0) && heldKeyAtLastSync(r)) {
        r.unchanged = order > 0;
        continue;
      }
      if ((!own || order < 0) && heldKeyAtLastSync(s)) {
        s.unchanged = order < 0;
        continue;
      }
      if (own) continue;
    }
    if (r.byKey) {
      result->byKey -= 1;
    } else {
      result->byFields -= 1;
      const auto pair = std::make_pair(i, r.partner);
      result->fieldPairs.erase(std::remove(result->fieldPairs.begin(), result->fieldPairs.end(), pair),
                               result->fieldPairs.end());
    }
    s.partner = r.partner = kNone;
    s.byKey = r.byKey = false;
    result->keptApart += 1;
  }
}

}  // namespace

std::string RecordFieldsOf(const CorvalinPDB& db, uint32_t i) {
  uint32_t size = 0;
  const uint8_t* image = db.GetRecordImage(i, &size);
  const uint32_t body = RecordBodyOffset(image, size);
  if (!image || body > size) return std::string();
  return std::string(reinterpret_cast<const char*>(image + body), size - body);
}

uint64_t SyncKeyHash(const RecordSyncHeader& header) {
  const Key key = KeyOf(header);
  uint64_t h = key.first * 0x9E3779B97F4A7C15ull ^ (key.second + 0x632BE59BD9B4E019ull);
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

RecordPairing PairRecordCopies(CorvalinPDB& a, CorvalinPDB* b, const std::vector<bool>* settledInA,
                               const KeyAtLastSync* lastSync) {
  RecordPairing result;
  Side sa(&a), sb(b);
  for (uint32_t i = 0; settledInA && i < sa.records.size() && i < settledInA->size(); ++i)
    if ((*settledInA)[i]) sa.records[i].partner = kSettled;

  // By key: a key each copy holds once. A pair whose fields differ while either record has a twin of the
  // same fields among the other copy's records without a key of their own is a key taken over: the
  // twins pair instead.
  std::set<std::string> looseFieldsA, looseFieldsB;
  for (const Side::Record& r : sa.records)
    if (r.partner != kSettled && (!r.hasHeader || sa.Holders(r.key) != 1 || sb.Holders(r.key) != 1))
      looseFieldsA.insert(r.values);
  for (const Side::Record& r : sb.records)
    if (!r.hasHeader || sb.Holders(r.key) != 1 || sa.Holders(r.key) != 1) looseFieldsB.insert(r.values);
  const bool knowsLastSync = b && lastSync && *lastSync;
  auto keyAtLastSync = [&](const Side::Record& r, uint64_t* hash) { return (*lastSync)(r.fields, hash); };
  if (knowsLastSync) {
    // A key taken over: a record that lost its header on one side, whose fields held a key at the last
    // sync that only records of other fields hold on its side now (they took it). It is that key's record,
    // unchanged on its side since: it pairs with the key's record on the other side, changed or not, and
    // the records that took the key are other records.
    std::unordered_map<uint64_t, Key> keyOfHash;
    for (const Side* side : {&sa, &sb})
      for (const auto& [key, holders] : side->byKey) keyOfHash.emplace(SyncKeyHash(side->records[holders.front()].header), key);
    auto takenOver = [&](Side& lost, Side& kept, bool lostIsA) {
      for (uint32_t i = 0; i < lost.records.size(); ++i) {
        Side::Record& r = lost.records[i];
        uint64_t hash = 0;
        if (r.partner != kNone || r.hasHeader || !keyAtLastSync(r, &hash)) continue;
        const auto key = keyOfHash.find(hash);
        if (key == keyOfHash.end() || lost.Holders(key->second) == 0 || kept.Holders(key->second) > 1) continue;
        uint64_t other = 0;
        bool allTook = true;
        for (const uint32_t t : lost.byKey[key->second]) {
          const Side::Record& holder = lost.records[t];
          allTook = allTook && holder.partner == kNone && !holder.tookKey &&
                    !(keyAtLastSync(holder, &other) && other == hash);
        }
        if (!allTook) continue;
        if (kept.Holders(key->second) == 0) {
          // The other copy no longer holds the key (it deleted the record): the record takes it back below.
          for (const uint32_t t : lost.byKey[key->second]) lost.records[t].tookKey = true;
          continue;
        }
        const uint32_t j = kept.byKey[key->second].front();
        Side::Record& s = kept.records[j];
        if (s.partner != kNone || (keyAtLastSync(s, &other) && other != hash)) continue;
        for (const uint32_t t : lost.byKey[key->second]) lost.records[t].tookKey = true;
        if (lostIsA)
          Pair(sa, i, sb, j, false);
        else
          Pair(sa, j, sb, i, false);
        r.unchanged = true;
        result.byFields += 1;
        result.fieldPairs.emplace_back(lostIsA ? i : j, lostIsA ? j : i);
      }
    };
    takenOver(sa, sb, true);
    takenOver(sb, sa, false);
  }
  if (b) {
    for (uint32_t i = 0; i < sa.records.size(); ++i) {
      const Side::Record& r = sa.records[i];
      if (r.partner != kNone || !r.OwnsKey() || sa.Holders(r.key) != 1 || sb.Holders(r.key) != 1) continue;
      const uint32_t j = sb.byKey[r.key].front();
      Side::Record& s = sb.records[j];
      if (s.partner != kNone || s.tookKey) continue;
      if (r.values != s.values && (looseFieldsB.count(r.values) || looseFieldsA.count(s.values))) continue;
      Pair(sa, i, sb, j, true);
      result.byKey += 1;
    }
    // By fields: the same key first, then any. Then of a key that several records hold, the first of each
    // side (the key's own record; copies come after it) when both are left: one record changed on one
    // side. Other records left of such a key stay apart: they cannot be told from records that took the
    // key, and keeping them loses nothing.
    for (int round = 0; round < 2; ++round) {
      auto loose = LooseByValues(sb);
      for (uint32_t i = 0; i < sa.records.size(); ++i) {
        Side::Record& r = sa.records[i];
        if (r.partner != kNone) continue;
        auto found = loose.find(r.values);
        if (found == loose.end()) continue;
        for (const uint32_t j : found->second) {
          const Side::Record& s = sb.records[j];
          if (s.partner != kNone) continue;
          if (round == 0 && !(r.OwnsKey() && s.OwnsKey() && r.key == s.key)) continue;
          Pair(sa, i, sb, j, false);
          result.byFields += 1;
          result.fieldPairs.emplace_back(i, j);
          break;
        }
      }
    }
    // A record that lost its key since the last sync, by the key its fields held then: it lost its header,
    // or it was given a key the other copy never had (a writer that replaced the records, an import,
    // gave them new ones) while its own copy holds the old key no more.
    if (lastSync && *lastSync) {
      auto byLastKey = [&](Side& lost, Side& kept, bool lostIsA) {
        std::unordered_map<uint64_t, uint32_t> looseKeys;
        for (uint32_t j = 0; j < kept.records.size(); ++j)
          if (kept.records[j].partner == kNone && kept.records[j].OwnsKey())
            looseKeys.emplace(SyncKeyHash(kept.records[j].header), j);
        auto keyNewToKept = [&](const Side::Record& r) {
          return r.OwnsKey() && kept.Holders(r.key) == 0 && !kept.deleted.count(r.key);
        };
        for (uint32_t i = 0; i < lost.records.size() && !looseKeys.empty(); ++i) {
          Side::Record& r = lost.records[i];
          uint64_t hash = 0;
          if (r.partner != kNone || (r.OwnsKey() && !keyNewToKept(r)) || !(*lastSync)(r.fields, &hash)) continue;
          if (r.OwnsKey() && hash == SyncKeyHash(r.header)) continue;
          const auto found = looseKeys.find(hash);
          if (found == looseKeys.end() || kept.records[found->second].partner != kNone) continue;
          if (r.OwnsKey() && lost.Holders(kept.records[found->second].key) != 0) continue;
          if (lostIsA)
            Pair(sa, i, sb, found->second, false);
          else
            Pair(sa, found->second, sb, i, false);
          r.unchanged = true;
          result.byFields += 1;
          result.fieldPairs.emplace_back(lostIsA ? i : found->second, lostIsA ? found->second : i);
        }
      };
      byLastKey(sa, sb, true);
      byLastKey(sb, sa, false);
    }
    // Of several holders, the one whose fields held the key at the last sync is the key's own record.
    auto keysOwn = [&](const Side& side, const std::vector<uint32_t>& holders) {
      for (const uint32_t t : holders) {
        uint64_t hash = 0;
        if (knowsLastSync && holders.size() > 1 && side.records[t].partner == kNone &&
            keyAtLastSync(side.records[t], &hash) && hash == SyncKeyHash(side.records[t].header))
          return t;
      }
      return holders.front();
    };
    for (const auto& [key, holders] : sa.byKey) {
      const auto other = sb.byKey.find(key);
      if (other == sb.byKey.end()) continue;
      const uint32_t i = keysOwn(sa, holders), j = keysOwn(sb, other->second);
      if (sa.records[i].partner != kNone || sb.records[j].partner != kNone) continue;
      if (sa.records[i].tookKey || sb.records[j].tookKey) continue;
      Pair(sa, i, sb, j, true);
      result.byKey += 1;
    }
    KeepApartWhatIsNotKnownOne(sa, sb, knowsLastSync ? lastSync : nullptr, &result);
  }

  for (uint32_t i = 0; i < sa.records.size(); ++i)
    if (sa.records[i].partner < kSettled && sa.records[i].byKey) result.keyPairs.emplace_back(i, sa.records[i].partner);

  // The keys: a pair takes a's key, else b's, else a new one; a record alone keeps its own unless another
  // took it. Only where the copies keep record headers.
  if (!a.GetInfo().recordHeadersOn || (b && !b->GetInfo().recordHeadersOn)) return result;
  std::set<Key> used, given;
  for (const auto& [key, list] : sa.byKey) used.insert(key);
  for (const auto& [key, list] : sb.byKey) used.insert(key);
  const uint32_t stamp = MinuteStampNow();
  auto fresh = [&](RecordSyncHeader h) {
    do NewRecordId(&h);
    while (!used.insert(KeyOf(h)).second);
    given.insert(KeyOf(h));
    return h;
  };
  auto withKey = [](RecordSyncHeader h, const RecordSyncHeader& of) {
    std::memcpy(h.id, of.id, sizeof h.id);
    h.created = of.created;
    h.serial = of.serial;
    return h;
  };
  auto write = [&](CorvalinPDB& db, Side::Record& r, uint32_t i, const RecordSyncHeader& h) {
    if (r.hasHeader && KeyOf(h) == r.key) {
      // Its own key, aged: known unchanged since the last sync.
      if (h.modified != r.header.modified) db.SetRecordHeader(i, h);
      return;
    }
    if (!WriteHeader(db, i, h, r.hasHeader)) return;
    result.keysGiven += 1;
    if (!r.hasHeader) result.headersGiven += 1;
    if (&db != &a) result.rekeyedInB.push_back(i);
  };
  RecordSyncHeader newHeader;
  newHeader.created = newHeader.modified = stamp;
  // Records settled before and pairs by key first: their keys are theirs.
  for (const Side::Record& r : sa.records)
    if (r.partner == kSettled && r.hasHeader) given.insert(r.key);
  for (uint32_t i = 0; i < sa.records.size(); ++i)
    if (sa.records[i].partner != kNone && sa.records[i].byKey && sb.Holders(sa.records[i].key) == 1 &&
        sa.Holders(sa.records[i].key) == 1)
      given.insert(sa.records[i].key);
  for (uint32_t i = 0; i < sa.records.size(); ++i) {
    Side::Record& r = sa.records[i];
    if (r.partner >= kSettled) continue;
    Side::Record& s = sb.records[r.partner];
    // A record known unchanged since the last sync is older than any change of its partner.
    auto aged = [](RecordSyncHeader h, bool unchanged) {
      if (unchanged) h.modified = 0;
      return h;
    };
    if (r.byKey && given.count(r.key) && sa.Holders(r.key) == 1 && sb.Holders(r.key) == 1) {
      if (r.unchanged) write(a, r, i, aged(r.header, true));
      if (s.unchanged) write(*b, s, r.partner, aged(s.header, true));
      continue;
    }
    RecordSyncHeader key;
    if (r.OwnsKey() && !given.count(r.key))
      key = r.header;
    else if (s.OwnsKey() && !given.count(s.key))
      key = s.header;
    else
      key = fresh(r.hasHeader ? r.header : s.hasHeader ? s.header : newHeader);
    given.insert(KeyOf(key));
    // A record without a header takes its partner's stamps (the fields are the same), or now.
    const RecordSyncHeader& stampsA = r.hasHeader ? r.header : s.hasHeader ? s.header : newHeader;
    const RecordSyncHeader& stampsB = s.hasHeader ? s.header : r.hasHeader ? r.header : newHeader;
    write(a, r, i, aged(withKey(stampsA, key), r.unchanged));
    write(*b, s, r.partner, aged(withKey(stampsB, key), s.unchanged));
  }
  // A record without a key of its own (its header lost, or another's key taken) and without a partner,
  // whose fields held a key at the last sync that no record of either copy holds as its own now (the
  // other copy deleted it, or its holders took it), takes that key back as unchanged since: the other
  // copy's deletion of it holds instead of its coming back as a new record.
  if (knowsLastSync) {
    std::unordered_map<uint64_t, RecordSyncHeader> keyOfHash;
    for (const Side* side : {&sa, &sb})
      for (const auto& [key, holders] : side->byKey)
        keyOfHash.emplace(SyncKeyHash(side->records[holders.front()].header), side->records[holders.front()].header);
    for (const CorvalinPDB* db : {static_cast<const CorvalinPDB*>(&a), static_cast<const CorvalinPDB*>(b)})
      for (uint32_t k = 0; k < db->DeletedLog().Count(); ++k) {
        DeletedEntry entry;
        DecodeDeletedEntry(&entry, db->DeletedLog().EntryBytes(k));
        RecordSyncHeader h;
        std::memcpy(h.id, entry.id, sizeof h.id);
        h.created = entry.created;
        h.serial = entry.serial;
        keyOfHash.emplace(SyncKeyHash(h), h);
      }
    auto ownedBy = [](const Side& side, const Key& key) {
      const auto found = side.byKey.find(key);
      if (found == side.byKey.end()) return false;
      return std::any_of(found->second.begin(), found->second.end(),
                         [&](uint32_t t) { return !side.records[t].tookKey; });
    };
    auto keyBack = [&](CorvalinPDB& db, Side& side) {
      for (uint32_t i = 0; i < side.records.size(); ++i) {
        Side::Record& r = side.records[i];
        uint64_t hash = 0;
        if (r.partner != kNone || r.OwnsKey() || !keyAtLastSync(r, &hash)) continue;
        const auto found = keyOfHash.find(hash);
        if (found == keyOfHash.end()) continue;
        const Key key = KeyOf(found->second);
        if (given.count(key) || ownedBy(sa, key) || ownedBy(sb, key)) continue;
        RecordSyncHeader h = r.hasHeader ? r.header : found->second;
        h = withKey(h, found->second);
        h.modified = 0;
        given.insert(key);
        write(db, r, i, h);
        r.partner = kSettled;
      }
    };
    keyBack(a, sa);
    keyBack(*b, sb);
  }
  auto alone = [&](CorvalinPDB& db, Side& side) {
    for (uint32_t i = 0; i < side.records.size(); ++i) {
      Side::Record& r = side.records[i];
      if (r.partner != kNone) continue;
      if (!r.hasHeader && b) result.keptAsNew += 1;
      if (r.OwnsKey() && !given.count(r.key)) {
        given.insert(r.key);
        continue;
      }
      write(db, r, i, fresh(r.hasHeader ? r.header : newHeader));
    }
  };
  alone(a, sa);
  if (b) alone(*b, sb);
  return result;
}

int MergeCopies(CorvalinPDB& a, CorvalinPDB& b, bool twoWay, const MergeOptions* options, MergeResult* result,
                MergeChangeHints* hints, const KeyAtLastSync* lastSync, RecordPairing* paired) {
  if (&a == &b || CheckMergeCompatible(a, b) != 1) {
    if (result) *result = MergeResult();
    return -1;
  }
  const RecordPairing pairing = PairRecordCopies(a, &b, nullptr, lastSync);
  if (paired) *paired = pairing;
  return MultiSync(&a, &b, twoWay ? 1 : 0, options, result, hints);
}

int MergeCopyInto(CorvalinPDB& into, CorvalinPDB& from, const MergeOptions* options, MergeResult* result) {
  if (&into == &from || CheckMergeCompatible(into, from) != 1) {
    if (result) *result = MergeResult();
    return -1;
  }
  // What the pairing may write into `from`: each record's header (or none) and changed attribute.
  struct Kept {
    bool hasHeader = false;
    RecordSyncHeader header;
    uint8_t attributes = 0;
  };
  std::vector<Kept> kept(from.GetRecordCount());
  for (uint32_t i = 0; i < kept.size(); ++i) {
    kept[i].hasHeader = from.GetRecordHeader(i, &kept[i].header) == 1;
    if (const RecordEntry* entry = from.State().records.Entry(i)) kept[i].attributes = entry->attributes;
  }
  const RecordPairing paired = PairRecordCopies(into, &from);
  const int merged = MultiSync(&into, &from, 0, options, result);
  for (const uint32_t i : paired.rekeyedInB) {
    if (i >= kept.size()) continue;
    if (kept[i].hasHeader) {
      from.SetRecordHeader(i, kept[i].header);
    } else {
      uint32_t size = 0;
      const uint8_t* image = from.GetRecordImage(i, &size);
      if (!image || size <= 1 + kSyncHeaderSize || image[0] != kSyncHeaderSize) continue;
      std::vector<uint8_t> without(1, 0);
      without.insert(without.end(), image + 1 + kSyncHeaderSize, image + size);
      from.TakeRecordImage(i, without.data(), static_cast<uint32_t>(without.size()));
    }
    if (RecordEntry* entry = from.State().records.MutableEntry(i)) entry->attributes = kept[i].attributes;
  }
  return merged;
}

namespace {

constexpr char kKeylessTag[5] = {'k', 'l', 'd', 'e', 'l'};

uint64_t FieldsHash(std::string_view fields) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : fields) {
    h ^= static_cast<uint8_t>(c);
    h *= 1099511628211ull;
  }
  h ^= h >> 29;
  h *= 0xBF58476D1CE4E5B9ull;
  return h ^ (h >> 32);
}

}  // namespace

RecordSyncHeader KeylessDeletionHeader(std::string_view fields) {
  const uint64_t h = FieldsHash(fields);
  RecordSyncHeader header;
  std::memcpy(header.id, kKeylessTag, sizeof kKeylessTag);
  header.id[5] = static_cast<uint8_t>(h >> 56);
  header.id[6] = static_cast<uint8_t>(h >> 48);
  header.id[7] = static_cast<uint8_t>(h >> 40);
  header.created = static_cast<uint32_t>(h >> 16) & kStampMask;
  header.serial = static_cast<uint16_t>(h);
  header.modified = 0;
  return header;
}

bool IsKeylessDeletion(const DeletedEntry& entry) { return std::memcmp(entry.id, kKeylessTag, sizeof kKeylessTag) == 0; }

int CarryKeylessDeletions(CorvalinPDB& from, CorvalinPDB& other) {
  // The keys of from's keyless deletions, each with how many records its file marked deleted.
  std::map<Key, int> deletions;
  for (uint32_t k = 0; k < from.DeletedLog().Count(); ++k) {
    DeletedEntry entry;
    DecodeDeletedEntry(&entry, from.DeletedLog().EntryBytes(k));
    if (!IsKeylessDeletion(entry)) continue;
    RecordSyncHeader h;
    std::memcpy(h.id, entry.id, sizeof h.id);
    h.created = entry.created;
    h.serial = entry.serial;
    deletions[KeyOf(h)] = 1;
  }
  if (deletions.empty()) return 0;
  std::map<Key, int> marked;
  for (const std::string& fields : from.KeylessDeletions()) marked[KeyOf(KeylessDeletionHeader(fields))] += 1;
  for (auto& [key, count] : deletions) count = std::max(count, marked[key]);
  int deleted = 0;
  for (uint32_t i = other.GetRecordCount(); i-- > 0;) {
    if (!other.GetRecordImage(i)) continue;
    const auto found = deletions.find(KeyOf(KeylessDeletionHeader(RecordFieldsOf(other, i))));
    if (found == deletions.end() || found->second == 0) continue;
    other.DeleteRecord(i, 0);
    found->second -= 1;
    ++deleted;
  }
  for (const auto& [key, count] : deletions) {
    RecordKey recordKey;
    for (int b = 0; b < 8; ++b) recordKey.id[b] = static_cast<uint8_t>(key.first >> (8 * (7 - b)));
    recordKey.created = static_cast<uint32_t>(key.second >> 16);
    recordKey.serial = static_cast<uint16_t>(key.second);
    from.RemoveDeletedRecord(recordKey);
  }
  return deleted;
}

std::string RecordPairing::Sentence(const std::string& name) const {
  if (byFields == 0 && keysGiven == 0 && keptApart == 0 && keptAsNew == 0) return std::string();
  std::string text = "Records of '" + name + "' paired: " + std::to_string(byKey) + " by their record key, " +
                     std::to_string(byFields) + " by their fields (a record key missing, shared or taken over)";
  if (keysGiven > 0)
    text += "; " + std::to_string(keysGiven) + " record(s) given a record key (" + std::to_string(headersGiven) +
            " without one before), so that none is lost or doubled";
  if (keptApart > 0)
    text += "; " + std::to_string(keptApart) +
            " record(s) whose copies differ kept as two records (the copies do not tell that they are one)";
  if (keptAsNew > 0)
    text += "; " + std::to_string(keptAsNew) +
            " record(s) without a record key matched no record of the other copy and were kept as new records "
            "(one that lost its record key and was then changed is kept beside its other version)";
  return text;
}

}  // namespace corvalin
