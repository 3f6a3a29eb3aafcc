// The two-way merge of a database with the image of an ODBC table: records and rows are matched by
// their sync headers (the rows carry them as "rhdrid_" and "rhdrinfo_"), the newer modification stamp
// wins, the database's deleted-record log tells records deleted there, and the snapshot of the last
// merge (tidewell_list.h) tells rows deleted from the table. What must change in the table is done
// through MergeCallbacks (merge_handler.h).
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "file_system.h"
#include "merge.h"
#include "merge_handler.h"
#include "registry_store.h"

namespace corvalin {
class CorvalinPDB;
}

namespace corvalin::exchange {

// Makes `other` (which the caller has put into row-header mode) the database without its records, from
// the database in memory: its layout, popup lists and file header, so that the table's rows read into it
// compare with the records field by field. True when it was made (false: out of memory).
bool MakeEmptyCopy(CorvalinPDB& db, CorvalinPDB& other);

// Sets the fields `fields[0 .. n)` (all table fields 0-97 when null) of record dstRecord of dst from
// record srcRecord of src (Pop-Up values by their texts) and stamps the destination record changed now.
// With `givenValues` (a table's row merged into the database), a Float takes the row's number in the
// field's form (StoredFormOf, given_values.h).
bool CopyRecordFields(CorvalinPDB& dst, CorvalinPDB& src, uint32_t dstRecord, uint32_t srcRecord, const int* fields,
                      int n, bool givenValues = false);
// True when the fields (all table fields when null) of the two records compare equal (DifferingFields).
bool RecordFieldsEqual(const CorvalinPDB& db, const CorvalinPDB& image, uint32_t dbRecord, uint32_t imageRecord,
                       const int* fields, int n);
// The fields (of `fields[0 .. n)`, all table fields when null; types by a's own layout) whose values
// differ between record ra of a and record rb of b, compared as a table stores them: texts exactly (a
// carriage return before a line feed is no difference: the table's are dropped on reading), Float
// values as numbers (0.001 and 0.0010 are one value, an empty one is none), Pop-Up values by their item
// texts, and the Time field of a date-and-time pair ("X_Date", "X_Time") taking no time as midnight, as
// the pair's one timestamp column does.
std::vector<int> DifferingFields(const CorvalinPDB& a, const CorvalinPDB& b, uint32_t ra, uint32_t rb,
                                 const int* fields, int n);

// Table texts that had characters without a Windows-1252 form (each became '?' in the table image), by
// image record and field; the merge notes in `stored` those that it put into the database. Their table
// values are never written back, so the table keeps the characters the database cannot hold.
struct MergeTextLosses {
  std::set<std::pair<uint32_t, int>> read;
  std::vector<std::pair<uint32_t, int>> stored;
};

// Merges the table image into the database and the database into the table (through `callbacks`),
// saves the database and copies it over the pair's snapshot. False with the reason in *message when the
// list of merged pairs does not load, a callback fails (the database is then not saved), the save fails
// or the snapshot cannot be copied.
//
// A row is written only where a value differs (UpdateColumns names those fields), and the database
// file only when the merge changed the database. The snapshot is the very file this merge saved (kept
// open by the save), or, when nothing was saved, the file as it was read, which the caller holds from
// before its reading (HoldFileForChange) so that no other writer replaces it meanwhile.
//
// Order of the lasting steps: the table's changes are committed, then the database is saved, then the
// snapshot copied. A run stopped between them leaves the table merged and the file (or the snapshot) as
// before; the next merge finds the rows and records matched by their headers and completes the file
// without losing a change of either side.
//
// The list of merged pairs is read and written through `store` and `files`.
struct MergeBase;
// What a merge is asked to do besides its two databases, given with the call.
struct MergeOptions {
  std::string key;              // the pair's key in the list of merged pairs (MergeKeyOf)
  const int* fields = nullptr;  // the merged fields, n of them; null merges every field
  int n = 0;
  bool useFilters = false;      // only the records in the database's filter take part (and unmatched rows)
  MergeTextLosses* losses = nullptr;  // the table texts that lost characters, when the caller keeps them
  MergeBase* base = nullptr;  // what ReadMergeBase read of the database's side beforehand; else read here
  // When given: the sentence of what pairing the records with the rows did otherwise than by their own
  // keys (RecordPairing::Sentence), "" for nothing.
  std::string* paired = nullptr;
};
bool MergeWithTable(CorvalinPDB& db, CorvalinPDB& image, MergeCallbacks& callbacks, const MergeOptions& options,
                    RegistryStore& store, FileSystem& files, std::string* message);

// What a merge reads of the database's side that needs nothing of the table: the keys of the
// database's records, and the pair's snapshot in the list of merged pairs with its keys. It may be read
// while the table is being read (the database is only read; the list is loaded under its own lock and
// written by the merge alone); a merge uses it once.
//
// The merge keeps of the snapshot, for each record of the database, the snapshot's record of its identity
// and that record's modification stamp, and reads from the file only the records it compares (where a
// row and its record carry the same stamp but other values).
struct SnapshotRecords;
struct MergeBase {
  MergeBase();
  ~MergeBase();
  bool listLoaded = false;
  std::optional<std::string> snapshot;  // the path the list keeps for the pair, when it keeps one
  std::unique_ptr<CorvalinPDB> previous;  // the snapshot's database, when it opens
  std::unique_ptr<SnapshotRecords> snapshotRecords;
  std::string snapshotProblem;  // why the list's snapshot was taken as none (the sentence naming it)
  MergeKeyList dbKeys;
};
void ReadMergeBase(const CorvalinPDB& db, const std::string& key, RegistryStore& store, FileSystem& files,
                   MergeBase* base);

// While the table is read into the image: row `row` (the image's last) settled at once when the merge
// would leave it and its record as they are: it matches a record (of base->dbKeys) that no row before it
// matched, with the same modification stamp and the same values of the merged fields. A settled row is
// taken out of the image, so that the image holds only the rows the merge must look at again; its
// record is marked matched (MergeWithTable takes it as shown by the table). True when it was settled.
// Every row read (settled or not) passes here, in the table's order, before MergeWithTable is given base.
bool SettleRow(const CorvalinPDB& db, CorvalinPDB& image, uint32_t row, const int* fields, int n, MergeBase* base);

}  // namespace corvalin::exchange
