// Sorting the record table in place by the three sort keys of record 0, moving one edited record to its
// place, the tests on sort keys, and making a stored view current (its sort first). The table order is
// the file order, so the quicksort below (its pivot choice and tie order) is part of what a saved file
// looks like.
#include "sort.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bytes.h"
#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "internal/record_upkeep.h"
#include "engine_context.h"
#include "formulas.h"
#include "identity.h"
#include "record_io.h"
#include "internal/recalculation.h"
#include "views.h"

namespace corvalin {

namespace {

constexpr int kPopupKeySize = 14;
constexpr int kLinkedKeyBytes = 24;
const char kNoValueText[] = "No Value";

// One record's value for one key, read once so that comparing does not walk the image again. A text
// also carries its first sixteen bytes folded as the comparison folds them (`prefix` and `prefix2`,
// big-endian, zero after the end), so that most comparisons decide without reading the text where it
// lies.
// No member initialisers: the sort's key cache is allocated without being cleared (a value is made with
// `KeyValue k{}`, which clears it).
struct KeyValue {
  enum Kind : uint8_t { kMissing, kEqual, kText, kInteger, kReal, kBytes };
  Kind kind;
  int32_t rank;  // Linked: 0 for a value without text (stored length below 25), 1 with text
  union {
    int64_t integer;  // kInteger
    double real;      // kReal
    uint64_t prefix;  // kText: bytes 0-7
  };
  uint64_t prefix2;  // kText: bytes 8-15
  const char* text;
  size_t length;
};

constexpr size_t kPrefixBytes = 2 * sizeof(uint64_t);

unsigned FoldSortByte(unsigned c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The first sixteen bytes of a text as CompareSortText folds them, big-endian in two words, zero from its
// end (its length or its first NUL) on.
void SetFoldedPrefix(KeyValue& k) {
  uint64_t words[2] = {0, 0};
  bool ended = false;
  for (size_t i = 0; i < kPrefixBytes; ++i) {
    const unsigned c = ended || i >= k.length ? 0 : FoldSortByte(static_cast<unsigned char>(k.text[i]));
    ended = c == 0;
    words[i / 8] = (words[i / 8] << 8) | c;
  }
  k.prefix = words[0];
  k.prefix2 = words[1];
}

int Sign(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// The little-endian 4-byte value of a field, zero-padded when fewer bytes are stored.
int32_t ReadValue32(const uint8_t* value, int length) {
  uint8_t bytes[4] = {};
  std::memcpy(bytes, value, static_cast<size_t>(std::min(length, 4)));
  return static_cast<int32_t>(DecodeLE32(bytes));
}

size_t TextLength(const uint8_t* value, int length) {
  return strnlen(reinterpret_cast<const char*>(value), static_cast<size_t>(length));
}

// Order of two values of the same key. A missing value sorts first whatever the direction; two missing
// values are equal.
int CompareKeyValues(const KeyValue& a, const KeyValue& b, int direction) {
  if (a.kind == KeyValue::kMissing) return b.kind == KeyValue::kMissing ? 0 : -1;
  if (b.kind == KeyValue::kMissing) return 1;
  int r = 0;
  switch (a.kind) {
    case KeyValue::kText:
      if (a.rank != b.rank)
        r = a.rank < b.rank ? -1 : 1;
      else if (a.prefix != b.prefix)
        r = a.prefix < b.prefix ? -1 : 1;
      else if (a.prefix2 != b.prefix2)
        r = a.prefix2 < b.prefix2 ? -1 : 1;
      else if (a.length > kPrefixBytes || b.length > kPrefixBytes)
        r = CompareSortText(a.text, a.length, b.text, b.length);  // the same first sixteen bytes
      break;
    case KeyValue::kInteger:
      r = Sign(a.integer - b.integer);
      break;
    case KeyValue::kReal:
      r = a.real < b.real ? -1 : (a.real > b.real ? 1 : 0);
      break;
    case KeyValue::kBytes:
      r = std::memcmp(a.text, b.text, kPopupKeySize);
      r = r < 0 ? -1 : (r > 0 ? 1 : 0);
      break;
    default:
      r = 0;
      break;
  }
  return direction == 0 ? -r : r;
}

// The quicksort of the record table over any sequence of slots: median of three, pivot parked at
// hi - 1, explicit stack of 64 positions with the larger part pushed. The scans also stop at the ends
// of the range, which they never reach with a consistent comparison.
template <class Seq>
void QuickSortSlots(Seq& seq, uint32_t first, uint32_t last) {
  uint32_t stack[64];
  int top = 0;
  uint32_t lo = first, hi = last;
  for (;;) {
    while (lo < hi) {
      uint32_t mid = (lo + hi) / 2;
      if (seq.Compare(lo, mid) > 0) seq.Swap(lo, mid);
      if (seq.Compare(lo, hi) > 0) seq.Swap(lo, hi);
      if (seq.Compare(mid, hi) > 0) seq.Swap(mid, hi);
      if (hi - lo < 3) break;
      auto pivot = seq.Take(mid);
      seq.Swap(mid, hi - 1);
      uint32_t i = lo, j = hi - 1;
      for (;;) {
        while (i < hi - 1 && seq.CompareWith(++i, pivot) < 0) {
        }
        while (j > lo && seq.CompareWith(--j, pivot) > 0) {
        }
        if (j < i) break;
        seq.Swap(i, j);
      }
      seq.Swap(i, hi - 1);
      uint32_t leftSize = j >= lo ? j - lo + 1 : 0;
      uint32_t rightSize = hi - i;
      if (top + 2 > 64) {
        // Cannot happen: pushing the larger part bounds the stack by twice log2 of the count.
        break;
      }
      if (rightSize >= leftSize) {
        stack[top++] = i + 1;
        stack[top++] = hi;
        hi = j;
      } else {
        stack[top++] = lo;
        stack[top++] = j;
        lo = i + 1;
      }
    }
    if (top == 0) return;
    hi = stack[--top];
    lo = stack[--top];
  }
}

}  // namespace

int SortKeyField(const SortKey& key) { return key.field < kFieldCount ? key.field : -1; }

int IsSortableFieldType(int type) {
  switch (type) {
    case kFieldNotUsed:
    case kFieldImage:
    case kFieldLink:
    case kFieldHeading:
    case kFieldExternal:
      return 0;
    default:
      return 1;
  }
}

int CompareSortText(const char* a, size_t lengthA, const char* b, size_t lengthB) {
  size_t i = 0;
  for (;; ++i) {
    const unsigned ca = i < lengthA ? FoldSortByte(static_cast<unsigned char>(a[i])) : 0;
    const unsigned cb = i < lengthB ? FoldSortByte(static_cast<unsigned char>(b[i])) : 0;
    if (ca != cb) return ca < cb ? -1 : 1;
    if (ca == 0) return 0;
  }
}

namespace {

// Reads the value of field f of an image as a key value, by the field's type in the layout.
KeyValue ReadKeyValue(const CorvalinPDB& db, const uint8_t* image, uint32_t size, int field,
                      int popupsByText) {
  KeyValue k{};
  if (!image || field < 0 || field >= kFieldCount) return k;
  int length = 0;
  int offset = FieldOffsetAndLength(field, image, size, &length);
  if (offset < 0) return k;
  const uint8_t* value = image + offset;
  const FieldDefinition& def = db.State().info.fields[field];
  auto asText = [&](const uint8_t* p, int n) {
    k.kind = KeyValue::kText;
    k.text = reinterpret_cast<const char*>(p);
    k.length = n > 0 ? TextLength(p, n) : 0;
    SetFoldedPrefix(k);
  };
  switch (def.type) {
    case kFieldText:
    case kFieldNote:
    case kFieldDbPopup:
    case kFieldConditional:
      asText(value, length);
      break;
    case kFieldInteger:
    case kFieldUnique:
    case kFieldDate:
      k.kind = KeyValue::kInteger;
      k.integer = ReadValue32(value, length);
      break;
    case kFieldFloat:
      k.kind = KeyValue::kReal;
      k.real = ReadNumberText(reinterpret_cast<const char*>(value), static_cast<size_t>(length));
      break;
    case kFieldPopup: {
      uint8_t bytes[kPopupKeySize] = {};
      std::memcpy(bytes, value, static_cast<size_t>(std::min(length, kPopupKeySize)));
      if (!popupsByText) {
        // Compared as stored bytes: point at the image when the whole key is there.
        if (length >= kPopupKeySize) {
          k.kind = KeyValue::kBytes;
          k.text = reinterpret_cast<const char*>(value);
        } else {
          k.kind = KeyValue::kText;  // a short key: its bytes as a text (rare, damaged records)
          k.text = reinterpret_cast<const char*>(value);
          k.length = static_cast<size_t>(length);
          SetFoldedPrefix(k);
        }
        break;
      }
      RecordKey key;
      DecodeRecordKey(&key, bytes);
      int item = db.Popups().FindPopupItem(field, key);
      const PopupTable* table = db.Popups().GetPopupTable(field);
      const char* text = kNoValueText;
      if (item >= 0 && table) text = table->texts[item] ? table->texts[item].get() : "";
      k.kind = KeyValue::kText;
      k.text = text;
      k.length = std::strlen(text);
      SetFoldedPrefix(k);
      break;
    }
    case kFieldCheckBox:
      k.kind = KeyValue::kInteger;
      k.integer = length > 0 ? value[0] : 0;
      break;
    case kFieldTime: {
      uint8_t bytes[4] = {};
      std::memcpy(bytes, value, static_cast<size_t>(std::min(length, 4)));
      k.kind = KeyValue::kInteger;
      k.integer = bytes[0] + 256 * bytes[1] + 65536 * bytes[2];
      break;
    }
    case kFieldLinked:
      if (length < kLinkedKeyBytes + 1) {
        k.kind = KeyValue::kText;
        k.rank = 0;
      } else {
        asText(value + kLinkedKeyBytes, length - kLinkedKeyBytes);
        k.rank = 1;
      }
      break;
    case kFieldCalculated: {
      int resultType = def.resultType();
      const char* text = reinterpret_cast<const char*>(value);
      if (resultType == kResultInteger || resultType == kResultTime || resultType == kResultDate) {
        k.kind = KeyValue::kInteger;
        k.integer = ReadLeadingInteger(text, static_cast<size_t>(length));
      } else if (resultType == kResultNumber4 || resultType == kResultNumber3 ||
                 resultType == kResultNumber2 || resultType == kResultNumber1) {
        k.kind = KeyValue::kReal;
        k.real = ReadNumberText(text, static_cast<size_t>(length));
      } else {
        k.kind = KeyValue::kEqual;
      }
      break;
    }
    default:
      k.kind = KeyValue::kEqual;
      break;
  }
  return k;
}

// The set keys of record 0 in order; the chain ends at the first key that is not set.
int ActiveKeys(const DbInfoRecord& info, int fields[kSortKeyCount], int directions[kSortKeyCount]) {
  int n = 0;
  for (int k = 0; k < kSortKeyCount; ++k) {
    int f = SortKeyField(info.sortKeys[k]);
    if (f < 0) break;
    fields[n] = f;
    directions[n] = info.sortKeys[k].direction;
    ++n;
  }
  return n;
}

// A record with its first N key values read once (N of the sort's keys are set). Whether it has an image
// is noted too, so that comparing reads the items alone and never the records they stand for.
template <int N>
struct SortItem {
  RecordEntry* entry;
  bool present;  // the entry and its image exist
  KeyValue keys[N];
};

template <int N>
int CompareItems(const SortItem<N>& a, const SortItem<N>& b, const int* directions) {
  if (!a.present || !b.present) return 0;
  for (int k = 0; k < N; ++k) {
    int r = CompareKeyValues(a.keys[k], b.keys[k], directions[k]);
    if (r) return r;
  }
  return 0;
}

// The sort over the table with every key read once beforehand.
template <int N>
struct CachedSeq {
  SortItem<N>* items;
  uint32_t base;
  const int* directions;
  int Compare(uint32_t i, uint32_t j) { return CompareItems(items[i - base], items[j - base], directions); }
  SortItem<N> Take(uint32_t i) { return items[i - base]; }
  int CompareWith(uint32_t i, const SortItem<N>& pivot) { return CompareItems(items[i - base], pivot, directions); }
  void Swap(uint32_t i, uint32_t j) { std::swap(items[i - base], items[j - base]); }
};

// The same sort straight on the table (when the key cache cannot be allocated).
struct TableSeq {
  CorvalinPDB& db;
  int Compare(uint32_t i, uint32_t j) { return CompareRecordsAt(db, i, j); }
  const RecordEntry* Take(uint32_t i) { return db.State().records.Entry(i); }
  int CompareWith(uint32_t i, const RecordEntry* pivot) { return CompareRecordWith(db, i, pivot); }
  void Swap(uint32_t i, uint32_t j) { db.State().records.Swap(i, j); }
};

template <int N>
bool SortWithKeyCache(const CorvalinPDB& db, RecordTable& table, uint32_t first, uint32_t last,
                      const int* fields, const int* directions) {
  // Allocated without being cleared: every item's record, mark and N keys are written before the sort
  // reads them (a record without an image compares equal and its keys are never read).
  const uint32_t size = last - first + 1;
  std::unique_ptr<SortItem<N>[]> items = std::make_unique_for_overwrite<SortItem<N>[]>(size);
  for (uint32_t p = first; p <= last; ++p) {
    table.PrefetchAhead(p, last + 1);
    SortItem<N>& item = items[p - first];
    item.entry = table.MutableEntry(p);
    item.present = item.entry && item.entry->image;
    if (!item.present) continue;
    for (int k = 0; k < N; ++k)
      item.keys[k] = ReadKeyValue(db, item.entry->image.get(), item.entry->size, fields[k], 1);
  }
  CachedSeq<N> seq{items.get(), first, directions};
  QuickSortSlots(seq, first, last);
  table.Reorder(first, size, [&items](uint32_t k) { return items[k].entry; });
  return true;
}

}  // namespace

int CompareRecords(const CorvalinPDB& db, const uint8_t* a, uint32_t sizeA, const uint8_t* b, uint32_t sizeB,
                   int field, int direction, int popupsByText) {
  KeyValue ka = ReadKeyValue(db, a, sizeA, field, popupsByText);
  KeyValue kb = ReadKeyValue(db, b, sizeB, field, popupsByText);
  return CompareKeyValues(ka, kb, direction);
}

int CompareRecordWith(const CorvalinPDB& db, uint32_t i, const RecordEntry* entry) {
  const RecordEntry* e = db.State().records.Entry(i);
  if (!e || !e->image || !entry || !entry->image) return 0;
  int fields[kSortKeyCount], directions[kSortKeyCount];
  int n = ActiveKeys(db.State().info, fields, directions);
  for (int k = 0; k < n; ++k) {
    int r = CompareRecords(db, e->image.get(), e->size, entry->image.get(), entry->size, fields[k],
                           directions[k]);
    if (r) return r;
  }
  return 0;
}

int CompareRecordsAt(const CorvalinPDB& db, uint32_t i, uint32_t j) {
  const RecordEntry* other = db.State().records.Entry(j);
  if (!other) return 0;
  return CompareRecordWith(db, i, other);
}

void CorvalinPDB::SwapRecords(uint32_t i, uint32_t j) {
  if (i == j || i >= state_->records.Count() || j >= state_->records.Count()) return;  // the order stays
  state_->records.Swap(i, j);
  state_->modified = 1;
}

void CorvalinPDB::QuickSortRecords(uint32_t first, uint32_t last) {
  RecordTable& table = state_->records;
  const uint32_t count = table.Count();
  if (last >= count) last = count ? count - 1 : 0;
  if (first < last) {
    int fields[kSortKeyCount], directions[kSortKeyCount];
    int n = ActiveKeys(state_->info, fields, directions);
    if (n == 0) return;  // no key: nothing decides an order
    // The key cache is a help, not a need: without memory for it the sort reads the keys each time.
    const bool cached = GuardMemory(false, [&] {
      switch (n) {
        case 1: return SortWithKeyCache<1>(*this, table, first, last, fields, directions);
        case 2: return SortWithKeyCache<2>(*this, table, first, last, fields, directions);
        default: return SortWithKeyCache<kSortKeyCount>(*this, table, first, last, fields, directions);
      }
    });
    if (!cached) {
      TableSeq seq{*this};
      QuickSortSlots(seq, first, last);
    }
  }
}

namespace {

// Whether the records with an image already stand in the order of the sort keys.
bool InKeyOrder(const CorvalinPDB& db) {
  const RecordTable& table = db.State().records;
  const RecordEntry* before = nullptr;
  for (uint32_t i = 0; i < table.Count(); ++i) {
    const RecordEntry* e = table.Entry(i);
    if (!e || !e->image) continue;
    if (before && CompareRecordWith(db, i, before) < 0) return false;
    before = e;
  }
  return true;
}

}  // namespace

int CorvalinPDB::Sort(int refilter) {
  int sorted = 0;
  const uint32_t count = state_->records.Count();
  if (SortKeyField(state_->info.sortKeys[0]) >= 0 && count >= 2) {
    // The records are saved in this order: a new order is a change of the database. A table already in
    // order is left as it is (records of equal keys keep their places), and so is the file.
    if (!InKeyOrder(*this)) {
      QuickSortRecords(0, count - 1);
      state_->modified = 1;
    }
    sorted = 1;
  }
  if (refilter) CreateFilterTable();
  return sorted;
}

int CorvalinPDB::Sort(FilterTable* table) {
  int sorted = Sort(0);
  if (table) {
    FilterTable* bound = state_->bindings.filterTable;
    state_->bindings.filterTable = table;
    CreateFilterTable();
    state_->bindings.filterTable = bound;
  }
  return sorted;
}

int CorvalinPDB::ApplyView(int n) {
  // Record 0 is saved with the file: the view marks the database when it leaves record 0 otherwise than
  // it was (the sort and a recalculation mark what they change in the records themselves).
  const std::vector<uint8_t> before = RecordZeroImage(state_->info);
  const int result = TakeView(n);
  if (RecordZeroImage(state_->info) != before) state_->modified = 1;
  return result;
}

int CorvalinPDB::TakeView(int n) {
  const ViewLayoutChange change = TakeViewIntoLayout(state_->info, n);
  if (!change.valid) return -1;
  if (!change.taken) return 0;

  // A new order is put in place first, so that previous-record values are computed over the records in
  // the order the view shows them.
  bool previous = HasPreviousRecordCalculations() != 0;
  if (change.sortChanged) {
    Sort(state_->bindings.filterTable);
    state_->info.resortPending = 0;
  }
  if (change.filterChanged && previous)
    Recalculate(0);
  else if (change.sortChanged && previous)
    RecalculateFiltered();
  if (change.filterChanged) CreateFilterTable();

  state_->info.currentView = static_cast<uint8_t>(n);
  return 0;
}

uint32_t RecordUpkeep::FindSortedPosition(CorvalinPDB& db, uint32_t p) {
  RecordTable& table = db.State().records;
  const uint32_t count = table.Count();
  if (p >= count) return p;
  if (SortKeyField(db.State().info.sortKeys[0]) < 0) return p;
  const RecordEntry* moving = table.Entry(p);
  if (!moving || !moving->image) return p;
  for (uint32_t i = 0; i < count; ++i) {
    if (i == p) continue;
    const RecordEntry* other = table.Entry(i);
    if (!other || !other->image) return p;
    // Record p belongs before record i when it compares below it on the key chain.
    if (CompareRecordWith(db, p, other) < 0) {
      table.Move(p, i);
      return i > p ? i - 1 : i;
    }
  }
  if (p != count - 1) table.Move(p, count);
  return count - 1;
}

int IsSortField(const CorvalinPDB& db, int field) {
  if (field < 0 || field >= kFieldCount) return 0;
  for (const SortKey& k : db.State().info.sortKeys)
    if (SortKeyField(k) == field) return 1;
  return 0;
}

int SortsByCalculatedField(const CorvalinPDB& db) {
  for (const SortKey& k : db.State().info.sortKeys) {
    int f = SortKeyField(k);
    if (f < 0) continue;
    int type = db.State().info.fields[f].type;
    if (type == kFieldCalculated || type == kFieldConditional) return 1;
  }
  return 0;
}

int SortFieldChanged(const CorvalinPDB& db) {
  for (const SortKey& k : db.State().info.sortKeys) {
    int f = SortKeyField(k);
    if (f >= 0 && db.IsFieldChanged(f)) return 1;
  }
  return 0;
}

int CheckSortField(const CorvalinPDB& db, int field, char* message, size_t messageSize) {
  if (message && messageSize) message[0] = '\0';
  if (field < 0 || field >= kFieldCount) return 0;
  const FieldDefinition& f = db.State().info.fields[field];
  char name[sizeof f.name + 1] = {};
  std::memcpy(name, f.name, sizeof f.name);
  auto refuse = [&](const char* format) {
    if (message && messageSize) std::snprintf(message, messageSize, format, name);
    return 0;
  };
  if (f.encrypted) return refuse("This field (%s) is flagged for encrypted, and therefore cannot be sorted!");
  if (!IsSortableFieldType(f.type)) return refuse("This type of field (%s) cannot currently be sorted!");
  switch (f.type) {
    case kFieldCalculated:
    case kFieldConditional:
      if (Recalculation::FieldUsesPreviousRecord(db, field))
        return refuse("Since this field (%s) references other records, it's value is relative to it's "
                      "position, meaning that it cannot be the basis for a sort!");
      return 1;
    default:
      return 1;
  }
}

}  // namespace corvalin
