// The two-way merge of a database with a table image (table_merge.h).
#include "table_merge.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <unordered_map>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "corvalin_pdb.h"
#include "save_options.h"
#include "database_messages.h"
#include "bytes.h"
#include "display_text.h"
#include "engine_context.h"
#include "field_values.h"
#include "file_checks.h"
#include "file_replace.h"
#include "given_values.h"
#include "identity.h"
#include "kept_values.h"
#include "merge.h"
#include "pdb_format.h"
#include "record_image.h"
#include "record_pairing.h"
#include "record_stream.h"
#include "row_texts.h"
#include "text_case.h"
#include "tidewell_list.h"

namespace corvalin::exchange {

namespace {

// The fields a merge compares and copies: the given ones, else the 98 a table shows.
std::vector<int> MergedFields(const int* fields, int n) {
  std::vector<int> list;
  if (fields) {
    for (int k = 0; k < n; ++k)
      if (fields[k] >= 0 && fields[k] < kFieldCount) list.push_back(fields[k]);
  } else {
    for (int f = 0; f < kExposedFieldCount; ++f) list.push_back(f);
  }
  return list;
}

}  // namespace

bool MakeEmptyCopy(CorvalinPDB& db, CorvalinPDB& other) {
  other.SetQuiet(1);
  return other.CopyWithoutRecords(db) == 1;
}

namespace {

// Record i's field list as 100 (offset, length) pairs of its stored image (-1: no entry).
struct StoredFields {
  const uint8_t* image = nullptr;
  uint32_t size = 0;
  int offset[kFieldCount];
  int length[kFieldCount];

  StoredFields(const CorvalinPDB& db, uint32_t i) {
    image = db.GetRecordImage(i, &size);
    if (image) {
      FieldOffsetsAndLengths(image, size, kFieldCount, offset, length);
    } else {
      std::fill(std::begin(offset), std::end(offset), -1);
      std::fill(std::begin(length), std::end(length), 0);
    }
  }
};

void AppendEntry(std::vector<uint8_t>* image, const uint8_t* value, int length) {
  uint8_t word[2];
  EncodeLE16(word, static_cast<uint16_t>(std::max(length, 0)));
  image->insert(image->end(), word, word + 2);
  if (value && length > 0) image->insert(image->end(), value, value + length);
}

}  // namespace

bool CopyRecordFields(CorvalinPDB& dst, CorvalinPDB& src, uint32_t dstRecord, uint32_t srcRecord, const int* fields,
                      int n, bool givenValues) {
  std::vector<uint8_t> to(dst.FullRecordSize()), from(src.FullRecordSize());
  if (dst.ExpandRecord(dstRecord, to.data()) != 1 || src.ExpandRecord(srcRecord, from.data()) != 1) return false;
  const DbInfoRecord& srcLayout = src.GetInfo();
  const DbInfoRecord& dstLayout = dst.GetInfo();
  // The record as it is to be: each copied value the source's stored bytes, each other one the
  // destination's. The buffer cuts a long text to its slot; the store keeps these bytes of every value
  // the buffer holds as they expand (PutRecordKeepingValues), so nothing is cut that the merge did not set.
  const StoredFields was(dst, dstRecord), source(src, srcRecord);
  std::vector<bool> copied(kFieldCount, false);
  FieldMask fromBuffer;  // values the merge makes anew (Pop-Up values by their texts)
  LocaleFormats formats;
  if (givenValues && Engine().host) Engine().host->GetLocaleFormats(formats);
  for (const int f : MergedFields(fields, n)) {
    if (srcLayout.fields[f].type == kFieldNotUsed) continue;
    if (givenValues && srcLayout.fields[f].type == kFieldFloat) {
      // The table's number in the field's form, by the engine's rule of a given value; a text the rule
      // refuses (which the reading of the table has refused already) is copied as it stands.
      const int offset = FieldSlotOffset(f, srcLayout);
      if (offset < 0) continue;
      const char* text = reinterpret_cast<const char*>(from.data() + offset);
      const size_t length = strnlen(text, static_cast<size_t>(std::max(FieldDataLength(f, srcLayout), 0)));
      const GivenValue given = length == 0 ? GivenValue::None() : GivenValue::Text(std::string_view(text, length));
      const char mark = formats.decimalSeparator ? formats.decimalSeparator : '.';
      if (!StoreGivenValue(dst.GetInfo(), f, given, to.data(), mark).Refused()) {
        fromBuffer.set(static_cast<size_t>(f));
        continue;
      }
    }
    if (srcLayout.fields[f].type == kFieldPopup) {
      char text[1000] = {};
      GetFieldTextMax(src, srcRecord, f, text, sizeof text, 0);
      SetFieldFromText(dst, f, text, nullptr, to.data());
      fromBuffer.set(static_cast<size_t>(f));
    } else {
      // The value as the table's record stores it, where the field defines its value alike in both
      // layouts; else the value carried into this field's form, or the record's own value where it cannot
      // be, rewritten from the buffer.
      CopiedValue did;
      CopyStoredValue(f, from.data(), srcLayout, to.data(), dstLayout, &did);
      if (did.outcome == CopiedValue::Outcome::kKept)
        copied[static_cast<size_t>(f)] = true;
      else
        fromBuffer.set(static_cast<size_t>(f));
    }
  }
  std::vector<uint8_t> kept(was.image, was.image + RecordBodyOffset(was.image, was.size));
  for (int f = 0; f < kFieldCount; ++f) {
    const StoredFields& by = copied[static_cast<size_t>(f)] ? source : was;
    if (by.offset[f] >= 0)
      AppendEntry(&kept, by.image + by.offset[f], by.length[f]);
    else
      AppendEntry(&kept, nullptr, 0);
  }
  uint32_t index = dstRecord;
  return PutRecordKeepingValues(dst, &index, to.data(), 0, 1, fromBuffer, kept.data(),
                                static_cast<uint32_t>(kept.size())) == 1;
}

namespace {

// The texts of a record's fields in the form an exchange writes them (GetRowTexts's, field by field:
// a merge compares texts only where the stored bytes differ, mostly in one or two fields).
class ExchangeTexts {
 public:
  ExchangeTexts(const CorvalinPDB& db, uint32_t record) : db_(db) { image_ = db.GetRecordImage(record, &size_); }
  std::string Field(int f) {
    const int slot = f + (db_.RowHeaderMode() ? kRowHeaderColumns : 0);
    if (!image_ || f < 0 || slot >= RowTexts::kSlots) return {};
    switch (db_.GetInfo().fields[f].type) {
      case kFieldNotUsed: case kFieldImage: case kFieldHeading: case kFieldRelationship: case kFieldExternal:
        return {};
      default: break;
    }
    const DbInfoRecord& layout = db_.LayoutImage(false);
    if (layout.fields[slot].type == kFieldNotUsed) return {};  // a row slot without a buffer
    const size_t largest = static_cast<size_t>(std::max(MaximumTextLength(layout.fields[slot]), 0));
    text_.assign(largest + 1, '\0');
    int length = 0;
    const int offset = FieldOffsetAndLength(f, image_, size_, &length);
    FieldTextAt(db_, {image_, size_, f, offset, length}, text_.data(), text_.size(), 1, 0);
    return std::string(text_.data(), strnlen(text_.data(), text_.size()));
  }

 private:
  const CorvalinPDB& db_;
  const uint8_t* image_ = nullptr;
  uint32_t size_ = 0;
  std::vector<char> text_;
};

std::string WithoutCarriageReturns(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
  return text;
}

// A Float text as the number a table column holds (either decimal mark); false for no value.
bool NumberOf(std::string text, double* value) {
  if (text.empty()) return false;
  if (const size_t comma = text.find(','); comma != std::string::npos) text[comma] = '.';
  *value = std::strtod(text.c_str(), nullptr);
  return true;
}

// Field f is the Time field of a date-and-time pair, which one timestamp column stands for.
bool PairTimeField(const DbInfoRecord& layout, int f) {
  if (f < 1 || layout.fields[f].type != kFieldTime || layout.fields[f - 1].type != kFieldDate) return false;
  const std::string date(layout.fields[f - 1].name, strnlen(layout.fields[f - 1].name, sizeof layout.fields[f - 1].name));
  const std::string time(layout.fields[f].name, strnlen(layout.fields[f].name, sizeof layout.fields[f].name));
  return date.size() > 5 && date.compare(date.size() - 5, 5, "_Date") == 0 &&
         time == date.substr(0, date.size() - 5) + "_Time";
}

bool SameValue(int type, bool pairTime, const std::string& a, const std::string& b) {
  switch (type) {
    case kFieldFloat: {
      double x = 0, y = 0;
      const bool hasX = NumberOf(a, &x), hasY = NumberOf(b, &y);
      return hasX == hasY && (!hasX || x == y);
    }
    case kFieldTime:
      if (pairTime) {
        auto midnight = [](const std::string& t) { return EqualsIgnoringCase(t, "No Time") ? std::string("00:00:00") : t; };
        return midnight(a) == midnight(b);
      }
      return a == b;
    case kFieldText: case kFieldNote: case kFieldDbPopup: case kFieldCalculated: case kFieldConditional:
    case kFieldLink: case kFieldLinked:
      return a == b || WithoutCarriageReturns(a) == WithoutCarriageReturns(b);
    default: return a == b;
  }
}

}  // namespace

std::vector<int> DifferingFields(const CorvalinPDB& a, const CorvalinPDB& b, uint32_t ra, uint32_t rb,
                                 const int* fields, int n) {
  std::vector<int> differ;
  uint32_t sizeA = 0, sizeB = 0;
  const uint8_t* imageA = a.GetRecordImage(ra, &sizeA);
  const uint8_t* imageB = b.GetRecordImage(rb, &sizeB);
  const DbInfoRecord& layout = a.GetInfo();
  ExchangeTexts textsA(a, ra), textsB(b, rb);
  // Two images of the same bytes (most records of a merge) hold the same values in every field but
  // Pop-Up fields; other images are walked once each for where each field's bytes lie.
  const bool sameImages = imageA && imageB && sizeA == sizeB && std::memcmp(imageA, imageB, sizeA) == 0;
  int offsetsA[kFieldCount], lengthsA[kFieldCount], offsetsB[kFieldCount], lengthsB[kFieldCount];
  if (imageA && imageB && !sameImages) {
    FieldOffsetsAndLengths(imageA, sizeA, kFieldCount, offsetsA, lengthsA);
    FieldOffsetsAndLengths(imageB, sizeB, kFieldCount, offsetsB, lengthsB);
  }
  const int count = fields ? n : kExposedFieldCount;
  for (int k = 0; k < count; ++k) {
    const int f = fields ? fields[k] : k;
    if (f < 0 || f >= kFieldCount) continue;
    const int type = layout.fields[f].type;
    if (type == kFieldNotUsed) continue;
    if (!imageA || !imageB) {
      differ.push_back(f);
      continue;
    }
    // The same stored bytes are the same value (a Pop-Up key names an item of each side's own list).
    if (type != kFieldPopup &&
        (sameImages ||
         (offsetsA[f] >= 0 && offsetsB[f] >= 0 && lengthsA[f] == lengthsB[f] &&
          std::memcmp(imageA + offsetsA[f], imageB + offsetsB[f], static_cast<size_t>(lengthsA[f])) == 0)))
      continue;
    // A pair's timestamp holds a date alone as its midnight; without a date it holds the time alone.
    bool dateAloneAsMidnight = false;
    if (PairTimeField(layout, f)) {
      const std::string date = textsA.Field(f - 1);
      dateAloneAsMidnight = !date.empty() && !EqualsIgnoringCase(date, "no date");
    }
    if (!SameValue(type, dateAloneAsMidnight, textsA.Field(f), textsB.Field(f))) differ.push_back(f);
  }
  return differ;
}

bool RecordFieldsEqual(const CorvalinPDB& db, const CorvalinPDB& image, uint32_t dbRecord, uint32_t imageRecord,
                       const int* fields, int n) {
  return DifferingFields(db, image, dbRecord, imageRecord, fields, n).empty();
}

// The snapshot of the last merge as a merge holds it: its layout and popup lists (the snapshot's
// database, without records), for each record of the database the snapshot's record of its identity
// with that record's modification stamp, and where each record lies in the file, from which the few
// records the merge compares are read when it first compares them. The file stays open meanwhile;
// should it change, the merge stops before it saves anything.
struct SnapshotRecords {
  std::string path;
  FileSystem* files = nullptr;
  std::unique_ptr<ReadableFile> file;
  FileInfo facts;  // the file's as it was read
  std::vector<std::pair<uint64_t, uint32_t>> places;  // offset and length, by data record
  std::vector<int32_t> at;                            // its record in the snapshot's database, or -1
  // By the database's key entry (the first of each identity): the first snapshot record of that
  // identity (-1: none) and its modification stamp.
  std::vector<int32_t> of;
  std::vector<uint32_t> modified;
  // The snapshot's records that hold a sync header: their number and header.
  std::vector<std::pair<uint32_t, RecordSyncHeader>> headers;
  // Notes the snapshot's record k, whose image is given (its lead at least).
  void Note(MergeKeyList& dbKeys, uint32_t k, const uint8_t* image, uint32_t size) {
    MergeKey key;
    if (!DecodeImageSyncHeader(image, size, &key.header)) return;
    headers.emplace_back(k, key.header);
    Match(dbKeys, k, key.header);
  }
  // The records of the database matched anew, after the pairing gave some of them other keys.
  void Renote(MergeKeyList& dbKeys) {
    of.assign(dbKeys.entries.size(), -1);
    modified.assign(dbKeys.entries.size(), 0);
    for (const auto& [k, header] : headers) Match(dbKeys, k, header);
  }
  void Match(MergeKeyList& dbKeys, uint32_t k, const RecordSyncHeader& header) {
    MergeKey key;
    key.header = header;
    key.hasHeader = 1;
    const MergeKey* d = dbKeys.Find(key);
    if (!d || of[d->index] >= 0) return;
    of[d->index] = static_cast<int32_t>(k);
    modified[d->index] = header.modified;
  }
  // The snapshot's record of the database's record d, or null.
  const int32_t* Of(MergeKeyList& dbKeys, const MergeKey& d, RecordSyncHeader* header) {
    const MergeKey* first = d.hasHeader ? dbKeys.Find(d) : nullptr;
    if (!first || of[first->index] < 0) return nullptr;
    header->modified = modified[first->index];
    return &of[first->index];
  }
};

MergeBase::MergeBase() = default;
MergeBase::~MergeBase() = default;

namespace {

// The database the last merge left, from the snapshot file read from bounded reads, and its keys. A
// snapshot that does not open or is damaged is taken as none (the merge then deletes nothing); why is
// said in base.snapshotProblem, unless the file is simply not there.
void OpenSnapshot(MergeBase& base, FileSystem& files) {
  auto previous = std::make_unique<CorvalinPDB>();
  previous->SetQuiet(1);
  previous->SetSqlTextForm(true);  // compared by its texts, as the database and the image are
  previous->SetRowHeaderMode(true);
  auto records = std::make_unique<SnapshotRecords>();
  records->of.assign(base.dbKeys.entries.size(), -1);
  records->modified.assign(base.dbKeys.entries.size(), 0);
  records->path = *base.snapshot;
  auto refuse = [&](const std::string& cause) {
    base.snapshotProblem = FileRefusalText("The snapshot of the last merge", records->path, cause);
  };
  if (const int error = files.OpenForReading(records->path, &records->file)) {
    if (error != ENOENT) refuse(FileErrorCause(error));
    return;
  }
  records->files = &files;
  if (records->file->Facts(&records->facts) != 0)
    if (const int error = files.Stat(records->path, &records->facts)) return refuse(FileErrorCause(error));
  // The layout, popup lists and log as the engine reads them, then the data records in pieces, each
  // judged and taken as Open takes it and noted by its identity and its place (see SnapshotRecords).
  previous->SetFilePath(records->path.c_str());
  RecordStream stream;
  if (const DatabaseResult opened = stream.Open(*previous); !opened.ok)
    return refuse(opened.cause.empty() ? "is damaged: it cannot be read as a database" : opened.cause);
  const bool walked = stream.Walk([&](uint32_t k, const uint8_t* image, uint32_t size, uint8_t, const uint8_t*) {
    records->Note(base.dbKeys, k, image, size);
    records->places.emplace_back(stream.VisitedOffset(), size);
    return true;
  });
  if (!walked) return refuse(stream.Cause());
  // The file kept open for the records read later is the one the stream read.
  if (previous->SeenFileSize() != static_cast<int64_t>(records->facts.size) ||
      previous->SeenFileTimeNs() != records->facts.modifiedNs)
    return refuse("changed while it was read");
  records->at.assign(records->places.size(), -1);
  base.previous = std::move(previous);
  base.snapshotRecords = std::move(records);
}

// The index in the snapshot's database of the snapshot's record k (read from the file the first time),
// or -1 when the file changed since it was read or the record cannot be read again as it was.
int32_t SnapshotRecord(MergeBase& base, uint32_t k) {
  SnapshotRecords* records = base.snapshotRecords.get();
  if (!records || !records->file || k >= records->at.size()) return -1;
  if (records->at[k] >= 0) return records->at[k];
  FileInfo now;
  if (records->files->Stat(records->path, &now) != 0 || now.size != records->facts.size ||
      now.modifiedNs != records->facts.modifiedNs)
    return -1;
  const auto [offset, length] = records->places[k];
  std::vector<uint8_t> image(length);
  std::string why;
  if (ReadWholeAt(*records->file, offset, image.data(), length) != 0 ||
      RecordJudge(base.previous->GetInfo()).RecordEnd(image.data(), length, &why) != length)
    return -1;
  // The record as the snapshot file holds it, read as Open reads a file's records (a form another program
  // left in the database, and so in its snapshot, is kept).
  records->at[k] = base.previous->AppendRecordFromFile(*records->file, offset, length);
  return records->at[k];
}

}  // namespace

bool SettleRow(const CorvalinPDB& db, CorvalinPDB& image, uint32_t row, const int* fields, int n, MergeBase* base) {
  uint32_t size = 0;
  const uint8_t* stored = image.GetRecordImage(row, &size);
  MergeKey t;
  if (!stored || !DecodeImageSyncHeader(stored, size, &t.header) || (t.header.flags & kRowWithoutHeaderFlag))
    return false;
  t.hasHeader = 1;
  MergeKey* d = base->dbKeys.Find(t);
  if (!d) return false;
  if (d->matched) return false;  // the rows before may change the record: this one is compared in the merge
  d->matched = 1;
  if (CompareModifiedStamps(t.header, d->header) != 0 || !RecordFieldsEqual(db, image, d->index, row, fields, n))
    return false;
  // Out of the image without a trace in its log of deleted records: the row was not deleted.
  static const uint8_t kWithoutHeader[1] = {0};
  if (row + 1 != image.GetRecordCount() || !image.TakeRecordImage(row, kWithoutHeader, 1)) return false;
  image.DeleteRecord(row, 0);
  d->matched = kSettledKey;
  return true;
}

void ReadMergeBase(const CorvalinPDB& db, const std::string& key, RegistryStore& store, FileSystem& files,
                   MergeBase* base) {
  const std::string path = db.GetFilePath() ? db.GetFilePath() : "";
  {
    TidewellTableList list(store, files);
    base->listLoaded = list.Load();
    if (!base->listLoaded) return;
    base->snapshot = list.Find(key, path);
  }  // the list's lock ends here
  base->dbKeys.Build(db);
  if (base->snapshot) OpenSnapshot(*base, files);
}

namespace {

// One merge of a database with the image of its table: its steps as methods, what they share its own.
class MergeRun {
 public:
  MergeRun(CorvalinPDB& db, CorvalinPDB& image, MergeCallbacks& callbacks, const MergeOptions& options,
           RegistryStore& store, FileSystem& files, std::string* message)
      : db_(db), image_(image), key_(options.key), callbacks_(callbacks), fields_(options.fields), n_(options.n),
        useFilters_(options.useFilters), message_(*message), store_(store), files_(files), losses_(options.losses),
        given_(options.base), paired_(options.paired),
        path_(db.GetFilePath() ? db.GetFilePath() : "") {}
  MergeRun(const MergeRun&) = delete;
  MergeRun& operator=(const MergeRun&) = delete;

  bool Run() {
    using Step = bool (MergeRun::*)();
    static constexpr Step kSteps[] = {&MergeRun::TakeBase,     &MergeRun::NameSnapshot, &MergeRun::PairCopies,
                                      &MergeRun::FindKeys,
                                      &MergeRun::MergeRows,    &MergeRun::MergeRecords, &MergeRun::Settle,
                                      &MergeRun::SaveDatabase, &MergeRun::KeepSnapshot};
    message_.clear();
    for (Step step : kSteps)
      if (!(this->*step)()) return false;
    return true;
  }

 private:
  // The list of snapshots and the database's keys (as read before, or now).
  bool TakeBase() {
    if (!given_) ReadMergeBase(db_, key_, store_, files_, &own_);
    base_ = given_ ? given_ : &own_;
    if (!base_->listLoaded) {
      message_ = kTidewellSettingsText;
      return false;
    }
    return true;
  }

  // A pair merged for the first time gets its snapshot's name now (unless another program gave it one
  // since the list was read).
  bool NameSnapshot() {
    MergeBase& base = *base_;
    if (base.snapshot) {
      snapshot_ = *base.snapshot;
      return true;
    }
    TidewellTableList list(store_, files_);
    if (!list.Load()) {
      message_ = kTidewellSettingsText;
      return false;
    }
    if (auto found = list.Find(key_, path_)) {
      base.snapshot = *found;
      OpenSnapshot(base, files_);
      snapshot_ = *base.snapshot;
      return true;
    }
    auto added = list.FindOrAdd(key_, path_);
    if (!added || !list.Save()) {
      message_ = list.LastError();
      return false;
    }
    snapshot_ = *added;
    return true;
  }

  // The records and the rows paired as the sync pairs two copies (PairRecordCopies): a record without
  // its header takes the key of its row of the same values, records or rows that share a key (a row
  // copied with its row header) are kept apart, each under a key of its own. The records the rows
  // settled while the table was read keep theirs. A row given a key takes it in the table (found by its
  // values), so that the next merge pairs it by that key.
  bool PairCopies() {
    MergeKeyList& dbKeys = base_->dbKeys;
    std::vector<bool> settled(dbKeys.entries.size());
    std::vector<uint8_t> matched(dbKeys.entries.size());
    RecordPairing paired;
    // What the last merge left (the snapshot): the key each record's fields held then, read when the
    // pairing first asks (a record without a key of its own).
    std::unordered_map<std::string, uint64_t> keyOfFields;
    bool snapshotRead = false;
    KeyAtLastSync lastSync;
    if (base_->snapshotRecords && base_->previous)
      lastSync = [&](std::string_view fields, uint64_t* keyHash) {
        if (!snapshotRead) {
          snapshotRead = true;
          for (const auto& [k, header] : base_->snapshotRecords->headers) {
            const int32_t at = SnapshotRecord(*base_, k);
            if (at < 0) {
              keyOfFields.clear();  // the snapshot changed since it was read: nothing is known
              break;
            }
            keyOfFields.emplace(RecordFieldsOf(*base_->previous, static_cast<uint32_t>(at)), SyncKeyHash(header));
          }
        }
        const auto found = keyOfFields.find(std::string(fields));
        if (found == keyOfFields.end()) return false;
        *keyHash = found->second;
        return true;
      };
    if (!GuardMemory(false, [&] {
          for (size_t i = 0; i < settled.size(); ++i) {
            matched[i] = dbKeys.entries[i].matched;
            settled[i] = matched[i] == kSettledKey;
          }
          paired = PairRecordCopies(db_, &image_, &settled, lastSync ? &lastSync : nullptr);
          if (paired.keysGiven == 0) return true;
          // The records settled keep their mark; a row seen of another record's key may be another record's
          // row now (the merge's pass over the rows marks every record that has a row).
          dbKeys.Build(db_);
          for (size_t i = 0; i < matched.size() && i < dbKeys.entries.size(); ++i)
            if (matched[i] == kSettledKey) dbKeys.entries[i].matched = kSettledKey;
          if (base_->snapshotRecords) base_->snapshotRecords->Renote(dbKeys);
          return true;
        })) {
      message_ = "There was not enough memory to compare the records of " + path_ + " with the rows of the table.";
      return false;
    }
    if (paired_) *paired_ = paired.Sentence(path_.substr(path_.find_last_of('/') + 1));
    if (paired.keysGiven > static_cast<int32_t>(paired.rekeyedInB.size())) changed_ = true;
    for (const uint32_t i : paired.rekeyedInB) {
      bool found = false;
      const std::vector<int> lossy = LossyFields(i);
      if (!(lossy.empty() ? callbacks_.FindRow(&image_, i, &found) : callbacks_.FindRowExcept(&image_, i, &found, lossy)))
        return false;
    }
    return true;
  }

  // The fields of row i whose texts the image could not hold: no values to look the row up by.
  std::vector<int> LossyFields(uint32_t i) const {
    std::vector<int> lossyFields;
    if (losses_)
      for (auto it = losses_->read.lower_bound({i, -1}); it != losses_->read.end() && it->first == i; ++it)
        lossyFields.push_back(it->second - kRowHeaderColumns);
    return lossyFields;
  }

  // The table's keys, the database as the last merge left it and, with use-filters, the records in the
  // filter (only they take part, and the rows matched with them; rows that match no record always do).
  bool FindKeys() {
    tableKeys_.Build(image_);
    withSnapshot_ = base_->previous != nullptr;
    previous_ = withSnapshot_ ? base_->previous.get() : &db_;
    if (useFilters_) {
      inFilter_.assign(base_->dbKeys.entries.size(), false);
      db_.CreateFilterTable();
      if (db_.BoundFilterTable()) {
        const uint32_t count = std::min<uint32_t>(db_.BoundFilterTable()->Count(), kAppendIndex);
        for (uint32_t k = 0; k < count; ++k)
          if (db_.BoundFilterTable()->entries[k] < inFilter_.size()) inFilter_[db_.BoundFilterTable()->entries[k]] = true;
      }
    }
    return true;
  }

  // Rows of the table: each matched with its record, with a deleted record, or new.
  bool MergeRows() {
    MergeKeyList& dbKeys = base_->dbKeys;
    for (uint32_t i = 0; i < tableKeys_.entries.size(); ++i) {
      MergeKey& t = tableKeys_.entries[i];
      if (!t.hasHeader) continue;
      bool merged = true;
      if (MergeKey* d = dbKeys.Find(t))
        merged = MatchedRow(*d, i);
      else if (!DeletedRow(t, i, &merged))
        merged = NewRow(t, i);
      if (!merged) return false;
    }
    return true;
  }

  // A row of a record: the newer side's values go to the other.
  bool MatchedRow(MergeKey& d, uint32_t i) {
    d.matched = 1;
    if (OutsideFilter(d.index)) return true;
    const MergeKey& t = tableKeys_.entries[i];
    const int stamps = CompareModifiedStamps(t.header, d.header);
    const std::vector<int> differ = DifferingFields(db_, image_, d.index, i, fields_, n_);
    // Equal stamps and equal values leave both sides as they are (the snapshot is asked only where the
    // values differ: a record that changed since the last merge while the row did not cannot equal the row).
    const bool recordNewer = stamps < 0 || (stamps == 0 && !differ.empty() && OnlyRecordChanged(d, i));
    if (snapshotChanged_) {
      message_ = "The snapshot of the last merge " + snapshot_ + " changed while this merge read it; the database file " +
                 path_ + " was left as it was.";
      return false;
    }
    if (recordNewer) {
      // The row takes the record's header and the values that differ, nothing else (a value the table
      // holds in a form the database cannot keep stays as it is).
      image_.TakeRecordFrom(i, db_, d.index);
      return callbacks_.UpdateColumns(&image_, i, differ);
    }
    if (differ.empty()) return true;
    // The row holds other values. A record that cannot take them with its other values whole (past
    // 65,535 bytes) stops the merge before anything is saved.
    if (!CopyRecordFields(db_, image_, d.index, i, differ.data(), static_cast<int>(differ.size()), true)) {
      message_ = "Record " + std::to_string(d.index + 1) + " of the database " + path_ +
                 " cannot take the table's values and keep its other values whole (a record holds at most 65,535 "
                 "bytes); the database file was left as it was.";
      return false;
    }
    NoteStored(i, &differ);
    changed_ = true;
    return callbacks_.UpdateRow(&db_, d.index, true);
  }

  // A row of a record the database deleted: back when it changed in the table after the deletion, else
  // deleted from the table. False when the row's record was not deleted.
  bool DeletedRow(const MergeKey& t, uint32_t i, bool* merged) {
    RecordKey recordKey;
    RecordKeyOfHeader(t.header, &recordKey);
    DeletedEntry deleted;
    if (!db_.FindDeletedRecord(recordKey, &deleted)) return false;
    if (ModifiedAfterDeletion(t.header, deleted)) {
      *merged = AppendRow(i) >= 0;
      if (*merged) {
        db_.RemoveDeletedRecord(recordKey);
        changed_ = true;
      }
    } else {
      *merged = callbacks_.DeleteRow(&image_, i);
      if (*merged) image_.DeleteRecord(i, 1);
    }
    return true;
  }

  // A new row becomes a record; the row takes the record's header and values (the ones the image made
  // for its empty columns, a Unique number, too), except texts whose characters the database could not keep.
  bool NewRow(MergeKey& t, uint32_t i) {
    // Texts whose characters the image could not hold are no values to look the row up by.
    const std::vector<int> lossyFields = LossyFields(i);
    bool found = true;
    if (t.header.flags & kRowWithoutHeaderFlag) {
      t.header.flags = static_cast<uint8_t>(t.header.flags & ~kRowWithoutHeaderFlag);
      image_.SetRecordHeader(i, t.header);
      if (lossyFields.empty())
        callbacks_.FindRow(&image_, i, &found);
      else
        callbacks_.FindRowExcept(&image_, i, &found, lossyFields);
    }
    const int k = AppendRow(i);
    if (k < 0) return false;
    changed_ = true;
    if (!found) {
      if (!callbacks_.WriteRow(&image_, i)) return false;
      unsynced_ = true;
    }
    std::vector<int> columns;
    for (const int f : MergedFields(fields_, n_))
      if (std::find(lossyFields.begin(), lossyFields.end(), f) == lossyFields.end()) columns.push_back(f);
    return lossyFields.empty() ? callbacks_.UpdateRow(&db_, static_cast<uint32_t>(k), false)
                               : callbacks_.UpdateColumns(&db_, static_cast<uint32_t>(k), columns);
  }

  // Records of the database the table did not show: deleted there when unchanged since the last merge,
  // else written to the table.
  bool MergeRecords() {
    MergeKeyList& dbKeys = base_->dbKeys;
    for (uint32_t i = 0; i < dbKeys.entries.size(); ++i) {
      const MergeKey& d = dbKeys.entries[i];
      if (d.matched || OutsideFilter(i)) continue;
      // A row the image does not show may still be in the table (outside a where clause): leave it be.
      if (callbacks_.RowExists(&db_, i)) continue;
      // Not changed since the last merge (a record the pairing gave back its key at that merge is older
      // than any stamp): the table deleted its row.
      RecordSyncHeader snapshotHeader;
      if (SnapshotOf(d, &snapshotHeader) && CompareModifiedStamps(d.header, snapshotHeader) <= 0) {
        db_.DeleteRecord(i, 1);
        changed_ = true;
        continue;
      }
      const int k = image_.AppendRecordFrom(db_, i, 0);
      if (k >= 0) CopyRecordFields(image_, db_, static_cast<uint32_t>(k), i, fields_, n_);
      if (!callbacks_.WriteRow(&db_, i)) return false;
    }
    return !unsynced_ || callbacks_.DeleteUnsyncedRows(true);
  }

  // What the comparisons needed goes before the database is saved; the table's changes are committed.
  bool Settle() {
    tableKeys_ = MergeKeyList();
    base_->dbKeys = MergeKeyList();
    base_->previous.reset();
    base_->snapshotRecords.reset();
    previous_ = nullptr;
    std::vector<bool>().swap(inFilter_);
    db_.CompactRecords();
    image_.CompactRecords();
    if (changed_) {
      db_.Layout().RequestResort();
      db_.RequestFullRecalculation();
      db_.Layout().RaiseNextUniqueValue(image_.GetInfo().nextUniqueValue);
    }
    if (!callbacks_.CommitRows()) {
      message_ = "The changes of the table could not be committed; the database file " + path_ + " was left as it was.";
      return false;
    }
    return true;
  }

  // The database file is written only when the merge changed the database; otherwise the file as this
  // merge read it is what the snapshot copies. Should another writer have replaced it all the same, the
  // snapshot of the last merge stays: the next merge then deletes nothing it cannot tell.
  bool SaveDatabase() {
    if (changed_ || db_.IsModified()) {
      SaveOptions keep;
      keep.keepSavedFile = true;
      SaveResult saved = db_.Save(keep);
      merged_ = std::move(saved.savedFile);
      if (!saved) {
        message_ = saved.message + "; the snapshot of the last merge is kept.";
        return false;
      }
      return true;
    }
    FileInfo now;
    if (files_.OpenForReading(path_, &merged_) != 0 || merged_->Facts(&now) != 0 ||
        static_cast<int64_t>(now.size) != db_.SeenFileSize() || now.modifiedNs != db_.SeenFileTimeNs())
      merged_.reset();
    return true;
  }

  bool KeepSnapshot() {
    if (!merged_) return true;
    if (const int copied = CopyIntoSnapshot(files_, *merged_, snapshot_)) {
      message_ = "The snapshot of " + path_ + " could not be written (" + std::string(std::strerror(copied)) + ").";
      return false;
    }
    return true;
  }

  // ---- What the steps share ----

  bool OutsideFilter(uint32_t record) const { return useFilters_ && !inFilter_[record]; }

  const int32_t* SnapshotOf(const MergeKey& d, RecordSyncHeader* header) const {
    return withSnapshot_ ? base_->snapshotRecords->Of(base_->dbKeys, d, header) : nullptr;
  }

  // Stamps count minutes: when both carry the same one, the record is the newer side if it changed since
  // the last merge and the row did not (otherwise the row's values win).
  bool OnlyRecordChanged(const MergeKey& d, uint32_t row) {
    RecordSyncHeader header;
    const int32_t* s = SnapshotOf(d, &header);
    if (!s) return false;
    const int32_t k = SnapshotRecord(*base_, static_cast<uint32_t>(*s));
    if (k < 0) {
      snapshotChanged_ = true;
      return false;
    }
    return !RecordFieldsEqual(*previous_, db_, static_cast<uint32_t>(k), d.index, fields_, n_) &&
           RecordFieldsEqual(*previous_, image_, static_cast<uint32_t>(k), row, fields_, n_);
  }

  // Table texts that lost characters and go into the database (the fields of row `row` given, or all).
  void NoteStored(uint32_t row, const std::vector<int>* only) {
    if (!losses_) return;
    for (auto it = losses_->read.lower_bound({row, -1}); it != losses_->read.end() && it->first == row; ++it) {
      const int f = it->second - kRowHeaderColumns;
      if (!only || std::find(only->begin(), only->end(), f) != only->end()) losses_->stored.push_back(*it);
    }
  }

  // The table's row appended to the database, the merged fields in the database's form: the new record's
  // index, or -1 (the message said) when the database holds no more records.
  int AppendRow(uint32_t row) {
    const int k = db_.AppendRecordFrom(image_, row, 0);
    if (k < 0) {
      message_ = "The database " + path_ + " holds no more records.";
      return -1;
    }
    CopyRecordFields(db_, image_, static_cast<uint32_t>(k), row, fields_, n_, true);
    NoteStored(row, nullptr);
    return k;
  }

  CorvalinPDB& db_;
  CorvalinPDB& image_;
  const std::string& key_;
  MergeCallbacks& callbacks_;
  const int* fields_;
  const int n_;
  const bool useFilters_;
  std::string& message_;
  RegistryStore& store_;
  FileSystem& files_;
  MergeTextLosses* losses_;
  MergeBase* given_;
  std::string* paired_;
  const std::string path_;
  MergeBase own_;
  MergeBase* base_ = nullptr;
  std::string snapshot_;  // the snapshot's name
  MergeKeyList tableKeys_;
  bool withSnapshot_ = false;
  CorvalinPDB* previous_ = nullptr;  // the database as the last merge left it (itself without a snapshot)
  std::vector<bool> inFilter_;
  bool snapshotChanged_ = false;
  bool changed_ = false, unsynced_ = false;
  std::unique_ptr<ReadableFile> merged_;  // the file as saved or read, for the snapshot
};

}  // namespace

bool MergeWithTable(CorvalinPDB& db, CorvalinPDB& image, MergeCallbacks& callbacks, const MergeOptions& options,
                    RegistryStore& store, FileSystem& files, std::string* message) {
  return MergeRun(db, image, callbacks, options, store, files, message).Run();
}

}  // namespace corvalin::exchange
