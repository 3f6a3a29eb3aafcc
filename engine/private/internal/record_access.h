// The raw record writers of the database handle, for the engine's own code: storing a full-size buffer
// as it packs (every value cut to its slot), and replacing packed images and field lists.
// Programs change records through the handle's doors and PutRecordKeepingValues (kept_values.h) only.
#pragma once

#include "engine_internal.h"

#include <cstdint>
#include <string>
#include <vector>

#include "corvalin_pdb.h"

namespace corvalin {

struct RecordAccess {
  static int Put(CorvalinPDB& db, uint32_t* index, const uint8_t* buffer, int resort, int stamp) {
    return db.PutRecord(index, buffer, resort, stamp);
  }
  static bool ReplaceImage(CorvalinPDB& db, uint32_t i, const uint8_t* image, uint32_t size) {
    return db.ReplaceRecordData(i, image, size);
  }
  static bool ReplaceBody(CorvalinPDB& db, uint32_t i, const uint8_t* body, uint32_t length) {
    return db.ReplaceRecordBody(i, body, length);
  }
  // The doors' writers without the judge of values (value_judge.h), for the engine's steps that store
  // forms another open database or a converted file holds, byte for byte (a merge taking the other
  // copy's record, the previous format's conversion): AddRecordEx and AppendRecordImage as given.
  static int Add(CorvalinPDB& db, uint8_t* buffer, int newHeader) { return db.AddRecordAsGiven(buffer, newHeader); }
  static int AppendImage(CorvalinPDB& db, const uint8_t* image, uint32_t size, int assign, const uint8_t* uniqueId) {
    return db.AppendRawRecord(image, size, assign, uniqueId);
  }
};

// A text value a writer of new records stores whole where a full-size buffer holds it cut (a Text past
// its field's length, a Note past 2,001 characters): field j and its characters (Windows-1252, no
// terminator).
struct WholeText {
  int field;
  std::string text;
};

// Notes field j's text in *whole when the full-size buffer (of `info`'s layout) holds less of it than
// it has (a Text past its length, a Note past its slot): a Text, Note or DB Popup field not marked
// encrypted (an enciphered value is held to its slot). False, nothing noted, for every other value.
//
// These two free functions, like the raw writers of internal/field_bytes.h, carry link names of the
// engine's own (the asm labels): a program that declares them by their C++ names itself does not link.
bool NoteWholeText(const DbInfoRecord& info, int field, const char* text, const uint8_t* buffer,
                   std::vector<WholeText>* whole) __asm__("corvalin_engine_own_NoteWholeText");

// Appends `buffer` as PutRecord does (`resort`, `stamp` as it takes them), with the values of `whole`
// in place of what the buffer holds of them; *index becomes the new record's position. 1 stored; 0
// refused as PutRecord refuses, or when the whole values would make the record longer than 65,535
// bytes, nothing stored.
int AppendRecordWithWholeTexts(CorvalinPDB& db, uint32_t* index, const uint8_t* buffer, int resort, int stamp,
                               const std::vector<WholeText>& whole)
    __asm__("corvalin_engine_own_AppendRecordWithWholeTexts");

}  // namespace corvalin
