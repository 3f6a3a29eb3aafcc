// The two-way merge of a database with a table image (table_merge.h).
#include "table_merge.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "corvalin_pdb.h"
#include "file_replace.h"
#include "identity.h"
#include "merge.h"
#include "record_image.h"
#include "row_texts.h"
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
  if (!db.GetFilePath() || other.OpenPath(db.GetFilePath(), 0) != 1) return false;
  other.DeleteRecordsByFilter(2, 0, 0);
  return true;
}

bool CopyRecordFields(CorvalinPDB& dst, CorvalinPDB& src, uint32_t dstRecord, uint32_t srcRecord, const int* fields,
                      int n) {
  std::vector<uint8_t> to(dst.FullRecordSize()), from(src.FullRecordSize());
  if (dst.ExpandRecord(dstRecord, to.data()) != 1 || src.ExpandRecord(srcRecord, from.data()) != 1) return false;
  const DbInfoRecord& srcLayout = src.GetInfo();
  for (const int f : MergedFields(fields, n)) {
    if (srcLayout.fields[f].type == kFieldNotUsed) continue;
    if (srcLayout.fields[f].type == kFieldPopup) {
      char text[1000] = {};
      src.GetFieldTextMax(srcRecord, f, text, sizeof text, 0);
      dst.SetFieldFromText(f, text, nullptr, to.data());
    } else {
      const int offset = FieldSlotOffset(f, srcLayout);
      if (offset >= 0) SetFieldValue(f, from.data() + offset, to.data(), dst);
    }
  }
  uint32_t index = dstRecord;
  return dst.PutRecord(&index, to.data(), 0, 1) == 1;
}

bool RecordFieldsEqual(const CorvalinPDB& db, const CorvalinPDB& image, uint32_t dbRecord, uint32_t imageRecord,
                       const int* fields, int n) {
  uint32_t sizeA = 0, sizeB = 0;
  const uint8_t* a = db.GetRecordImage(dbRecord, &sizeA);
  const uint8_t* b = image.GetRecordImage(imageRecord, &sizeB);
  if (!a || !b) return false;
  for (const int f : MergedFields(fields, n)) {
    if (db.GetInfo().fields[f].type == kFieldNotUsed) continue;
    if (db.CompareRecords(a, sizeA, b, sizeB, f, 1, 1) != 0) return false;
  }
  return true;
}

bool MergeWithTable(CorvalinPDB& db, CorvalinPDB& image, const std::string& key, MergeCallbacks& callbacks,
                    const int* fields, int n, bool useFilters, std::string* message, RegistryStore& store,
                    FileSystem& files) {
  message->clear();
  const std::string path = db.GetFilePath() ? db.GetFilePath() : "";
  std::string snapshot;
  bool hadSnapshot = false;
  {
    TidewellTableList list(store, files);
    if (!list.Load()) {
      *message = kTidewellSettingsText;
      return false;
    }
    if (auto found = list.Find(key, path)) {
      snapshot = *found;
      hadSnapshot = true;
    } else {
      auto added = list.FindOrAdd(key, path);
      if (!added || !list.Save()) {
        *message = list.LastError();
        return false;
      }
      snapshot = *added;
    }
  }  // the list's lock ends here

  MergeKeyList tableKeys, dbKeys;
  tableKeys.Build(image);
  dbKeys.Build(db);
  // The database as the last merge left it.
  MergeKeyList snapshotKeys;
  CorvalinPDB previous;
  previous.SetQuiet(1);
  const bool withSnapshot = hadSnapshot && previous.OpenPath(snapshot.c_str(), 0) == 1;
  if (withSnapshot) snapshotKeys.Build(previous);
  // Stamps count minutes: when both carry the same one, the record is the newer side if it changed since
  // the last merge and the row did not (otherwise the row's values win).
  auto onlyRecordChanged = [&](const MergeKey& d, uint32_t row) {
    const MergeKey* s = withSnapshot ? snapshotKeys.Find(d) : nullptr;
    return s && !RecordFieldsEqual(previous, db, s->index, d.index, fields, n) &&
           RecordFieldsEqual(previous, image, s->index, row, fields, n);
  };
  // With use-filters only the database's records in its filter take part, and the rows matched with
  // them; rows that match no record always do.
  std::vector<bool> inFilter;
  if (useFilters) {
    inFilter.assign(dbKeys.entries.size(), false);
    db.CreateFilterTable();
    if (db.filterTable) {
      const uint32_t count = std::min<uint32_t>(db.filterTable->Count(), kAppendIndex);
      for (uint32_t k = 0; k < count; ++k)
        if (db.filterTable->entries[k] < inFilter.size()) inFilter[db.filterTable->entries[k]] = true;
    }
  }
  auto outsideFilter = [&](uint32_t record) { return useFilters && !inFilter[record]; };
  // The table's row appended to the database, the merged fields in the database's form: the new record's
  // index, or -1 (the message said) when the database holds no more records.
  auto appendRow = [&](uint32_t row) {
    uint32_t size = 0;
    const uint8_t* stored = image.GetRecordImage(row, &size);
    const int k = db.AppendRawRecord(stored, size, 0, nullptr);
    if (k < 0) {
      *message = "The database " + path + " holds no more records.";
      return -1;
    }
    CopyRecordFields(db, image, static_cast<uint32_t>(k), row, fields, n);
    return k;
  };
  bool changed = false, unsynced = false;

  // Rows of the table.
  for (uint32_t i = 0; i < tableKeys.entries.size(); ++i) {
    MergeKey& t = tableKeys.entries[i];
    if (!t.hasHeader) continue;
    if (MergeKey* d = dbKeys.Find(t)) {
      d->matched = 1;
      if (outsideFilter(d->index)) continue;
      const int stamps = CompareModifiedStamps(t.header, d->header);
      if (stamps < 0 || (stamps == 0 && onlyRecordChanged(*d, i))) {  // the record is newer
        uint32_t size = 0;
        const uint8_t* record = db.GetRecordImage(d->index, &size);
        image.ReplaceRecordData(i, record, size);
        if (!callbacks.UpdateRow(&image, i, false)) return false;
      } else if (!RecordFieldsEqual(db, image, d->index, i, fields, n)) {  // the row holds other values
        CopyRecordFields(db, image, d->index, i, fields, n);
        changed = true;
        if (!callbacks.UpdateRow(&db, d->index, true)) return false;
      }
      continue;
    }
    RecordKey recordKey;
    RecordKeyOfHeader(t.header, &recordKey);
    DeletedEntry deleted;
    if (db.FindDeletedRecord(recordKey, &deleted)) {
      if (ModifiedAfterDeletion(t.header, deleted)) {  // changed in the table after the deletion: back
        if (appendRow(i) < 0) return false;
        db.RemoveDeletedRecord(recordKey);
        changed = true;
      } else {
        if (!callbacks.DeleteRow(&image, i)) return false;
        image.DeleteRecord(i, 1);
      }
      continue;
    }
    // A new row.
    bool found = true;
    if (t.header.flags & kRowWithoutHeaderFlag) {
      t.header.flags = static_cast<uint8_t>(t.header.flags & ~kRowWithoutHeaderFlag);
      image.SetRecordHeader(i, t.header);
      callbacks.FindRow(&image, i, &found);
    }
    const int k = appendRow(i);
    if (k < 0) return false;
    changed = true;
    if (!found) {
      if (!callbacks.WriteRow(&image, i)) return false;
      unsynced = true;
    }
    if (!callbacks.UpdateRow(&db, static_cast<uint32_t>(k), false)) return false;
  }

  // Records of the database the table did not show.
  for (uint32_t i = 0; i < dbKeys.entries.size(); ++i) {
    const MergeKey& d = dbKeys.entries[i];
    if (d.matched || outsideFilter(i)) continue;
    // A row the image does not show may still be in the table (outside a where clause): leave it be.
    if (callbacks.RowExists(&db, i)) continue;
    const MergeKey* s = withSnapshot && d.hasHeader ? snapshotKeys.Find(d) : nullptr;
    if (s && CompareModifiedStamps(d.header, s->header) == 0) {  // unchanged since the last merge: deleted there
      db.DeleteRecord(i, 1);
      changed = true;
      continue;
    }
    uint32_t size = 0;
    const uint8_t* record = db.GetRecordImage(i, &size);
    const int k = image.AppendRawRecord(record, size, 0, nullptr);
    if (k >= 0) CopyRecordFields(image, db, static_cast<uint32_t>(k), i, fields, n);
    if (!callbacks.WriteRow(&db, i)) return false;
  }
  if (unsynced && !callbacks.DeleteUnsyncedRows(true)) return false;

  db.CompactRecords();
  image.CompactRecords();
  if (changed) {
    db.info.resortPending = 1;
    db.RequestFullRecalculation();
    db.info.nextUniqueValue = std::max(db.info.nextUniqueValue, image.GetInfo().nextUniqueValue);
  }
  if (!callbacks.CommitRows()) {
    *message = "The changes of the table could not be committed; the database file " + path + " was left as it was.";
    return false;
  }
  if (db.Save() != 1) {
    *message = "The database file " + path + " could not be saved; the snapshot of the last merge is kept.";
    return false;
  }
  FileBlock block;
  int copied = ReadWholeFile(files, path, &block);
  if (copied == 0)
    copied = ReplaceFileWith(files, snapshot, [&](WritableFile& file) { return file.Append(block.data.get(), block.size); });
  if (copied != 0) {
    *message = "The snapshot of " + path + " could not be written (" + std::string(std::strerror(copied)) + ").";
    return false;
  }
  return true;
}

}  // namespace corvalin::exchange
