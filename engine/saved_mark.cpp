// The changed mark worked out from what a save writes: what the database held when its file was last read
// or written (SavedNote, internal/database_state.h) against what a save would write now. Operations set
// the mark's hint when they may have changed anything a save writes; only then is anything compared, and
// a change that came back (a view switched there and back, a value edited and edited back, a record
// written with the bytes it holds) is no change.
//
// Record 0's bytes (or, after Open, a copy of record 0 to write them from when first compared) and the
// header are kept whole, and so are the popup records without items (as the headers they are written
// from); the other popup records, the deleted-record log and each data record as a 64-bit digest of
// their bytes with their list entry's attributes and id.
#include <cstring>
#include <memory>

#include "corvalin_pdb.h"
#include "internal/database_state.h"
#include "engine_context.h"
#include "record_io.h"

namespace corvalin {

namespace {

// The parts compared, in the order of their cost; the witness names the one found different last.
enum Part : int { kNoPart = 0, kRecordCount, kHeader, kRecordZero, kDeletedLog, kPopup, kRecord };

constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;
constexpr uint64_t kPrime4 = 0x85EBCA77C2B2AE63ull;

inline uint64_t Rotate(uint64_t v, int n) { return (v << n) | (v >> (64 - n)); }

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The high and low halves of the 128-bit product, folded: every bit of either factor reaches the middle
// bits of both halves.
inline uint64_t Fold(uint64_t a, uint64_t b) {
  const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
  return static_cast<uint64_t>(product) ^ static_cast<uint64_t>(product >> 64);
}

inline uint64_t Mix(uint64_t h) {
  h ^= h >> 33;
  h *= kPrime2;
  h ^= h >> 29;
  h *= kPrime3;
  h ^= h >> 32;
  return h;
}

// A 64-bit digest of n bytes and a small tag (a record's attributes and id): three lanes over 48-byte
// stripes, each lane taking 16 bytes a stripe in one 128-bit product (one word against a constant, the
// other against the lane), then mixed whole. The last stripe is the last 48 bytes, which may overlap the
// one before (a record shorter than a stripe is taken with zeros after it; the length is in the digest):
// every byte goes through the lanes side by side, none through a chain of its own after them. (A word
// equal to the constant it meets empties its lane: only a record made to hit the constants could hide a
// change.) Open takes one of every record, so it runs at some bytes a cycle.
uint64_t Digest(const uint8_t* p, size_t n, uint64_t tag) {
  constexpr size_t kStripe = 48;
  uint64_t a = kPrime1 ^ tag, b = kPrime2 ^ static_cast<uint64_t>(n), c = kPrime3 ^ Rotate(tag, 32);
  auto stripe = [&](const uint8_t* at) {
    a = Fold(Load64(at) ^ kPrime4, Load64(at + 8) ^ a);
    b = Fold(Load64(at + 16) ^ kPrime1, Load64(at + 24) ^ b);
    c = Fold(Load64(at + 32) ^ kPrime2, Load64(at + 40) ^ c);
  };
  if (n >= kStripe) {
    const uint8_t* const last = p + (n - kStripe);
    for (; p < last; p += kStripe) stripe(p);
    stripe(last);
  } else if (n > 0) {
    uint8_t short_[kStripe] = {};
    std::memcpy(short_, p, n);
    stripe(short_);
  }
  return Mix(Fold(a ^ kPrime3, b ^ Rotate(c, 29) ^ kPrime4) ^ Rotate(c, 17) ^ static_cast<uint64_t>(n));
}

uint64_t EntryTag(uint8_t attributes, const uint8_t id[3]) {
  return static_cast<uint64_t>(attributes) | (static_cast<uint64_t>(id[0]) << 8) | (static_cast<uint64_t>(id[1]) << 16) |
         (static_cast<uint64_t>(id[2]) << 24);
}

uint64_t RecordDigest(const RecordEntry& e) {
  return Digest(e.image ? e.image.get() : nullptr, e.image ? e.size : 0, EntryTag(e.attributes, e.uniqueId));
}

// The file header as a save writes it (the backup bit from record 0, the counts and the place of the
// application block from the records), its modification date left out (as the latest date of all, so
// that the creation date is kept as it is: a header never holds a creation after its modification).
std::vector<uint8_t> HeaderAsSaved(const DatabaseState& state, uint32_t records) {
  PdbHeader h = state.header;
  if (state.info.backup == 1)
    h.attributes |= 8;
  else
    h.attributes &= static_cast<uint16_t>(~8u);
  h.numRecords = static_cast<uint16_t>(records + kFirstDataRecord);
  h.appInfoID = 8 * records + 896;
  h.modificationDate = 0xFFFFFFFFu;
  std::vector<uint8_t> bytes(kPdbHeaderSize);
  EncodePdbHeader(h, bytes.data());
  return bytes;
}

// Record 0 as a save writes it, the list window's place zeroed (its own, never a change of the database).
std::vector<uint8_t> RecordZeroAsSaved(DatabaseState& state) {
  DbInfoRecord& info = state.info;
  const uint32_t position = info.lastPosition;
  const uint8_t column = info.lastFindField;
  info.lastPosition = 0;
  info.lastFindField = 0;
  std::vector<uint8_t> bytes = RecordZeroImage(info);
  info.lastPosition = position;
  info.lastFindField = column;
  return bytes;
}

// Record 0 as it is, the list window's place zeroed, copied to be written when first compared (Open's
// note): its views not decoded yet stay so. Writing the copy decodes and makes nothing in it, so that a
// note shared by copies of the database on other threads is only read.
std::shared_ptr<const DbInfoRecord> RecordZeroForLater(DatabaseState& state) {
  DbInfoRecord& info = state.info;
  // The views are set aside while the rest is copied (a copy of a table decodes all its views), then
  // shared with the copy as they are.
  ViewTable views;
  views.Swap(info.views);
  struct PutBack {
    ViewTable& live;
    ViewTable& aside;
    ~PutBack() { live.Swap(aside); }
  } putBack{info.views, views};
  std::shared_ptr<DbInfoRecord> copy(new DbInfoRecord(info));  // its own control block: see ChangedMark
  copy->lastPosition = 0;
  copy->lastFindField = 0;
  copy->views.CopyForWriting(views);
  return copy;
}

// The bytes of record 0 the held note compares with: its own, or those of its copy of record 0, written
// the first time they are asked for and kept with the mark.
const std::vector<uint8_t>& HeldRecordZero(DatabaseState& state, const SavedNote& held) {
  if (!held.recordZeroLater) return held.recordZero;
  ChangedMark& mark = state.mark;
  const std::weak_ptr<const DbInfoRecord>& of = mark.recordZeroOf;
  if (of.expired() || of.owner_before(held.recordZeroLater) || held.recordZeroLater.owner_before(of)) {
    mark.recordZeroBytes = RecordZeroImage(*held.recordZeroLater);
    mark.recordZeroOf = held.recordZeroLater;
  }
  return mark.recordZeroBytes;
}

// A writer that keeps only the digest of the record it is given (with its attributes and id): the
// popup records and the log are digested as a save would write them, without a copy of their bytes.
// One writer serves a whole note: its record buffer is made when its first record starts.
class DigestWriter : public RecordIO {
 public:
  bool WriteRecord(uint8_t attributes, const uint8_t uniqueId[3]) override {
    if (overflow_ || position < 0 || position > kMaxRecordSize) return false;
    digest = Digest(own_.get(), static_cast<size_t>(position), EntryTag(attributes, uniqueId));
    written = true;
    return true;
  }
  // Ready for the next record.
  void Start() {
    Reset();
    digest = 0;
    written = false;
  }
  uint64_t digest = 0;  // 0 when nothing was written
  bool written = false;
};

// Field j's popup record as a save writes it now, noted into `note` (a table without items by its
// header). Written in place: a note built on the stack and copied stalled on its own narrow stores, a
// hundred times an Open.
void NotePopup(DatabaseState& state, int field, DigestWriter& io, SavedNote::PopupNote& note) {
  if (const PopupTable* t = state.popups.EmptyTable(field)) {
    note.empty = true;
    note.digest = 0;
    note.header = t->header;
    note.attributes = t->attributes;
    std::memcpy(note.id, t->uniqueId, sizeof note.id);
    return;
  }
  io.Start();
  state.popups.WritePopupRecord(field, io);
  note = SavedNote::PopupNote{};
  note.digest = io.written ? io.digest : 0;
}

bool SamePopup(const SavedNote::PopupNote& a, const SavedNote::PopupNote& b) {
  if (a.empty != b.empty) return false;
  if (!a.empty) return a.digest == b.digest;
  // The records are the same when the headers are written the same (the rest is the lead byte and zeros).
  uint8_t headerA[kSyncHeaderSize], headerB[kSyncHeaderSize];
  EncodeRecordSyncHeader(a.header, headerA);
  EncodeRecordSyncHeader(b.header, headerB);
  return a.attributes == b.attributes && std::memcmp(a.id, b.id, sizeof a.id) == 0 &&
         std::memcmp(headerA, headerB, sizeof headerA) == 0;
}

bool PopupDiffers(DatabaseState& state, const SavedNote& held, int field, DigestWriter& io) {
  SavedNote::PopupNote now;
  NotePopup(state, field, io, now);
  return !SamePopup(now, held.popups[field]);
}

uint64_t DeletedLogDigest(const DatabaseState& state, DigestWriter& io) {
  io.Start();
  state.deletedLog.Write(io);
  return io.written ? io.digest : 0;
}

// Whether one part (record `index` of a numbered part) differs from what was held.
bool PartDiffers(DatabaseState& state, const SavedNote& held, int part, uint32_t index) {
  const RecordTable& table = state.records;
  switch (part) {
    case kRecordCount:
      return table.StoredCount() != (held.recordsLater ? held.recordCount : held.records.size());
    case kHeader:
      return HeaderAsSaved(state, table.StoredCount()) != held.header;
    case kRecordZero:
      return (state.infoPlace.attributes & 0xBF) != held.recordZeroAttributes ||
             std::memcmp(state.infoPlace.uniqueId, held.recordZeroId, 3) != 0 ||
             RecordZeroAsSaved(state) != HeldRecordZero(state, held);
    case kDeletedLog: {
      DigestWriter io;
      return DeletedLogDigest(state, io) != held.deletedLog;
    }
    case kPopup: {
      DigestWriter io;
      return index < static_cast<uint32_t>(kFieldCount) && PopupDiffers(state, held, static_cast<int>(index), io);
    }
    case kRecord: {
      if (held.recordsLater) return false;  // the table is as Open read it
      // Record `index` of the stored ones (slots emptied but kept are not written).
      uint32_t k = 0;
      for (uint32_t i = 0; i < table.Count(); ++i) {
        const RecordEntry* e = table.Entry(i);
        if (!e) continue;
        if (k == index) return index >= held.records.size() || RecordDigest(*e) != held.records[index];
        ++k;
      }
      return true;
    }
  }
  return false;
}

// The first part that differs, into the witness; false when none does.
bool FindDifference(DatabaseState& state, const SavedNote& held, ChangedMark& mark) {
  auto found = [&](int part, uint32_t index) {
    mark.witnessPart = part;
    mark.witnessIndex = index;
    return true;
  };
  for (int part : {kRecordCount, kHeader, kRecordZero, kDeletedLog})
    if (PartDiffers(state, held, part, 0)) return found(part, 0);
  DigestWriter io;
  for (int j = 0; j < kFieldCount; ++j)
    if (PopupDiffers(state, held, j, io)) return found(kPopup, static_cast<uint32_t>(j));
  if (held.recordsLater) {  // the table is as Open read it: no record differs
    mark.witnessPart = kNoPart;
    return false;
  }
  const RecordTable& table = state.records;
  uint32_t k = 0;
  for (uint32_t i = 0; i < table.Count(); ++i) {
    const RecordEntry* e = table.Entry(i);
    if (!e) continue;
    if (RecordDigest(*e) != held.records[k]) return found(kRecord, k);
    ++k;
  }
  mark.witnessPart = kNoPart;
  return false;
}

}  // namespace

namespace {

// Each stored record's digest, in order.
void NoteRecords(const RecordTable& table, std::vector<uint64_t>& records) {
  records.reserve(table.Count());
  for (uint32_t i = 0; i < table.Count(); ++i)
    if (const RecordEntry* e = table.Entry(i)) records.push_back(RecordDigest(*e));
}

// The note without its records, or with them (`later` false).
std::shared_ptr<const SavedNote> Note(DatabaseState& state, bool later) {
  return GuardMemory<std::shared_ptr<const SavedNote>>(nullptr, [&] {
    auto note = std::make_shared<SavedNote>();
    const RecordTable& table = state.records;
    if (later) {
      note->recordsLater = true;
      note->recordCount = table.StoredCount();
    } else {
      NoteRecords(table, note->records);
    }
    note->header = HeaderAsSaved(state, later ? note->recordCount : static_cast<uint32_t>(note->records.size()));
    if (later)
      note->recordZeroLater = RecordZeroForLater(state);
    else
      note->recordZero = RecordZeroAsSaved(state);
    note->recordZeroAttributes = state.infoPlace.attributes & 0xBF;
    std::memcpy(note->recordZeroId, state.infoPlace.uniqueId, 3);
    DigestWriter io;
    for (int j = 0; j < kFieldCount; ++j) NotePopup(state, j, io, note->popups[j]);
    note->deletedLog = DeletedLogDigest(state, io);
    return std::shared_ptr<const SavedNote>(std::move(note));
  });
}

// The note `held` with the digests of `table`'s records (as Open read them) in place of their count.
std::shared_ptr<const SavedNote> WithRecords(const SavedNote& held, const RecordTable& table) {
  return GuardMemory<std::shared_ptr<const SavedNote>>(nullptr, [&] {
    auto note = std::make_shared<SavedNote>(held);
    note->recordsLater = false;
    note->recordCount = 0;
    NoteRecords(table, note->records);
    return std::shared_ptr<const SavedNote>(std::move(note));
  });
}

void Hold(DatabaseState& state, bool later) {
  state.records.ForgetBeforeFirstChange();
  state.mark.held = Note(state, later);
  state.mark.hint = 0;
  state.mark.said = false;
  state.mark.witnessPart = kNoPart;
  if (later && state.mark.held) {
    // Just before the records first change, the note takes them as they are (as Open read them). Memory
    // running out leaves nothing held: every change is then a change.
    state.records.CallBeforeFirstChange([&state] {
      if (state.mark.held && state.mark.held->recordsLater) state.mark.held = WithRecords(*state.mark.held, state.records);
    });
  }
}

}  // namespace

void HoldWhatASaveWrites(DatabaseState& state) { Hold(state, false); }

void HoldWhatOpenRead(DatabaseState& state) { Hold(state, true); }

std::shared_ptr<const SavedNote> HeldNoteWithRecords(const DatabaseState& state) {
  const std::shared_ptr<const SavedNote>& held = state.mark.held;
  if (!held || (!held->recordsLater && !held->recordZeroLater)) return held;
  // The copy's note holds record 0's bytes, not a copy that keeps the file's bytes alive.
  return GuardMemory<std::shared_ptr<const SavedNote>>(nullptr, [&] {
    auto note = std::make_shared<SavedNote>(*held);
    if (note->recordsLater) {
      note->recordsLater = false;
      note->recordCount = 0;
      NoteRecords(state.records, note->records);
    }
    if (note->recordZeroLater) {
      note->recordZero = RecordZeroImage(*note->recordZeroLater);
      note->recordZeroLater.reset();
    }
    return std::shared_ptr<const SavedNote>(std::move(note));
  });
}

void HoldRecordZeroAsItIs(DatabaseState& state) {
  if (!state.mark.held) return;
  GuardMemory(false, [&] {
    auto note = std::make_shared<SavedNote>(*state.mark.held);
    note->recordZero = RecordZeroAsSaved(state);
    note->recordZeroLater.reset();
    state.mark.held = std::move(note);
    return true;
  });
}

bool SaveWouldWriteOtherBytes(DatabaseState& state) {
  ChangedMark& mark = state.mark;
  if (!mark.hint) return false;
  if (!mark.held || mark.said) return true;
  // Memory running out while comparing counts as a change: asking to save is the safe answer.
  const bool differs = GuardMemory(true, [&] {
    if (mark.witnessPart != kNoPart && mark.witnessPart < kRecord + 1 &&
        PartDiffers(state, *mark.held, mark.witnessPart, mark.witnessIndex))
      return true;
    return FindDifference(state, *mark.held, mark);
  });
  if (!differs) mark.hint = 0;  // everything came back: nothing to compare until the next change
  return differs;
}

}  // namespace corvalin
