// Which record of one copy of a database is which record of another copy: the one rule by which the
// synchronisation, the exchange tool's merge and the beam's receiver pair records before they merge them.
//
// Records are paired by their sync key (id, creation stamp and serial) where the key is their own: one
// record of each copy holds it. Where it is not (a record without a sync header, two records of one copy
// that share a key, a key that another record took over on one side), records are paired by their
// values (value_identity.h: "1.1" and "1.1000" in a Float of four decimals, an empty Pop-Up however it is
// stored, are the same): a record that holds the same values on both sides is one record. Each record's
// tie is decided for that record alone. Each pair then holds one key on both
// sides, and every record without a partner a key no other record of either copy holds, so that a merge
// by keys (MultiSync, the table merge) neither doubles nor loses a record.
// A pair whose copies differ keeps one copy (the newer change): a record's identity is its key, so a key
// each copy holds once as its own is one record, and where one side's fields held the key at the last
// sync that side did not change (the other's copy is taken, whatever the stamps). Of a key several
// records of a copy hold, differing copies are both kept, the second under a key of its own. What the
// copies cannot tell apart, a record that lost its header and was then changed, is kept beside its other
// version (keptAsNew counts such records, and the sentence names them).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;
struct MergeOptions;
struct MergeResult;
struct MergeChangeHints;

// What a pairing did, for the caller's log.
struct RecordPairing {
  int32_t byKey = 0;        // pairs by a key each copy holds once
  int32_t byFields = 0;     // pairs by their fields (a key missing, shared or taken over on a side)
  int32_t keysGiven = 0;    // records whose key was written anew (a pair's key, or one of their own)
  int32_t headersGiven = 0;  // of those: records that had no sync header
  int32_t keptApart = 0;     // pairs by key whose copies differ, kept as two records (not known to be one)
  // Records without a sync header that nothing ties to a record of the other copy (no record of the same
  // values, no key at the last sync): kept as new records. A record that lost its header and was then
  // changed is one of them, kept beside its other version, since the copies cannot tell that they are one.
  int32_t keptAsNew = 0;
  // (index in a, index in b) of every pair made by the fields, and of every other pair, in a's order.
  std::vector<std::pair<uint32_t, uint32_t>> fieldPairs;
  std::vector<std::pair<uint32_t, uint32_t>> keyPairs;
  // The records of b whose key was written anew, in order.
  std::vector<uint32_t> rekeyedInB;
  // One sentence of what was paired, naming the database; empty when every record was paired by its
  // own key (or stands alone with it).
  std::string Sentence(const std::string& name) const;
};

// Pairs the records of `a` with those of `b` (null: `a` alone, whose shared keys and missing headers are
// mended so that its records can be paired later). Where the database keeps record headers, the keys are
// written as the rule above says (the fields and modification stamps stay as they are; a record that had
// no header takes its partner's, or a new one stamped now); where it does not, nothing is written and the
// pairs by fields are given for the merge to take (MultiSync does).
// `settledInA` (when given, one flag a record of `a`) names records of `a` already paired with a record
// that `b` no longer shows: they keep their keys and take no partner.
// `lastSync` (when given) tells of the fields of a record which key (SyncKeyHash) the record of those
// fields held when the two copies were last brought into step: a record that lost its header since is
// paired with the other copy's record of that key, changed or not, and takes its key as one that has not
// changed since (the other side's change wins). So is a record whose key a record of other fields took on
// its side: the records that took the key are other records (paired by the key their own fields held,
// else new), and where the other copy no longer holds the key (it deleted the record), the record takes
// its key back so that the deletion holds, as does a record that lost its header where the other copy
// deleted it.
using KeyAtLastSync = std::function<bool(std::string_view fields, uint64_t* keyHash)>;
RecordPairing PairRecordCopies(CorvalinPDB& a, CorvalinPDB* b, const std::vector<bool>* settledInA = nullptr,
                               const KeyAtLastSync* lastSync = nullptr);
// The merge of two copies, as the synchronisation runs it: the records paired by the rule above (with
// what `lastSync` knows), then merged by their keys (merge.h: the newer change wins, the deleted-record
// logs decide what one side lacks; B receives too when twoWay; null options: all four set). The result is
// the merge's: 1 changed, 0 nothing changed, -1 when the two are not copies of one database (nothing
// changed, not even the pairing's keys) or the merge could not get its memory. `paired`, when given,
// takes what the pairing did, for the caller's log.
int MergeCopies(CorvalinPDB& a, CorvalinPDB& b, bool twoWay, const MergeOptions* options = nullptr,
                MergeResult* result = nullptr, MergeChangeHints* hints = nullptr,
                const KeyAtLastSync* lastSync = nullptr, RecordPairing* paired = nullptr);

// A one-way merge of `from` into `into` (the desktop's Merge Database): the records paired by the rule
// above, then merged by MultiSync one way (`into` receives; null options: all four set). `from` is left as
// it was: the keys the pairing wrote into it are given back afterwards, each record's image and changed
// attribute as before. MultiSync's result; -1 (nothing changed, not even the pairing's keys) when the two
// are not copies of one database.
int MergeCopyInto(CorvalinPDB& into, CorvalinPDB& from, const MergeOptions* options = nullptr,
                  MergeResult* result = nullptr);

// A 64-bit hash of a sync key (id, creation stamp and serial), as KeyAtLastSync gives it.
uint64_t SyncKeyHash(const RecordSyncHeader& header);

// The fields of record i (its image after the lead: sync header or none), as pairing compares them.
std::string RecordFieldsOf(const CorvalinPDB& db, uint32_t i);

// A record marked deleted in its file without a sync header (a writer that left the header out) is kept
// in the deleted-record log under a key made from its fields: the id "kldel" and 64 bits of the fields'
// hash (no record is given such an id). So the deletion survives every writer's save, as a logged one
// does, until a sync carries it to the other copy.
RecordSyncHeader KeylessDeletionHeader(std::string_view fields);
bool IsKeylessDeletion(const DeletedEntry& entry);
// For each such deletion that `from` logs, the records of `other` with those fields are deleted (as
// many as `from`'s file marked deleted, at least one), and the entry leaves `from`'s log: carried, or
// nothing to carry. The records deleted.
int CarryKeylessDeletions(CorvalinPDB& from, CorvalinPDB& other);

}  // namespace corvalin
