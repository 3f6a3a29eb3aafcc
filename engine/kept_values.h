// Storing a full-size buffer back over the record it was read from without losing what the buffer could
// not hold. A buffer keeps each value in a slot of fixed size, so a Text longer than its field (what a
// field shortened later leaves), a Note past 2,001 characters or a Float text past 16 characters arrive
// in it cut. A value the buffer still holds as the stored record expands to is the stored value: it is
// written back with the stored bytes, whole; only the values that changed are taken from the buffer.
#pragma once

#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "pdb_format.h"

namespace corvalin {

class CorvalinPDB;

// Fields a store takes from the buffer even where the buffer holds what the stored record expands to:
// values the user edited (a long text edited and cut to its field reads like the stored one cut).
using FieldMask = std::bitset<kFieldCount>;

// Stores `buffer` as record *index as PutRecord does (`resort`, `stamp` as it takes them; kAppendIndex
// appends). The buffer was read from the record `source` (`sourceSize` bytes; null: the stored record
// *index, none when appending). Each field not in `fromBuffer` whose value the buffer packs as the
// source's expansion packs it keeps the source's bytes of that value; the record's lead (header byte and
// sync header) is the buffer's. *index becomes the stored position. 1 stored; 0 refused as PutRecord
// refuses, or when the values kept would make the record longer than 65,535 bytes: the record then as it
// was. Each value stored with other bytes than record *index holds for it (every value of a record
// appended), and than `source` holds, is judged by the rule of given values as the record doors judge
// (value_judge.h, corvalin_pdb.h): a value the rule refuses refuses the store (0, the record as it was),
// its sentence naming the field traced and given in `refusal` (may be null; emptied when none).
int PutRecordKeepingValues(CorvalinPDB& db, uint32_t* index, const uint8_t* buffer, int resort, int stamp,
                           const FieldMask& fromBuffer = {}, const uint8_t* source = nullptr,
                           uint32_t sourceSize = 0, std::string* refusal = nullptr);

// The body (the field list after the lead) that PutRecordKeepingValues stores for `buffer` over the
// stored image `stored` (`storedSize` bytes; null: none), in `body`; false when every value is the
// buffer's (the body is then the buffer's packed body too).
bool KeptRecordBody(const CorvalinPDB& db, const uint8_t* buffer, const uint8_t* stored, uint32_t storedSize,
                    const FieldMask& fromBuffer, std::vector<uint8_t>* body);

}  // namespace corvalin
